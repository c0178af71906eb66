/*
 * Builds the platform's ScreenInhibitor and keeps one request at a time with the system: repeating
 * hold with the same value sends nothing once the request stands. On Windows hold goes straight to
 * KeepDisplayOn. On Linux hold records the wish in want_, and sync compares it with the cookie and
 * with a call still under way; the reply handler settles a wish that changed meanwhile.
 */
#include "runner/screen_inhibitor.h"

#include "qx_mobile/utils/log.h"

#ifdef _WIN32
#include "runner/win32/keep_awake.h"
#elif defined(__linux__)
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <optional>
#endif

namespace qx {

namespace {

#ifdef _WIN32
class ExecutionStateInhibitor final : public ScreenInhibitor {
public:
    ~ExecutionStateInhibitor() override { hold(false); }
    void hold(bool on) override
    {
        // A refused request leaves held_ false, so the next hold(true) asks again. The execution
        // state belongs to the calling thread, so on and off must come from the same one.
        if (on != held_)
            held_ = win32::KeepDisplayOn(on) ? on : false;
    }

private:
    bool held_ = false;
};
#elif defined(__linux__)
const QString kTag = QStringLiteral("runner");
const QString kService = QStringLiteral("org.freedesktop.ScreenSaver");
const QString kPath = QStringLiteral("/org/freedesktop/ScreenSaver");

// org.freedesktop.ScreenSaver: Inhibit gives a cookie that UnInhibit hands back; the desktop also drops
// the request when this process leaves the bus. Calls are asynchronous, so a slow desktop cannot stall us.
class ScreenSaverInhibitor final : public ScreenInhibitor {
public:
    ~ScreenSaverInhibitor() override
    {
        want_ = false;
        context_.reset(); // a reply still on its way finds nobody
        unInhibit();
    }
    void hold(bool on) override
    {
        want_ = on;
        sync();
    }

private:
    void sync()
    {
        // Example: hold(true), then hold(false) before the reply. The second call only clears
        // want_; the reply stores the cookie and, finding want_ false, gives it straight back.
        if (pending_)
            return; // the reply syncs again
        if (!want_) {
            unInhibit();
            return;
        }
        if (cookie_)
            return;
        QDBusConnection bus = QDBusConnection::sessionBus();
        if (!bus.isConnected())
            return;
        QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kService, QStringLiteral("Inhibit"));
        call << QStringLiteral("QX2") << QStringLiteral("现场观测时保持屏幕常亮");
        pending_ = true;
        // context_ is both parent and receiver, so resetting it deletes the watcher and cuts the
        // connection; the lambda then cannot run on a destroyed this.
        auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, 5000), context_.get());
        QObject::connect(watcher, &QDBusPendingCallWatcher::finished, context_.get(), [this, watcher] {
            watcher->deleteLater();
            pending_ = false;
            const QDBusPendingReply<uint> reply = *watcher;
            // pending_ is already clear here, so after an error or the 5000 ms timeout the next
            // hold(true) tries again.
            if (!reply.isValid()) {
                Log::w(kTag, QStringLiteral("screen saver not inhibited: ") + reply.error().message());
                return;
            }
            cookie_ = reply.value();
            if (!want_)
                unInhibit();
        });
    }
    void unInhibit()
    {
        if (!cookie_)
            return;
        QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kService, QStringLiteral("UnInhibit"));
        call << *cookie_;
        // Cleared whether or not the bus is still connected, so a cookie is handed back at most
        // once.
        cookie_.reset();
        QDBusConnection bus = QDBusConnection::sessionBus();
        if (bus.isConnected())
            bus.send(call);
    }

    std::unique_ptr<QObject> context_ = std::make_unique<QObject>();
    std::optional<uint> cookie_;
    bool want_ = false;
    bool pending_ = false;
};
#else
class NoInhibitor final : public ScreenInhibitor {
public:
    void hold(bool) override { }
};
#endif

} // namespace

std::unique_ptr<ScreenInhibitor> systemScreenInhibitor()
{
#ifdef _WIN32
    return std::make_unique<ExecutionStateInhibitor>();
#elif defined(__linux__)
    return std::make_unique<ScreenSaverInhibitor>();
#else
    return std::make_unique<NoInhibitor>();
#endif
}

} // namespace qx
