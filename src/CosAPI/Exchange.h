// One command to the card and its reply. Every APDU of the library travels through `exchange`.
#pragma once

#include "base/Bytes.h"

#include <qk/transport.h>

#include <concepts>
#include <optional>

namespace qk {

namespace status {
constexpr WORD kSuccess = 0x9000;
constexpr WORD kSignPending = 0x9001;
constexpr WORD kSignRejected = 0x9002;
constexpr WORD kMoreData = 0x6100;   ///< plus the number of bytes that wait
constexpr WORD kTriesLeft = 0x63C0;  ///< plus their number
constexpr WORD kSignatureInvalid = 0x6901;
constexpr WORD kSecurityNotSatisfied = 0x6982;
constexpr WORD kBlocked = 0x6983;
constexpr WORD kFileExists = 0x6A80;
constexpr WORD kNoSuchDirectory = 0x6A81;
constexpr WORD kFileNotFound = 0x6A82;
constexpr WORD kNoSpace = 0x6A84;
constexpr WORD kUnknownTag = 0x6A86;
constexpr WORD kWrongLength = 0x6C00;  ///< plus the right one
constexpr WORD kUnknownInstruction = 0x6D00;
}  // namespace status

/// A command under construction, on the stack and wiped at its end. Numbers are cut to their field.
class Apdu {
public:
    explicit Apdu(std::integral auto... header) { (byte(header), ...); }

    Apdu& byte(std::size_t value);

    /// High byte first.
    Apdu& word(std::size_t value);

    Apdu& bytes(ByteView bytes);

    /// Lc, and the parts behind it. Of a length above 255 Lc keeps the low byte, as the card expects.
    Apdu& data(std::initializer_list<ByteView> parts);

    ByteView view() const noexcept { return ByteView{buffer_}.first(length_); }

private:
    Secret<2048> buffer_;
    std::size_t length_ = 0;
};

/// A status word and the data that came with it. It hands out bytes only through calls that check its
/// length, and fails with QK_ERR_CARD_RESPONSE when they are not there.
class Reply {
public:
    static constexpr std::size_t kUsualCapacity = 128;
    static constexpr std::size_t kLargestCapacity = 5120;

    WORD statusWord() const noexcept { return statusWord_; }
    bool succeeded() const noexcept { return statusWord_ == status::kSuccess; }

    /// Whether the status word is `family` with any number in its second byte.
    bool isOneOf(WORD family) const noexcept { return (statusWord_ & 0xFF00) == family; }

    /// That number.
    BYTE announcedLength() const noexcept { return static_cast<BYTE>(statusWord_); }

    /// Takes any 61xx for success, and fetches nothing.
    Reply& acceptMoreData() noexcept;

    Reply& failOn(WORD statusWord, DWORD code);

    /// Reports 6982 as QK_ERR_SECURITY_STATUS; not every command does.
    Reply& failOnMissingRight();

    /// Reports the two answers of a token whose holder has not confirmed a signature.
    Reply& failOnUnconfirmed();

    Reply& expectSuccess();
    Reply& expectSuccess(DWORD codeOtherwise);

    ByteView data() const noexcept { return ByteView{buffer_}.first(length_); }
    ByteView range(std::size_t offset, std::size_t count) const;
    ByteView first(std::size_t count) const { return range(0, count); }
    BYTE byte(std::size_t offset) const { return range(offset, 1)[0]; }

    /// High byte first.
    DWORD word(std::size_t offset) const;

    /// Fills the output from the front of the data.
    void copyTo(ByteSpan output) const { copyInto(output, first(output.size())); }

private:
    friend Reply exchangeOr(std::optional<DWORD> codeOnError, HANDLE device, const Apdu& command,
                            std::size_t capacity);

    Secret<kLargestCapacity> buffer_;
    std::size_t length_ = 0;
    WORD statusWord_ = 0;
};

/// Sends a command and offers the transport `capacity` bytes for the reply. A transport error is thrown.
Reply exchange(HANDLE device, const Apdu& command, std::size_t capacity = Reply::kUsualCapacity);

/// For the few commands that report any transport error with a code of their own.
Reply exchangeOr(std::optional<DWORD> codeOnError, HANDLE device, const Apdu& command,
                 std::size_t capacity = Reply::kUsualCapacity);

/// GET DATA: asks for `length` bytes of the card's value with that tag.
inline Apdu getData(BYTE tag, BYTE length)
{
    return Apdu{0x80, 0xCA, 0x00, tag, length};
}

inline CosDevContext& GetCosDevContext(HANDLE device) noexcept
{
    return *static_cast<CosDevContext*>(device);
}

/// The device flag that selects the alternative form of some commands.
constexpr DWORD kAlternativeFormsFlag = 1;

inline bool usesAlternativeForms(HANDLE device) noexcept
{
    return GetCosDevContext(device).dwDevFlag == kAlternativeFormsFlag;
}

}  // namespace qk
