// What the tests of RSA, digests and display signing on the simulator share.
#pragma once

#include "support/RsaKey.h"
#include "support/TokenFixture.h"

#include <functional>

namespace qk::test {

constexpr const char* kContainer = "keys";

// dwRSAKeyType of QKImportRSA.
constexpr DWORD kPublicDer = 1;
constexpr DWORD kPrivateDer = 2;

/// A call whose last two arguments, an output buffer and its length, are still open.
using Delivery = std::function<DWORD(BYTE* output, DWORD* length)>;

/// What a call has delivered, or the code with which it has failed.
struct Outcome {
    Outcome(Bytes delivered) : data{std::move(delivered)} {}
    Outcome(DWORD code) : result{code} {}

    bool operator==(const Outcome&) const = default;
    friend std::ostream& operator<<(std::ostream& stream, const Outcome& outcome);

    DWORD result = ERROR_SUCCESS;
    Bytes data;
};

Outcome outcomeOf(const Delivery& call);

/// Asks for the size, offers one byte too few and then just enough.
void expectOutputBufferRule(const Delivery& call, const Bytes& expected);

/// One of the four operations with a key, in a padding mode.
using Operation = std::function<Outcome(DWORD padMode, const Bytes& input)>;

struct Operations {
    Operation encrypt, decrypt, sign, verify;
};

/// In all three padding modes, what the operations make crosses to libcrypto's key, and the reverse.
void expectAgreement(const Operations& operations, const RsaKey& key);

/// The operations of that 1024-bit key refuse lengths and blocks that are wrong for it.
void expectRefusals(const Operations& operations, const RsaKey& key);

/// A formatted token with the user logged in and one empty container, in slot 0.
class RsaTest : public TokenFixture {
protected:
    RsaTest();

    /// Does the same for a token of another kind.
    void startOver(const sim::Profile& profile);

    DWORD importDer(DWORD keySpec, DWORD type, const Bytes& der);
    void importKey(DWORD keySpec, const RsaKey& key);
    Outcome exportDer(DWORD keySpec);

    Delivery with(decltype(QKRSASign)* function, DWORD keySpec, DWORD padMode, const Bytes& input);
    Operations operationsOf(DWORD keySpec);

private:
    void prepare();
};

}  // namespace qk::test
