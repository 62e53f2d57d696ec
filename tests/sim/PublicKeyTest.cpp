#include "sim/SimulatorTest.h"

#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

namespace qk::test {
namespace {

using Key = Owned<EVP_PKEY, EVP_PKEY_free>;
using Number = Owned<BIGNUM, BN_free>;

Bytes bytesOfNumber(const BIGNUM* number, std::size_t size)
{
    Bytes bytes(size);
    BN_bn2binpad(number, bytes.data(), static_cast<int>(size));
    return bytes;
}

Bytes partOf(const Key& key, const char* name, std::size_t size)
{
    BIGNUM* part = nullptr;
    EVP_PKEY_get_bn_param(key.get(), name, &part);
    return bytesOfNumber(Number{part}.get(), size);
}

/// A DER element.
Bytes der(BYTE tag, const Bytes& content)
{
    const std::size_t lengthSize = content.size() < 0x100 ? 1 : 2;
    const Bytes longForm = content.size() < 0x80 ? Bytes{} : Bytes{static_cast<BYTE>(0x80 | lengthSize)};
    return join({Bytes{tag}, longForm, sim::encoded(content.size(), lengthSize), content});
}

Bytes derInteger(sim::View number)
{
    while (number.size() > 1 && number.front() == 0)
        number = number.subspan(1);
    return der(0x02, join({number.front() & 0x80 ? Bytes{0} : Bytes{}, number}));
}

Key publicKeyFromDer(const char* algorithm, const Bytes& bits)
{
    const Bytes info = der(0x30, join({der(0x30, fromHex(algorithm)), der(0x03, join({Bytes{0}, bits}))}));
    const BYTE* next = info.data();
    return Key{d2i_PUBKEY(nullptr, &next, static_cast<long>(info.size()))};
}

/// One of libcrypto's operations with its default padding; empty when it fails.
Bytes run(const Key& key, decltype(EVP_PKEY_sign_init) start, decltype(EVP_PKEY_sign) function,
          const Bytes& input)
{
    const Owned<EVP_PKEY_CTX, EVP_PKEY_CTX_free> context{EVP_PKEY_CTX_new(key.get(), nullptr)};
    Bytes output(1024);
    std::size_t size = output.size();
    if (start(context.get()) <= 0 ||
        function(context.get(), output.data(), &size, input.data(), input.size()) <= 0)
        return {};
    output.resize(size);
    return output;
}

/// The output of a card command that takes a key file and data; empty when it fails.
Bytes run(decltype(ZOR_SM2Enc) command, HANDLE hDev, DWORD id, const Bytes& input)
{
    Bytes output(512);
    DWORD size = lengthOf(output);
    if (command(hDev, id, input.data(), lengthOf(input), output.data(), &size) != ERROR_SUCCESS)
        return {};
    output.resize(size);
    return output;
}

class Rsa : public TokenFixture {
protected:
    Rsa() { personalise(hDev()); }

    void createFiles(DWORD size) { createKeyFiles(hDev(), size == 128 ? 146 : 260, size == 128 ? 343 : 640); }

    Key importNewKey(DWORD size)
    {
        Key key{EVP_RSA_gen(size * 8)};
        const DWORD half = size / 2;
        const Bytes n = partOf(key, OSSL_PKEY_PARAM_RSA_N, size);
        const Bytes e = partOf(key, OSSL_PKEY_PARAM_RSA_E, 4);
        const auto part = [&](const char* name) { return partOf(key, name, half); };
        createFiles(size);
        EXPECT_OK(ZOR_WriteRSAPubKey(hDev(), kPublicEf, n.data(), size, e.data(), 4));
        EXPECT_OK(ZOR_WriteRSAPriKey(hDev(), kPrivateEf, n.data(), size, e.data(), 4, n.data(), size,
                                     part("rsa-factor1").data(), half, part("rsa-factor2").data(), half,
                                     part("rsa-exponent1").data(), half, part("rsa-exponent2").data(), half,
                                     part("rsa-coefficient1").data(), half));
        return key;
    }

