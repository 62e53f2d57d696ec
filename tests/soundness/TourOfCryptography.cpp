// The rows of RSA, the display, digests, the libcrypto wrappers, SM2 and the symmetric ciphers.

#include "soundness/Tour.h"
#include "support/ReferenceCipher.h"

#include <openssl/bn.h>
#include <openssl/objects.h>

namespace qk::test {
namespace {

HANDLE newHash()
{
    HANDLE hash = nullptr;
    QKHashInit(QK_HASH_SM3, &hash);
    return hash;
}

void endHash(HANDLE hash)
{
    BYTE digest[32];
    DWORD length = 0;
    QKHashFinalSM3(hash, digest, &length);
}

/// Only the end of an encryption is sure to free a context.
void endEncryption(HANDLE stream)
{
    BYTE rest[32];
    DWORD length = sizeof rest;
    QKSymFinal(Token::present().hCard(), stream, rest, &length);
}

// These two free the handle also where the export leaves it.

DWORD QKAPI hashFinal(HANDLE hash, BYTE* digest, DWORD* length)
{
    const DWORD result = QKHashFinal(hash, digest, length);
    if (result != ERROR_SUCCESS || !digest)
        endHash(hash);
    return result;
}

DWORD QKAPI symFinal(HANDLE hCard, HANDLE stream, BYTE* rest, DWORD* length)
{
    const DWORD result = QKSymFinal(hCard, stream, rest, length);
    if (result != ERROR_SUCCESS || !rest)
        endEncryption(stream);
    return result;
}

// A pointer inside a record or behind a pointer is a parameter here, and so is varied like any other. What
// holds it is there unless `holder` is null.

DWORD QKAPI writeKeyWith(HANDLE hCard, const BYTE* key, DWORD length)
{
    return QKWriteKey(hCard, {MN_SCB2_KEY, 0, key, length, MN_USER_PIN, 0});
}

DWORD QKAPI sessionEcbWith(HANDLE hCard, DWORD type, const BYTE* key, DWORD keyLength, DWORD direction,
                           const BYTE* input, DWORD length, BYTE* output)
{
    return QKSymSessionEcb(hCard, {type, 0, key, keyLength, MN_NEEDNT_PIN, 0}, direction, input, length,
                           output);
}

DWORD QKAPI scb2CbcWith(HANDLE hCard, void* holder, const BYTE* key, DWORD keyLength, const BYTE* iv,
                        DWORD direction, const BYTE* input, DWORD length, BYTE* output, DWORD* outputLength)
{
    const QK_KEYINFO info{MN_SCB2_KEY, 0, key, keyLength, MN_NEEDNT_PIN, 0};
    return QKSCB2Cbc(hCard, holder ? &info : nullptr, iv, direction, input, length, output, outputLength);
}

template <class Object, Object*(QKAPI* decoder)(Object**, const BYTE**, long)>
Object* QKAPI decodeWith(Object** object, void* holder, const BYTE* der, long length)
{
    return decoder(object, holder ? &der : nullptr, length);
}

int QKAPI encodePublicKeyWith(const rsa_st* key, BYTE* der)
{
    return QK_i2d_RSAPublicKey(key, der ? &der : nullptr);
}

}  // namespace

void Tour::addRsa()
{
    const Argument pair = record(rsa.record());
    const Argument publicKey = record(rsa.record().mn_RSA_pub_st);
    const Argument privateKey = record(rsa.record().mn_RSA_pri_st);
    const Argument ciphertext = rsa.encrypt(RSA_PKCS1_PADDING, plaintext);
    const Argument signature = rsa.sign(RSA_PKCS1_PADDING, digest);
    const Argument name = kRsaContainer;
    const Argument output = query(128);
    constexpr DWORD kPadding = RSA_PKCS1_PADDING;

    QK_ROW(QKGenRSA, connection_, name, AT_SIGNATURE);
    QK_ROW(QKGenRSAEx, connection_, name, AT_SIGNATURE, 1024);
    QK_ROW(QKExportRSAPubKey, connection_, name, AT_SIGNATURE, query(200), length_);
    QK_ROW(QKExportRSA, connection_, name, AT_SIGNATURE);
    QK_ROW(QKImportRSA, connection_, name, AT_SIGNATURE, 2, rsa.privateDer(), length_);
    QK_ROW(QKImportRSAEx, connection_, name, AT_SIGNATURE, pair);
    QK_ROW(QK33ImprotRSA, connection_, name, AT_SIGNATURE, rsaUnderSsf33, length_, key16_);
    QK_ROW(QKSM1ImprotRSA, connection_, name, AT_SIGNATURE, rsaUnderSm1, length_, key16_);
    QK_ROW(QKRSAEncrypt, connection_, name, AT_KEYEXCHANGE, kPadding, plaintext_, length_, output, length_);
    QK_ROW(QKRSADecrypt, connection_, name, AT_KEYEXCHANGE, kPadding, ciphertext, length_, output, length_);
    QK_ROW(QKRSASign, connection_, name, AT_SIGNATURE, kPadding, digest_, length_, output, length_);
    QK_ROW(QKRSAVerify, connection_, name, AT_SIGNATURE, kPadding, signature, length_, output, length_);

    QK_ROW(QKGenRSASoft, secret({}, offsetof(mncsp_rsa_st, mn_RSA_pri_st.byexponent)), 1024);
    QK_ROW(QKRSAEncryptSoft, publicKey, kPadding, plaintext_, length_, output, length_);
    QK_ROW(QKRSADecryptSoft, privateKey, kPadding, ciphertext, length_, output, length_);
    QK_ROW(QKRSASignSoft, privateKey, kPadding, digest_, length_, output, length_);
    QK_ROW(QKRSAVerifySoft, publicKey, kPadding, signature, length_, output, length_);
    QK_ROW(QKRSAPad, 1, kPadding, 128, plaintext_, length_, output, length_);
    QK_ROW(QKRSAPad, 2, RSA_NO_PADDING, 32, digest_, length_, output, length_);
    QK_ROW(QKRSAPad, 4, kPadding, 128, rsa.decrypt(RSA_NO_PADDING, *ciphertext.bytes), length_, output,
           length_);
    QK_ROW(QKHashPadding, unread_, QK_HASH_SHA256, digest_, length_, output, length_);

    const Argument text = bytesOf("Pay 5");
    QK_ROW(ZV_ShowData, connection_, text, length_);
    QK_ROW(ZV_GetSignature, connection_, name, output, length_);
    QK_ROW(QKRSASignLCD, connection_, name, text, length_, text, length_, room(128), length_);
    QK_ROW(QKRSASignPX, connection_, name, text, length_, output, orNull(length_));
    QK_ROW(QKWriteCharacter, connection_, fromHex("B0A1 B0A2"), length_, 0);
    QK_ROW(QKWriteCharacter, connection_, text, 0, lengthFor({-2}));
}

void Tour::addDigests()
{
    const Argument hash{newHash, endHash};
    const Argument hashToEnd{newHash, {}};

    QK_ROW(QKSHA1, plaintext_, length_, room(20));
    QK_ROW(QKMD5, plaintext_, length_, room(16));
    QK_ROW(QKHashData, QK_HASH_SHA256, plaintext_, length_, query(32), length_);
    QK_ROW(QKHashInit, QK_HASH_SHA1, newHandle(endHash));
    QK_ROW(QKHashUpdate, hash, plaintext_, length_);
    add({"QKHashFinal", hashFinal, {hashToEnd, query(32), length_}});
    QK_ROW(QKHashInitSM3, unread_, newHandle(endHash));
    QK_ROW(QKHashUpdateSM3, hash, plaintext_, length_);
    QK_ROW(QKHashFinalSM3, hashToEnd, room(32));
    QK_ROW(QKGetZ, connection_, record(sm2Public), bytesOf("holder"), length_, query(32), length_);
    QK_ROW(QKHashDataSM3, connection_, plaintext_, length_, room(32));
}

void Tour::addWrappers()
{
    const auto newKey = [der = rsa.privateDer()] {
        const BYTE* next = der.data();
        return QK_d2i_RSAPrivateKey(nullptr, &next, lengthOf(der));
    };
    const Bytes digestInfo = join({fromHex("3031 300D 0609 608648016503040201 0500 0420"), digest});
    const auto newDigestInfo = [digestInfo] {
        const BYTE* next = digestInfo.data();
        return QK_d2i_X509_SIG(nullptr, &next, lengthOf(digestInfo));
    };
    const Argument rsaKey{newKey, [](void* made) { QK_RSA_free(static_cast<rsa_st*>(made)); }};
    const Argument number{[] { return QK_BN_bin2bn(fromHex("0102").data(), 2, nullptr); },
                          [](void* made) { BN_free(static_cast<BIGNUM*>(made)); }};
    const Argument noObject = orNull(Bytes(sizeof(void*)));

    QK_ROW(QK_RSA_new, );
    QK_ROW(QK_RSA_free, orNull({newKey, {}}));
    QK_ROW(QK_RSA_size, rsaKey);
    QK_ROW(QK_BN_new, );
    QK_ROW(QK_BN_bin2bn, key, length_, absent_);
    QK_ROW(QK_BN_bn2bin, number, room(2));
    QK_ROW(QK_BN_num_bits, number);
    QK_ROW(QK_BN_num_bytes, number);
    QK_ROW(QK_BN_get_word, orNull(number)).gives(0x0102);
    QK_ROW(QK_BN_set_word, number, 5);
    add({"QK_d2i_RSAPublicKey",
         decodeWith<rsa_st, QK_d2i_RSAPublicKey>,
         {noObject, {}, rsa.publicDer(), length_}});
    add({"QK_d2i_RSAPrivateKey",
         decodeWith<rsa_st, QK_d2i_RSAPrivateKey>,
         {noObject, {}, rsa.privateDer(), length_}});
    add({"QK_i2d_RSAPublicKey", encodePublicKeyWith, {rsaKey, query(rsa.publicDer().size())}});
    QK_ROW(QK_i2d_RSAPrivateKey, rsaKey, query(1024), length_);
    add({"QK_d2i_X509_SIG", decodeWith<X509_sig_st, QK_d2i_X509_SIG>, {noObject, {}, digestInfo, length_}});
    QK_ROW(QK_X509_SIG_free, orNull({newDigestInfo, {}}));
    QK_ROW(QK_OBJ_obj2nid, {[] { return OBJ_nid2obj(NID_sha256); }, {}});
}

void Tour::addSm2()
{
    const Argument name = kSm2Container;
    const Argument publicKey = record(sm2Public);
    const Argument privateKey = record(sm2Private);
    const Argument ciphertext = record(sm2Ciphertext);
    const Argument coordinates = part(sm2.point(), 1, 64);

    QK_ROW(QKGenSM2KeyPair, connection_, name, 0, room(sizeof sm2Public));
    QK_ROW(QKSM2SignByCon, connection_, name, digest_, length_, room(sizeof sm2Signature));
    QK_ROW(QKSM2DecryptByCon, connection_, name, AT_KEYEXCHANGE, ciphertext, query(64), length_);
    QK_ROW(QKExportSM2PubKey, connection_, name, AT_SIGNATURE, room(sizeof sm2Public));
    QK_ROW(QKWriteSM2Key, connection_, name, AT_SIGNATURE, orNull(sm2.privateKey(), QK_ERR_SM2_KEY_LENGTH),
           length_);
    QK_ROW(QKWriteSM2PubKey, connection_, name, AT_SIGNATURE, sm2.point());
    QK_ROW(QKImportSM2, connection_, name, wrappedKey, sm2UnderSm1, coordinates);
    QK_ROW(QKImportSM2BySM4Enc, connection_, name, wrappedKey, sm2UnderSm4, coordinates);
    QK_ROW(QKImportSM2KeyPair, connection_, name, join({sm2UnderSm1, sm2.point()}), length_);

    QK_ROW(QKSM2Sign, connection_, privateKey, digest_, length_, room(sizeof sm2Signature));
    QK_ROW(QKSM2Verify, connection_, publicKey, digest_, length_, record(sm2Signature));
    QK_ROW(QKSM2Encrypt, connection_, publicKey, plaintext_, length_, room(sizeof sm2Ciphertext));
    QK_ROW(QKSM2Decrypt, connection_, privateKey, ciphertext, query(64), length_);

    QK_ROW(QKSM2KeyAgreementInit, connection_, name, room(sizeof sm2Public), 0, room(16));
    QK_ROW(QKSM2KeyAgreement, connection_, MN_SCB2_KEY, 1, name, publicKey, publicKey);
    QK_ROW(QKSM2ExportSessionKey, connection_, MN_SCB2_KEY, publicKey, query(128), length_);
    QK_ROW(QKSM2ImportSessionKey, connection_, MN_SCB2_KEY, name, wrappedKey, length_);
}

void Tour::addCiphers()
{
    const Argument bothLengths = lengthFor({-1, +1});
    const Argument desIv = pattern(8);
    const Bytes desCiphertext = referenceEncrypt("DES-EDE-CBC", key, *desIv.bytes, plaintext, Padding::pkcs5);

    QK_ROW(QKGenRandom, connection_, lengthFor({+1}), secret(room(20)));
    add({"QKWriteKey", writeKeyWith, {connection_, key, length_}});
    QK_ROW(QKDESCbc, key16_, length_, desIv, ENCRYPT_MODE, plaintext_, length_, query(72), length_);
    QK_ROW(QKDESCbc, key16_, length_, desIv, DECRYPT_MODE, desCiphertext, length_, query(72), length_);

    for (const DWORD direction : {ENCRYPT_MODE, DECRYPT_MODE}) {
        const Argument input = direction == ENCRYPT_MODE ? plaintext : pattern(64);
        const Argument output = direction == ENCRYPT_MODE ? room(64) : secret(room(64));
        QK_ROW(QKSymEcb, connection_, MN_SSF33_KEY, direction, input, bothLengths, output);
        add({"QKSymSessionEcb",
             sessionEcbWith,
             {connection_, MN_SM4_KEY, key16_, length_, direction, input, bothLengths, output}});
        add({"QKSCB2Cbc",
             scb2CbcWith,
             {connection_, {}, key, length_, iv_, direction, input, length_, orNull(output), length_}});
        QK_ROW(QKDESEcb, key16_, length_, direction, input, bothLengths, output);
        QK_ROW(QKSoftSM4Cbc, key16_, length_, iv_, length_, input, lengthFor({-1, +2}), direction, output);
        QK_ROW(QKSoftSM4Ecb, key16_, length_, input, lengthFor({-1, +2}), direction, output);
    }

    // One cipher of each kind: libcrypto's, the library's own, and the token's.
    const struct {
        DWORD algorithm, keyBits;
    } ciphers[] = {{QK_ALG_3DES, 192}, {QK_ALG_SM4_CBC, 128}, {QK_ALG_SM1, 256}};
    for (const auto& cipher : ciphers) {
        const auto newStream = [this, cipher] {
            HANDLE stream = nullptr;
            QKSymInit(hCard(), cipher.algorithm, key.data(), cipher.keyBits, nullptr, 0, nullptr, 0, CBC_MODE,
                      ENCRYPT_MODE, &stream);
            return stream;
        };
        QK_ROW(QKSymInit, connection_, cipher.algorithm, part(key, 0, cipher.keyBits / 8), lengthFor({-1}, 8),
               orNull(iv_), length_, orNull(pattern(8)), length_, CBC_MODE, ENCRYPT_MODE,
               newHandle(endEncryption));
        QK_ROW(QKSymUpdate, connection_, {newStream, endEncryption}, plaintext_, length_, query(80), length_);
        add({"QKSymFinal", symFinal, {connection_, {newStream, {}}, query(32), length_}});
    }
}

}  // namespace qk::test
