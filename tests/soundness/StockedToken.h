// A token that holds something of everything, so that any export has something to work on.
#pragma once

#include "support/ReferenceSm2.h"
#include "support/RsaKey.h"
#include "support/TokenFixture.h"

namespace qk::test {

// The containers, in the order of their slots. The first two have both key pairs, the first both
// certificates.
constexpr const char* kRsaContainer = "rsa";
constexpr const char* kSm2Container = "sm2";
constexpr const char* kEmptyContainer = "empty";

constexpr DWORD kFile = 0x0101;
constexpr DWORD kUnusedFile = 0x0202;
constexpr const char* kNewPin = "fresh-2468";
constexpr const char* kPassword = "open-sesame";  ///< of the sample PKCS #12 files

constexpr WORD kContainerDf = 0x6F04;
constexpr DWORD kSessionKeySize = 16;

/// The same bytes for the same seed, and no run of them for any other.
Bytes noise(std::size_t length, unsigned seed);

/// The bytes from `offset` on.
Bytes part(const Bytes& bytes, std::size_t offset, std::size_t length);

/// What is on the token, and the callers' side of it.
struct Stock {
    Stock();

    const Bytes plaintext = noise(64, 1);
    const Bytes content = noise(200, 2);  ///< of kFile; enough for the read cache
    const Bytes key = noise(32, 3);       ///< its front is every symmetric key
    const Bytes digest = noise(32, 4);

    const RsaKey rsa = RsaKey::sample(1024);
    const ReferenceSm2 sm2;
    Bytes certificate;
    Bytes pkcs12;

    mn_SM2_pub_st sm2Public{};  ///< with the point in both halves of its fields
    mn_SM2_pri_st sm2Private{};
    mn_SM2_sign_st sm2Signature{};
    mn_SM2_Pub_Crypto_st sm2Ciphertext{};

    // The SM2 pair on its way to kSm2Container.
    Bytes wrappedKey;
    Bytes sm2UnderSm1;
    Bytes sm2UnderSm4;

    // The RSA pair in DER, enciphered.
    Bytes rsaUnderSsf33;
    Bytes rsaUnderSm1;
};

/// The user is logged in, and the holder confirms whatever the display shows.
class StockedToken : public TokenFixture, public Stock {
public:
    /// Changes the card behind the library's back.
    void alter(const std::function<void(sim::Card&)>& change);

    /// Returns to a snapshot. If the files differ, the library forgets what it has cached.
    void returnTo(const sim::Card& snapshot);

    /// Through the library, whatever state the token is in.
    void erase();

    /// Under the session key that `keyBytes` make, zero-filled to whole blocks.
    Bytes encipheredOnToken(DWORD keyType, const Bytes& keyBytes, Bytes data);

protected:
    void SetUp() override;

private:
    void fill();
    void prepareEnvelopes();

    sim::Card erasable_;
};

}  // namespace qk::test
