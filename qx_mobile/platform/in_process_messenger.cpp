/*
 * Turns each call into two queued steps on the event loop: the first looks up and runs the
 * channel's handler, the second delivers its answer. Both are posted to context_, so destroying
 * the messenger discards whatever is still waiting.
 */
#include "qx_mobile/platform/in_process_messenger.h"

#include <QMetaObject>
#include <QPointer>
#include <memory>

namespace qx {

InProcessMessenger::InProcessMessenger()
    : context_(std::make_unique<QObject>())
{ }

InProcessMessenger::~InProcessMessenger() = default;

void InProcessMessenger::invoke(const QString& channel, const QString& method, const QVariant& args, ReplyFn onReply)
{
    // A handler may keep reply and use it after the messenger is gone; the guarded pointer is then
    // null and the answer is dropped.
    QPointer<QObject> ctx = context_.get();
    QMetaObject::invokeMethod(
        context_.get(),
        [this, ctx, channel, method, args, onReply = std::move(onReply)]() mutable {
            // A reply is delivered once, and always from a later turn of the event loop.
            auto answered = std::make_shared<bool>(false);
            ReplyFn reply = [ctx, answered, onReply](const MethodReply& r) {
                if (*answered)
                    return;
                *answered = true;
                if (!onReply || !ctx)
                    return;
                QMetaObject::invokeMethod(
                    ctx.data(), [onReply, r] { onReply(r); }, Qt::QueuedConnection);
            };
            // Looked up when the queued call runs, so a handler set after invoke but before that
            // turn still serves it.
            auto it = handlers_.constFind(channel);
            if (it == handlers_.constEnd() || !*it) {
                reply(MethodReply::notImplemented());
                return;
            }
            // A copy, because the handler may replace or remove its own channel's entry while it
            // runs.
            MethodHandler handler = *it;
            handler(method, args, reply);
        },
        Qt::QueuedConnection);
}

void InProcessMessenger::setHandler(const QString& channel, MethodHandler handler)
{
    if (handler)
        handlers_.insert(channel, std::move(handler));
    else
        handlers_.remove(channel);
}

} // namespace qx
