// Generating, importing and exporting a container's RSA keys.

#include "api/QK_Encrypt_RSA_Keys.h"

#include "CosAPI/CosBaseFun.h"
#include "CosAPI/CosRSAFun.h"
#include "base/OutputBuffer.h"
#include "core/ApiCall.h"

namespace qk {
namespace {

// The values a caller passes to QKImportRSA as dwRSAKeyType.
enum DerKeyType : DWORD { kDerPublicKey = 1, kDerPrivateKey = 2 };

/// A file that a generation or an import left empty holds zeros, and no key.
mn_RSA_pub_st QK_ReadRsaPubKeyFile(const CardFiles& files, DWORD id)
{
    // A file for 2048 bits holds a modulus of 256 bytes, so a smaller file can only have the
    // 1024-bit layout.
    const RsaKeySize& size = files.sizeOf(id) < kRsa2048.modulusLength ? kRsa1024 : kRsa2048;
    Bytes file(size.publicFileSize);
    files.selectAndRead(id, file);
    const RsaPublicParts key = partsOfRsaPubKeyFile(file);
    require(!isAllZero(key.modulus), QK_ERR_KEY_NOT_FOUND);
    return publicRecordOf(key);
}

void QK_WriteRsaPubKeyFile(const Container& container, DWORD keySpec, const mn_RSA_pub_st& key)
{
    container.files().selectAndWrite(container.keyEFs(keySpec).publicKey, RsaPubKeyFile(publicPartsOf(key)));
}

// Expects markNewRsaKey to have been called, since the marks it leaves in the image are what
// writeBack stores here.
void generateOnCard(Container& container, DWORD keySpec, const RsaKeySize& size)
{
    container.all().beginChange();
    container.recreateKeyEFs(keySpec, size.publicFileSize, size.privateFileSize);
    const ContainerKeyEFs files = container.keyEFs(keySpec);
    // The card gets only the ids of the two files, so they must exist by now; neither half of the
    // key passes through this function.
    check(ZOR_GenRSA(container.device(), size.keyType, files.publicKey, files.privateKey));
    // Reached only when the generation succeeded; a failed check above leaves before the changed
    // record is written.
    container.writeBack();
}

void QK_GenRSA2048(HANDLE hCard, const char* name, DWORD keySpec)
{
    Container container{hCard, name};
    markNewRsaKey(container, keySpec);
    generateOnCard(container, keySpec, kRsa2048);
}

void QK_StoreRsaPubKey(Container& container, DWORD keySpec, const mn_RSA_pub_st& key)
{
    // The size is looked up first, so an unsupported dwbits is refused while the container's image
    // and files are still unchanged.
    const RsaKeySize& size = rsaKeySizeOf(key.dwbits);
    markNewRsaKey(container, keySpec);
    container.all().beginChange();
    // Only the public key's file is made anew; this path does not touch the private one.
    container.files().recreateEF(container.publicKeyEF(keySpec, size.publicFileSize));
    QK_WriteRsaPubKeyFile(container, keySpec, key);
    container.writeBack();
}

void QK_StoreRsaKeyPair(Container& container, DWORD keySpec, const mncsp_rsa_st& key)
{
    // Both halves share one size below, taken from the public half, so a record with 1024 in one
    // and 2048 in the other must not get further.
    requireArgument(key.mn_RSA_pri_st.dwbits == key.mn_RSA_pub_st.dwbits);
    const RsaKeySize& size = rsaKeySizeOf(key.mn_RSA_pub_st.dwbits);
    markNewRsaKey(container, keySpec);

    const CardFiles files = container.files();
    container.all().beginChange();
    // An old public key file may or may not be there; either way a new one of the right size is
    // created below.
    files.tryDeleteEF(container.keyEFs(keySpec).publicKey);
    files.selectDF(QK_DF_CONTAINER);
    safeStateOf(container.device());
    files.createEF(container.publicKeyEF(keySpec, size.publicFileSize));
    files.recreateEF(container.privateKeyEF(keySpec, size.privateFileSize, QK_EFTYPE_PRIKEY));
    // Comes after both files have been created, because it selects and fills them but does not
    // create them.
    QK_WriteRsaKeyEFs(container, keySpec, key);
    container.writeBack();
}

// A private half with dwbits 0 means that only a public key is given. If the public half has 0 as
// well, the size lookup refuses the record.
void storeKey(Container& container, DWORD keySpec, const mncsp_rsa_st& key)
{
    if (key.mn_RSA_pri_st.dwbits == 0)
        QK_StoreRsaPubKey(container, keySpec, key.mn_RSA_pub_st);
    else
        QK_StoreRsaKeyPair(container, keySpec, key);
}

RsaKeyRecord decodeKey(DWORD type, ByteView der)
{
    // Without this test the choice below would take any value other than 1 for a private key.
    requireArgument(type == kDerPublicKey || type == kDerPrivateKey);
    const RsaObject key{type == kDerPublicKey ? RsaObject::Der::publicKey : RsaObject::Der::privateKey, der};
    RsaKeyRecord record;
    if (type == kDerPublicKey) {
        key.QK_RsaToCardPubParts(record.mn_RSA_pub_st, QK_ERR_CRYPT_FAILED);
    } else {
        key.QK_RsaToCardPriParts(record, QK_ERR_CRYPT_FAILED);
        // Must stay behind the conversion, which has made sure that both primes are present;
        // measuring a missing one would follow a null pointer. The test is still needed, because
        // the conversion pads a short prime with zeros and accepts it.
        require(key.hasFullLengthPrimes(), QK_ERR_CRYPT_FAILED);
    }
    return record;
}

/// The three lines that all of these functions begin with; says whether the arguments are good.
bool traceKeyPlace(const ApiCall& call, HANDLE hCard, const char* name, DWORD keySpec)
{
    call.traceHandle(hCard);
    call.trace("szContainerName [in] = %s", name);
    // The key spec is checked first, so that it is traced even when the name is null.
    return call.traceKeySpec(keySpec) && name;
}

}  // namespace

// Unlike QKExportRSA, this asks the container's record for the key pair before it reads the file.
mn_RSA_pub_st QK_LoadContainerPubKey(Container& container, DWORD keySpec)
{
    container.requireKeyPair(keySpec);
    return QK_ReadRsaPubKeyFile(container.files(), container.keyEFs(keySpec).publicKey);
}

// Changes only the image in memory; the caller has to finish with writeBack for the marks to reach
// the card.
void markNewRsaKey(Container& container, DWORD keySpec)
{
    container.requireUsed();
    container.markKeyPair(keySpec);
    container.forgetCertificate(keySpec);
}

void QK_WriteRsaKeyEFs(const Container& container, DWORD keySpec, const mncsp_rsa_st& key)
{
    // Built before anything is written: a private half with an unsupported dwbits fails here,
    // while the public key file is still untouched.
    const SecretBytes privateFile = RsaPriKeyFile(crtPartsOf(key.mn_RSA_pri_st));
    QK_WriteRsaPubKeyFile(container, keySpec, key.mn_RSA_pub_st);
    container.files().selectAndWrite(container.keyEFs(keySpec).privateKey, privateFile);
}

}  // namespace qk

