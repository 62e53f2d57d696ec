// What the RSA and the cipher commands share: fetching an announced result, and cutting data into chunks.
#pragma once

#include "CosAPI/CosCommand.h"

namespace qk {

constexpr std::size_t kCipherBlockSize = 16;

/// Fills the output from a reply, or with GET RESPONSE when the card announces exactly that many bytes.
void takeResult(HANDLE device, Reply& reply, ByteSpan output);

/// Asks the card for its buffer length, and returns the chunk size of the cipher commands.
std::size_t cipherChunkSize(HANDLE device);

/// How a cipher command writes a length above 224 on a card that understands it.
enum class ExtendedLength {
    threeBytes,  ///< 00 HH LL
    fiveBytes,   ///< 00 00 00 HH LL
};

/// A header, the length field, and the data: an IV, which may be empty, and a chunk.
Apdu cipherCommand(HANDLE device, Apdu header, ExtendedLength form, ByteView iv, ByteView chunk);

struct ChunkedEcb {
    Apdu header;
    ExtendedLength form;
    std::size_t chunkSize;
    std::size_t replyCapacity;

    /// Sends the input chunk by chunk; `count` grows with what reaches the output.
    void run(HANDLE device, ByteView input, BYTE* output, DWORD& count) const;
};

/// What tells the four SM4 and SSF33 cipher commands apart. Their mode and IV are only traced.
struct EcbCommand {
    BYTE instruction;
    BYTE p1;
    bool tracesSuccess = false;
    const char* argumentLine = "hCard = 0x%0X , byKeyID = 0x%0X , dwEncMode = 0x%0X , byIV = 0x%0X , "
                               "pbyInData = 0x%0X , pdwDataLen = 0x%0X , pbyOutData = 0x%0X";
    const char* bufferLengthErrorLine = "return ERROR dwRet = 0x%0X";

    DWORD run(CosCommand&& command, BYTE keyId, DWORD mode, const BYTE* iv, const BYTE* input, DWORD length,
              BYTE* output, DWORD* outputLength) const noexcept;
};

/// Loads a plain key as a cipher's session key.
DWORD importPlainKey(CosCommand&& command, BYTE instruction, const BYTE* key, DWORD keyLength,
                     bool isLengthValid) noexcept;

/// A key command of SM1 or SSF33 that has no data.
DWORD runKeyCommand(CosCommand&& command, BYTE instruction, BYTE operation) noexcept;

/// The operations, in P1, of the key commands of all three ciphers.
namespace key_operation {
constexpr BYTE kGenerateUnderCallerKey = 0x00;
constexpr BYTE kImport = 0x02;
constexpr BYTE kGenerate = 0x03;
constexpr BYTE kImportEnciphered = 0x05;
constexpr BYTE kClear = 0x06;
constexpr BYTE kGenerateInEeprom = 0x07;
constexpr BYTE kLoadFromEeprom = 0x08;
constexpr BYTE kClearEeprom = 0x09;
constexpr BYTE kExportEnciphered = 0x0A;
}  // namespace key_operation

/// A session key travels enciphered as one block of RSA-1024.
constexpr DWORD kEncipheredKeySize = 128;

void importEncipheredKey(HANDLE device, BYTE instruction, DWORD privateKeyId, const BYTE* block);
void exportEncipheredKey(HANDLE device, BYTE instruction, DWORD publicKeyId, BYTE* block, DWORD& length);

}  // namespace qk
