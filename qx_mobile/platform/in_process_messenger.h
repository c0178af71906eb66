#pragma once
// The messenger used by the program and by tests: calls and replies are queued on the event loop.
#include "qx_mobile/platform/messenger.h"

#include <QHash>
#include <QObject>
#include <memory>

namespace qx {

class InProcessMessenger final : public Messenger {
public:
    InProcessMessenger();
    ~InProcessMessenger() override;
    void invoke(
        const QString& channel, const QString& method, const QVariant& args = {}, ReplyFn onReply = {}) override;
    void setHandler(const QString& channel, MethodHandler handler) override;

private:
    QHash<QString, MethodHandler> handlers_;
    std::unique_ptr<QObject> context_; // queued work dies with the messenger
};

} // namespace qx