using namespace qk;

DWORD QKAPI QKGenRSA(HANDLE hCard, const char* szContainerName, DWORD dwKeySpec)
{
    ApiCall call;
    if (!traceKeyPlace(call, hCard, szContainerName, dwKeySpec))
        return ERROR_INVALID_PARAMETER;

    return call.complete([&] {
        Container container{hCard, szContainerName};
        markNewRsaKey(container, dwKeySpec);
        // Every card can do 1024 bits, but it has to answer the question.
        const Capabilities unexamined{container.device()};
        generateOnCard(container, dwKeySpec, kRsa1024);
    });
}

DWORD QKAPI QKGenRSAEx(HANDLE hCard, const char* szContainerName, DWORD dwKeySpec, DWORD dwRSAKeyLen)
{
    ApiCall call;
    // Kept in a variable so that the key length is traced for bad arguments too.
    const bool isGoodPlace = traceKeyPlace(call, hCard, szContainerName, dwKeySpec);
    call.traceNumber("dwRSAKeyLen [in] = %d, 0x%08x", dwRSAKeyLen);
    if (!isGoodPlace)
        return ERROR_INVALID_PARAMETER;

    return call.complete([&] {
        const CardHandle& card = QK_CheckHandle(hCard);
        // Sizes are compared by address, which works because rsaKeySizeOf returns a reference to
        // the shared entry and not a copy. A length it does not know is refused here, before any
        // generation.
        if (&rsaKeySizeOf(dwRSAKeyLen) == &kRsa1024) {
            check(QKGenRSA(hCard, szContainerName, dwKeySpec));
        } else {
            // The capability is asked for before the container is opened, so a card without
            // 2048-bit support keeps its old key.
            require(Capabilities{card.device}.has(capability::kRsa2048), QK_ERR_RSA2048_NOT_SUPPORTED);
            QK_GenRSA2048(hCard, szContainerName, dwKeySpec);
        }
    });
}

