// Signatures that the token releases only when its holder confirms what the display shows.

#include "api/Containers.h"
#include "api/QK_Encrypt_RSA_Show.h"
#include "base/Conversions.h"
#include "base/OutputBuffer.h"
#include "base/RsaKeyFile.h"
#include "core/ApiCall.h"
#include "core/Settings.h"

#include <thread>

using namespace qk;

namespace {

// "账号" (account) and "金额" (amount) in GBK.
constexpr BYTE kAccountLabel[] = {0xD5, 0xCB, 0xBA, 0xC5};
constexpr BYTE kAmountLabel[] = {0xBD, 0xF0, 0xB6, 0xEE};
constexpr BYTE kColon[] = {':'};

/// Account and amount together, so that the message fits one command.
constexpr std::size_t kLongestPaymentTexts = 215;

// The text that gets hashed, not what is displayed: label, colon and account, then the
// complemented serial, then label, colon and amount. No lengths or line breaks stand between them.
// Because the serial takes part, the same payment gives a different digest on another token.
SecretBytes LcdSignText(ByteView account, const DeviceSerial& serial, ByteView amount)
{
    return concatenate(
        {kAccountLabel, kColon, account, QK_ComplementBytes(serial), kAmountLabel, kColon, amount});
}

/// Elements of type, length and value: a label, its text, a line break, and so on.
SecretBytes LcdDisplayRecord(ByteView account, ByteView amount)
{
    // An element of type 2 with length 0, which has no content bytes.
    constexpr BYTE kLineBreak[] = {0x02, 0x00};
    const auto line = [](ByteView label, ByteView text) {
        const BYTE labelHead[] = {0x00, lowByte(label.size())};
        // The colon counts as part of the text, so "123" gets the head 01 04, followed by 3A 31 32
        // 33. One length byte is enough, since a text of 215 bytes gives 216 at most.
        const BYTE textHead[] = {0x01, lowByte(sizeof kColon + text.size())};
        return concatenate({labelHead, label, textHead, kColon, text});
    };
    // Each line costs 9 bytes besides its text: two heads of 2, a label of 4 and the colon. With
    // the 20-byte digest in front and the 2-byte break between, that is 40 bytes, and 215 bytes of
    // texts bring the message to 255.
    return concatenate({line(kAccountLabel, account), kLineBreak, line(kAmountLabel, amount)});
}

void showPayment(const CardHandle& card, ByteView account, ByteView amount)
{
    // Digest and display record are built from the same account and amount; a change to one layout
    // leaves the other as it is.
    const SecretBytes text = LcdSignText(account, card.serial, amount);
    std::array<BYTE, 20> digest{};
    check(QKSHA1(text.data(), lengthOf(text), digest.data()));

    // The card's own answer is left to the signing step, but a text that never left cannot be confirmed.
    const SecretBytes message = concatenate({digest, LcdDisplayRecord(account, amount)});
    checkAccepting(QK_ERR_CARD_RESPONSE, ZOR_LCDSingDada(card.device, message.data(), lengthOf(message)));
}

void repeatWhilePending(auto&& attempt)
{
    // The wait has no limit of its own: the calling thread stays here until an attempt yields
    // something other than QK_ERR_SIGN_PENDING, be it success or an error. An attempt therefore
    // has to bear being run many times.
    DWORD result = resultOf(attempt);
    for (; result == QK_ERR_SIGN_PENDING; result = resultOf(attempt))
        std::this_thread::sleep_for(std::chrono::milliseconds{100});
    check(result);
}

}  // namespace

DWORD QKAPI ZV_ShowData(HANDLE hCard, const BYTE* pbData, DWORD dwDataLen)
{
    ApiCall call;
    call.traceHandle(hCard);
    return call.complete([&] {
        const CardHandle& card = QK_CheckHandle(hCard);
        // A null pointer is accepted only together with a length of 0.
        requireArgument(pbData || dwDataLen == 0);
        showInBlocks(card.device, {pbData, dwDataLen});
    });
}

