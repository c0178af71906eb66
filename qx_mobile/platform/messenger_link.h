#pragma once
// The two ends of the program's channels: a call made on one end is served by the handler set on the other.
// The application gets one end, the program's native side serves the other, so both may handle the same channel.
#include "qx_mobile/platform/in_process_messenger.h"

#include <memory>

namespace qx {

class MessengerLink {
public:
    MessengerLink();
    ~MessengerLink();
    MessengerLink(const MessengerLink&) = delete;
    MessengerLink& operator=(const MessengerLink&) = delete;

    Messenger& appEnd();
    Messenger& nativeEnd();
    // Drops every handler of both ends and every reply still queued (before the module that made them goes).
    void clear();

private:
    class End;
    std::unique_ptr<InProcessMessenger> appHandlers_;
    std::unique_ptr<InProcessMessenger> nativeHandlers_;
    // The ends read these, so that clear() can swap in fresh handler tables.
    InProcessMessenger* appRaw_ = nullptr;
    InProcessMessenger* nativeRaw_ = nullptr;
    std::unique_ptr<End> app_;
    std::unique_ptr<End> native_;
};

} // namespace qx
