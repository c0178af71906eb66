/*
 * Joins two in-process messengers crosswise, so that a call on one end runs the handler set on the
 * other. The End objects last as long as the link, and references from appEnd and nativeEnd stay
 * valid across clear, which replaces only the messengers behind them.
 */
#include "qx_mobile/platform/messenger_link.h"

namespace qx {

// Each end keeps its own handlers and sends its calls to the other end's handlers.
class MessengerLink::End final : public Messenger {
public:
    End(InProcessMessenger*& own, InProcessMessenger*& peer)
        : own_(own)
        , peer_(peer)
    { }
    void invoke(const QString& channel, const QString& method, const QVariant& args, ReplyFn onReply) override
    {
        if (peer_)
            peer_->invoke(channel, method, args, std::move(onReply));
    }
    void setHandler(const QString& channel, MethodHandler handler) override
    {
        if (own_)
            own_->setHandler(channel, std::move(handler));
    }

private:
    InProcessMessenger*& own_;
    InProcessMessenger*& peer_;
};

MessengerLink::MessengerLink()
    : appHandlers_(std::make_unique<InProcessMessenger>())
    , nativeHandlers_(std::make_unique<InProcessMessenger>())
{
    appRaw_ = appHandlers_.get();
    nativeRaw_ = nativeHandlers_.get();
    app_ = std::make_unique<End>(appRaw_, nativeRaw_);
    // The same pair swapped: what nativeEnd().setHandler registers is what appEnd().invoke finds.
    native_ = std::make_unique<End>(nativeRaw_, appRaw_);
}

MessengerLink::~MessengerLink() = default;

Messenger& MessengerLink::appEnd() { return *app_; }
Messenger& MessengerLink::nativeEnd() { return *native_; }

void MessengerLink::clear()
{
    // Replacing a messenger destroys its handlers and queued work, so handlers must be set again
    // afterwards.
    appHandlers_ = std::make_unique<InProcessMessenger>();
    nativeHandlers_ = std::make_unique<InProcessMessenger>();
    // Renewed because the old values point at the destroyed messengers.
    appRaw_ = appHandlers_.get();
    nativeRaw_ = nativeHandlers_.get();
}

} // namespace qx
