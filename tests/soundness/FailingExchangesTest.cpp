// Each exchange of each longer operation fails in turn: once with the command lost, once with the reply.

#include "soundness/StockedToken.h"
#include "support/Process.h"

#include <map>
#include <set>
#include <thread>

namespace qk::test {
namespace {

using testing::IsEmpty;

/// A card's files and keys, each under a name like "6F04/7F20": its description, and then its content.
using Items = std::map<std::string, std::pair<Bytes, Bytes>>;
using Names = std::set<std::string>;

/// Wine is too slow for more than a sample of the exchanges.
constexpr std::size_t kStride = kOnWindows ? 6 : 1;

constexpr const char* kDeleteFile = "00E4";
constexpr const char* kDirectory = "6F04/7F02";
constexpr const char* kRightsTable = "3F00/6F13";

Bytes bytesOfWord(WORD word)
{
    return {static_cast<BYTE>(word >> 8), static_cast<BYTE>(word)};
}

Items itemsOf(const sim::Card& card)
{
    Items items{{"activation", {{card.activated}, {}}}};
    for (const sim::Directory& directory : card.directories) {
        const std::string folder = toHex(bytesOfWord(directory.id));
        items[folder] = {bytesOfWord(directory.access), {}};
        for (const sim::File& file : directory.files) {
            items[folder + '/' + toHex(bytesOfWord(file.id))] = {
                join({Bytes{file.type}, bytesOfWord(file.access), bytesOfWord(file.size)}), file.content};
            for (const sim::Key& key : file.keys)
                items[folder + " key " + toHex(Bytes{key.id})] = {join({key.header(), Bytes{key.triesLeft}}),
                                                                  key.value};
        }
    }
    // The directory's second number only remembers the slot that was used last.
    if (const auto directory = items.find(kDirectory); directory != items.end())
        std::fill_n(directory->second.second.begin() + sizeof(DWORD), sizeof(DWORD), 0);
    return items;
}

Names differences(const Items& one, const Items& other)
{
    Items different;
    std::set_symmetric_difference(one.begin(), one.end(), other.begin(), other.end(),
                                  std::inserter(different, different.end()));
    Names names;
    for (const auto& item : different)
        names.insert(item.first);
    return names;
}

bool isBlank(const Bytes& content)
{
    return content == Bytes(content.size());
}

using Step = std::function<DWORD()>;

struct Operation {
    const char* name;
    Step run;
    Step undo{};     ///< for when the operation cannot simply be repeated
    Step prepare{};  ///< before the sweep

    /// What is documented to stay behind after a failure, even one that is not reported.
    Names mayLeave{};
};

/// What an operation does when nothing fails.
struct Effect {
    Items before;
    Items after;
    Names changed;
    Names random;  ///< whose content differs from run to run

    bool isTemporary(const std::string& name) const
    {
        return !before.contains(name) && !after.contains(name);
    }

    /// What is not as the operation should leave it.
    Names undoneIn(const Items& now) const
    {
        Names undone = differences(now, after);
        std::erase_if(undone, [&](const std::string& name) {
            const auto item = now.find(name);
            return random.contains(name) && item != now.end() && item->second.first == after.at(name).first &&
                   !isBlank(item->second.second) &&
                   !(before.contains(name) && before.at(name) == item->second);
        });
        return undone;
    }

    /// What is none of the operation's business, and yet has changed. A new, blank file does no harm.
    Names harmedIn(const Items& now) const
    {
        Names harmed = differences(now, before);
        std::erase_if(harmed, [&](const std::string& name) {
            return changed.contains(name) || (isTemporary(name) && isBlank(now.at(name).second));
        });
        return harmed;
    }
};

Names without(Names names, const Names& allowed)
{
    std::erase_if(names, [&](const std::string& name) { return allowed.contains(name); });
    return names;
}

class FailingExchanges : public StockedToken {
protected:
    static constexpr const char* kBystander = "bystander";
    static constexpr DWORD kBystanderFile = 0x0303;

    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(StockedToken::SetUp());
        ASSERT_EQ(QKCreateContainer(hCard(), kBystander), 0U);
        ASSERT_EQ(QKImportRSAEx(hCard(), kBystander, AT_SIGNATURE, rsa.record()), 0U);
        ASSERT_EQ(QKCreateFile(hCard(), {kBystanderFile, MN_SO_PIN, 0, 0, 1, {}}), 0U);
    }