DWORD QKAPI ZV_GetSignature(HANDLE hCard, const char* szContainerName, BYTE* pbSignature,
                            DWORD* pdwSignatureLen)
{
    ApiCall call;
    call.traceHandle(hCard);
    return call.complete([&] {
        QK_CheckHandle(hCard);
        requireArgument(pdwSignatureLen && szContainerName);
        OutputBuffer output{pbSignature, *pdwSignatureLen};
        // Ends the call before the container is opened or the token is asked, when the caller's
        // buffer cannot take the 128 bytes of a 1024-bit signature.
        if (!output.hasRoomFor(kRsa1024.modulusLength))
            return;

        const Container container{hCard, szContainerName};
        const DWORD keyId = container.keyEFs(AT_SIGNATURE).privateKey;
        // The signature is fetched before deliver is entered, so a pending answer leaves the
        // output alone and only the final round fills it.
        repeatWhilePending([&] { output.deliver(QK_GetDisplaySignature(container.device(), keyId)); });
    });
}

DWORD QKAPI QKRSASignLCD(HANDLE hCard, const char* szContainerName, const char* pszAccounts,
                         DWORD dwAccountsLen, const char* pszNum, DWORD dwNumLen, BYTE* pbSignature,
                         DWORD* pdwSignatureLen)
{
    // Worked out before the first trace, because the trace lines already read the texts by the
    // caller's lengths. Lengths of 200 and 15 pass; with 200 and 16 both texts are traced as empty
    // and the call is refused further down.
    const bool textsFit = liesWithin(dwAccountsLen, dwNumLen, kLongestPaymentTexts);
    ApiCall call;
    call.traceHandle(hCard);
    call.trace("pszAccounts [in] = %s", Text{pszAccounts, textsFit ? dwAccountsLen : 0});
    call.traceNumber("dwAccountsLen = %d , 0x%08x ", dwAccountsLen);
    call.trace("pszNum [in] = %s", Text{pszNum, textsFit ? dwNumLen : 0});
    call.traceNumber("dwNumLen = %d , 0x%08x ", dwNumLen);

    return call.complete([&] {
        const CardHandle& card = QK_CheckHandle(hCard);
        requireArgument((pszAccounts || dwAccountsLen == 0) && (pszNum || dwNumLen == 0) && textsFit);
        showPayment(card, bytesOf({pszAccounts, dwAccountsLen}), bytesOf({pszNum, dwNumLen}));
        repeatWhilePending([&] {
            // The input length is 0, as the digest already went to the token with the display
            // text; the pointer before it only fills the place.
            check(QKRSASign(hCard, szContainerName, AT_SIGNATURE, RSA_PKCS1_PADDING, pbSignature, 0,
                            pbSignature, pdwSignatureLen));
        });
    });
}

DWORD QKAPI QKRSASignPX(HANDLE hCard, const char* szContainerName, const BYTE* pbData, DWORD dwDataLen,
                        BYTE* pbSignature, DWORD* pdwSignatureLen)
{
    return resultOf([&] {
        // Bad arguments must not cost a try of the PIN.
        QK_CheckHandle(hCard);
        // The null test has to come first, since strlen reads the name.
        requireArgument(szContainerName && std::strlen(szContainerName) <= kLongestContainerName);
        requireArgument((pbData || dwDataLen == 0) && dwDataLen <= kLongestSingleShow);
        if (settings::hasDefaultPin()) {
            DWORD triesLeft = 0;
            // The result is not looked at, so a refused PIN does not end the call here; the steps
            // below then run in whatever state the card is in.
            QKVerifyUserPin(hCard, settings::defaultPin().c_str(), &triesLeft);
        }

        const Container container{hCard, szContainerName};
        const DWORD keyId = container.keyEFs(AT_SIGNATURE).privateKey;
        SecretBytes signature;
        repeatWhilePending([&] {
            signature = QK_ShowAndSign(container.device(), keyId, {pbData, dwDataLen});
        });
        // With a null length pointer the signing still takes place, but the signature is not
        // handed out.
        if (pdwSignatureLen)
            OutputBuffer{pbSignature, *pdwSignatureLen}.deliver(signature);
    });
}