    Key cardsPublicKey()
    {
        Bytes n(256);
        Bytes e(4);
        DWORD nSize = 0;
        DWORD eSize = 0;
        EXPECT_OK(ZOR_ReadRSAPubKey(hDev(), kPublicEf, n.data(), &nSize, e.data(), &eSize));
        n.resize(nSize);
        return publicKeyFromDer("06092A864886F70D010101 0500",
                                der(0x30, join({derInteger(n), derInteger(e)})));
    }

    void expectCardToHold(const Key& key, DWORD size)
    {
        const Bytes payload = pattern(20);
        const Bytes block = join({Bytes{0, 1}, Bytes(size - 23, 0xFF), Bytes{0}, payload});
        const Bytes signature = run(ZOR_PriKeyDoRaw, hDev(), kPrivateEf, block);
        EXPECT_EQ(run(key, EVP_PKEY_verify_recover_init, EVP_PKEY_verify_recover, signature), payload);
        EXPECT_EQ(run(ZOR_RSAPubKeyDoRaw, hDev(), kPublicEf, signature), block);
    }
};

TEST_F(Rsa, GeneratedAndImportedKeysAgreeWithLibcrypto)
{
    for (const DWORD size : {128, 256}) {
        useToken({.moreDataReplies = true});
        personalise(hDev());
        createFiles(size);
        ASSERT_OK(ZOR_GenRSA(hDev(), size / 128, kPublicEf, kPrivateEf));
        expectCardToHold(cardsPublicKey(), size);
        expectCardToHold(importNewKey(size), size);
        EXPECT_EQ(run(ZOR_PriKeyDoRaw, hDev(), kPrivateEf, Bytes(size, 0xFF)), Bytes{});
    }
}

TEST_F(Rsa, APrivateKeyRefusesUseBeforeThePin)
{
    const Key key = importNewKey(128);
    replug();
    ASSERT_OK(ZOR_SelDF(hDev(), kKeyDf, nullptr, 0));
    Bytes block(128);
    DWORD size = 0;
    EXPECT_EQ(ZOR_PriKeyDoRaw(hDev(), kPrivateEf, block.data(), 128, block.data(), &size),
              QK_ERR_SECURITY_STATUS);
    EXPECT_EQ(ZOR_GenRSA(hDev(), 1, kPublicEf, kPrivateEf), QK_ERR_SECURITY_STATUS);
    ASSERT_OK(presentUserPin(hDev()));
    expectCardToHold(key, 128);
}

TEST_F(Rsa, TheHolderDecidesOnWhatIsShown)
{
    const Key key = importNewKey(128);
    const std::vector<Step> show = {{"804E 0300 02 4142"}, {"804E 0200 01 43"}, {"804E 0000 01 44"}};
    const auto poll = [this](const std::string& reply) {
        play(hDev(), {{"804E 0100 00"}, {"804E 0100 04 41424344"}, {"80C6 7F30 FF", reply}});
    };

    play(hDev(), show);
    EXPECT_EQ(reader().display().text, bytesOf("ABCD"));
    poll("9001");
    reader().refuse();
    poll("9002");
    reader().confirm();
    const Bytes digestInfo =
        fromHex("3021300906052B0E03021A05000414 FB2F85C88567F3C8CE9B799C7C54642D0C7B41F6");
    poll(toHex(run(key, EVP_PKEY_sign_init, EVP_PKEY_sign, digestInfo)) + "9000");

    ASSERT_OK(ZOR_LCDSingDada(hDev(), pattern(300).data(), 300));
    EXPECT_EQ(reader().display().text, pattern(300));
    play(hDev(), {{"80C6 7F30 80", "9001"}});
    expectCardToHold(key, 128);
}

TEST_F(Rsa, SessionKeysTravelInPkcs1Blocks)
{
    const Key key = importNewKey(128);
    const Bytes n = partOf(key, OSSL_PKEY_PARAM_RSA_N, 128);
    const Bytes e = partOf(key, OSSL_PKEY_PARAM_RSA_E, 4);
    Bytes block(128);
    DWORD size = 128;
    const auto unwrapped = [&] { return run(key, EVP_PKEY_decrypt_init, EVP_PKEY_decrypt, block); };

    ASSERT_OK(ZOR_SM1GenKeyRSAEncExport(hDev(), e.data(), 4, n.data(), 128, block.data(), &size));
    EXPECT_THAT(unwrapped(), testing::AllOf(testing::SizeIs(32), card().session.keys.sm1));
    ASSERT_OK(ZOR_SSF33GenKeyEncExport(hDev(), kPublicEf, nullptr, 0, nullptr, 0, block.data(), &size));
    EXPECT_THAT(unwrapped(), testing::AllOf(testing::SizeIs(16), card().session.keys.ssf33));

    block = run(key, EVP_PKEY_encrypt_init, EVP_PKEY_encrypt, pattern(32));
    ASSERT_OK(ZOR_SCB2ImportEncKey(hDev(), kPrivateEf, block.data(), 128));
    ASSERT_OK(ZOR_RSAEncExportSM1Key(hDev(), kPublicEf, n.data(), 128, e.data(), 4, block.data(), &size));
    EXPECT_EQ(unwrapped(), pattern(32));
}

TEST_F(Rsa, AKeyPairMovesUnderTheSameSm1KeyOnly)
{
    const Key key = importNewKey(128);
    ASSERT_OK(ZOR_SM1ImportKey(hDev(), pattern(32).data(), 32));
    Bytes pair(1024);
    DWORD size = lengthOf(pair);
    ASSERT_OK(ZOR_SM1ExportRSAKey(hDev(), 0, kPublicEf, kPrivateEf, pair.data(), &size));

    createFiles(128);
    ASSERT_OK(ZOR_SM1GenKey(hDev()));
    EXPECT_EQ(ZOR_SM1ImportRSAKey(hDev(), kPublicEf, kPrivateEf, pair.data(), size), QK_ERR_CARD_RESPONSE);
    ASSERT_OK(ZOR_SM1ImportKey(hDev(), pattern(32).data(), 32));
    ASSERT_OK(ZOR_SM1ImportRSAKey(hDev(), kPublicEf, kPrivateEf, pair.data(), size));
    expectCardToHold(key, 128);
}

constexpr std::string_view kUserId = "1234567812345678";

Bytes pointOf(const Bytes& privateKey)
{
    const Owned<EC_GROUP, EC_GROUP_free> curve{EC_GROUP_new_by_curve_name(NID_sm2)};
    const Owned<EC_POINT, EC_POINT_free> point{EC_POINT_new(curve.get())};
    const Number factor{BN_bin2bn(privateKey.data(), 32, nullptr)};
    EC_POINT_mul(curve.get(), point.get(), factor.get(), nullptr, nullptr, nullptr);
    Bytes bytes(65);
    EC_POINT_point2oct(curve.get(), point.get(), POINT_CONVERSION_UNCOMPRESSED, bytes.data(), 65, nullptr);
    return bytes;
}

Bytes decryptWithLibcrypto(const Key& key, sim::View ciphertext)
{
    const Bytes c1 = join({derInteger(ciphertext.subspan(1, 32)), derInteger(ciphertext.subspan(33, 32))});
    const Bytes c2 = der(0x04, sim::copyOf(ciphertext.subspan(65, ciphertext.size() - 97)));
    const Bytes c3 = der(0x04, sim::copyOf(ciphertext.last(32)));
    return run(key, EVP_PKEY_decrypt_init, EVP_PKEY_decrypt, der(0x30, join({c1, c3, c2})));
}

class Sm2 : public TokenFixture {
protected:
    Sm2()
    {
        personalise(hDev());
        createKeyFiles(hDev(), 68, 36, QK_EFTYPE_SM2_PRIKEY);
    }