DWORD QKAPI QKExportRSAPubKey(HANDLE hCard, const char* szContainerName, DWORD dwKeySpec, BYTE* pbPubKey,
                              DWORD* pdwPubKeyLen)
{
    ApiCall call;
    if (!traceKeyPlace(call, hCard, szContainerName, dwKeySpec) || !pdwPubKeyLen)
        return ERROR_INVALID_PARAMETER;
    call.traceNumber("*pdwPubKeyLen [in] = %d, 0x%08x", *pdwPubKeyLen);

    // Split into run and finish, where the other functions use complete, so that the resulting
    // length can be traced in between, after a failure too.
    call.run([&] {
        Container container{hCard, szContainerName};
        OutputBuffer output{pbPubKey, *pdwPubKeyLen};
        output.deliver(RsaObject{QK_LoadContainerPubKey(container, dwKeySpec)}.publicKeyDer());
        // With a null buffer the caller asks only for the length, and there are no bytes to trace.
        if (pbPubKey)
            call.trace("pbPubKey [out] = %s", Hex{output.delivered()});
    });
    call.traceNumber("*pdwPubKeyLen [out] = %d, 0x%08x", *pdwPubKeyLen);
    return call.finish();
}

DWORD QKAPI QKImportRSA(HANDLE hCard, const char* szContainerName, DWORD dwKeySpec, DWORD dwRSAKeyType,
                        const BYTE* pbData, DWORD dwDataLen)
{
    ApiCall call;
    const bool isGoodPlace = traceKeyPlace(call, hCard, szContainerName, dwKeySpec);
    call.traceNumber("dwRSAKeyType [in] = %d, 0x%08x", dwRSAKeyType);
    if (!isGoodPlace || !pbData || dwDataLen == 0)
        return ERROR_INVALID_PARAMETER;

    return call.complete([&] {
        Container container{hCard, szContainerName};
        // The DER is fully decoded before storeKey starts, so malformed data leaves the existing
        // key in place.
        storeKey(container, dwKeySpec, decodeKey(dwRSAKeyType, {pbData, dwDataLen}));
    });
}

// Fills the public half only; the private half of the caller's record is cleared and stays zero.
DWORD QKAPI QKExportRSA(HANDLE hCard, const char* szContainerName, DWORD dwKeySpec, mncsp_rsa_st* pKey)
{
    ApiCall call;
    if (!traceKeyPlace(call, hCard, szContainerName, dwKeySpec) || !pKey)
        return ERROR_INVALID_PARAMETER;

    return call.complete([&] {
        // The handle is checked before the caller's record is cleared, so a bad handle leaves it
        // as it was.
        QK_CheckHandle(hCard);
        *pKey = {};
        const Container container{hCard, szContainerName};
        pKey->mn_RSA_pub_st = QK_ReadRsaPubKeyFile(container.files(), container.keyEFs(dwKeySpec).publicKey);

        const RsaPublicParts key = publicPartsOf(pKey->mn_RSA_pub_st);
        call.trace("mn_RSA_pub_st.byModulus = %s", Hex{key.modulus});
        call.trace("mn_RSA_pub_st.bypublicExponent = %s", Hex{key.exponent});
    });
}

DWORD QKAPI QKImportRSAEx(HANDLE hCard, const char* szContainerName, DWORD dwKeySpec, mncsp_rsa_st key)
{
    // The key arrives by value, so this copy belongs to the function. Declared first, the guard
    // also covers the early return for bad arguments.
    const WipeAtExit ownCopy{memoryOf(key)};
    ApiCall call;
    if (!traceKeyPlace(call, hCard, szContainerName, dwKeySpec) || !isValidContainerName(szContainerName))
        return ERROR_INVALID_PARAMETER;
    // Only the bit lengths are traced, not the numbers of the key.
    call.traceNumber("mncsp_rsa_st.mn_RSA_pub_st.dwbits = %d , 0x%08x", key.mn_RSA_pub_st.dwbits);
    call.traceNumber("mncsp_rsa_st.mn_RSA_pri_st.dwbits = %d , 0x%08x", key.mn_RSA_pri_st.dwbits);

    return call.complete([&] {
        Container container{hCard, szContainerName};
        storeKey(container, dwKeySpec, key);
    });
}
