/*
 * Receives the instrument's datagrams over UDP, cuts them into frames and feeds the live pages,
 * the recorder and the physical-quantity engine. A receiver thread reads the socket; onReadable
 * drains what it took on the event loop, ingestAt checks the sender and hands the bytes to the
 * parser, and handleFrame passes a frame on by its kind. What is decoded depends on whether a page
 * or a recording wants it and on whether the display is due again under the sample rate. Changes
 * met during a drain are gathered into one signal, sent when the drain ends.
 */
#include "qx_mobile/services/rawdaq/acquire/raw_daq_controller.h"

#include "qx_mobile/services/rawdaq/acquire/udp_port.h"
#include "qx_mobile/services/rawdaq/acquire/udp_receiver.h"
#include "qx_mobile/services/spectrum/spectrum_store.h"
#include "qx_mobile/utils/clock.h"
#include "qx_mobile/utils/log.h"
#include "qx_mobile/utils/work_mode.h"

#include <QDateTime>
#include <QTimer>
#include <algorithm>
#include <cstring>

namespace qx {

namespace {

const QString kTag = QStringLiteral("rawdaq");
constexpr qint64 kOsHoldUs = 2000000;
constexpr qint64 kSenderExpirySec = 30;
constexpr qint64 kFreshSec = 5;

QString clockText(qint64 us) { return QDateTime::fromMSecsSinceEpoch(us / 1000).toString(QStringLiteral("HH:mm:ss")); }

bool validPort(int port) { return DaqSettings::kListenPort.contains(port); }

// Into the storage the array already has when nothing else shares it: a reused slot costs no
// allocation.
void copyInto(QByteArray& to, QByteArrayView from)
{
    // Writing in place needs a block that is large enough and owned by this array alone; on a
    // shared one data() would detach first and copy old bytes that are about to be overwritten.
    if (!to.isDetached() || to.capacity() < from.size()) {
        to = from.toByteArray();
        return;
    }
    to.resize(from.size());
    // An empty view may hold a null pointer, which memcpy must not be given even for zero bytes.
    if (!from.isEmpty())
        std::memcpy(to.data(), from.data(), std::size_t(from.size()));
}

template <class T> void trimFront(std::deque<T>& d, std::size_t limit)
{
    while (d.size() > limit)
        d.pop_front();
}

// A sensor whose "enable" is not false; a text that does not decode has none.
bool anyEnabledSensor(const QString& sensors)
{
    try {
        const auto list = PvSensor::decode(sensors);
        return std::any_of(list.begin(), list.end(), [](const PvSensor& s) { return s.enabled(); });
    } catch (...) {
        return false;
    }
}

// A number field of a record as the pv line shows it; anything else is 0.
qint64 lineInt(const Json& record, const char* key)
{
    const Json* v = pv::field(record, key);
    return v && v->is_number() ? pv::toInt64(*v) : 0;
}

} // namespace

// ---- construction ----

RawDaqController::RawDaqController(QObject* parent)
    : RawDaqController(Options {}, parent)
{ }

// With a clock given in the options receiveTimes_ is false, and takeFromRing stamps datagrams with
// now() instead of their receive time, so that all times compared here come from one clock. The
// hooks capture this and read the members when called: listenPort gives the port of that moment,
// not the one at construction.
RawDaqController::RawDaqController(Options options, QObject* parent)
    : QObject(parent)
    , options_(std::move(options))
    , clock_(options_.clock ? options_.clock : Clock(nowEpochMicros))
    , receiveTimes_(!options_.clock)
    , parser_(4096)
    , frags_(clock_)
    , timers_ { new QTimer(this), new QTimer(this), new QTimer(this), new QTimer(this) }
    , view_(settings_, [this] { notify(); })
    , filter_(SourceFilter::Hooks {
          .event = [this](const QString& name, const QString& detail) { recorderEvent(name, detail); },
          .notify = [this] { notify(); },
          .now = [this] { return now(); },
          .listenPort = [this] { return settings_.listenPort; },
          .localIpv4 = options_.localIpv4 ? options_.localIpv4 : local_ip::Lister(local_ip::localIpv4),
      })
    , link_(filter_, options_.commandPort, options_.replyPort,
          CommandLink::Hooks {
              .notify = [this] { notify(); },
              .now = [this] { return now(); },
              .rearmReceive = [this] { rearmReceive(); },
          })
{
    data_.spectrum = new SpectrumStore(this);
    timers_.sweep->setInterval(options_.tickMs);
    timers_.rate->setInterval(options_.tickMs);
    pvEngine_.setTrendLength(settings_.trendLen);
    data_.rawSnaps.setCapacity(std::size_t(settings_.rawLimit));
    timers_.rearm->setSingleShot(true);
    timers_.rearm->setInterval(20);
    timers_.lastFrame->setSingleShot(true);
    connect(timers_.lastFrame, &QTimer::timeout, this, [this] {
        // Timed by the wall clock: a stream that goes quiet ends its last frame.
        const qint64 quietMs = sinceDatagram_.isValid() ? sinceDatagram_.elapsed() : kLastFrameMs;
        // The timer is not restarted for each datagram. When it fires it looks at how long the
        // stream has been quiet and sleeps for the rest: if the last datagram came 5 ms ago, it
        // waits kLastFrameMs - 5 more.
        if (quietMs < kLastFrameMs) {
            timers_.lastFrame->start(int(kLastFrameMs - quietMs));
            return;
        }
        if (!counters_.paused)
            flushLastFrame();
    });
    connect(timers_.sweep, &QTimer::timeout, this, &RawDaqController::onSweepTick);
    connect(timers_.rate, &QTimer::timeout, this, &RawDaqController::onRateTick);
    connect(timers_.rearm, &QTimer::timeout, this, [this] {
        // Listening may have ended, or a receiver may be there again, by the time the timer fires;
        // a bind would then open an unwanted port or replace a live receiver.
        if (!counters_.listening || socket_)
            return;
        QString error;
        socket_ = bindData(quint16(rearmPort_), error);
        if (!socket_) {
            Log::w(kTag, QStringLiteral("rearm :%1 failed: %2").arg(rearmPort_).arg(error));
            listenFailed(QStringLiteral("rearm_failed"));
            return;
        }
        Log::i(kTag, QStringLiteral("rearmed UDP :%1").arg(rearmPort_));
    });
}

RawDaqController::~RawDaqController() { UdpReceiver::retire(socket_); }

void RawDaqController::setRecorder(std::unique_ptr<RecorderSink> recorder)
{
    recorder_ = std::move(recorder);
    if (!recorder_)
        return;
    // The counters are given as a function, read when the recorder asks, not as numbers of this
    // moment. Port and state are passed on at once, because a recorder may be set while listening
    // is already under way.
    recorder_->setCounters([this] {
        return QMap<QString, qint64> { { QStringLiteral("parse_err"), counters_.parseErr },
            { QStringLiteral("frag_drop"), counters_.fragDrop } };
    });
    recorder_->setListenPort(settings_.listenPort);
    recorder_->setListening(counters_.listening);
}

void RawDaqController::recorderEvent(
    const QString& name, const QString& detail, std::optional<qint64> time, RecorderSink::Severity severity)
{
    if (recorder_)
        recorder_->rawEvent(name, detail, time, severity);
}

void RawDaqController::updateLive()
{
    static const std::pair<const char*, Page> pages[]
        = { { "wl", pageWl }, { "os", pageOs }, { "raw", pageRaw }, { "stats", pageStats }, { "pv", pagePv } };
    unsigned active = 0;
    for (const auto& [key, bit] : pages)
        if (view_.activePage_ == QLatin1String(key))
            active = bit;
    // live_ holds the pages that are fed, dataVisible_ just whether the active page is one of the
    // five. With syncData on and "hs" active, all five are fed, but ingestAt sends no signal for
    // plain data changes.
    live_ = settings_.syncData ? (pageWl | pageOs | pageRaw | pageStats | pagePv) : active;
    dataVisible_ = active != 0;
}

// ---- lifecycle ----

std::unique_ptr<UdpReceiver> RawDaqController::bindData(quint16 port, QString& error)
{
    UdpPort::Options o;
    // No sharing option on the listen port: with one, a second listener would bind and silently
    // take the datagrams (or get none) instead of failing.
    o.reuseAddress = false;
    o.broadcast = true;
    o.multicastTtlOne = true;
    o.receiveBuffer = options_.receiveBuffer;
    o.forceReceiveBuffer = options_.forceReceiveBuffer;
    o.readBatch = kReadBatch;
    o.receiveTimes = true;
    o.eventLoopReads = false; // the receiver's thread reads
    auto bound = UdpPort::bind(0, port, o);
    if (bound.isErr()) {
        error = bound.error().message.value_or(QString());
        return nullptr;
    }
    std::unique_ptr<UdpPort> s = std::move(bound.value());
    connect(s.get(), &UdpPort::socketError, this,
        [](const QString& e) { Log::w(kTag, QStringLiteral("data socket: ") + e); });
    // The connection above is made before this move, which leaves s empty.
    auto r = std::make_unique<UdpReceiver>(
        std::move(s), options_.ringBytes > 0 ? options_.ringBytes : UdpReceiver::kRingBytes);
    connect(r.get(), &UdpReceiver::readable, this, &RawDaqController::onReadable);
    return r;
}

bool RawDaqController::start(std::optional<int> port)
{
    const int p = port.value_or(settings_.listenPort);
    if (!validPort(p))
        return false;
    if (counters_.listening) {
        // A re-bind still pending counts as not bound yet: the caller may try again after it.
        return socket_ && socket_->port() == p;
    }
    QString error;
    socket_ = bindData(quint16(p), error);
    if (!socket_) {
        Log::w(kTag, QStringLiteral("bind :%1 failed: %2").arg(p).arg(error));
        return false;
    }
    // Read back from the receiver, so that the settings, the recorder and the start event name the
    // port that is really bound.
    settings_.listenPort = socket_->port();
    counters_.listening = true;
    if (recorder_) {
        recorder_->setListenPort(settings_.listenPort);
        recorder_->setListening(true);
    }
    recorderEvent(QStringLiteral("listen_start"), QStringLiteral("port=%1 addr=0.0.0.0").arg(settings_.listenPort));
    filter_.refreshOwnIps();
    link_.openCmdSock();
    timers_.sweep->start();
    timers_.rate->start();
    notify();
    Log::i(kTag,
        QStringLiteral("listening UDP :%1 (receive buffer %2 bytes)")
            .arg(settings_.listenPort)
            .arg(socket_->receiveBufferSize()));
    return true;
}

void RawDaqController::stop()
{
    // Cleared before the ring is emptied below: a rearmReceive call made while those datagrams are
    // handled then returns at once and cannot start the rearm timer again.
    counters_.listening = false;
    timers_.sweep->stop();
    timers_.rate->stop();
    timers_.rearm->stop();
    timers_.lastFrame->stop();
    // The order of the next steps matters. closeReceiver passes on what the ring still holds,
    // flushLastFrame then takes the last whole frame out of the parser, and after that the parser
    // may be reset; an earlier reset would lose that frame.
    closeReceiver();
    link_.closeSockets();
    if (!counters_.paused)
        flushLastFrame();
    parser_.reset();
    frags_.reset();
    // Published fragment counts are the assembler's count plus carry minus base. Carry takes over
    // what is shown now and base goes to zero for the reset assembler: with 12 done so far, a new
    // assembler count of 3 is published as 15. While the statistics are not live, observeStatsEdge
    // has already saved carry, so it stays.
    frag_.carry = frag_.statsLive ? FragCounters { counters_.fragDone, counters_.fragDrop, counters_.fragTimeout }
                                  : frag_.carry;
    frag_.base = frag_.statsLive ? FragCounters {} : frag_.base;
    if (recorder_) {
        recorder_->setListening(false);
        // The pause itself outlasts a stop. Its drops are reported here, before the count is
        // cleared and the recorder suspended, or they would be missing from the recording.
        if (counters_.pausedDrops > 0)
            recorder_->noteRawDrop(RecorderSink::LossStage::paused, counters_.pausedDrops, now());
    }
    counters_.pausedDrops = 0;
    recorderEvent(QStringLiteral("listen_stop"), QStringLiteral("reason=user"));
    if (recorder_)
        recorder_->suspend();
    notify();
    Log::i(kTag, QStringLiteral("stopped"));
}

void RawDaqController::listenFailed(const QString& reason)
{
    // Same end as a failed bind in start: not listening, nothing bound, the listeners told.
    counters_.listening = false;
    timers_.sweep->stop();
    timers_.rate->stop();
    timers_.lastFrame->stop();
    UdpReceiver::retire(socket_);
    link_.closeSockets();
    parser_.reset();
    if (recorder_)
        recorder_->setListening(false);
    recorderEvent(QStringLiteral("listen_stop"), QStringLiteral("reason=") + reason);
    notify();
}

// Moves a running listener by a full stop and start; while not listening it just stores the port.
// If the new port cannot be bound, the old one is stored again and started. A false result means
// that the move failed; whether the old port is bound again shows in counters_.listening.
bool RawDaqController::applyListenPort(int port)
{
    if (!validPort(port))
        return false;
    if (!counters_.listening)
        return setListenPort(port);
    // While a rearm is pending socket_ is null, so even the same port goes through stop and start,
    // which also cancels the pending timer.
    if (port == settings_.listenPort && socket_ && socket_->port() == port)
        return true;
    const int old = settings_.listenPort;
    stop();
    settings_.listenPort = port;
    if (start(port))
        return true;
    settings_.listenPort = old;
    start(old);
    return false;
}

void RawDaqController::dispose()
{
    // Must come before close(): stop() still hands the datagrams left in the ring to the recorder.
    stop();
    if (recorder_)
        recorder_->close();
}

void RawDaqController::setPaused(bool on)
{
    if (on == counters_.paused)
        return;
    counters_.paused = on;
    const qint64 t = now();
    if (!on) {
        // Bytes that arrived during the pause were thrown away, so a frame or spectrum begun
        // before it cannot go on. Without the resets its first part would be joined to unrelated
        // bytes.
        parser_.reset();
        frags_.reset();
        if (frag_.statsLive) {
            frag_.carry = { counters_.fragDone, counters_.fragDrop, counters_.fragTimeout };
            frag_.base = {};
        }
        if (counters_.pausedDrops > 0 && recorder_)
            recorder_->noteRawDrop(RecorderSink::LossStage::paused, counters_.pausedDrops, t);
        counters_.pausedDrops = 0;
    }
    recorderEvent(on ? QStringLiteral("pause") : QStringLiteral("resume"), QStringLiteral("scope=all"), t);
    notify();
}

void RawDaqController::clearDisplays()
{
    // Clears what is shown and counted, not the settings, the sensor documents or the socket.
    // pausedDrops stays too, because it is still owed to the recorder at the next resume or stop.
    data_.wlPoints.clear();
    data_.lastWlPoints.clear();
    counters_.wlAt = counters_.osAt = counters_.rawAt = 0;
    for (auto& h : data_.wlHistory)
        h.clear();
    data_.wlTrends.clear();
    pvEngine_.clear();
    data_.pv = PvSnapshot::empty();
    counters_.pvCount = 0;
    counters_.wlHz = counters_.pvHz = 0;
    rates_.wlStamps.clear();
    rates_.pvStamps.clear();
    data_.textNotes.clear();
    data_.rawSnaps.clear();
    data_.spectrum->clear();
    filter_.clearSources();
    counters_.linkBytes = counters_.rawCount = counters_.wlCount = counters_.osCount = counters_.textCount = 0;
    counters_.fragDone = counters_.fragDrop = counters_.fragTimeout = counters_.parseErr = counters_.kernelDrops
        = counters_.ringDrops = 0;
    counters_.linkBps = 0;
    rates_.bytesThisSecond = counters_.linkPackets = counters_.wlFrameCount = counters_.osFrameCount = 0;
    counters_.linkAt = counters_.wlFrameAt = counters_.osFrameAt = 0;
    // Base and carry are zeroed together with the counters and the assembler, and statsLive is set
    // to the present state. Otherwise the next observeStatsEdge could see a switch that is already
    // over and bring old counts back.
    frag_.carry = frag_.base = {};
    frag_.statsLive = live(pageStats);
    frag_.active = false;
    parser_.reset();
    frags_.reset();
    data_.liveKind = {};
    notify();
}

// ---- settings ----

void applySettings(RawDaqController& daq, const DaqSettings& s)
{
    // Stored values go in through the setters, so numbers out of range are clamped and an invalid
    // port, window or plot style leaves the current one in place.
    daq.setSampleHz(s.sampleHz);
    daq.setRawLimit(s.rawLimit);
    daq.pageView().setPageFont({ s.wlFont, s.osFont, s.rawFont, s.termFont });
    daq.setWlStats({ s.wlStatLen, s.wlDevYellow, s.wlDevRed, s.wlRateYellow, s.wlRateRed });
    daq.applyOsWindow(s.osWindow);
    daq.pageView().setSpectrumPlot(s.spectrumPlot);
    daq.setSyncData(s.syncData);
    daq.setPvEnabled(s.pvEnabled);
    daq.setTrend({ s.trendAuto, s.trendCount, s.trendHeight, s.trendLen, s.trendRatio, s.trendStyle });
    daq.pageView().setWlPick(s.wlPick);
    daq.pageView().setPvPick(s.pvPick);
    daq.pageView().setAutoConf(s.autoConf);
    daq.setListenPort(s.listenPort);
}

// Stores the port without touching the socket: a running listener stays where it is bound.
// applyListenPort is the call that moves it.
bool RawDaqController::setListenPort(int port)
{
    if (!validPort(port))
        return false;
    if (port != settings_.listenPort) {
        settings_.listenPort = port;
        if (recorder_)
            recorder_->setListenPort(port);
        notify();
    }
    return true;
}

void RawDaqController::setSampleHz(int hz)
{
    hz = DaqSettings::kSampleHz.clamp(hz);
    if (hz == settings_.sampleHz)
        return;
    settings_.sampleHz = hz;
    // Makes the next datagram due at once. At 2 Hz it might otherwise have to wait up to 500000 µs
    // after the last one shown.
    lastShown_ = 0;
    recorderEvent(QStringLiteral("sample_rate"), QStringLiteral("hz=%1 reason=user").arg(hz), std::nullopt,
        RecorderSink::Severity::notice);
    notify();
}

void RawDaqController::setRawLimit(int n)
{
    n = DaqSettings::kRawLimit.clamp(n);
    // A ring that holds more than the limit is cut even when the setting already has that value.
    const bool trims = data_.rawSnaps.size() > std::size_t(n);
    if (n == settings_.rawLimit && !trims)
        return;
    settings_.rawLimit = n;
    data_.rawSnaps.setCapacity(std::size_t(n));
    notify();
}

void RawDaqController::setWlStats(const WlStatSettings& s)
{
    if (s.len)
        settings_.wlStatLen = DaqSettings::kWlStatLen.clamp(*s.len);
    const auto threshold = [](int& field, std::optional<int> v) {
        if (v)
            field = DaqSettings::kThreshold.clamp(*v);
    };
    threshold(settings_.wlDevYellow, s.devYellow);
    threshold(settings_.wlDevRed, s.devRed);
    threshold(settings_.wlRateYellow, s.rateYellow);
    threshold(settings_.wlRateRed, s.rateRed);
    // Cuts the stored histories now, so that a shorter length shows at once and not with the next
    // frame.
    wl_stats::trimAll(data_.wlHistory, settings_.wlStatLen);
    notify();
}

void RawDaqController::setTrend(const TrendSettings& s)
{
    bool changed = false;
    const auto set = [&](int& field, std::optional<int> v, IntRange range) {
        if (!v)
            return;
        const int c = range.clamp(*v);
        changed |= c != field;
        field = c;
    };
    if (s.autoOn && *s.autoOn != settings_.trendAuto) {
        settings_.trendAuto = *s.autoOn;
        changed = true;
    }
    set(settings_.trendCount, s.count, DaqSettings::kTrendCount);
    set(settings_.trendHeight, s.height, DaqSettings::kTrendHeight);
    set(settings_.trendRatio, s.ratio, DaqSettings::kTrendRatio);
    if (s.style && DaqSettings::isPlotStyle(*s.style) && *s.style != settings_.trendStyle) {
        settings_.trendStyle = *s.style;
        changed = true;
    }
    // One length serves both the engine's trends and the wavelength trends. It is passed on even
    // when unchanged, but just a changed length counts towards the signal.
    if (s.len) {
        const int len = DaqSettings::kTrendLen.clamp(*s.len);
        changed |= len != settings_.trendLen;
        settings_.trendLen = len;
        pvEngine_.setTrendLength(len);
        wl_stats::trimAll(data_.wlTrends, len);
    }
    if (changed)
        notify();
}

void RawDaqController::setOsRange(qint64 startPm, qint64 endPm)
{
    applyOsWindow(OsWavelengthWindow { double(startPm), double(endPm), OsWindowSource::cached });
}

void RawDaqController::applyOsWindow(const OsWavelengthWindow& w)
{
    if (!w.isValid())
        return;
    // The ends alone are compared. The same range from another source is ignored, which keeps the
    // shown spectra from being cleared although they still fit.
    if (w.startPm == settings_.osWindow.startPm && w.endPm == settings_.osWindow.endPm)
        return;
    settings_.osWindow = w;
    data_.spectrum->clear(); // shown spectra no longer fit the axis
    notify();
}

void RawDaqController::setSyncData(bool on)
{
    if (on == settings_.syncData)
        return;
    settings_.syncData = on;
    // updateLive comes first, because the next two calls judge by the new set of live pages: one
    // fixes the fragment counts at the switch, the other gives up a half-built spectrum that
    // nobody wants any longer. setActivePage keeps the same order.
    updateLive();
    observeStatsEdge();
    dropIdleOs();
    notify();
}

void RawDaqController::setActivePage(const QString& key)
{
    if (key.isEmpty() || key == view_.activePage_)
        return;
    view_.activePage_ = key;
    updateLive();
    observeStatsEdge();
    dropIdleOs();
    // The page may not have been fed while it was hidden, so it is filled from the latest points
    // instead of staying empty or old until the next wavelength frame.
    if (key == QLatin1String("pv"))
        recomputePv();
    notify();
}

void RawDaqController::setPvEnabled(bool on)
{
    if (on == settings_.pvEnabled)
        return;
    settings_.pvEnabled = on;
    if (on)
        recomputePv();
    else
        clearShownPv();
    notify();
}

void RawDaqController::clearShownPv()
{
    data_.pv = PvSnapshot::empty();
    counters_.pvCount = 0;
    rates_.pvStamps.clear();
    counters_.pvHz = 0;
}

void RawDaqController::setPvConfig(const QString& sensors, const QString& alerts)
{
    applyPvConfig(sensors, alerts, anyEnabledSensor(sensors));
}

// Replaces the sensors and keeps the alerts. Unlike setPvConfig it also switches the computing on
// when at least one sensor is enabled; it does not switch it off when none is.
void RawDaqController::installSensors(const QString& sensors)
{
    const bool enabled = anyEnabledSensor(sensors);
    if (!settings_.pvEnabled && enabled)
        settings_.pvEnabled = true; // announced by the notification of the new documents
    applyPvConfig(sensors, pvDocs_.alertsJson, enabled);
}

void RawDaqController::applyPvConfig(const QString& sensors, const QString& alerts, bool hasEnabled)
{
    pvDocs_.sensorsJson = sensors;
    pvDocs_.alertsJson = alerts;
    const QString trimmed = sensors.trimmed();
    // Just blank text or exactly [] counts as empty. handleWl uses this on the pv page: with no
    // sensors it still reports a change for each due frame that decodes, although no quantity is
    // computed.
    pvDocs_.sensorsEmpty = trimmed.isEmpty() || trimmed == QLatin1String("[]");
    pvDocs_.hasEnabledSensor = hasEnabled;
    // What the engine has gathered belongs to the old documents, so it is cleared before the
    // latest points are computed with the new ones.
    pvEngine_.clear();
    clearShownPv();
    recomputePv();
    notify();
}

void RawDaqController::recomputePv()
{
    // Computes once from the points at hand, without waiting for a frame. With computing off or no
    // points yet, the snapshot is left as it is.
    const std::vector<RawWlPoint> points = data_.wlForAuto();
    if (settings_.pvEnabled && !points.empty())
        feedPv(points, now(), live(pagePv));
}

WlPointStat RawDaqController::wlStatAt(int index) const
{
    if (index < 0 || std::size_t(index) >= data_.wlHistory.size())
        return {};
    // wlHz counts the stamps of the last second, so it is too low until a run has lasted that
    // long: 300 ms into a run of 10 frames per second it is just 4. The flag tells the statistics
    // when the rate can serve as a base.
    const bool settled = !rates_.wlStamps.empty() && rates_.wlStamps.back() - rates_.wlRunStartMs >= 1000;
    return wl_stats::wlPointStat(data_.wlHistory[std::size_t(index)], RateBase { counters_.wlHz, settled });
}

// ---- timers ----

void RawDaqController::onRateTick()
{
    // Taken during a pause as well: the receiver goes on reading then, and its losses still count.
    if (socket_) {
        noteKernelDrops(*socket_);
        noteRingDrops(*socket_);
    }
    if (!counters_.paused) {
        if (live(pageStats))
            counters_.linkBps = double(rates_.bytesThisSecond);
        rates_.bytesThisSecond = 0;
        // markRate drops old stamps just when a frame arrives. Doing it here too lets the rates
        // fall to 0 when the stream stops, and empties wlStamps so that the next frame starts a
        // new run.
        const qint64 floor = now() / 1000 - 1000;
        for (auto* stamps : { &rates_.wlStamps, &rates_.pvStamps })
            while (!stamps->empty() && stamps->front() < floor)
                stamps->pop_front();
        counters_.wlHz = double(rates_.wlStamps.size());
        counters_.pvHz = double(rates_.pvStamps.size());
    }
    // Pages that are not fed live still show states that come with time (the lock's silence, data
    // growing old): tell them when one turns.
    const unsigned timed = timedState();
    const bool turned = timed != rates_.timedState;
    rates_.timedState = timed;
    if (dataVisible_ || turned)
        notify();
}

unsigned RawDaqController::timedState() const
{
    const qint64 t = now();
    // Fresh: at most 5 whole seconds old, as the pages judge it.
    const auto fresh = [t](qint64 at) { return at > 0 && (t - at) / 1000000 <= kFreshSec; };
    // One bit for each state, so that onRateTick finds a turn by comparing two numbers. Ages are
    // cut to whole seconds: 5999999 µs gives 5 and is still fresh, 6000000 µs gives 6 and is not.
    // A time of 0 means none and is not fresh.
    return (filter_.lockedSilent() ? 1u : 0u) | (fresh(counters_.wlAt) ? 2u : 0u) | (fresh(counters_.osAt) ? 4u : 0u)
        | (fresh(counters_.rawAt) ? 8u : 0u) | (fresh(counters_.linkAt) ? 16u : 0u);
}

void RawDaqController::onSweepTick()
{
    if (counters_.paused)
        return;
    if (live(pageOs) || live(pageStats)) {
        frags_.sweep();
        publishFrags();
    }
    if (live(pageStats)) {
        const qint64 t = now();
        filter_.expire(t, kSenderExpirySec);
    }
}

// ---- receive path ----

void RawDaqController::notify()
{
    // During a drain just the flag is set, and onReadable turns it into one signal at the end: a
    // drain of 200 datagrams signals once, not 200 times.
    if (draining_)
        drainChanged_ = true;
    else
        emit changed();
}

void RawDaqController::onReadable()
{
    if (!socket_)
        return;
    // A second drain must not start inside the first. The ring moves its read position when a
    // drain ends, so a nested one would be handed the same datagrams again.
    if (draining_) {
        socket_->missedWake(); // an event loop run inside a drain
        return;
    }
    UdpReceiver* s = socket_.get();
    // Listeners run once per drain, not at the instrument's datagram rate.
    draining_ = true;
    const int n = takeFromRing(*s);
    // Handling a datagram may have closed or replaced the receiver. The pointer is then good for
    // this comparison and nothing else.
    if (socket_.get() == s) {
        noteKernelDrops(*s);
        noteRingDrops(*s);
        if (n > 0) {
            sinceDatagram_.start();
            // The parser gives a frame out when the next marker comes, so the last one of a burst
            // waits inside; up to 2 bytes are just a bare marker and need no timer. A timer
            // already running is left alone, since its slot measures the quiet time from
            // sinceDatagram_.
            if (parser_.pendingBytes() > 2 && !timers_.lastFrame->isActive())
                timers_.lastFrame->start(kLastFrameMs);
        }
    }
    // Off before the signal goes out: a slot that calls a setter would otherwise just set the
    // flag, and its change would wait for the next drain.
    draining_ = false;
    if (std::exchange(drainChanged_, false))
        emit changed();
}

int RawDaqController::takeFromRing(UdpReceiver& s)
{
    return s.drain(kDrainBatch, [&](const UdpPort::Datagram& d) {
        // A pause still empties the ring. Left there, the datagrams would fill it and be counted
        // as ring drops instead of paused ones.
        if (counters_.paused)
            ++counters_.pausedDrops;
        else
            ingestAt(QByteArrayView(d.data, d.size), d.ip, d.port, receiveTimes_ ? d.timeUs : now());
        return socket_.get() == &s; // a listener may have stopped or moved the port meanwhile
    });
}

void RawDaqController::closeReceiver()
{
    if (!socket_)
        return;
    UdpReceiver* s = socket_.get();
    // The thread stops before the socket closes; what it had read arrived while listening and still
    // goes through the pipeline. The caller notifies.
    s->stop();
    // Set so that handling the leftover datagrams does not signal in the middle of a close.
    // Without an outer drain the flag is cleared again below; inside one it stays set, and
    // onReadable signals when that drain ends.
    const bool outer = std::exchange(draining_, true);
    // One call takes at most kDrainBatch datagrams, so it is repeated until nothing comes. The
    // receiver is checked on each round, because handling a datagram may itself have retired it.
    while (socket_.get() == s && takeFromRing(*s) > 0) { }
    if (socket_.get() == s) {
        // The last counts have to be fetched before the receiver is given up.
        noteKernelDrops(*s);
        noteRingDrops(*s);
        UdpReceiver::retire(socket_);
    }
    draining_ = outer;
    if (!outer)
        drainChanged_ = false;
}

void RawDaqController::noteKernelDrops(UdpReceiver& r)
{
    const quint64 n = r.takeKernelDrops();
    if (n == 0)
        return;
    counters_.kernelDrops += qint64(n);
    if (recorder_)
        recorder_->noteRawDrop(RecorderSink::LossStage::kernel, qint64(n), now());
}

void RawDaqController::noteRingDrops(UdpReceiver& r)
{
    // Taking the count also sets it back to zero, so a drop is added once, whether the rate timer,
    // a drain or the close asks first.
    const quint64 n = r.takeRingDrops();
    if (n == 0)
        return;
    counters_.ringDrops += qint64(n);
    Log::w(kTag, QStringLiteral("%1 datagrams dropped: the event loop left the receive ring full").arg(n));
    if (recorder_)
        recorder_->noteRawDrop(RecorderSink::LossStage::ring, qint64(n), now());
}

void RawDaqController::flushLastFrame()
{
    // A frame still in the parser has no following marker to end it, so raw_frame::isWhole decides
    // whether it is complete. It gets the time of the last datagram, not the present, because the
    // call may come long after its bytes did.
    const qsizetype held = parser_.pendingBytes();
    if (held <= 2)
        return;
    bool changed = false;
    bool kindChanged = false;
    const qint64 t = lastDatagramTime_;
    const bool due = settings_.sampleHz == 0 || t - lastShown_ >= 1000000 / settings_.sampleHz;
    parser_.takeWhole(raw_frame::isWhole, [&](QByteArrayView f) { handleFrame(f, t, due, changed, kindChanged); });
    if (changed)
        lastShown_ = t;
    if (kindChanged || (changed && dataVisible_))
        notify();
}

void RawDaqController::ingest(QByteArrayView d, quint32 ip, quint16 port, std::optional<qint64> t)
{
    ingestAt(d, ip, port, t ? *t : now());
}

void RawDaqController::ingestAt(QByteArrayView d, quint32 ip, quint16 port, qint64 t)
{
    const qsizetype size = d.size();
    lastDatagramTime_ = t;
    observeStatsEdge();
    // A rate of 0 sets no limit. At 10 Hz the gap is 100000 µs: after a change shown at 5000000, a
    // datagram at 5090000 is not due and one at 5100000 is. Datagrams that are not due still go
    // through the parser and to armed recordings.
    const bool due = settings_.sampleHz == 0 || t - lastShown_ >= 1000000 / settings_.sampleHz;

    RawSource& src = filter_.sourceFor(ip);
    // Counted before the filter decides, so the source list also shows senders that are turned
    // away.
    ++src.stat.packets;
    src.stat.bytes += size;
    src.stat.last = t;
    const QString address = src.address; // shared, and safe from a listener clearing the list

    // A refused datagram must not reach the parser, where its bytes would land in the middle of
    // the accepted sender's frame.
    if (!filter_.acceptSource(ip, address, t)) {
        if (recorder_)
            recorder_->noteRawDrop(RecorderSink::LossStage::filter, 1, t);
        notify();
        return;
    }
    if (armed(RecorderSink::Kind::raw))
        recorder_->writeRaw(address, port, d, t);

    bool changed = false;
    bool kindChanged = false;
    if (live(pageRaw)) {
        ++counters_.rawCount;
        counters_.rawAt = t;
        // rawCount counts each datagram, while snapshots are kept at the display rate. The
        // sequence number goes up just for a kept one, so the kept numbers stay consecutive, which
        // LiveData::rawSnap needs to turn a number into an index.
        if (due) {
            if (RawSnap* s = data_.rawSnaps.pushSlot()) {
                s->time = t;
                s->address = address;
                copyInto(s->bytes, d);
                s->seq = ++rawSeq_;
            }
            changed = true;
        }
    }
    if (live(pageStats)) {
        counters_.linkBytes += size;
        ++counters_.linkPackets;
        counters_.linkAt = t;
        rates_.bytesThisSecond += size;
        changed |= due;
    }

    const bool osWanted = live(pageOs) || live(pageStats) || armed(RecorderSink::Kind::os);
    // Comparing before and after this one call leaves out overflows that happened while the
    // statistics were not live.
    const quint64 overflowsBefore = parser_.overflows();
    const int frames = parser_.feedEach(d, [&](QByteArrayView f) { handleFrame(f, t, due, changed, kindChanged); });
    if (parser_.overflows() != overflowsBefore && live(pageStats)) {
        counters_.parseErr += qint64(parser_.overflows() - overflowsBefore);
        changed = true;
    }
    // With no frame found, the datagram is tried as a fragment of a spectrum and then as plain
    // text; what is neither is passed over there.
    if (frames == 0)
        handleMarkerless(d, address, t, due, osWanted, changed, kindChanged);

    // Moves just when something shown has changed, so a due datagram with nothing to show leaves
    // the next one due as well.
    if (changed)
        lastShown_ = t;
    // A new kind or a command text is announced whatever page is active; plain data changes need a
    // visible data page.
    if (kindChanged || (changed && dataVisible_))
        notify();
}

void RawDaqController::handleFrame(QByteArrayView f, qint64 t, bool due, bool& changed, bool& kindChanged)
{
    // A marker directly followed by the next one (a datagram that ends with the marker, as replayed
    // ones do) leaves the bare marker: it carries nothing, so it is neither text nor an error.
    if (f.size() <= 2)
        return;
    const auto kind = raw_frame::peekFrameKind(f);
    if (kind == RawFrameKind::wl && view_.activePage_ == QLatin1String("hs")) {
        // On this page the capture is offered each wavelength frame, not just the due ones. The
        // false given to handleWl limits it to armed recordings, so the shown points, lastWlPoints
        // and the rate stand still meanwhile, and the kind is not updated.
        if (hs_.hsCapture())
            offerHs(f, t);
        // The armed wavelength and physical-quantity recordings go on whether or not a capture runs,
        // so that opening the page never silently stops them.
        handleWl(f, t, false, changed);
        return;
    }
    if (kind == RawFrameKind::wl) {
        // A spectrum at 10000000 holds the kind until 12000000, so a wavelength frame at 11500000
        // does not switch it back. Without the hold the kind would flip to and fro in a stream
        // that carries both.
        if (t >= data_.liveKind.holdUntil && data_.liveKind.kind != RawFrameKind::wl) {
            data_.liveKind.kind = RawFrameKind::wl;
            kindChanged = true;
        }
    } else if (kind == RawFrameKind::os) {
        data_.liveKind.holdUntil = t + kOsHoldUs;
        if (data_.liveKind.kind != RawFrameKind::os) {
            data_.liveKind.kind = RawFrameKind::os;
            kindChanged = true;
        }
    }
    if (kind == RawFrameKind::wl) {
        handleWl(f, t, due, changed);
    } else if (kind == RawFrameKind::os) {
        handleOs(f, t, due, changed);
    } else if (live(pageStats)) {
        // The first two bytes are the marker and are left out of the test. Text is noted when due,
        // but a frame that is neither known nor text counts as an error either way, so parseErr
        // does not depend on the sample rate here.
        const bool text = f.size() > 2 && raw_frame::isPrintableString(f.sliced(2));
        if (due) {
            if (text)
                noteText(QString::fromLatin1(f.sliced(2)));
            else
                ++counters_.parseErr;
            changed = true;
        } else if (f.size() > 2 && !text) {
            ++counters_.parseErr;
        }
    }
}

void RawDaqController::handleWl(QByteArrayView f, qint64 t, bool due, bool& changed)
{
    const bool armedWl = armed(RecorderSink::Kind::wl);
    const bool armedPv = settings_.pvEnabled && armed(RecorderSink::Kind::pv);
    if (!due) {
        // Between display times a frame is decoded just for a recording, which gets its lines at
        // the full rate of the stream.
        if (!armedWl && !armedPv)
            return;
        if (!raw_frame::decodeWl(f, scratch_.decoded))
            return;
        if (armedWl) {
            writeWlLine(t);
        }
        if (armedPv) {
            // feedPv has to come first, because savePv writes the snapshot it leaves in data_.pv.
            // The false keeps this frame out of the shown count and rate.
            feedPv(scratch_.decoded, t, false);
            savePv(t);
        }
        return;
    }
    if (raw_frame::decodeWl(f, scratch_.decoded)) {
        if (armedWl) {
            writeWlLine(t);
        }
        // Kept whichever page is live, because the automatic configuration and recomputePv start
        // from these points; wlPoints below follows the wl page.
        data_.lastWlPoints = scratch_.decoded;
        // No stamps left means that the earlier ones have aged out or were cleared, so a new run
        // begins here; wlStatAt measures from this start.
        if (rates_.wlStamps.empty())
            rates_.wlRunStartMs = t / 1000;
        counters_.wlHz = markRate(rates_.wlStamps, t);
        if (view_.activePage_ == QLatin1String("pv") && pvDocs_.sensorsEmpty)
            changed = true;
        if (live(pageWl)) {
            ++counters_.wlCount;
            data_.wlPoints = scratch_.decoded;
            counters_.wlAt = t;
            wl_stats::pushHistory(data_.wlHistory, scratch_.decoded, t, settings_.wlStatLen);
            wl_stats::pushTrend(data_.wlTrends, scratch_.decoded, settings_.trendLen);
            changed = true;
        }
        if (settings_.pvEnabled && (live(pagePv) || armedPv)) {
            feedPv(scratch_.decoded, t, live(pagePv));
            changed |= live(pagePv);
            savePv(t);
        }
    } else if (live(pageStats)) {
        ++counters_.parseErr; // a wavelength frame that announces more than it holds
    }
    // Outside the decoding branches on purpose of the count: a frame that failed to decode did
    // arrive and is counted as a frame as well as an error.
    if (live(pageStats)) {
        ++counters_.wlFrameCount;
        counters_.wlFrameAt = t;
        changed = true;
    }
}

void RawDaqController::handleOs(QByteArrayView f, qint64 t, bool due, bool& changed)
{
    const bool armedOs = armed(RecorderSink::Kind::os);
    if (!due) {
        if (armedOs && raw_frame::decodeOs(f, scratch_.os)) {
            buildOsLine(scratch_.line, t / 1000, scratch_.os.channel, scratch_.os.values);
            recorder_->write(RecorderSink::Kind::os, scratch_.line);
        }
        return;
    }
    // When just the statistics are live the samples are not decoded; the frame is counted below
    // and that is all.
    if (live(pageOs) || armedOs) {
        if (raw_frame::decodeOs(f, scratch_.os)) {
            if (armedOs) {
                buildOsLine(scratch_.line, t / 1000, scratch_.os.channel, scratch_.os.values);
                recorder_->write(RecorderSink::Kind::os, scratch_.line);
            }
            if (live(pageOs)) {
                ++counters_.osCount;
                counters_.osAt = t;
                toSpectrumFrame(scratch_.os, t);
                changed = true;
            }
        } else if (live(pageStats)) {
            ++counters_.parseErr;
        }
    }
    if (live(pageStats)) {
        ++counters_.osFrameCount;
        counters_.osFrameAt = t;
        changed = true;
    }
}

void RawDaqController::handleMarkerless(
    QByteArrayView d, const QString& address, qint64 t, bool due, bool osWanted, bool& changed, bool& kindChanged)
{
    // A plain char may be signed: the byte 200 would read as -56 and pass the test for 32 or less.
    const auto byte = [&](qsizetype i) { return static_cast<unsigned char>(d[i]); };
    // A fragment has at least 7 bytes, a first byte of 32 or less and a 1 at offset 4. A text that
    // begins with "A" (65) fails the second condition and goes on to the text branch.
    if (d.size() >= 7 && byte(0) <= 32 && byte(4) == 1) {
        if (!osWanted) {
            // A half-built spectrum is given up once; the flag spares the reset for the unwanted
            // fragments that follow.
            if (frag_.active) {
                frags_.reset();
                frag_.active = false;
            }
            return;
        }
        frag_.active = true;
        const auto whole = frags_.feed(d);
        // Stands before the early return, because a fragment that completes nothing may still have
        // changed the drop or timeout counts.
        publishFrags();
        if (!whole)
            return;
        const auto os = raw_frame::parseFragAsOs(*whole);
        if (!os)
            return;
        data_.liveKind.holdUntil = t + kOsHoldUs;
        if (data_.liveKind.kind != RawFrameKind::os) {
            data_.liveKind.kind = RawFrameKind::os;
            kindChanged = true;
        }
        if (armed(RecorderSink::Kind::os)) {
            buildOsLine(scratch_.line, t / 1000, os->channel, os->values);
            recorder_->write(RecorderSink::Kind::os, scratch_.line);
        }
        if (due && live(pageOs)) {
            ++counters_.osCount;
            counters_.osAt = t;
            toSpectrumFrame(*os, t);
            changed = true;
        }
        if (due && live(pageStats)) {
            ++counters_.osFrameCount;
            counters_.osFrameAt = t;
            changed = true;
        }
        return;
    }
    if (!raw_frame::isPrintableString(d))
        return;
    const QString text = raw_frame::latin1WithoutCr(d).trimmed();
    if (text.isEmpty())
        return;
    // The command log gets the text whether or not the display is due; just the list on the
    // statistics page follows the sample rate.
    link_.addNote(CmdNote { t, false, text, address, std::nullopt });
    kindChanged = true; // the command log is shown outside the data pages too
    if (due && live(pageStats)) {
        noteText(clockText(t) + QLatin1Char(' ') + address + QStringLiteral(": ") + text);
        changed = true;
    }
}

void RawDaqController::offerHs(QByteArrayView f, qint64 t)
{
    if (!raw_frame::decodeWl(f, scratch_.decoded) || scratch_.decoded.empty() || scratch_.decoded.size() > 36)
        return;
    HsCapture* cap = hs_.hsCapture();
    const int n = int(scratch_.decoded.size());
    // A capture that is still empty takes on the channel count of the stream. Shown channels 0, 3
    // and 7 become 0 and 3 for a frame of 4, and channel 0 is shown if none is left. Once there
    // are samples the count is fixed, and rows of another width are passed over below.
    if (cap->samples() == 0 && cap->channels() != n) {
        std::vector<int> shown;
        for (int i : cap->shown())
            if (i < n)
                shown.push_back(i);
        if (shown.empty())
            shown.push_back(0);
        cap->configure({ .channels = n, .shown = std::move(shown) });
    }
    if (cap->channels() != n)
        return;
    scratch_.hsRow.resize(scratch_.decoded.size());
    for (std::size_t i = 0; i < scratch_.decoded.size(); ++i)
        scratch_.hsRow[i] = int(scratch_.decoded[i].pm); // at most 1510000 + 65535
    try {
        // The present sample count serves as the index of the new row, so rows are numbered
        // without gaps; the callback below gets that same index as samples() - 1.
        cap->push(cap->samples(), scratch_.hsRow);
    } catch (const HsFault& e) {
        // Only a capture reconfigured behind our back gets here; the row is dropped, the stream goes on.
        Log::w(kTag, QStringLiteral("high-speed row dropped: ") + e.message());
        return;
    }
    if (hs_.onHsFrame())
        hs_.onHsFrame()(cap->samples() - 1, scratch_.hsRow, t);
}

bool RawDaqController::feedPv(std::span<const RawWlPoint> points, qint64 t, bool shown)
{
    if (!settings_.pvEnabled)
        return false;
    // The engine decodes the documents only when their text changed, and answers any failure
    // with the shared empty snapshot.
    data_.pv = pvEngine_.feedPoints(pvDocs_.sensorsJson, pvDocs_.alertsJson, points, t);
    // Compared with the shared empty snapshot itself. By now data_.pv has been replaced, so
    // quantities from an earlier frame do not stay on show after a failure, and the failure is not
    // counted in pvCount.
    if (data_.pv == PvSnapshot::empty())
        return false;
    if (shown) {
        ++counters_.pvCount;
        counters_.pvHz = markRate(rates_.pvStamps, t);
    }
    return true;
}

void RawDaqController::savePv(qint64 t)
{
    if (!armed(RecorderSink::Kind::pv))
        return;
    const PvSnapshot& snap = *data_.pv;
    // The record fields of a line change only with the documents; the values with every frame.
    if (snap.sensors != scratch_.pvLineSensors || scratch_.pvLine.size() != snap.points.size()) {
        scratch_.pvLineSensors = snap.sensors;
        scratch_.pvLine.assign(snap.points.size(), DataPvPoint {});
        for (std::size_t i = 0; i < snap.points.size(); ++i) {
            const PvPoint& p = snap.points[i];
            DataPvPoint& l = scratch_.pvLine[i];
            if (p.sensor) {
                l.id = double(lineInt(p.sensor->json(), "id"));
                l.channel = double(lineInt(p.sensor->json(), "channel"));
                l.isVirtual = p.sensor->isVirtual();
            }
            l.unit = p.unit;
        }
    }
    // The block above has made pvLine as long as the points, so one index fits both. It filled in
    // id, channel and unit; here come the parts that change with the frame.
    for (std::size_t i = 0; i < snap.points.size(); ++i) {
        const PvPoint& p = snap.points[i];
        scratch_.pvLine[i].value = p.value;
        scratch_.pvLine[i].valid = p.value.has_value();
        scratch_.pvLine[i].wavelengthPm = p.wl;
        scratch_.pvLine[i].alarmLevel = p.level;
    }
    buildPvLine(scratch_.line, t / 1000, scratch_.pvLine);
    recorder_->write(RecorderSink::Kind::pv, scratch_.line);
}

void RawDaqController::writeWlLine(qint64 t)
{
    // Needs scratch_.decoded filled from this frame and a recorder armed for wavelengths; handleWl
    // checks both before it calls.
    scratch_.wlPeaks.resize(scratch_.decoded.size());
    for (std::size_t i = 0; i < scratch_.decoded.size(); ++i)
        scratch_.wlPeaks[i] = DataWlPeak { scratch_.decoded[i].channel, scratch_.decoded[i].pm };
    buildWlLine(scratch_.line, t / 1000, scratch_.wlPeaks);
    recorder_->write(RecorderSink::Kind::wl, scratch_.line);
}

void RawDaqController::toSpectrumFrame(const RawOsFrame& os, qint64 t)
{
    // The store gets vectors of its own, because the frame's values may sit in the scratch storage
    // that the next frame overwrites. Both callers raise osCount first, so the number passed along
    // differs from that of the spectrum before.
    std::vector<double> values(os.values.begin(), os.values.end());
    data_.spectrum->push(SpectrumFrame(
        os.channel, t, settings_.osWindow.axis(int(os.values.size())), std::move(values), counters_.osCount));
}

void RawDaqController::noteText(const QString& line)
{
    if (!live(pageStats))
        return;
    ++counters_.textCount;
    data_.textNotes.push_back(line);
    trimFront(data_.textNotes, LiveData::kTextNoteLimit);
}

double RawDaqController::markRate(std::deque<qint64>& stamps, qint64 t)
{
    const qint64 ms = t / 1000;
    // The result is the number of stamps within the last 1000 ms, the new one included. Stamps at
    // 0, 500 and 1000 give 3; the next at 1600 pushes out 0 and 500 and gives 2.
    stamps.push_back(ms);
    while (!stamps.empty() && stamps.front() < ms - 1000)
        stamps.pop_front();
    return double(stamps.size());
}

void RawDaqController::observeStatsEdge()
{
    const bool isLive = live(pageStats);
    if (isLive == frag_.statsLive)
        return;
    // Going live sets base to the assembler's present counts, so fragments joined for a recording
    // in between are left out; going off saves the shown counts. With 10 shown before, 25 in the
    // assembler on return and 27 later, 27 + 10 - 25 = 12 is shown.
    if (isLive)
        frag_.base = { qint64(frags_.done()), qint64(frags_.dropped()), qint64(frags_.timedOut()) };
    else
        frag_.carry = { counters_.fragDone, counters_.fragDrop, counters_.fragTimeout };
    frag_.statsLive = isLive;
}

void RawDaqController::publishFrags()
{
    if (!frag_.statsLive)
        return;
    counters_.fragDone = qint64(frags_.done()) + frag_.carry.done - frag_.base.done;
    counters_.fragDrop = qint64(frags_.dropped()) + frag_.carry.dropped - frag_.base.dropped;
    counters_.fragTimeout = qint64(frags_.timedOut()) + frag_.carry.timedOut - frag_.base.timedOut;
}

void RawDaqController::dropIdleOs()
{
    // The pieces held are given up when no page or recording wants spectra any more; fragments
    // that arrive after a later return would otherwise meet old ones.
    if (live(pageOs) || live(pageStats) || armed(RecorderSink::Kind::os) || !frag_.active)
        return;
    frags_.reset();
    frag_.active = false;
}

void RawDaqController::rearmReceive()
{
    if (!counters_.listening)
        return;
    // Noted before closeReceiver empties socket_. If a rearm is already pending there is no
    // receiver to ask, so the port comes from the settings.
    rearmPort_ = socket_ ? socket_->port() : settings_.listenPort;
    closeReceiver();
    // The bind follows in the timer's slot, and a repeated call starts the wait anew. Until then
    // listening stays true with socket_ null, a state in which start() answers false.
    timers_.rearm->start();
}

} // namespace qx