    void sweep(std::initializer_list<Operation> operations)
    {
        const sim::Card stocked = card();
        for (const Operation& operation : operations) {
            SCOPED_TRACE(operation.name);
            returnTo(stocked);
            ASSERT_EQ(operation.prepare ? operation.prepare() : 0U, 0U);
            start_ = card();
            const Effect effect = effectOf(operation);
            for (const sim::Fate fate : {sim::Fate::commandLost, sim::Fate::replyLost}) {
                std::size_t exchange = fate == sim::Fate::replyLost ? 1 : 1 + kStride / 2;
                while (failAndRecover(operation, effect, exchange, fate))
                    exchange += kStride;
            }
        }
    }

    /// A wrong signature counts as a success that has not been earned.
    DWORD signWithRsa(const char* container)
    {
        Bytes signature(rsa.size());
        DWORD length = lengthOf(signature);
        const DWORD result = QKRSASign(hCard(), container, AT_SIGNATURE, RSA_PKCS1_PADDING, digest.data(),
                                       lengthOf(digest), signature.data(), &length);
        EXPECT_TRUE(result != 0 || signature == rsa.sign(RSA_PKCS1_PADDING, digest));
        return result;
    }

    DWORD triesLeft = 0;

private:
    /// With empty caches, so that the exchanges that fill them fail too.
    void startFrom(const sim::Card& snapshot)
    {
        erase();
        reader().restore(snapshot);
    }

    Effect effectOf(const Operation& operation)
    {
        const auto runOnce = [&] {
            startFrom(start_);
            EXPECT_EQ(operation.run(), 0U);
            return itemsOf(card());
        };
        Effect effect{itemsOf(start_), runOnce(), {}, {}};
        effect.changed = differences(effect.before, effect.after);
        effect.random = differences(effect.after, runOnce());
        return effect;
    }

    /// Says whether the operation has that many exchanges.
    bool failAndRecover(const Operation& operation, const Effect& effect, std::size_t exchange,
                        sim::Fate fate)
    {
        SCOPED_TRACE(testing::Message{} << (fate == sim::Fate::replyLost ? "reply " : "command ")
                                        << exchange);
        startFrom(start_);
        recordApdus();
        simulator().failExchange(exchange, fate);
        const DWORD result = operation.run();
        const bool hasFailed = !simulator().failurePending();
        simulator().failExchange(0);
        if (!hasFailed)
            return false;

        const std::string command = apdus().at(exchange - 1);
        SCOPED_TRACE(command);
        expectNoLockHeld();

        // A temporary key file may outlast the call only if its very deletion was lost.
        Items now = itemsOf(card());
        if (command.starts_with(kDeleteFile))
            std::erase_if(now, [&](const auto& item) { return effect.isTemporary(item.first); });
        EXPECT_THAT(effect.harmedIn(now), IsEmpty());
        if (effect.before.contains(kDirectory) && effect.after.contains(kDirectory))
            expectBystandersIntact();
        if (result == ERROR_SUCCESS) {
            EXPECT_THAT(without(effect.undoneIn(now), operation.mayLeave), IsEmpty()) << "despite success";
        } else {
            // This process has its caches; one that starts later has only the card.
            const sim::Card afterFailure = card();
            recover(operation, effect);
            if (fate == sim::Fate::replyLost && now != effect.before) {
                SCOPED_TRACE("with empty caches");
                startFrom(afterFailure);
                recover(operation, effect);
            }
        }
        return true;
    }

    void expectNoLockHeld()
    {
        std::thread{[this] {
            EXPECT_EQ(QKBeginTransaction(hCard()), 0U);
            EXPECT_EQ(QKEndTransaction(hCard()), 0U);
        }}.join();
    }

    /// They share the container directory, the cached image and the rights table with the operation.
    void expectBystandersIntact()
    {
        EXPECT_EQ(signWithRsa(kBystander), 0U);
        DWORD right = 0;
        EXPECT_EQ(QKGetFileRight(hCard(), kBystanderFile, QK_DELETE_RIGHT, &right), 0U);
        EXPECT_EQ(right, DWORD{MN_SO_PIN});
    }

