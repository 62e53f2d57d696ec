// The functions above the card commands.

#include "fuzz/Exports.h"

#include "CosAPI/FileTree.h"
#include "fuzz/HostileTransport.h"
#include "support/RsaKey.h"

namespace qk::test {
namespace {

const Argument keySpec = number({AT_SIGNATURE, AT_KEYEXCHANGE});
const Argument direction = number({ENCRYPT_MODE, DECRYPT_MODE});
// The long name has 64 characters, which with a terminating zero take 65 bytes, the usual room
// that containerFunctions gives QKGetContainerName.
const Argument name = text({"rsa1024", "rsa2048", "sm2", "empty", "new", std::string(64, 'n'), ""});
// The repeated entry raises its share: two of the four are rsa1024. The sm2 name stays in, so that
// the RSA functions meet it too.
const Argument rsaName = text({"rsa1024", "rsa1024", "rsa2048", "sm2"});
const Argument sm2Name = text({"sm2", "sm2", "rsa1024"});

// Adds a single word, the address of the record. Export::as turns it into a pointer or into a copy
// of the record, whichever the function's parameter asks for.
void keyInfo(Frame& frame)
{
    Choices& choices = frame.choices;
    const DWORD type = choices.oneOf({MN_SCB2_KEY, MN_SSF33_KEY, MN_SM4_KEY, 1, 2});
    // The usual length is 32 for MN_SCB2_KEY and 16 for the other types. When a choice byte leaves
    // 3 modulo 4, otherLength(8) decides instead: three zero bytes after that give 8, but 0 or
    // 5121 can come out as well.
    const Bytes key = pattern(choices.oneIn(4) ? choices.otherLength(8) : type == MN_SCB2_KEY ? 32 : 16);
    const DWORD right = choices.oneOf({MN_NEEDNT_PIN, MN_USER_PIN, MN_SO_PIN});
    // The frame must hold the key as well as the record, because the record carries only a pointer
    // and the local key ends with this function. The stated length is the key's real one, however
    // odd, so a read beyond the buffer is the callee's own doing.
    frame.pass(frame.hold(bytesOfRecord(QK_KEYINFO{type, 0, frame.hold(key), lengthOf(key), right, 0})));
}

void formatInfo(Frame& frame)
{
    // Takes nothing from the choices, so the three format functions get the same record in every
    // call.
    frame.pass(frame.hold(bytesOfRecord(kFormat)));
}

/// Never distorted, since the reader's name goes into the names of mutexes.
void reader(Frame& frame)
{
    // The address is fetched at each call and not when the table is built. It points into the
    // transport's own string, which setUp sets before the first call.
    frame.pass(hostileTransport().reader.c_str());
}

Exports tokenFunctions()
{
    const Argument access = number({QK_MF_RIGHT_DEFAULT, kOpenToAll});
    // Export::invoke takes word i for parameter i, so the words of an entry must match the
    // function's parameters in number and order. QKFormatEx3 has five: one each from card,
    // formatInfo and access, and a pointer and a length from input(16).
    return {
        EXPORT(QKListReaders, outputOrQuery(64), dword),
        EXPORT(QKWaitForDevEvent, output(64), dword),
        EXPORT(QKGetDevState, reader, dword),
        EXPORT(QKGetConfigValueInt, null, dword, null, null),
        EXPORT(QKBeginTransaction, card),
        EXPORT(QKEndTransaction, card),
        EXPORT(QKFormat, card, formatInfo),
        EXPORT(QKFormatEx2, card, formatInfo, access),
        EXPORT(QKFormatEx3, card, formatInfo, access, input(16)),
        EXPORT(QKErase, card),
        EXPORT(QKReadLabel, card, outputOrQuery(32)),
        EXPORT(QKWriteLabel, card, name),
        EXPORT(QKGetSerial, card, fixed(8)),
        EXPORT(QKGetTotalSize, card, dword),
        EXPORT(QKGetFreeSize, card, dword),
        EXPORT(QKGetDeviceInfo, card, fixed(sizeof(QK_DEVICEINFO))),
        EXPORT(QKWriteDSN, card, input(30)),
        EXPORT(QKReadDSN, card, outputOrQuery(64)),
        EXPORT(QKWritePCODE, card, any),
        EXPORT(QKReadPCODE, card, dword),
        EXPORT(QKDevAuth, card, input(16)),
        EXPORT(QKDeviceAuth, card, input(16)),
        EXPORT(QKChangeDevAuth, card, input(16)),
        EXPORT(QKReset, card),
        EXPORT(QKGetTimepiece, card, fixed(sizeof(SYSTEMTIME))),
        EXPORT(QKDeleteApp, card, name),
        EXPORT(QKGetHWApp, card, dword),
    };
}

Exports pinFunctions(const std::string& serialText)
{
    // The change functions get it in both PIN places, so a change made with the undistorted text
    // leaves a PIN that later calls still know.
    const Argument pin = text({kPin});
    CachedPinRecord cached{"Reader", {}, "PIN"};
    // copy() writes no terminating zero and stops at the field's size. A shorter serial is ended
    // by the zeros that the empty braces above left in the field.
    serialText.copy(cached.szDevSerial, sizeof cached.szDevSerial);

    // Never damaged: every other serial would be one more section for the library to keep.
    const Argument record = [cached](Frame& frame) { frame.pass(frame.hold(bytesOfRecord(cached))); };
    // QKClearAllPin has no parameters, so its list is empty and invoke reads no word.
    return {
        EXPORT(QKVerifyUserPin, card, pin, dword),
        EXPORT(QKVerifySOPin, card, pin, dword),
        EXPORT(QKChangeUserPin, card, pin, pin, dword),
        EXPORT(QKChangeSOPin, card, pin, pin, dword),
        EXPORT(QKReWriteUserPin, card, pin, pin, dword),
        EXPORT(QKGetUserPinRetryNum, card, dword),
        EXPORT(QKGetSOPinRetryNum, card, dword),
        EXPORT(QKGetUserPinRetryNumEx, card, dword),
        EXPORT(QKGetSOPinRetryNumEx, card, dword),
        EXPORT(QKChangePINRetryNum, card, any, any),
        EXPORT(QKGetChangePINFlage, card, dword),
        EXPORT(QKWriteCachedPin, record, any),
        EXPORT(QKReadCachedPin, record, any),
        EXPORT(QKClearPin, reader),
        Export{"QKClearAllPin", QKClearAllPin, {}},
    };
}

Exports fileFunctions()
{
    // QKReadFile has two entries, which also doubles its share of the calls. Only the second may
    // pass a null buffer to ask for the length, and its usual numbers leave out the 0 that any
    // contains.
    return {
        EXPORT(QKCreateFile, card, fixed(bytesOfRecord(FileInfo{2, MN_USER_PIN, 0, 0, 200, {}}))),
        EXPORT(QKWriteFile, card, any, offset, input(32)),
        EXPORT(QKReadFile, card, any, offset, output(32)),
        EXPORT(QKReadFile, card, number({1, 2}), offset, outputOrQuery(190)),
        EXPORT(QKDeleteFile, card, any),
        EXPORT(QKGetFileSize, card, any, dword),
        EXPORT(QKGetFileRight, card, any, number({QK_DELETE_RIGHT, QK_READ_RIGHT, QK_WRITE_RIGHT}), dword),
        EXPORT(QKHasFileExist, card, any, dword),
    };
}

/// These send nothing, but what they are given has usually come from a card.
Exports certificateDecoders(const Samples& samples)
{
    const Argument certificate = input({samples.certificate});
    return {
        EXPORT(QKGetCertInfo, certificate, fixed(sizeof(CertInfoRecord))),
        EXPORT(QKGetCertExtInfo, card, certificate, text({"2.5.29.15"}), outputOrQuery(4)),
    };
}

Exports rsaFunctions(const Samples& samples)
{
    // The ciphertexts and signatures below are made with these two keys. Container name and data
    // are chosen independently of each other, so a 256-byte block of the large key can also go to
    // rsa1024, whose modulus would have 128 bytes.
    const RsaKey small = RsaKey::sample(1024);
    const RsaKey large = RsaKey::sample(2048);
    const Bytes message = pattern(35);
    const Argument padding = number({RSA_PKCS1_PADDING, RSA_ZERO_PADDING, RSA_NO_PADDING});
    // PKCS #1 padding needs at least 11 bytes, so a 1024-bit key takes up to 117 and a 2048-bit
    // key up to 245. The 35 bytes fit both, while 128 fit only the larger key, or fill a block of
    // the smaller one without padding.
    const Argument plain = input({message, pattern(128), Bytes{}});
    // 256 bytes hold a block of the larger key, 2048 / 8.
    const Argument result = outputOrQuery(256);
    // QKImportRSA has two entries to keep the number and the data in step: 1 goes with the public
    // encodings, 2 with the private ones. A single entry would mix them at random.
    return {
        EXPORT(QKGenRSA, card, name, keySpec),
        EXPORT(QKGenRSAEx, card, name, keySpec, number({1024, 2048})),
        EXPORT(QKExportRSAPubKey, card, rsaName, keySpec, outputOrQuery(270)),
        EXPORT(QKImportRSA, card, name, keySpec, number({1}), input({small.publicDer(), large.publicDer()})),
        EXPORT(QKImportRSA, card, name, keySpec, number({2}),
               input({small.privateDer(), large.privateDer()})),
        EXPORT(QKExportRSA, card, rsaName, keySpec, fixed(sizeof(mncsp_rsa_st))),
        EXPORT(QKImportRSAEx, card, name, keySpec, fixed(bytesOfRecord(small.record()))),
        EXPORT(QK33ImprotRSA, card, name, keySpec, input({samples.rsaKeyUnderSsf33}),
               fixed(samples.sessionKey)),
        EXPORT(QKSM1ImprotRSA, card, name, keySpec, input({samples.rsaKeyUnderSm1}),
               fixed(samples.sessionKey)),
        EXPORT(QKRSAEncrypt, card, rsaName, keySpec, padding, plain, result),
        EXPORT(QKRSADecrypt, card, rsaName, keySpec, padding,
               input({small.encrypt(RSA_PKCS1_PADDING, message), large.encrypt(RSA_PKCS1_PADDING, message)}),
               result),
        EXPORT(QKRSASign, card, rsaName, keySpec, padding, plain, result),
        EXPORT(QKRSAVerify, card, rsaName, keySpec, padding,
               input({small.sign(RSA_PKCS1_PADDING, message), large.sign(RSA_PKCS1_PADDING, message)}),
               result),
        EXPORT(ZV_ShowData, card, input(600)),
        EXPORT(ZV_GetSignature, card, rsaName, result),
        EXPORT(QKRSASignLCD, card, rsaName, input(16), input(8), output(256)),
        EXPORT(QKRSASignPX, card, rsaName, input(40), result),
        EXPORT(QKWriteCharacter, card, fixed(fromHex("D5CB A3BA 3132")), exactly(4), exactly(2)),
    };
}

Exports sm2Functions(const Samples& samples)
{
    // Some functions read this record and others fill it in. The memory has exactly the record's
    // size, which serves both.
    const Argument publicKey = fixed(bytesOfRecord(samples.sm2Key));
    // Here and for the signature only the size is given, no sample, so QKSM2Verify is not handed a
    // signature known to belong to publicKey.
    const Argument privateKey = fixed(sizeof(mn_SM2_pri_st));
    const Argument signature = fixed(sizeof(mn_SM2_sign_st));
    const Argument ciphertext = fixed(bytesOfRecord(samples.sm2Ciphertext));
    // An SM3 digest has 32 bytes, hence the room for QKHashDataSM3.
    return {
        EXPORT(QKGenSM2KeyPair, card, name, any, publicKey),
        EXPORT(QKSM2SignByCon, card, sm2Name, input(32), signature),
        EXPORT(QKSM2DecryptByCon, card, sm2Name, keySpec, ciphertext, outputOrQuery(16)),
        EXPORT(QKExportSM2PubKey, card, sm2Name, keySpec, publicKey),
        EXPORT(QKWriteSM2Key, card, name, keySpec, input(32)),
        EXPORT(QKWriteSM2PubKey, card, name, keySpec, fixed(65), any),
        EXPORT(QKImportSM2, card, sm2Name, fixed(112), fixed(32), fixed(64)),
        EXPORT(QKImportSM2BySM4Enc, card, sm2Name, fixed(112), fixed(32), fixed(64)),
        EXPORT(QKImportSM2KeyPair, card, sm2Name, input(97)),
        EXPORT(QKSM2Sign, card, privateKey, input(32), signature),
        EXPORT(QKSM2Verify, card, publicKey, input(32), signature),
        EXPORT(QKSM2Encrypt, card, publicKey, input(16), ciphertext),
        EXPORT(QKSM2Decrypt, card, privateKey, ciphertext, outputOrQuery(16)),
        EXPORT(QKSM2KeyAgreementInit, card, sm2Name, publicKey, any, room(16)),
        EXPORT(QKSM2KeyAgreement, card, cipher, any, sm2Name, publicKey, publicKey, any, any),
        EXPORT(QKSM2ExportSessionKey, card, cipher, publicKey, outputOrQuery(112)),
        EXPORT(QKSM2ImportSessionKey, card, cipher, sm2Name, input(112)),
        EXPORT(QKGetZ, card, publicKey, input(16), outputOrQuery(32)),
        EXPORT(QKHashDataSM3, card, input(600), room(32)),
    };
}

Exports cipherFunctions()
{
    // asLong sizes its buffer by the frame's last length, so it has to follow the length or input
    // that it belongs to: 288 bytes in, 288 bytes of room. keyInfo leaves that last length alone,
    // as it passes its key inside the record.
    return {
        EXPORT(QKGenRandom, card, length(40), asLong),
        EXPORT(QKWriteKey, card, keyInfo),
        EXPORT(QKSymEcb, card, cipher, direction, input(288), asLong),
        EXPORT(QKSymSessionEcb, card, keyInfo, direction, input(288), asLong),
        EXPORT(QKSCB2Cbc, card, keyInfo, fixed(16), direction, input(288), outputOrQuery(288)),
    };
}

}  // namespace

Exports containerFunctions(const Samples& samples)
{
    // Never distorted: the cleaner unregisters certificates under kProvider alone, so those
    // registered under another name could outlast the input.
    const Argument provider = [](Frame& frame) { frame.pass(kProvider); };
    // This family is also drawn from on its own after damageContainerImage has spoilt the shared
    // image, so an entry added here is called in that state too.
    return {
        EXPORT(QKListContainers, card, outputOrQuery(521), dword),
        EXPORT(QKGetContainerNum, card, dword),
        EXPORT(QKGetContainerParam, card, name, dword),
        EXPORT(QKGetContainerName, card, any, outputOrQuery(65), dword),
        EXPORT(QKCreateContainer, card, name),
        EXPORT(QKDelContainer, card, name),
        EXPORT(QKDelContainerItem, card, name, keySpec),
        EXPORT(QKReadCert, card, rsaName, keySpec, outputOrQuery(samples.certificate.size())),
        EXPORT(QKWriteCert, card, name, keySpec, input({samples.certificate, pattern(3072)})),
        EXPORT(QKRegistCertByHandle, card, provider),
        EXPORT(QKRegistCertByReaderName, reader, provider),
        EXPORT(QKImportP12Cert, card, name, any, input({samples.pkcs12}), text({kPassword})),
    };
}

Exports allExports(const Samples& samples, const std::string& serialText)
{
    // callOneOf picks an entry by its index, so adding, removing or moving one changes what
    // existing inputs call. Beyond 256 entries Choices::below would also read two bytes for each
    // pick instead of one, which shifts all later decisions.
    return allOf({cardCommands(), tokenFunctions(), pinFunctions(serialText), fileFunctions(),
                  containerFunctions(samples), certificateDecoders(samples), rsaFunctions(samples),
                  sm2Functions(samples), cipherFunctions()});
}

Exports allOf(std::initializer_list<Exports> families)
{
    Exports all;
    // The elements of an initializer_list are const, so the entries are copied and cannot be
    // moved.
    for (const Exports& family : families)
        all.insert(all.end(), family.begin(), family.end());
    // Whoever draws from the result needs at least one entry, since Choices::below divides by the
    // size.
    return all;
}

}  // namespace qk::test
