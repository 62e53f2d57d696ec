// A caller that changes the containers is killed after each exchange in turn, or sees that exchange's reply
// lost: whatever another process then reads through the shared image is what the card holds.

#include "platform/SharedSection.h"
#include "soundness/StockedToken.h"
#include "support/Process.h"

#include <cstring>
#include <sstream>

namespace qk::test {
namespace {

/// Wine is too slow for more than a sample of the exchanges, and for more than the kills.
constexpr std::size_t kStride = kOnWindows ? 4 : 1;

using Data = std::vector<Bytes>;

/// A call that changes the containers, made in a child process with what the parent has given it.
struct Change {
    const char* name;
    std::function<Data(const Stock&)> data;
    std::function<DWORD(HANDLE hCard, const Data&)> run;
    std::function<DWORD(HANDLE hCard)> prepare = [](HANDLE) { return DWORD{0}; };
};

Bytes bytesOfRecord(const mncsp_rsa_st& key)
{
    Bytes bytes(sizeof key);
    std::memcpy(bytes.data(), &key, sizeof key);
    return bytes;
}

/// Longer than the stocked one, so that a part of it would pass for a whole certificate of that length.
const Bytes kOtherCertificate = pattern(1000, 0x5A);

const std::vector<Change>& changes()
{
    static const std::vector<Change> all{
        {"remove a key pair and its certificate", [](const Stock&) { return Data{}; },
         [](HANDLE hCard, const Data&) { return QKDelContainerItem(hCard, kRsaContainer, AT_SIGNATURE); }},
        {"replace a certificate", [](const Stock&) { return Data{}; },
         [](HANDLE hCard, const Data&) {
             return QKWriteCert(hCard, kRsaContainer, AT_SIGNATURE, kOtherCertificate.data(),
                                lengthOf(kOtherCertificate));
         }},
        {"write a first certificate", [](const Stock&) { return Data{}; },
         [](HANDLE hCard, const Data&) {
             return QKWriteCert(hCard, kSm2Container, AT_SIGNATURE, kOtherCertificate.data(),
                                lengthOf(kOtherCertificate));
         }},
        {"import a PKCS #12 file", [](const Stock& stock) { return Data{stock.pkcs12}; },
         [](HANDLE hCard, const Data& data) {
             return QKImportP12Cert(hCard, "new", 0, data[0].data(), lengthOf(data[0]), kPassword);
         }},
        {"generate an RSA key pair over a certificate", [](const Stock&) { return Data{}; },
         [](HANDLE hCard, const Data&) { return QKGenRSA(hCard, kRsaContainer, AT_SIGNATURE); }},
        {"import an RSA key pair over a certificate",
         [](const Stock& stock) { return Data{bytesOfRecord(stock.rsa.withExponent(17).record())}; },
         [](HANDLE hCard, const Data& data) {
             mncsp_rsa_st key{};
             std::memcpy(&key, data[0].data(), sizeof key);
             return QKImportRSAEx(hCard, kRsaContainer, AT_SIGNATURE, key);
         }},
        {"generate an SM2 key pair over a certificate", [](const Stock&) { return Data{}; },
         [](HANDLE hCard, const Data&) {
             mn_SM2_pub_st generated{};
             return QKGenSM2KeyPair(hCard, kRsaContainer, 0, &generated);
         }},
        {"delete a container", [](const Stock&) { return Data{}; },
         [](HANDLE hCard, const Data&) { return QKDelContainer(hCard, kRsaContainer); }},
        {"create a container", [](const Stock&) { return Data{}; },
         [](HANDLE hCard, const Data&) { return QKCreateContainer(hCard, "new"); }},
        {"import an RSA public key", [](const Stock& stock) { return Data{stock.rsa.publicDer()}; },
         [](HANDLE hCard, const Data& data) {
             return QKImportRSA(hCard, kEmptyContainer, AT_SIGNATURE, 1, data[0].data(), lengthOf(data[0]));
         }},
        {"write an SM2 public key", [](const Stock& stock) { return Data{stock.sm2.point()}; },
         [](HANDLE hCard, const Data& data) {
             return QKWriteSM2PubKey(hCard, kEmptyContainer, AT_SIGNATURE, data[0].data(), 0);
         }},
        {"write an SM2 private key", [](const Stock& stock) { return Data{stock.sm2.privateKey()}; },
         [](HANDLE hCard, const Data& data) {
             return QKWriteSM2Key(hCard, kEmptyContainer, AT_KEYEXCHANGE, data[0].data(), lengthOf(data[0]));
         }},
        {"import an SM2 key pair",
         [](const Stock& stock) {
             return Data{join({stock.sm2UnderSm1, stock.sm2.point()})};
         },
         [](HANDLE hCard, const Data& data) {
             return QKImportSM2KeyPair(hCard, kEmptyContainer, data[0].data(), lengthOf(data[0]));
         }},
        {"import an SM2 key pair under SM4",
         [](const Stock& stock) {
             return Data{stock.wrappedKey, stock.sm2UnderSm4, stock.sm2.point()};
         },
         [](HANDLE hCard, const Data& data) {
             return QKImportSM2BySM4Enc(hCard, kSm2Container, data[0].data(), data[1].data(), &data[2][1]);
         },
         [](HANDLE hCard) { return QKDelContainerItem(hCard, kSm2Container, AT_KEYEXCHANGE); }},
    };
    return all;
}

enum class Ending { killed, replyLost };

/// Arguments: the change, the ending, the exchange that ends it, and the change's data. It trusts the image
/// from its first call on, prepares the token, waits for a word, and then makes the change: killed, it stops
/// in the middle of the exchange that it was told, once the card has done it.
const Role kChanger{
    "changer", [](const Arguments& arguments) {
        const Token token = Token::present();
        const Change& change =
            *std::ranges::find_if(changes(), [&](const Change& c) { return c.name == arguments.at(0); });
        DWORD count = 0;
        tellParent(std::to_string(QKGetContainerNum(token.hCard(), &count) | change.prepare(token.hCard())));
        hearParent();

        const std::size_t exchange = std::stoul(arguments.at(2));
        Data data;
        for (std::size_t i = 3; i < arguments.size(); ++i)
            data.push_back(fromHex(arguments[i]));

        std::size_t done = 0;
        if (arguments.at(1) == "killed") {
            simulator().afterExchange([&](sim::View) {
                if (++done == exchange) {
                    tellParent("stopped");
                    hearParent();  // until it is killed
                }
            });
        } else {
            simulator().failExchange(exchange, sim::Fate::replyLost);
        }
        const DWORD result = change.run(token.hCard(), data);
        const bool hasFailed = arguments[1] != "killed" && !simulator().failurePending();
        simulator().leaveExchangesAlone();
        tellParent(hasFailed ? "failed " + std::to_string(result) : "done");
        hearParent();
        return 0;
    }};

/// All that a caller learns of the containers, one line a fact, and the certificates among it.
struct View {
    std::string text;
    std::vector<Bytes> certificates;
};

View viewOf(HANDLE hCard)
{
    View view;
    std::ostringstream text;
    std::string names(1024, '\0');
    DWORD length = lengthOf(names);
    DWORD count = 0;
    text << "list " << QKListContainers(hCard, names.data(), &length, &count) << ' ' << count << '\n';
    for (const char* name = names.data(); *name != '\0'; name += std::strlen(name) + 1) {
        DWORD parameter = 0;
        text << name << ": parameter " << QKGetContainerParam(hCard, name, &parameter) << ' ' << parameter
             << '\n';
        for (const DWORD keySpec : {AT_KEYEXCHANGE, AT_SIGNATURE}) {
            Bytes certificate(10240);
            DWORD certificateLength = lengthOf(certificate);
            const DWORD read = QKReadCert(hCard, name, keySpec, certificate.data(), &certificateLength);
            certificate.resize(read == 0 ? certificateLength : 0);
            text << name << ' ' << keySpec << ": certificate " << read << ' ' << toHex(certificate) << '\n';
            if (!certificate.empty())
                view.certificates.push_back(certificate);

            Bytes rsaKey(1024);
            DWORD rsaKeyLength = lengthOf(rsaKey);
            const DWORD rsa = QKExportRSAPubKey(hCard, name, keySpec, rsaKey.data(), &rsaKeyLength);
            rsaKey.resize(rsa == 0 ? rsaKeyLength : 0);
            mn_SM2_pub_st sm2Key{};
            const DWORD sm2 = QKExportSM2PubKey(hCard, name, keySpec, &sm2Key);
            text << name << ' ' << keySpec << ": RSA key " << rsa << ' ' << toHex(rsaKey) << ", SM2 key "
                 << sm2 << ' ' << toHex(Bytes(sm2Key.XCoordinate, std::end(sm2Key.XCoordinate))) << '\n';
        }
    }
    view.text = text.str();
    return view;
}

class KilledCallers : public StockedToken {
protected:
    /// What this process reads next comes from the card.
    void emptyTheImage()
    {
        auto section = platform::SharedSection::open("con_info_" + toHex(card().profile.serial));
        const std::span<BYTE> image = section.map(platform::SharedSection::Access::write);
        ASSERT_FALSE(image.empty());
        constexpr std::size_t kImageSize = 49936;
        std::ranges::fill(image.first(kImageSize), 0);
    }

