// The display.

#include "CosAPI/CosCommand.h"

using namespace qk;

namespace {

constexpr std::size_t kLargestData = 1019;
constexpr std::size_t kReplyCapacity = 1024;

}  // namespace

DWORD QKAPI ZOR_LCDSingDada(HANDLE hCard, const BYTE* pSingDada, DWORD dwBufLen)
{
    CosCommand command{hCard};
    command.trace("hCard = 0x%0X , pSingDada = 0x%0X , dwBufLen = 0x%0X", hCard, pSingDada, dwBufLen);
    return command.run([&] {
        requireArgument(pSingDada && dwBufLen != 0 && dwBufLen <= kLargestData);
        command.send(Apdu{0x80, 0x4E, 0x00, 0x00}.data({{pSingDada, dwBufLen}}), kReplyCapacity)
            .expectSuccess();
    });
}

DWORD QKAPI ZOR_LCDDownloadMatrix(HANDLE hCard, DWORD dwMatrixMode, DWORD dwDataIdentifier,
                                  const BYTE* pbyDataBuf, DWORD dwBufSize)
{
    CosCommand command{hCard};
    command.trace(
        "hCard = 0x%0X , dwMatrixMode = 0x%0X , dwDataIdentifier = 0x%0X, pbyDataBuf = 0x%0X, dwBufSize = 0x%0X",
        hCard, dwMatrixMode, dwDataIdentifier, pbyDataBuf, dwBufSize);
    return command.run([&] {
        requireArgument(pbyDataBuf && dwBufSize <= kLargestData);
        Apdu apdu{0x80, 0x40, dwMatrixMode, dwDataIdentifier};
        command.send(apdu.data({{pbyDataBuf, dwBufSize}}), kReplyCapacity).expectSuccess();
    });
}
