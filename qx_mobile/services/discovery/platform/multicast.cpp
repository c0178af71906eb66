#include "qx_mobile/services/discovery/platform/multicast.h"

#include "qx_mobile/platform/channel_names.h"
#include "qx_mobile/platform/messenger.h"

#include <QTimer>

namespace qx {

namespace {

bool heldFlag = false;

void finish(std::function<void()> done)
{
    if (done)
        QTimer::singleShot(0, std::move(done));
}

} // namespace

bool MulticastPlatform::held() { return heldFlag; }

void MulticastPlatform::acquire(Messenger* messenger, std::function<void()> done)
{
    if (heldFlag || !messenger) {
        finish(std::move(done));
        return;
    }
    messenger->invoke(
        channel::kMulticast, QStringLiteral("acquire"), {}, [done = std::move(done)](const MethodReply& reply) {
            if (reply.ok())
                heldFlag = true;
            if (done)
                done();
        });
}

void MulticastPlatform::release(Messenger* messenger, std::function<void()> done)
{
    if (!heldFlag || !messenger) {
        heldFlag = false;
        finish(std::move(done));
        return;
    }
    // Cleared at once, so that a second release while this one is answered does not call again.
    heldFlag = false;
    messenger->invoke(channel::kMulticast, QStringLiteral("release"), {}, [done = std::move(done)](const MethodReply&) {
        if (done)
            done();
    });
}

} // namespace qx
