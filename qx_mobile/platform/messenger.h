#pragma once
// Named method channels between the application and the program's native side, in process.
// Only this interface crosses the module boundary: it has no Qt meta-object of its own.
#include <QString>
#include <QVariant>
#include <functional>

namespace qx {

struct MethodReply {
    enum class Kind { success, error, notImplemented };
    Kind kind = Kind::notImplemented;
    QVariant value; // the answer on success (may be null)
    QString errorCode; // on error
    QString errorMessage; // on error

    static MethodReply success(QVariant v = {}) { return { Kind::success, std::move(v), {}, {} }; }
    static MethodReply error(QString code, QString message = {})
    {
        return { Kind::error, {}, std::move(code), std::move(message) };
    }
    static MethodReply notImplemented() { return {}; }
    bool ok() const { return kind == Kind::success; }
};

using ReplyFn = std::function<void(const MethodReply&)>;
// A channel's handler answers each call exactly once through reply, now or later.
using MethodHandler = std::function<void(const QString& method, const QVariant& args, ReplyFn reply)>;

class Messenger {
public:
    virtual ~Messenger() = default;
    // The reply always arrives later on the event loop, never inside invoke.
    // A channel without a handler answers notImplemented.
    virtual void invoke(const QString& channel, const QString& method, const QVariant& args = {}, ReplyFn onReply = {})
        = 0;
    // An empty handler removes the channel's handler.
    virtual void setHandler(const QString& channel, MethodHandler handler) = 0;
};

} // namespace qx
