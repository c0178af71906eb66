/*
 * Polls the instrument on two timers and keeps the last good answers for display. The heartbeat
 * poll also tells the link monitor whether the instrument answered, while the slow poll runs a
 * chain of requests that leaves the monitor alone. Both end in changed(), after success and
 * failure alike, and then call the optional completion that refreshOnce() uses to run one after
 * the other.
 */
#include "qx_mobile/services/session/diag_store.h"

#include "qx_mobile/services/api/device_endpoints.h"
#include "qx_mobile/services/session/link_monitor.h"
#include "qx_mobile/utils/log.h"
#include "qx_mobile/utils/number_text.h"

#include <QTimer>

namespace qx {

namespace {

// The branch is chosen at compile time by T; a type that is neither floating-point nor integral
// has to convert to QString by itself.
template <class T> QString orNull(const std::optional<T>& v)
{
    if (!v)
        return QStringLiteral("null");
    if constexpr (std::is_floating_point_v<T>)
        return num::text(*v);
    else if constexpr (std::is_integral_v<T>)
        return QString::number(*v);
    else
        return *v;
}

QString heartbeatLine(const Heartbeat& h)
{
    return QStringLiteral("uptime=") + orNull(h.uptime) + QStringLiteral(" wlRate=") + orNull(h.daqWlRate)
        + QStringLiteral(" osRate=") + orNull(h.daqOsRate) + QStringLiteral(" pvRate=") + orNull(h.daqPvRate)
        + QStringLiteral(" counter=") + orNull(h.counter) + QStringLiteral(" sensors=") + orNull(h.daqSensorsTotal)
        + QStringLiteral(" compressOk=") + orNull(h.daqCompressOk) + QStringLiteral(" host=") + orNull(h.hostname);
}

} // namespace

DiagStore::DiagStore(const SystemApi& systemApi, const DiagApi& diagApi, LinkMonitor& link, QObject* parent)
    : DiagStore(systemApi, diagApi, link, Periods {}, parent)
{ }

DiagStore::DiagStore(
    const SystemApi& systemApi, const DiagApi& diagApi, LinkMonitor& link, const Periods& periods, QObject* parent)
    : QObject(parent)
    , systemApi_(systemApi)
    , diagApi_(diagApi)
    , link_(link)
    , periods_(periods)
    , heartbeatTimer_(new QTimer(this))
    , slowTimer_(new QTimer(this))
{
    connect(heartbeatTimer_, &QTimer::timeout, this, [this] { pollHeartbeat(); });
    connect(slowTimer_, &QTimer::timeout, this, [this] { pollSlow(); });
}

// True while either timer runs; a poll still in flight after stop() does not count.
bool DiagStore::isRunning() const { return heartbeatTimer_->isActive() || slowTimer_->isActive(); }

void DiagStore::start()
{
    heartbeatTimer_->stop();
    heartbeatTimer_->start(periods_.heartbeat);
    // A QTimer first fires after a full period, 2 s and 10 s by default, so the first polls are
    // made directly.
    pollHeartbeat();
    slowTimer_->stop();
    slowTimer_->start(periods_.slow);
    pollSlow();
}

void DiagStore::stop()
{
    heartbeatTimer_->stop();
    slowTimer_->stop();
}

void DiagStore::setMode(const QString& mode)
{
    if (mode != QLatin1String("wl") && mode != QLatin1String("os"))
        return;
    if (mode_ == mode)
        return;
    mode_ = mode;
    emit changed();
}

void DiagStore::refreshOnce(std::function<void()> done)
{
    // The slow poll is the heartbeat poll's completion, which runs on failure too, so done is
    // reached even when the instrument does not answer.
    pollHeartbeat([this, done = std::move(done)]() mutable { pollSlow(std::move(done)); });
}

// Not serialised: a tick starts a poll even while an earlier one still waits; each applies its own result.
void DiagStore::pollHeartbeat(std::function<void()> done)
{
    systemApi_.heartbeat(this, [this, done = std::move(done)](const Result<Heartbeat>& r) {
        if (r.isErr()) {
            // The previous heartbeat_ is kept, so a missed poll shows in the link monitor and not
            // as lost data.
            link_.probeFail();
        } else {
            heartbeat_ = r.value();
            link_.probeOk();
            Log::d(QStringLiteral("hb-debug"), heartbeatLine(*heartbeat_));
        }
        emit changed();
        if (done)
            done();
    });
}

// One request after the other; a failure keeps that value and goes on with the next.
void DiagStore::pollSlow(std::function<void()> done)
{
    // The completion is moved from reply to reply, which is why these lambdas are mutable: in a
    // const one std::move would merely copy it.
    systemApi_.info(this, [this, done = std::move(done)](const Result<SystemInfo>&) mutable {
        diagApi_.udpSources(this, [this, done = std::move(done)](const Result<std::vector<UdpSource>>& r) mutable {
            if (r.isOk())
                udpSources_ = r.value();
            diagApi_.onlineDevices(
                this, [this, done = std::move(done)](const Result<std::vector<OnlineDevice>>& r) mutable {
                    if (r.isOk())
                        onlineDevices_ = r.value();
                    diagApi_.brokerStatus(this, [this, done = std::move(done)](const Result<BrokerStatus>& r) {
                        if (r.isOk())
                            broker_ = r.value();
                        // One notification for the whole chain, so listeners see the lists and the
                        // broker state updated together.
                        emit changed();
                        if (done)
                            done();
                    });
                });
        });
    });
}

} // namespace qx
