// A valid call of every export.
#pragma once

#include "soundness/Call.h"
#include "soundness/StockedToken.h"

#include <deque>

/// A row of the tour: the export and its arguments.
#define QK_ROW(function, ...) add({#function, function, {__VA_ARGS__}})

namespace qk::test {

class Tour : public StockedToken {
protected:
    void SetUp() override;

    /// Returns to the token with which every row starts, and does the row's own preparation.
    void prepare(const Call& call);

    /// From now on the token has device flag 1. Not every row succeeds on such a one.
    void useAlternativeCommandForms();

    /// Each pointer null, each text empty, and each buffer empty and one byte short: of the size that the row
    /// gives it, and of what the valid call has delivered.
    static std::vector<Variation> variationsOf(const Call& call, const Outcome& valid);

    std::deque<Call> calls;

private:
    Call& add(Call call) { return calls.emplace_back(std::move(call)); }

    void addFileSystemCommands();
    void addDeviceCommands();
    void addRsaCommands();
    void addSm2Commands();
    void addCipherCommands();

    void addDevices();
    void addToken();
    void addPins();
    void addFilesAndContainers();
    void addCertificates();

    void addRsa();
    void addDigests();
    void addWrappers();
    void addSm2();
    void addCiphers();

    /// A buffer that still holds something secret from its last use.
    Argument room(std::size_t size) const;

    /// The same, under the output-buffer rule.
    Argument query(std::size_t size) const { return orNull(room(size)); }

    /// Where a function leaves a handle, which is then released.
    static Argument newHandle(void (*release)(HANDLE));

    const Argument connection_{[this] { return hCard(); }, {}};
    const Argument device_{[this] { return hDev(); }, {}};
    const Argument length_ = lengthFor({-1});
    const Argument unread_ = orNull({});
    const Argument absent_ = orNull({[] { return nullptr; }, {}});
    const Argument key16_ = part(key, 0, kSessionKeySize);
    const Argument iv_ = pattern(16);
    const Argument plaintext_ = plaintext;
    const Argument digest_ = digest;
    const std::function<void()> asOfficer_ = [this] { logInAsOfficer(); };
    const std::function<void()> erasing_ = [this] { erase(); };

    sim::Card start_;
};

}  // namespace qk::test