    /// Says whether the change has that many exchanges.
    bool endAt(const Change& change, Ending ending, std::size_t exchange)
    {
        const std::string how = ending == Ending::killed ? "killed" : "replyLost";
        SCOPED_TRACE(how + " at exchange " + std::to_string(exchange));
        returnTo(stocked_);
        Arguments arguments{change.name, how, std::to_string(exchange)};
        for (const Bytes& bytes : change.data(*this))
            arguments.push_back(toHex(bytes));

        ChildProcess changer{kChanger, arguments};
        EXPECT_EQ(changer.hear(), "0");
        viewOf(hCard());  // so that the image has a copy of each certificate
        changer.tell("go");
        const std::string outcome = changer.hear();
        if (outcome == "stopped") {
            changer.kill();
        } else if (!outcome.starts_with("failed ")) {
            EXPECT_EQ(outcome, "done");
            return false;
        }

        const View throughImage = viewOf(hCard());
        emptyTheImage();
        const View fromCard = viewOf(hCard());
        EXPECT_EQ(throughImage.text, fromCard.text);
        for (const Bytes& delivered : fromCard.certificates)
            EXPECT_TRUE(delivered == certificate || delivered == kOtherCertificate ||
                        delivered == certificateInPkcs12_)
                << "a certificate that was never written: " << toHex(delivered);
        return true;
    }

    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(StockedToken::SetUp());
        stocked_ = card();
        // The one certificate that the PKCS #12 import stores, read back through the library.
        ASSERT_EQ(QKImportP12Cert(hCard(), "new", 0, pkcs12.data(), lengthOf(pkcs12), kPassword), 0U);
        Bytes stored(10240);
        DWORD length = lengthOf(stored);
        for (const DWORD keySpec : {AT_KEYEXCHANGE, AT_SIGNATURE}) {
            if (QKReadCert(hCard(), "new", keySpec, stored.data(), &length) == 0 && length != 0)
                certificateInPkcs12_ = Bytes(stored.begin(), stored.begin() + length);
            length = lengthOf(stored);
        }
        ASSERT_FALSE(certificateInPkcs12_.empty());
    }

    sim::Card stocked_;
    Bytes certificateInPkcs12_;
};

TEST_F(KilledCallers, LeaveEveryProcessWhatTheCardHolds)
{
    for (const Change& change : changes()) {
        SCOPED_TRACE(change.name);
        for (const Ending ending : {Ending::killed, Ending::replyLost}) {
            if (kOnWindows && ending == Ending::replyLost)
                continue;
            std::size_t exchange = 1;
            while (endAt(change, ending, exchange))
                exchange += kStride;
            EXPECT_GT(exchange, 1U) << "no exchange to end";
        }
    }
}

}  // namespace
}  // namespace qk::test