    void recover(const Operation& operation, const Effect& effect)
    {
        DWORD result = operation.run();
        if (result != ERROR_SUCCESS && operation.undo) {
            EXPECT_EQ(operation.undo(), 0U) << "undoing";
            result = operation.run();
        }
        EXPECT_EQ(result, 0U) << "the second time";
        EXPECT_THAT(without(effect.undoneIn(itemsOf(card())), operation.mayLeave), IsEmpty()) << "in the end";
    }

    sim::Card start_;
};

TEST_F(FailingExchanges, FormatAndErase)
{
    const Step format = [this] {
        return QKFormat(hCard(), {kLabel, kSoPin, kPinLimit, kUserPin, kPinLimit, 0});
    };
    const Step verifySoPin = [this] { return QKVerifySOPin(hCard(), kSoPin, &triesLeft); };
    const Step eraseAsAllowed = [&] {
        verifySoPin();
        return QKErase(hCard());
    };
    sweep({{"format", format, eraseAsAllowed, eraseAsAllowed},
           {"erase", [this] { return QKErase(hCard()); }, [&] { return format() | verifySoPin(); },
            verifySoPin}});
}

TEST_F(FailingExchanges, Pins)
{
    const auto change = [this](auto function, const char* from, const char* to) -> Step {
        return [=, this] { return function(hCard(), from, to, &triesLeft); };
    };
    const auto challenging = [this] {
        alter([](sim::Card& state) { state.profile.pinMode = 4; });
        return DWORD{0};
    };
    sweep({
        {"user PIN", change(QKChangeUserPin, kUserPin, kNewPin), change(QKChangeUserPin, kNewPin, kUserPin)},
        {"SO PIN", change(QKChangeSOPin, kSoPin, kNewPin), change(QKChangeSOPin, kNewPin, kSoPin),
         challenging},
        {"unblock", change(QKReWriteUserPin, kSoPin, kNewPin)},
        {"limits",
         [this] { return QKChangePINRetryNum(hCard(), 3, 4); },
         {},
         change(QKChangeSOPin, kSoPin, kDefaultPin)},
    });
}

TEST_F(FailingExchanges, Files)
{
    const auto create = [this](DWORD index) -> Step {
        return [=, this] { return QKCreateFile(hCard(), {index, MN_USER_PIN, 0, 0, 10, {}}); };
    };
    const auto remove = [this](DWORD index) -> Step {
        return [=, this] { return QKDeleteFile(hCard(), index); };
    };
    const Bytes newContent = pattern(content.size());
    const Step read = [this] {
        Bytes data(content.size());
        DWORD length = lengthOf(data);
        const DWORD result = QKReadFile(hCard(), kFile, 0, data.data(), &length);
        EXPECT_TRUE(result != 0 || data == content);
        return result;
    };
    sweep({
        {"create", create(kUnusedFile), remove(kUnusedFile)},
        {"write", [&] { return QKWriteFile(hCard(), kFile, 0, newContent.data(), lengthOf(newContent)); }},
        {"read",
         read,
         {},
         [this] { return QKWriteFile(hCard(), kFile, 0, content.data(), lengthOf(content)); }},
        {"delete", remove(kFile), create(kFile), {}, {kRightsTable}},
    });
}

TEST_F(FailingExchanges, Containers)
{
    const auto onName = [this](auto function, const char* name) -> Step {
        return [=, this] { return function(hCard(), name); };
    };
    const Names filesOfSlot0{"6F04/7F30", "6F04/7F40", "6F04/7F50", "6F04/7F60", "6F04/7F70", "6F04/7F80"};
    sweep({
        {"create", onName(QKCreateContainer, "new"), onName(QKDelContainer, "new")},
        {"delete",
         onName(QKDelContainer, kRsaContainer),
         onName(QKCreateContainer, kRsaContainer),
         {},
         filesOfSlot0},
        {"delete an item", [this] { return QKDelContainerItem(hCard(), kRsaContainer, AT_SIGNATURE); }},
    });
}

TEST_F(FailingExchanges, RsaKeys)
{
    const RsaKey other = rsa.withExponent(17);
    const Bytes publicDer = other.publicDer();
    const auto importEnveloped = [this](auto function, const Bytes& data) -> Step {
        return [=, this] {
            return function(hCard(), kSm2Container, AT_SIGNATURE, data.data(), lengthOf(data), key.data());
        };
    };
    sweep({
        {"generate", [this] { return QKGenRSA(hCard(), kRsaContainer, AT_SIGNATURE); }},
        {"import", [&] { return QKImportRSAEx(hCard(), kRsaContainer, AT_SIGNATURE, other.record()); }},
        {"import a public key",
         [&] {
             return QKImportRSA(hCard(), kEmptyContainer, AT_SIGNATURE, 1, publicDer.data(),
                                lengthOf(publicDer));
         }},
        {"import under SSF33", importEnveloped(QK33ImprotRSA, rsaUnderSsf33)},
        {"sign", [this] { return signWithRsa(kRsaContainer); }},
    });
}

TEST_F(FailingExchanges, Sm2Keys)
{
    const Bytes point = sm2.point();
    const Bytes pair = join({sm2UnderSm1, point});
    mn_SM2_pub_st generated{};
    const Step deleteExchangePair = [this] {
        return QKDelContainerItem(hCard(), kSm2Container, AT_KEYEXCHANGE);
    };
    const Step importEnveloped = [&] {
        return QKImportSM2BySM4Enc(hCard(), kSm2Container, wrappedKey.data(), sm2UnderSm4.data(), &point[1]);
    };
    sweep({
        {"generate", [&] { return QKGenSM2KeyPair(hCard(), kRsaContainer, 0, &generated); }},
        {"write",
         [this] { return QKWriteSM2Key(hCard(), kSm2Container, AT_SIGNATURE, key.data(), lengthOf(key)); }},
        {"write a public key",
         [&] { return QKWriteSM2PubKey(hCard(), kEmptyContainer, AT_SIGNATURE, point.data(), 0); }},
        {"import an envelope", importEnveloped, {}, deleteExchangePair},
        {"import a pair",
         [&] { return QKImportSM2KeyPair(hCard(), kEmptyContainer, pair.data(), lengthOf(pair)); }},
    });
}

TEST_F(FailingExchanges, Sm2Operations)
{
    const auto verify = [this](const mn_SM2_sign_st& signature) {
        return QKSM2Verify(hCard(), &sm2Public, digest.data(), lengthOf(digest), &signature);
    };
    // What has been made is checked with no failure to come, so that the check is no part of the sweep.
    const auto expectSignature = [&](DWORD result, const mn_SM2_sign_st& signature) {
        EXPECT_TRUE(result != 0 || simulator().failurePending() || verify(signature) == 0);
        return result;
    };
    const Step signInContainer = [&] {
        mn_SM2_sign_st made{};
        return expectSignature(QKSM2SignByCon(hCard(), kSm2Container, digest.data(), lengthOf(digest), &made),
                               made);
    };
    const Step sign = [&] {
        mn_SM2_sign_st made{};
        return expectSignature(QKSM2Sign(hCard(), &sm2Private, digest.data(), lengthOf(digest), &made), made);
    };
    const Step refuse = [&] {
        mn_SM2_sign_st forged = sm2Signature;
        forged.s[63] ^= 1;
        const DWORD result = verify(forged);
        EXPECT_NE(result, 0U);
        return result == QK_ERR_CRYPT_FAILED ? 0 : result;
    };
    const Step encrypt = [this] {
        mn_SM2_Pub_Crypto_st made{};
        const DWORD result = QKSM2Encrypt(hCard(), &sm2Public, plaintext.data(), lengthOf(plaintext), &made);
        EXPECT_TRUE(result != 0 || made.dwCipherLen == plaintext.size());
        return result;
    };
    const Step decrypt = [this] {
        Bytes data(plaintext.size());
        DWORD length = lengthOf(data);
        const DWORD result = QKSM2Decrypt(hCard(), &sm2Private, &sm2Ciphertext, data.data(), &length);
        EXPECT_TRUE(result != 0 || data == plaintext);
        return result;
    };
    sweep({{"sign in a container", signInContainer},
           {"sign", sign},
           {"refuse a forgery", refuse},
           {"encrypt", encrypt},
           {"decrypt", decrypt}});
}

TEST_F(FailingExchanges, Certificates)
{
    const Bytes other = pattern(300);
    sweep({
        {"write",
         [&] { return QKWriteCert(hCard(), kRsaContainer, AT_SIGNATURE, other.data(), lengthOf(other)); }},
        {"import",
         [this] { return QKImportP12Cert(hCard(), "new", 0, pkcs12.data(), lengthOf(pkcs12), kPassword); }},
        {"register", [this] { return QKRegistCertByHandle(hCard(), "Test provider"); }},
    });
}

}  // namespace
}  // namespace qk::test
