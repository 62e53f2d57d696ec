// A formatted token, and short ways to ask about it.
#pragma once

#include "support/TokenFixture.h"

namespace qk::test {

constexpr WORD kMF = 0x3F00;

/// What an output holds before the call.
constexpr DWORD kUnset = 0xEEEEEEEE;

/// A result code, and the number or text that the call has left behind.
using Number = std::pair<DWORD, DWORD>;
using Text = std::pair<DWORD, std::string>;

/// Calls a function whose last argument is an output number.
Number ask(auto function, auto... arguments)
{
    DWORD number = kUnset;
    const DWORD result = function(arguments..., &number);
    return {result, number};
}

/// Makes one exchange fail: the one behind the next command that begins with these bytes.
inline void loseExchangeAfter(std::string_view command, sim::Fate fate = sim::Fate::commandLost)
{
    simulator().beforeExchange([front = toHex(fromHex(command)), fate, isDue = true](sim::View apdu) mutable {
        if (isDue && toHex(apdu).starts_with(front)) {
            isDue = false;
            simulator().failExchange(1, fate);
        }
    });
}

/// A record that holds nothing but the token's serial.
inline CachedPinRecord pinRecordFor(const Token& token)
{
    CachedPinRecord record{};
    toHex(token.card().profile.serial).copy(record.szDevSerial, sizeof record.szDevSerial);
    return record;
}

inline Text cachedPinOf(const Token& token)
{
    CachedPinRecord record = pinRecordFor(token);
    const DWORD result = QKReadCachedPin(&record, sizeof record);
    return {result, record.szDevPin};
}

const Text kNoCachedPin{QK_ERR_NOT_CACHED, ""};

/// Freshly formatted, with no PIN presented.
class FormattedToken : public TokenFixture {
protected:
    /// A format is slow under Wine, so the first token's is copied to the others, which keep their serials.
    FormattedToken()
    {
        static const sim::Card first = [this] {
            format();
            return card();
        }();
        sim::Card copy = first;
        copy.profile = card().profile;
        reader().restore(copy);
    }

    bool has(WORD df, WORD ef) const { return card().file(df, ef) != nullptr; }

    Bytes contentOf(WORD df, WORD ef) const
    {
        sim::Card snapshot = card();
        const sim::File* file = snapshot.file(df, ef);
        return file ? file->content : Bytes{};
    }

    // These change the card behind the library's back.
    void alter(const std::function<void(sim::Card&)>& change)
    {
        sim::Card snapshot = card();
        change(snapshot);
        reader().restore(snapshot);
    }

    void overwrite(WORD df, WORD ef, std::size_t offset, const Bytes& bytes)
    {
        alter([&](sim::Card& card) { std::ranges::copy(bytes, &card.file(df, ef)->content.at(offset)); });
    }

    void plant(WORD df, WORD ef, const Bytes& content)
    {
        const sim::File file{ef, QK_EFTYPE_BINARY, 0x0F0F, static_cast<WORD>(content.size()), content, {}};
        alter([&](sim::Card& card) { card.directory(df)->files.push_back(file); });
    }

    void uproot(WORD df, WORD ef)
    {
        alter([&](sim::Card& card) {
            std::erase_if(card.directory(df)->files, [&](const sim::File& file) { return file.id == ef; });
        });
    }

    /// Ends the rights of the PIN that was presented.
    void logOut() { ASSERT_EQ(QKReset(hCard()), 0U); }
};

}  // namespace qk::test
