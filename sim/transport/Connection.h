#pragma once

#include "platform/SharedSection.h"
#include "sim/card/Apdu.h"
#include "sim/store/Folder.h"

#include <qk/transport.h>

#include <memory>

namespace qk::sim {

/// One connection to the token that is in a reader now. Once that token has been pulled out, whatever needs
/// it fails with kErrRemoved. Any thread may use a connection; its transaction ends with it.
class Connection {
public:
    Connection(std::shared_ptr<Folder> folder, std::string_view readerName);

    HANDLE handle() { return &context_; }
    const std::string& readerName() const { return readerName_; }

    Serial serial();

    // These three wait while another connection is in a transaction.
    Reply transmit(View apdu);
    void reset();
    void beginTransaction();

    void endTransaction();

private:
    Slot& ownSlot(Rack& rack) const;
    std::string claimName() const;
    bool mayProceed(Folder::Lock& lock);

    template <class Work>
    auto inTurn(Work work);

    std::shared_ptr<Folder> folder_;
    std::string readerName_;
    std::size_t reader_ = 0;
    DWORD insertion_ = 0;
    CosDevContext context_{};

    /// Held during a transaction. Others can open it as long as it is held, so it tells them when the holder
    /// has died; a mutex would too, but it would belong to a thread and not to the connection.
    std::optional<platform::SharedSection> claim_;
};

}  // namespace qk::sim
