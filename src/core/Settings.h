// The library's secrets, none of which is built in. They are read, each time one is needed, from TZA00001.ini
// in the library's folder or else the system folder. One that is missing or malformed fails with
// QK_ERR_GENERAL, and the log names its key and the file that was read, or the folders that hold none.
#pragma once

#include "base/Bytes.h"

namespace qk::settings {

/// A text that is wiped when it ends.
class SecretText {
public:
    explicit SecretText(std::string_view text);

    const char* c_str() const noexcept { return reinterpret_cast<const char*>(bytes_.data()); }
    std::string_view view() const noexcept { return {c_str(), bytes_.size() - 1}; }

private:
    SecretBytes bytes_;
};

/// Whether the file has a default PIN at all, well-formed or not.
bool hasDefaultPin();

/// Six digits.
SecretText defaultPin();

/// The part of the seed that makes the default-SO-PIN key.
SecretText defaultSoPinSeed();

SecretText secondSeed();
Secret<16> defaultDeviceAuthKey();
Secret<12> masterKeyConstant();

}  // namespace qk::settings