    void install(const Bytes& privateKey)
    {
        ASSERT_OK(writeEf(hDev(), kPrivateEf, privateKey));
        ASSERT_OK(writeEf(hDev(), kPublicEf, pointOf(privateKey)));
    }

    Bytes z() { return run(ZOR_SM2CalculateZ, hDev(), kPublicEf, bytesOf(kUserId)); }
    Bytes storedPrivateKey() { return sim::resized(card().file(kKeyDf, kPrivateEf)->content, 32); }

    const Key key_{EVP_PKEY_Q_keygen(nullptr, nullptr, "SM2")};
    const Bytes privateKey_ = partOf(key_, OSSL_PKEY_PARAM_PRIV_KEY, 32);
};

TEST_F(Sm2, LibcryptoVerifiesWhatAGeneratedKeySignsOverTheCardsZAndDigest)
{
    ASSERT_OK(ZOR_GenSM2Key(hDev(), kPublicEf, kPrivateEf));
    const Bytes message = bytesOf("message");
    Bytes digest = run(ZOR_SM3Digest, hDev(), 0x81, join({z(), message}));
    const Bytes signature = run(ZOR_SM2Singnature, hDev(), kPrivateEf, digest);
    ASSERT_EQ(signature.size(), 64U);

    const Key key = publicKeyFromDer("06072A8648CE3D0201 06082A811CCF5501822D",
                                     sim::resized(readEf(hDev(), kPublicEf), 65));
    const sim::View rs{signature};
    const Bytes encoded = der(0x30, join({derInteger(rs.first(32)), derInteger(rs.last(32))}));
    const Owned<EVP_MD_CTX, EVP_MD_CTX_free> verifier{EVP_MD_CTX_new()};
    EVP_PKEY_CTX* settings = nullptr;
    ASSERT_EQ(EVP_DigestVerifyInit(verifier.get(), &settings, EVP_sm3(), nullptr, key.get()), 1);
    EVP_PKEY_CTX_set1_id(settings, kUserId.data(), kUserId.size());
    EXPECT_EQ(
        EVP_DigestVerify(verifier.get(), encoded.data(), encoded.size(), message.data(), message.size()), 1);

    EXPECT_OK(ZOR_SM2VerifySignature(hDev(), kPublicEf, digest.data(), 32, signature.data(), 64));
    digest[0] ^= 1;
    EXPECT_EQ(ZOR_SM2VerifySignature(hDev(), kPublicEf, digest.data(), 32, signature.data(), 64),
              QK_ERR_CRYPT_FAILED);
}

TEST_F(Sm2, CiphertextsOfEverySizeOpenOnTheCardAndInLibcrypto)
{
    install(privateKey_);
    for (const std::size_t size : {1, 159, 256}) {
        Bytes ciphertext = run(ZOR_SM2Enc, hDev(), kPublicEf, pattern(size));
        ASSERT_EQ(ciphertext.size(), size + 97);
        EXPECT_EQ(decryptWithLibcrypto(key_, ciphertext), pattern(size));
        EXPECT_EQ(run(ZOR_SM2Dec, hDev(), kPrivateEf, ciphertext), pattern(size));
        ciphertext[65] ^= 1;
        EXPECT_EQ(run(ZOR_SM2Dec, hDev(), kPrivateEf, ciphertext), Bytes{});
    }
}

TEST_F(Sm2, BothSidesAgreeOnTheKeyOfTheStandardsExample)
{
    struct Side {
        Bytes key;
        Bytes temporaryKey;
        Bytes z{};
    } sides[] = {
        {fromHex("785129917D45A9EA5437A59356B82338EAADDA6CEB199088F14AE10DEFA229B5"),
         fromHex("7E07124814B309489125EAED101113164EBF0F3458C5BD88335C1F9D596243D6")},
        {fromHex("81EB26E941BB5AF16DF116495F90695272AE2CD63D6C4AE1678418BE48230029"),
         fromHex("D4DE15474DB74D06491C440D305E012400990F3E390C7E87153C12DB2EA60BB3")},
    };
    for (Side& side : sides) {
        install(side.key);
        side.z = z();
    }

    for (const DWORD initiator : {0, 1}) {
        const Side& own = sides[initiator];
        const Side& peer = sides[1 - initiator];
        const auto exchange = [&] {
            return ZOR_SM2ExchangeKey(hDev(), initiator ? MN_SCB2_KEY : MN_SSF33_KEY, initiator, kPrivateEf,
                                      own.z.data(), 32, pointOf(peer.key).data(), 65,
                                      pointOf(peer.temporaryKey).data(), 65, peer.z.data(), 32);
        };
        install(own.key);
        ASSERT_OK(
            ZOR_SM2ImportTempKey(hDev(), pointOf(own.temporaryKey).data(), 65, own.temporaryKey.data(), 32));
        EXPECT_OK(exchange());
        EXPECT_EQ(exchange(), QK_ERR_CARD_RESPONSE) << "a temporary key serves once";
    }
    const Bytes agreed = fromHex("6C89347354DE2484C60B4AB1FDE4C6E5");
    EXPECT_EQ(card().session.keys, (sim::CipherKeys{sim::resized(agreed, 32), agreed, {}}));
}

TEST_F(Sm2, ASessionKeyTravelsAs112Bytes)
{
    install(privateKey_);
    ASSERT_OK(ZOR_SSF33ImportKey(hDev(), pattern(16).data(), 16));
    Bytes block(112);
    DWORD size = 112;
    ASSERT_OK(ZOR_SM2ExportEncSessionKey(hDev(), MN_SSF33_KEY, pointOf(privateKey_).data(), 65, block.data(),
                                         &size));
    EXPECT_EQ(decryptWithLibcrypto(key_, join({Bytes{4}, block})), pattern(16));

    ASSERT_OK(ZOR_SM2ImportEncSessionKey(hDev(), MN_SCB2_KEY, kPrivateEf, block.data(), 112));
    ASSERT_OK(ZOR_SM2ImportEncSessionKey(hDev(), MN_SM4_KEY, kPrivateEf, block.data(), 112));
    EXPECT_EQ(card().session.keys,
              (sim::CipherKeys{sim::resized(pattern(16), 32), pattern(16), pattern(16)}));
}

TEST_F(Sm2, EnvelopedKeysAreInEcb)
{
    const std::string plain = "0123456789ABCDEFFEDCBA9876543210";
    const std::string underItself = "681EDF34D206965E86B3E94F536E4246";
    play(hDev(), {{"90FD 0200 10" + plain}, {"E00D 7F30 20" + underItself + underItself}});
    EXPECT_EQ(storedPrivateKey(), fromHex(plain + plain));

    ASSERT_OK(ZOR_SM1GenKey(hDev()));
    Bytes enveloped(32);
    DWORD size = 32;
    ASSERT_OK(ZOR_SM1Enc(hDev(), 0, ECB_MODE, nullptr, privateKey_.data(), 32, enveloped.data(), &size));
    play(hDev(), {{"E00C 7F30 20" + toHex(enveloped)}});
    EXPECT_EQ(storedPrivateKey(), privateKey_);

    createKeyFiles(hDev(), 68, 36);
    const auto importPair = [&](const Bytes& point) {
        return ZOR_SM2ImportEncKey(hDev(), 0, kPublicEf, point.data(), 65, kPrivateEf, enveloped.data(), 32);
    };
    EXPECT_EQ(importPair(pointOf(pattern(32))), QK_ERR_CARD_RESPONSE);
    ASSERT_OK(importPair(pointOf(privateKey_)));
    EXPECT_EQ(storedPrivateKey(), privateKey_);
    EXPECT_EQ(readEf(hDev(), kPublicEf), sim::resized(pointOf(privateKey_), 68));
}

}  // namespace
}  // namespace qk::test
