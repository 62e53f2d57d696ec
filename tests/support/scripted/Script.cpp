#include "support/scripted/Script.h"

#include <cstdlib>

namespace qk::test {

const char* readerName(std::size_t index)
{
    static const char* const sandbox = std::getenv("QK_TEST_DIR");
    static const std::string mark = std::to_string(std::hash<std::string_view>{}(sandbox ? sandbox : ""));
    static const std::string names[] = {"Scripted " + mark + " 0", "Scripted " + mark + " 1"};
    return names[index].c_str();
}

Exchange::Exchange(std::string_view commandText, std::string_view replyText,
                   std::optional<DWORD> replyCapacity)
    : command{fromHex(commandText)}, data{fromHex(replyText)}, capacity{replyCapacity}
{
    statusWord = data.at(data.size() - 2) << 8 | data.back();
    data.resize(data.size() - 2);
}

Exchange Exchange::failing(DWORD code) const
{
    Exchange failed = *this;
    failed.error = code;
    return failed;
}

Exchange Exchange::claiming(DWORD length) const
{
    Exchange lying = *this;
    lying.claimedLength = length;
    return lying;
}

}  // namespace qk::test
