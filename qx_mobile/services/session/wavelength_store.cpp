/*
 * Fetches wavelength frames on a repeating timer and keeps the last good frame beside the last
 * error. The timer and restart() both go through pollOnce(), where busy_ holds back a second
 * request. A reply counts only while its generation is current, so disposeStore() cuts off late
 * ones.
 */
#include "qx_mobile/services/session/wavelength_store.h"

#include "qx_mobile/services/api/device_endpoints.h"
#include "qx_mobile/utils/log.h"

#include <QTimer>
#include <algorithm>

namespace qx {

WavelengthStore::WavelengthStore(const DataApi& dataApi, QObject* parent)
    : QObject(parent)
    , dataApi_(dataApi)
    , timer_(new QTimer(this))
{
    connect(timer_, &QTimer::timeout, this, &WavelengthStore::pollOnce);
}

bool WavelengthStore::isPolling() const { return timer_->isActive(); }

void WavelengthStore::start(int intervalMs)
{
    if (disposed_)
        return;
    // A zero or negative interval read from a damaged preference would spin the event loop.
    intervalMs_ = std::max(intervalMs, 1);
    paused_ = false;
    restart();
}

void WavelengthStore::pause()
{
    if (disposed_)
        return;
    paused_ = true;
    // A request already sent is not cancelled; its reply still updates frame_ or error_.
    timer_->stop();
    emit changed();
}

void WavelengthStore::resume()
{
    if (disposed_)
        return;
    paused_ = false;
    restart();
    emit changed();
}

void WavelengthStore::restart()
{
    timer_->stop();
    timer_->start(intervalMs_);
    // The timer first fires after a full interval, so this poll brings the first reading without
    // that wait.
    pollOnce();
}

void WavelengthStore::pollOnce()
{
    if (disposed_ || busy_)
        return;
    busy_ = true;
    const quint64 generation = generation_;
    dataApi_.wl(this, [this, generation](const Result<WlFrame>& r) {
        if (disposed_ || generation != generation_)
            return;
        busy_ = false;
        if (r.isErr()) {
            // frame_ stays as it was, so the last readings remain available next to the error.
            error_ = r.error();
            Log::d(QStringLiteral("wl"), QStringLiteral("poll err: ") + r.error().toString());
        } else {
            error_.reset();
            frame_ = r.value();
        }
        emit changed();
    });
}

void WavelengthStore::disposeStore()
{
    disposed_ = true;
    ++generation_;
    timer_->stop();
}

} // namespace qx
