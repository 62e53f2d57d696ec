#include "CosAPI/Exchange.h"

#include "base/Conversions.h"
#include "base/Failure.h"
#include "base/Transport.h"

namespace qk {

Apdu& Apdu::byte(std::size_t value)
{
    return bytes(std::array{lowByte(value)});
}

Apdu& Apdu::word(std::size_t value)
{
    return bytes(QK_WordToBytes(value));
}

Apdu& Apdu::bytes(ByteView bytes)
{
    copyInto(ByteSpan{buffer_}.subspan(length_), bytes);
    length_ += bytes.size();
    return *this;
}

Apdu& Apdu::data(std::initializer_list<ByteView> parts)
{
    const std::size_t lc = length_;
    byte(0);
    for (const ByteView part : parts)
        bytes(part);
    buffer_[lc] = lowByte(length_ - lc - 1);
    return *this;
}

Reply& Reply::acceptMoreData() noexcept
{
    if (isOneOf(status::kMoreData))
        statusWord_ = status::kSuccess;
    return *this;
}

Reply& Reply::failOn(WORD statusWord, DWORD code)
{
    require(statusWord_ != statusWord, code);
    return *this;
}

Reply& Reply::failOnMissingRight()
{
    return failOn(status::kSecurityNotSatisfied, QK_ERR_SECURITY_STATUS);
}

Reply& Reply::failOnUnconfirmed()
{
    return failOn(status::kSignPending, QK_ERR_SIGN_PENDING)
        .failOn(status::kSignRejected, QK_ERR_SIGN_REJECTED);
}

Reply& Reply::expectSuccess()
{
    return expectSuccess(QK_ERR_CARD_RESPONSE);
}

Reply& Reply::expectSuccess(DWORD codeOtherwise)
{
    require(succeeded(), codeOtherwise);
    return *this;
}

ByteView Reply::range(std::size_t offset, std::size_t count) const
{
    require(liesWithin(offset, count, length_), QK_ERR_CARD_RESPONSE);
    return data().subspan(offset, count);
}

DWORD Reply::word(std::size_t offset) const
{
    return bigEndianNumber(range(offset, 2));
}

Reply exchange(HANDLE device, const Apdu& command, std::size_t capacity)
{
    return exchangeOr(std::nullopt, device, command, capacity);
}

Reply exchangeOr(std::optional<DWORD> codeOnError, HANDLE device, const Apdu& command, std::size_t capacity)
{
    Reply reply;
    const DWORD offered = static_cast<DWORD>(std::min(capacity, reply.buffer_.size()));
    DWORD length = offered;
    DWORD statusWord = 0;
    const DWORD result = transport().VXTransmit(device, command.view().data(), lengthOf(command.view()),
                                                reply.buffer_.data(), &length, &statusWord);
    require(result == ERROR_SUCCESS, codeOnError.value_or(result));

    require(length <= offered, QK_ERR_CARD_RESPONSE);
    reply.length_ = length;
    reply.statusWord_ = static_cast<WORD>(statusWord);
    return reply;
}

}  // namespace qk
