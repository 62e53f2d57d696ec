// The card commands.

#include "CosAPI/FileTree.h"
#include "fuzz/Exports.h"

namespace qk::test {
namespace {

/// One half of the signature key pair of the containers in those slots.
Argument keyFile(DWORD ContainerKeyEFs::*half, std::initializer_list<unsigned> slots)
{
    // Runs while the constants below are initialised, before main, so nothing called here may
    // depend on objects that another source file sets up at run time.
    std::vector<DWORD> ids;
    // The member pointer selects the public or the private file of each slot: slots 0 and 1 give
    // two identifiers, slot 2 alone gives one.
    for (const unsigned slot : slots)
        ids.push_back(containerKeyEFs(slot, AT_SIGNATURE).*half);
    return number(ids);
}

// The slots have to agree with the card in Samples, from which each input starts: 0 and 1 serve
// the RSA commands, 2 the SM2 ones.
const Argument rsaPublic = keyFile(&ContainerKeyEFs::publicKey, {0, 1});
const Argument rsaPrivate = keyFile(&ContainerKeyEFs::privateKey, {0, 1});
const Argument sm2Public = keyFile(&ContainerKeyEFs::publicKey, {2});
const Argument sm2Private = keyFile(&ContainerKeyEFs::privateKey, {2});

/// Data, and a pointer to its length.
void inputWithLengthPointer(Frame& frame)
{
    // input adds the data's address and then its length, and records that length in lastLength.
    // The next two lines rely on both: for 32 bytes, the words p, 32 become p and the address of a
    // DWORD that holds 32.
    input(32)(frame);
    frame.words.pop_back();
    // A held copy, not the address of lastLength itself, so that a callee that writes through the
    // pointer leaves the frame's own record alone.
    frame.pass(frame.hold(frame.lastLength));
}

// One block for a modulus of 1024 bits and one for 2048.
const Argument rsaBlock = input({pattern(128), pattern(256)});

/// Raw RSA writes as much as it is given. Without input, only the card knows how long its modulus is.
void rsaResult(Frame& frame)
{
    // Must come after the input whose length it uses: 128 bytes in give 128 bytes of room. With no
    // input the length is 0, and 256 bytes hold the result of a 2048-bit key, the largest used
    // here.
    room(frame.lastLength == 0 ? 256 : frame.lastLength)(frame);
}

Exports fileCommands()
{
    const Argument df = number({QK_DF_CONTAINER, QK_DF_KEYSTORE, QK_DF_SPARE, 1});
    const Argument ef = number({QK_EF_CONTAINER_DIR.id, containerRecordEF(0), 1});
    const Argument access = number({kOpenToAll});
    // ZOR_ReadEF and ZOR_WriteEF get an offset but no file, so what they reach depends on the
    // state that earlier steps of the same input left on the card. The second ZOR_DelDF entry
    // pairs a null name with a length that may not be 0. In ZOR_ReadEF, length, asLong and
    // lengthAgain must keep this order, as the last two use the length that the first has set.
    return {
        EXPORT(ZOR_CreateMF, device, fixed(8), access),
        EXPORT(ZOR_SelMF, device),
        EXPORT(ZOR_ActiveMF, device),
        EXPORT(ZOR_DelMF, device),
        EXPORT(ZOR_CreateDF, device, df, input(5), access),
        EXPORT(ZOR_SelDF, device, df, input(5)),
        EXPORT(ZOR_DelDF, device, df, input(5)),
        EXPORT(ZOR_DelDF, device, df, null, any),
        EXPORT(ZOR_CreateEF, device, ef, number({QK_EFTYPE_BINARY, QK_EFTYPE_KEYFILE}), access, length(300)),
        EXPORT(ZOR_SelEF, device, ef),
        EXPORT(ZOR_DelEF, device, ef),
        EXPORT(ZOR_ReadEF, device, offset, length(32), asLong, lengthAgain),
        EXPORT(ZOR_WriteEF, device, offset, inputWithLengthPointer),
        EXPORT(ZOR_GetEFSize, device, ef, dword),
    };
}

Exports deviceCommands()
{
    const Argument pinId = number({QK_PINREF_USER, QK_PINREF_SO});
    // The PINs are passed as a pointer alone, without a length, so reading a seventh byte already
    // leaves the buffer. ZOR_GetSymSupport gets room for the whole capability list, counted in
    // DWORDs and not in bytes.
    return {
        EXPORT(ZOR_GetDevInfo, device, fixed(sizeof(ZOR_DEVINFO))),
        EXPORT(ZOR_GetDevSafeState, device, dword),
        EXPORT(ZOR_ReadReservedSection, device, any, output(192)),
        EXPORT(ZOR_ReadReservedSection, device, any, output(64)),
        EXPORT(ZOR_WriteReservedSection, device, any, input(62), any),
        EXPORT(ZOR_ReadDSN, device, room(64)),
        EXPORT(ZOR_WriteDSN, device, input(57)),
        EXPORT(ZOR_ReadPCODE, device, dword, dword),
        EXPORT(ZOR_WritePCODE, device, any, any),
        EXPORT(ZOR_UnLockUserDev, device, input(8)),
        EXPORT(ZOR_GetTimepiece, device, fixed(sizeof(SYSTEMTIME))),
        EXPORT(ZOR_GetVerifyPinMode, device, dword),
        EXPORT(ZOR_VerifyPin, device, pinId, fixed(6), dword),
        EXPORT(ZOR_ChangePin, device, pinId, fixed(6), fixed(6), dword),
        EXPORT(ZOR_GetPinRetryNum, device, pinId, dword),
        EXPORT(ZOR_GetSymSupport, device, fixed(QK_CAPABILITY_LIST_LEN * sizeof(DWORD))),
        EXPORT(ZOR_GenRandom, device, length(40), asLong),
        EXPORT(ZOR_LCDSingDada, device, input(40)),
        EXPORT(ZOR_LCDDownloadMatrix, device, any, any, input(40)),
    };
}

Exports keyPairCommands()
{
    // The prime of a 1024-bit key has 64 bytes, half of its 128-byte modulus. The five parts of a
    // private key are chosen separately, so their lengths can disagree with one another and with a
    // 256-byte modulus.
    const Argument half = input(64);
    // An uncompressed point of the SM2 curve: one leading byte and two coordinates of 32 bytes.
    const Argument point = input(65);
    // SM2 encryption lengthens its data by 97 bytes, a point of 65 and a digest of 32, so 16 bytes
    // become the 113 that ZOR_SM2Enc has room for and ZOR_SM2Dec takes.
    return {
        EXPORT(ZOR_GetRSAKeyModulLen, device, rsaPublic, dword),
        EXPORT(ZOR_GetECCKeyModulLen, device, sm2Public, dword),
        EXPORT(ZOR_WriteKey, device, fixed(6), input(16)),
        EXPORT(ZOR_GenRSA, device, any, rsaPublic, rsaPrivate),
        EXPORT(ZOR_WriteRSAPubKey, device, rsaPublic, rsaBlock, input(4)),
        EXPORT(ZOR_WriteRSAPriKey, device, rsaPrivate, rsaBlock, input(4), rsaBlock, half, half, half, half,
               half),
        EXPORT(ZOR_ReadRSAPubKey, device, rsaPublic, room(256), room(4)),
        EXPORT(ZOR_RSAPubKeyDoRaw, device, rsaPublic, rsaBlock, rsaResult),
        EXPORT(ZOR_PriKeyDoRaw, device, rsaPrivate, rsaBlock, rsaResult),
        EXPORT(ZOR_PriKeyDoRaw, device, rsaPrivate, null, exactly(0), rsaResult),
        EXPORT(ZOR_GenSM2Key, device, sm2Public, sm2Private),
        EXPORT(ZOR_GenSM2TempKey, device, output(65)),
        EXPORT(ZOR_SM2Enc, device, sm2Public, input(16), output(113)),
        EXPORT(ZOR_SM2Dec, device, sm2Private, input(113), output(16)),
        EXPORT(ZOR_SM2CalculateZ, device, sm2Public, input(16), output(32)),
        EXPORT(ZOR_SM2Singnature, device, sm2Private, input(32), output(64)),
        EXPORT(ZOR_SM2VerifySignature, device, sm2Public, input(32), input(64)),
        EXPORT(ZOR_SM2ImportTempKey, device, point, input(32)),
        EXPORT(ZOR_SM2ImportEncKey, device, cipher, sm2Public, point, sm2Private, input(32)),
        EXPORT(ZOR_SM2ExportEncSessionKey, device, cipher, point, output(112)),
        EXPORT(ZOR_SM2ImportEncSessionKey, device, cipher, sm2Private, input(112)),
        EXPORT(ZOR_SM2ExchangeKey, device, cipher, any, sm2Private, input(32), point, point, input(32)),
        EXPORT(ZOR_SM3Digest, device, number({0x81, 1, 2, 3}), input(64), room(32)),
    };
}

Exports cipherCommands()
{
    const Argument keyId = number({0});
    const Argument mode = number({ECB_MODE, CBC_MODE});
    // The 288 bytes are 18 whole blocks of 16, and the result has the same length. The commands
    // that take only the device matter for what they leave behind for later steps, such as a key
    // that an encryption can then use.
    return {
        EXPORT(ZOR_SM1Enc, device, keyId, mode, fixed(16), input(288), asLong, lengthAgain),
        EXPORT(ZOR_SM1Dec, device, keyId, mode, fixed(16), input(288), asLong, lengthAgain),
        EXPORT(ZOR_SM1GenKey, device),
        EXPORT(ZOR_ClearSM1Key, device),
        EXPORT(ZOR_SM1GenKeyEEPROM, device),
        EXPORT(ZOR_GetSM1KeyEEPROM, device),
        EXPORT(ZOR_ClearSM1KeyEEPROM, device),
        EXPORT(ZOR_SM1GenKeyRSAEncExport, device, input(4), input(128), room(128)),
        EXPORT(ZOR_RSAEncExportSM1Key, device, rsaPublic, input(128), input(4), output(128)),
        EXPORT(ZOR_SM1ImportKey, device, input(32)),
        EXPORT(ZOR_SCB2ImportEncKey, device, rsaPrivate, input(128)),
        EXPORT(ZOR_SM1ExportRSAKey, device, keyId, rsaPublic, rsaPrivate, output(912)),
        EXPORT(ZOR_SM1ImportRSAKey, device, rsaPublic, rsaPrivate, input(496)),
        EXPORT(ZOR_SSF33GenKey, device),
        EXPORT(ZOR_ClearSSF33Key, device),
        EXPORT(ZOR_SSF33GenKeyEncExport, device, rsaPublic, input(4), input(128), output(128)),
        EXPORT(ZOR_SSF33GenKeyEEprom, device),
        EXPORT(ZOR_GetSSF33KeyEEprom, device),
        EXPORT(ZOR_ClearSSF33KeyEEprom, device),
        EXPORT(ZOR_SSF33ImportKey, device, input(16)),
        EXPORT(ZOR_SSF33ImportEncKey, device, rsaPrivate, input(128)),
        EXPORT(ZOR_SSF33Enc, device, keyId, mode, fixed(16), input(288), asLong, lengthAgain),
        EXPORT(ZOR_SSF33Dec, device, keyId, mode, fixed(16), input(288), asLong, lengthAgain),
    };
}

}  // namespace

Exports cardCommands()
{
    // allExports puts this list first, so a change in any of these four families moves the index
    // of every entry behind it.
    return allOf({fileCommands(), deviceCommands(), keyPairCommands(), cipherCommands()});
}

}  // namespace qk::test
