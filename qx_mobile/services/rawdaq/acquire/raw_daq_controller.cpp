#include "qx_mobile/services/rawdaq/acquire/raw_daq_controller.h"

#include "qx_mobile/services/rawdaq/acquire/udp_port.h"
#include "qx_mobile/services/rawdaq/acquire/udp_receiver.h"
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
constexpr qint64 kSilentSec = 5;
constexpr qint64 kFreshSec = 5;

QString clockText(qint64 us) { return QDateTime::fromMSecsSinceEpoch(us / 1000).toString(QStringLiteral("HH:mm:ss")); }

bool validPort(int port) { return DaqSettings::kListenPort.contains(port); }

bool isLoopbackText(const QString& ip)
{
    return ip.isEmpty() || ip == QLatin1String("localhost") || ip == QLatin1String("::1")
        || ip.startsWith(QLatin1String("127."));
}

std::optional<quint32> ip4(const std::optional<QString>& text)
{
    if (!text)
        return std::nullopt;
    return UdpPort::parseIpv4(*text);
}

// Into the storage the array already has when nothing else shares it: a reused slot costs no
// allocation.
void copyInto(QByteArray& to, QByteArrayView from)
{
    if (!to.isDetached() || to.capacity() < from.size()) {
        to = from.toByteArray();
        return;
    }
    to.resize(from.size());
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

QByteArray commandBytes(const QString& text)
{
    QByteArray out(text.size(), Qt::Uninitialized);
    for (qsizetype i = 0; i < text.size(); ++i)
        out[i] = char(text[i].unicode() & 0xFF);
    return out;
}

} // namespace

bool RawSourceStat::active(qint64 nowUs) const { return (nowUs - last) / 1000 <= 1499; }

QString RawSourceStat::age(qint64 nowUs) const
{
    const qint64 ms = (nowUs - last) / 1000;
    if (active(nowUs))
        return QStringLiteral("活跃");
    return QString::number(ms / 1000) + QStringLiteral("s 前");
}

QString CmdNote::clock() const { return clockText(time); }

// ---- construction ----

RawDaqController::RawDaqController(QObject* parent)
    : RawDaqController(Options {}, parent)
{ }

RawDaqController::RawDaqController(Options options, QObject* parent)
    : QObject(parent)
    , options_(std::move(options))
    , clock_(options_.clock ? options_.clock : Clock(nowEpochMicros))
    , receiveTimes_(!options_.clock)
    , parser_(4096)
    , frags_(clock_)
    , spectrum_(new SpectrumStore(this))
    , sweepTimer_(new QTimer(this))
    , rateTimer_(new QTimer(this))
    , rearmTimer_(new QTimer(this))
    , lastFrameTimer_(new QTimer(this))
{
    if (!options_.localIpv4)
        options_.localIpv4 = local_ip::localIpv4;
    sweepTimer_->setInterval(options_.tickMs);
    rateTimer_->setInterval(options_.tickMs);
    pvEngine_.setTrendLength(settings_.trendLen);
    rawSnaps_.setCapacity(std::size_t(settings_.rawLimit));
    rearmTimer_->setSingleShot(true);
    rearmTimer_->setInterval(20);
    lastFrameTimer_->setSingleShot(true);
    connect(lastFrameTimer_, &QTimer::timeout, this, [this] {
        // Timed by the wall clock: a stream that goes quiet ends its last frame.
        const qint64 quietMs = sinceDatagram_.isValid() ? sinceDatagram_.elapsed() : kLastFrameMs;
        if (quietMs < kLastFrameMs) {
            lastFrameTimer_->start(int(kLastFrameMs - quietMs));
            return;
        }
        if (!paused_)
            flushLastFrame();
    });
    connect(sweepTimer_, &QTimer::timeout, this, &RawDaqController::onSweepTick);
    connect(rateTimer_, &QTimer::timeout, this, &RawDaqController::onRateTick);
    connect(rearmTimer_, &QTimer::timeout, this, [this] {
        if (!listening_ || socket_)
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

RawDaqController::~RawDaqController()
{
    UdpReceiver::retire(socket_);
    UdpPort::retire(cmdSock_);
    UdpPort::retire(sendSock_);
}

void RawDaqController::setRecorder(std::unique_ptr<RecorderSink> recorder)
{
    recorder_ = std::move(recorder);
    if (!recorder_)
        return;
    recorder_->setCounters([this] {
        return QMap<QString, qint64> { { QStringLiteral("parse_err"), parseErr_ },
            { QStringLiteral("frag_drop"), fragDrop_ } };
    });
    recorder_->setListenPort(settings_.listenPort);
    recorder_->setListening(listening_);
}

void RawDaqController::unbindHs(const HsCapture* capture)
{
    if (hsCapture_ == capture)
        hsCapture_ = nullptr;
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
        if (activePage_ == QLatin1String(key))
            active = bit;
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
    if (listening_) {
        // A re-bind still pending counts as not bound yet: the caller may try again after it.
        return socket_ && socket_->port() == p;
    }
    QString error;
    socket_ = bindData(quint16(p), error);
    if (!socket_) {
        Log::w(kTag, QStringLiteral("bind :%1 failed: %2").arg(p).arg(error));
        return false;
    }
    settings_.listenPort = socket_->port();
    listening_ = true;
    if (recorder_) {
        recorder_->setListenPort(settings_.listenPort);
        recorder_->setListening(true);
    }
    recorderEvent(QStringLiteral("listen_start"), QStringLiteral("port=%1 addr=0.0.0.0").arg(settings_.listenPort));
    refreshOwnIps();
    openCmdSock();
    sweepTimer_->start();
    rateTimer_->start();
    notify();
    Log::i(kTag,
        QStringLiteral("listening UDP :%1 (receive buffer %2 bytes)")
            .arg(settings_.listenPort)
            .arg(socket_->receiveBufferSize()));
    return true;
}

void RawDaqController::stop()
{
    listening_ = false;
    sweepTimer_->stop();
    rateTimer_->stop();
    rearmTimer_->stop();
    lastFrameTimer_->stop();
    closeReceiver();
    UdpPort::retire(cmdSock_);
    dropSendSocket();
    if (!paused_)
        flushLastFrame();
    parser_.reset();
    frags_.reset();
    fragCarry_ = statsLive_ ? FragCounters { fragDone_, fragDrop_, fragTimeout_ } : fragCarry_;
    fragBase_ = statsLive_ ? FragCounters {} : fragBase_;
    if (recorder_) {
        recorder_->setListening(false);
        if (pausedDrops_ > 0)
            recorder_->noteRawDrop(RecorderSink::LossStage::paused, pausedDrops_, now());
    }
    pausedDrops_ = 0;
    recorderEvent(QStringLiteral("listen_stop"), QStringLiteral("reason=user"));
    if (recorder_)
        recorder_->suspend();
    notify();
    Log::i(kTag, QStringLiteral("stopped"));
}

void RawDaqController::listenFailed(const QString& reason)
{
    // Same end as a failed bind in start: not listening, nothing bound, the listeners told.
    listening_ = false;
    sweepTimer_->stop();
    rateTimer_->stop();
    lastFrameTimer_->stop();
    UdpReceiver::retire(socket_);
    UdpPort::retire(cmdSock_);
    dropSendSocket();
    parser_.reset();
    if (recorder_)
        recorder_->setListening(false);
    recorderEvent(QStringLiteral("listen_stop"), QStringLiteral("reason=") + reason);
    notify();
}

bool RawDaqController::applyListenPort(int port)
{
    if (!validPort(port))
        return false;
    if (!listening_)
        return setListenPort(port);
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
    stop();
    if (recorder_)
        recorder_->close();
}

void RawDaqController::setPaused(bool on)
{
    if (on == paused_)
        return;
    paused_ = on;
    const qint64 t = now();
    if (!on) {
        parser_.reset();
        frags_.reset();
        if (statsLive_) {
            fragCarry_ = { fragDone_, fragDrop_, fragTimeout_ };
            fragBase_ = {};
        }
        if (pausedDrops_ > 0 && recorder_)
            recorder_->noteRawDrop(RecorderSink::LossStage::paused, pausedDrops_, t);
        pausedDrops_ = 0;
    }
    recorderEvent(on ? QStringLiteral("pause") : QStringLiteral("resume"), QStringLiteral("scope=all"), t);
    notify();
}

void RawDaqController::clearDisplays()
{
    wlPoints_.clear();
    lastWlPoints_.clear();
    wlAt_ = osAt_ = rawAt_ = 0;
    for (auto& h : wlHistory_)
        h.clear();
    wlTrends_.clear();
    pvEngine_.clear();
    pv_ = PvSnapshot::empty();
    pvCount_ = 0;
    wlHz_ = pvHz_ = 0;
    wlStamps_.clear();
    pvStamps_.clear();
    textNotes_.clear();
    rawSnaps_.clear();
    spectrum_->clear();
    sources_.clear();
    lastSource_ = 0;
    linkBytes_ = rawCount_ = wlCount_ = osCount_ = textCount_ = 0;
    fragDone_ = fragDrop_ = fragTimeout_ = parseErr_ = kernelDrops_ = ringDrops_ = 0;
    linkBps_ = 0;
    bytesThisSecond_ = linkPackets_ = wlFrameCount_ = osFrameCount_ = 0;
    linkAt_ = wlFrameAt_ = osFrameAt_ = 0;
    sourceIp_ = sourceLocked_ ? lockedIp_ : std::nullopt;
    sourceIp4_ = ip4(sourceIp_);
    fragCarry_ = fragBase_ = {};
    statsLive_ = live(pageStats);
    fragActive_ = false;
    parser_.reset();
    frags_.reset();
    liveKind_ = {};
    notify();
}

// ---- settings ----

void RawDaqController::applySettings(const DaqSettings& s)
{
    setSampleHz(s.sampleHz);
    setRawLimit(s.rawLimit);
    setPageFont({ s.wlFont, s.osFont, s.rawFont, s.termFont });
    setWlStats({ s.wlStatLen, s.wlDevYellow, s.wlDevRed, s.wlRateYellow, s.wlRateRed });
    applyOsWindow(s.osWindow);
    setSpectrumPlot(s.spectrumPlot);
    setSyncData(s.syncData);
    setPvEnabled(s.pvEnabled);
    setTrend({ s.trendAuto, s.trendCount, s.trendHeight, s.trendLen, s.trendRatio, s.trendStyle });
    setWlPick(s.wlPick);
    setPvPick(s.pvPick);
    setAutoConf(s.autoConf);
    setListenPort(s.listenPort);
}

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
    lastShown_ = 0;
    recorderEvent(QStringLiteral("sample_rate"), QStringLiteral("hz=%1 reason=user").arg(hz), std::nullopt,
        RecorderSink::Severity::notice);
    notify();
}

void RawDaqController::setRawLimit(int n)
{
    n = DaqSettings::kRawLimit.clamp(n);
    const bool trims = rawSnaps_.size() > std::size_t(n);
    if (n == settings_.rawLimit && !trims)
        return;
    settings_.rawLimit = n;
    rawSnaps_.setCapacity(std::size_t(n));
    notify();
}

void RawDaqController::setPageFont(const PageFonts& f)
{
    bool changed = false;
    const auto set = [&](int& field, std::optional<int> v) {
        if (!v)
            return;
        const int c = DaqSettings::kFont.clamp(*v);
        changed |= c != field;
        field = c;
    };
    set(settings_.wlFont, f.wl);
    set(settings_.osFont, f.os);
    set(settings_.rawFont, f.raw);
    set(settings_.termFont, f.term);
    if (changed)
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
    wl_stats::trimAll(wlHistory_, settings_.wlStatLen);
    notify();
}

void RawDaqController::setSpectrumPlot(const QString& style)
{
    if (!DaqSettings::isPlotStyle(style) || style == settings_.spectrumPlot)
        return;
    settings_.spectrumPlot = style;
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
    if (s.len) {
        const int len = DaqSettings::kTrendLen.clamp(*s.len);
        changed |= len != settings_.trendLen;
        settings_.trendLen = len;
        pvEngine_.setTrendLength(len);
        wl_stats::trimAll(wlTrends_, len);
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
    if (w.startPm == settings_.osWindow.startPm && w.endPm == settings_.osWindow.endPm)
        return;
    settings_.osWindow = w;
    spectrum_->clear(); // shown spectra no longer fit the axis
    notify();
}

void RawDaqController::setSyncData(bool on)
{
    if (on == settings_.syncData)
        return;
    settings_.syncData = on;
    updateLive();
    observeStatsEdge();
    dropIdleOs();
    notify();
}

void RawDaqController::setActivePage(const QString& key)
{
    if (key.isEmpty() || key == activePage_)
        return;
    activePage_ = key;
    updateLive();
    observeStatsEdge();
    dropIdleOs();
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
    pv_ = PvSnapshot::empty();
    pvCount_ = 0;
    pvStamps_.clear();
    pvHz_ = 0;
}

void RawDaqController::setPvConfig(const QString& sensors, const QString& alerts)
{
    applyPvConfig(sensors, alerts, anyEnabledSensor(sensors));
}

void RawDaqController::installSensors(const QString& sensors)
{
    const bool enabled = anyEnabledSensor(sensors);
    if (!settings_.pvEnabled && enabled)
        settings_.pvEnabled = true; // announced by the notification of the new documents
    applyPvConfig(sensors, alertsJson_, enabled);
}

void RawDaqController::applyPvConfig(const QString& sensors, const QString& alerts, bool hasEnabled)
{
    sensorsJson_ = sensors;
    alertsJson_ = alerts;
    const QString trimmed = sensors.trimmed();
    sensorsEmpty_ = trimmed.isEmpty() || trimmed == QLatin1String("[]");
    hasEnabledSensor_ = hasEnabled;
    pvEngine_.clear();
    clearShownPv();
    recomputePv();
    notify();
}

void RawDaqController::setAutoConf(const AutoConf& conf)
{
    settings_.autoConf = conf;
    notify();
}

std::vector<RawWlPoint> RawDaqController::wlForAuto() const
{
    return lastWlPoints_.empty() ? wlPoints_ : lastWlPoints_;
}

void RawDaqController::recomputePv()
{
    const auto points = wlForAuto();
    if (settings_.pvEnabled && !points.empty())
        feedPv(points, now(), live(pagePv));
}

void RawDaqController::setWlPick(const std::vector<int>& picks)
{
    if (picks == settings_.wlPick)
        return;
    settings_.wlPick = picks;
    notify();
}

void RawDaqController::setPvPick(const std::vector<int>& picks)
{
    if (picks == settings_.pvPick)
        return;
    settings_.pvPick = picks;
    notify();
}

void RawDaqController::setGrouped(std::optional<bool> pv, std::optional<bool> wl)
{
    bool changed = false;
    if (pv && *pv != pvGrouped_) {
        pvGrouped_ = *pv;
        changed = true;
    }
    if (wl && *wl != wlGrouped_) {
        wlGrouped_ = *wl;
        changed = true;
    }
    if (changed)
        notify();
}

WlPointStat RawDaqController::wlStatAt(int index) const
{
    if (index < 0 || std::size_t(index) >= wlHistory_.size())
        return {};
    const bool settled = !wlStamps_.empty() && wlStamps_.back() - wlRunStartMs_ >= 1000;
    return wl_stats::wlPointStat(wlHistory_[std::size_t(index)], RateBase { wlHz_, settled });
}

double RawDaqController::trendPlotHeight(double available) const
{
    return wl_stats::trendPlotHeight(settings_.trendAuto, settings_.trendRatio, settings_.trendHeight, available);
}

// ---- timers ----

void RawDaqController::onRateTick()
{
    if (socket_) {
        noteKernelDrops(*socket_);
        noteRingDrops(*socket_);
    }
    if (!paused_) {
        if (live(pageStats))
            linkBps_ = double(bytesThisSecond_);
        bytesThisSecond_ = 0;
        const qint64 floor = now() / 1000 - 1000;
        for (auto* stamps : { &wlStamps_, &pvStamps_ })
            while (!stamps->empty() && stamps->front() < floor)
                stamps->pop_front();
        wlHz_ = double(wlStamps_.size());
        pvHz_ = double(pvStamps_.size());
    }
    // Pages that are not fed live still show states that come with time (the lock's silence, data
    // growing old): tell them when one turns.
    const unsigned timed = timedState();
    const bool turned = timed != timedState_;
    timedState_ = timed;
    if (dataVisible_ || turned)
        notify();
}

unsigned RawDaqController::timedState() const
{
    const qint64 t = now();
    // Fresh: at most 5 whole seconds old, as the pages judge it.
    const auto fresh = [t](qint64 at) { return at > 0 && (t - at) / 1000000 <= kFreshSec; };
    return (lockedSilent() ? 1u : 0u) | (fresh(wlAt_) ? 2u : 0u) | (fresh(osAt_) ? 4u : 0u) | (fresh(rawAt_) ? 8u : 0u)
        | (fresh(linkAt_) ? 16u : 0u);
}

void RawDaqController::onSweepTick()
{
    if (paused_)
        return;
    if (live(pageOs) || live(pageStats)) {
        frags_.sweep();
        publishFrags();
    }
    if (live(pageStats)) {
        const qint64 t = now();
        std::erase_if(sources_, [&](const RawSource& s) { return (t - s.stat.last) / 1000000 > kSenderExpirySec; });
        lastSource_ = 0;
    }
}

// ---- receive path ----

void RawDaqController::notify()
{
    if (draining_)
        drainChanged_ = true;
    else
        emit changed();
}

void RawDaqController::onReadable()
{
    if (!socket_)
        return;
    if (draining_) {
        socket_->missedWake(); // an event loop run inside a drain
        return;
    }
    UdpReceiver* s = socket_.get();
    // Listeners run once per drain, not at the instrument's datagram rate.
    draining_ = true;
    const int n = takeFromRing(*s);
    if (socket_.get() == s) {
        noteKernelDrops(*s);
        noteRingDrops(*s);
        if (n > 0) {
            sinceDatagram_.start();
            if (parser_.pendingBytes() > 2 && !lastFrameTimer_->isActive())
                lastFrameTimer_->start(kLastFrameMs);
        }
    }
    draining_ = false;
    if (std::exchange(drainChanged_, false))
        emit changed();
}

int RawDaqController::takeFromRing(UdpReceiver& s)
{
    return s.drain(kDrainBatch, [&](const UdpPort::Datagram& d) {
        if (paused_)
            ++pausedDrops_;
        else
            ingest(QByteArrayView(d.data, d.size), d.ip, d.port, receiveTimes_ ? d.timeUs : now());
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
    const bool outer = std::exchange(draining_, true);
    while (socket_.get() == s && takeFromRing(*s) > 0) { }
    if (socket_.get() == s) {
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
    kernelDrops_ += qint64(n);
    if (recorder_)
        recorder_->noteRawDrop(RecorderSink::LossStage::kernel, qint64(n), now());
}

void RawDaqController::noteRingDrops(UdpReceiver& r)
{
    const quint64 n = r.takeRingDrops();
    if (n == 0)
        return;
    ringDrops_ += qint64(n);
    Log::w(kTag, QStringLiteral("%1 datagrams dropped: the event loop left the receive ring full").arg(n));
    if (recorder_)
        recorder_->noteRawDrop(RecorderSink::LossStage::ring, qint64(n), now());
}

void RawDaqController::flushLastFrame()
{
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

RawSource& RawDaqController::sourceFor(quint32 ip)
{
    if (lastSource_ < sources_.size() && sources_[lastSource_].ipv4 == ip)
        return sources_[lastSource_];
    for (std::size_t i = 0; i < sources_.size(); ++i)
        if (sources_[i].ipv4 == ip) {
            lastSource_ = i;
            return sources_[i];
        }
    if (sources_.size() >= kSourceLimit) {
        // A sweep of sender addresses must not grow the list without end: the longest silent goes.
        const auto oldest = std::min_element(sources_.begin(), sources_.end(),
            [](const RawSource& a, const RawSource& b) { return a.stat.last < b.stat.last; });
        sources_.erase(oldest);
    }
    sources_.push_back(RawSource { UdpPort::ipv4Text(ip), ip, {} });
    lastSource_ = sources_.size() - 1;
    return sources_.back();
}

const RawSnap* RawDaqController::rawSnap(qint64 seq) const
{
    if (rawSnaps_.empty() || seq < rawSnaps_.front().seq)
        return nullptr;
    // The kept ones have consecutive numbers.
    const auto i = std::size_t(seq - rawSnaps_.front().seq);
    return i < rawSnaps_.size() ? &rawSnaps_[i] : nullptr;
}

bool RawDaqController::acceptSource(quint32 ip, const QString& address)
{
    if (selfReplayIp4_ && *selfReplayIp4_ == ip)
        return true;
    // What the replay sent before it ended may still be on its way (queued in the system or the ring):
    // it is the replay's too, and must not become the first sender of the lock.
    if (endedReplayIp4_ && *endedReplayIp4_ == ip && lastDatagramTime_ <= endedReplayAt_ + kSelfReplayTailUs)
        return true;
    if (std::find(ownIp4_.begin(), ownIp4_.end(), ip) != ownIp4_.end())
        return false;
    if (sourceLocked_) {
        if (lockedIp_ && lockedIp4_ != ip)
            return false;
        if (!lockedIp_) {
            lockedIp_ = address;
            lockedIp4_ = ip;
        }
    }
    if (sourceIp4_ != ip) {
        sourceIp_ = address;
        sourceIp4_ = ip;
    }
    return true;
}

void RawDaqController::ingest(QByteArrayView d, quint32 ip, quint16 port) { ingest(d, ip, port, now()); }

void RawDaqController::ingest(QByteArrayView d, quint32 ip, quint16 port, qint64 t)
{
    const qsizetype size = d.size();
    lastDatagramTime_ = t;
    observeStatsEdge();
    const bool due = settings_.sampleHz == 0 || t - lastShown_ >= 1000000 / settings_.sampleHz;

    RawSource& src = sourceFor(ip);
    ++src.stat.packets;
    src.stat.bytes += size;
    src.stat.last = t;
    const QString address = src.address; // shared, and safe from a listener clearing the list

    if (!acceptSource(ip, address)) {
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
        ++rawCount_;
        rawAt_ = t;
        if (due) {
            if (RawSnap* s = rawSnaps_.pushSlot()) {
                s->time = t;
                s->address = address;
                copyInto(s->bytes, d);
                s->seq = ++rawSeq_;
            }
            changed = true;
        }
    }
    if (live(pageStats)) {
        linkBytes_ += size;
        ++linkPackets_;
        linkAt_ = t;
        bytesThisSecond_ += size;
        changed |= due;
    }

    const bool osWanted = live(pageOs) || live(pageStats) || armed(RecorderSink::Kind::os);
    const quint64 overflowsBefore = parser_.overflows();
    const int frames = parser_.feedEach(d, [&](QByteArrayView f) { handleFrame(f, t, due, changed, kindChanged); });
    if (parser_.overflows() != overflowsBefore && live(pageStats)) {
        parseErr_ += qint64(parser_.overflows() - overflowsBefore);
        changed = true;
    }
    if (frames == 0)
        handleMarkerless(d, address, t, due, osWanted, changed, kindChanged);

    if (changed)
        lastShown_ = t;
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
    if (kind == RawFrameKind::wl && activePage_ == QLatin1String("hs")) {
        if (hsCapture_)
            offerHs(f, t);
        // The armed wavelength and physical-quantity recordings go on whether or not a capture runs,
        // so that opening the page never silently stops them.
        handleWl(f, t, false, changed);
        return;
    }
    if (kind == RawFrameKind::wl) {
        if (t >= liveKind_.holdUntil && liveKind_.kind != RawFrameKind::wl) {
            liveKind_.kind = RawFrameKind::wl;
            kindChanged = true;
        }
    } else if (kind == RawFrameKind::os) {
        liveKind_.holdUntil = t + kOsHoldUs;
        if (liveKind_.kind != RawFrameKind::os) {
            liveKind_.kind = RawFrameKind::os;
            kindChanged = true;
        }
    }
    if (kind == RawFrameKind::wl) {
        handleWl(f, t, due, changed);
    } else if (kind == RawFrameKind::os) {
        handleOs(f, t, due, changed);
    } else if (live(pageStats)) {
        const bool text = f.size() > 2 && raw_frame::isPrintableString(f.sliced(2));
        if (due) {
            if (text)
                noteText(QString::fromLatin1(f.sliced(2)));
            else
                ++parseErr_;
            changed = true;
        } else if (f.size() > 2 && !text) {
            ++parseErr_;
        }
    }
}

void RawDaqController::handleWl(QByteArrayView f, qint64 t, bool due, bool& changed)
{
    const bool armedWl = armed(RecorderSink::Kind::wl);
    const bool armedPv = settings_.pvEnabled && armed(RecorderSink::Kind::pv);
    if (!due) {
        if (!armedWl && !armedPv)
            return;
        if (!raw_frame::decodeWl(f, decoded_))
            return;
        if (armedWl) {
            writeWlLine(t);
        }
        if (armedPv) {
            feedPv(decoded_, t, false);
            savePv(t);
        }
        return;
    }
    if (raw_frame::decodeWl(f, decoded_)) {
        if (armedWl) {
            writeWlLine(t);
        }
        lastWlPoints_ = decoded_;
        if (wlStamps_.empty())
            wlRunStartMs_ = t / 1000;
        wlHz_ = markRate(wlStamps_, t);
        if (activePage_ == QLatin1String("pv") && sensorsEmpty_)
            changed = true;
        if (live(pageWl)) {
            ++wlCount_;
            wlPoints_ = decoded_;
            wlAt_ = t;
            wl_stats::pushHistory(wlHistory_, decoded_, t, settings_.wlStatLen);
            wl_stats::pushTrend(wlTrends_, decoded_, settings_.trendLen);
            changed = true;
        }
        if (settings_.pvEnabled && (live(pagePv) || armedPv)) {
            feedPv(decoded_, t, live(pagePv));
            changed |= live(pagePv);
            savePv(t);
        }
    } else if (live(pageStats)) {
        ++parseErr_; // a wavelength frame that announces more than it holds
    }
    if (live(pageStats)) {
        ++wlFrameCount_;
        wlFrameAt_ = t;
        changed = true;
    }
}

void RawDaqController::handleOs(QByteArrayView f, qint64 t, bool due, bool& changed)
{
    const bool armedOs = armed(RecorderSink::Kind::os);
    if (!due) {
        if (armedOs && raw_frame::decodeOs(f, os_)) {
            buildOsLine(line_, t / 1000, os_.channel, os_.values);
            recorder_->write(RecorderSink::Kind::os, line_);
        }
        return;
    }
    if (live(pageOs) || armedOs) {
        if (raw_frame::decodeOs(f, os_)) {
            if (armedOs) {
                buildOsLine(line_, t / 1000, os_.channel, os_.values);
                recorder_->write(RecorderSink::Kind::os, line_);
            }
            if (live(pageOs)) {
                ++osCount_;
                osAt_ = t;
                toSpectrumFrame(os_, t);
                changed = true;
            }
        } else if (live(pageStats)) {
            ++parseErr_;
        }
    }
    if (live(pageStats)) {
        ++osFrameCount_;
        osFrameAt_ = t;
        changed = true;
    }
}

void RawDaqController::handleMarkerless(
    QByteArrayView d, const QString& address, qint64 t, bool due, bool osWanted, bool& changed, bool& kindChanged)
{
    const auto byte = [&](qsizetype i) { return static_cast<unsigned char>(d[i]); };
    if (d.size() >= 7 && byte(0) <= 32 && byte(4) == 1) {
        if (!osWanted) {
            if (fragActive_) {
                frags_.reset();
                fragActive_ = false;
            }
            return;
        }
        fragActive_ = true;
        const auto whole = frags_.feed(d);
        publishFrags();
        if (!whole)
            return;
        const auto os = raw_frame::parseFragAsOs(*whole);
        if (!os)
            return;
        liveKind_.holdUntil = t + kOsHoldUs;
        if (liveKind_.kind != RawFrameKind::os) {
            liveKind_.kind = RawFrameKind::os;
            kindChanged = true;
        }
        if (armed(RecorderSink::Kind::os)) {
            buildOsLine(line_, t / 1000, os->channel, os->values);
            recorder_->write(RecorderSink::Kind::os, line_);
        }
        if (due && live(pageOs)) {
            ++osCount_;
            osAt_ = t;
            toSpectrumFrame(*os, t);
            changed = true;
        }
        if (due && live(pageStats)) {
            ++osFrameCount_;
            osFrameAt_ = t;
            changed = true;
        }
        return;
    }
    if (!raw_frame::isPrintableString(d))
        return;
    const QString text = raw_frame::latin1WithoutCr(d).trimmed();
    if (text.isEmpty())
        return;
    addNote(CmdNote { t, false, text, address, std::nullopt });
    kindChanged = true; // the command log is shown outside the data pages too
    if (due && live(pageStats)) {
        noteText(clockText(t) + QLatin1Char(' ') + address + QStringLiteral(": ") + text);
        changed = true;
    }
}

void RawDaqController::offerHs(QByteArrayView f, qint64 t)
{
    if (!raw_frame::decodeWl(f, decoded_) || decoded_.empty() || decoded_.size() > 36)
        return;
    HsCapture* cap = hsCapture_;
    const int n = int(decoded_.size());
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
    hsRow_.resize(decoded_.size());
    for (std::size_t i = 0; i < decoded_.size(); ++i)
        hsRow_[i] = int(decoded_[i].pm); // at most 1510000 + 65535
    try {
        cap->push(cap->samples(), hsRow_);
    } catch (const HsFault& e) {
        // Only a capture reconfigured behind our back gets here; the row is dropped, the stream goes on.
        Log::w(kTag, QStringLiteral("high-speed row dropped: ") + e.message());
        return;
    }
    if (onHsFrame_)
        onHsFrame_(cap->samples() - 1, hsRow_, t);
}

bool RawDaqController::feedPv(std::span<const RawWlPoint> points, qint64 t, bool shown)
{
    if (!settings_.pvEnabled)
        return false;
    // The engine decodes the documents only when their text changed, and answers any failure
    // with the shared empty snapshot.
    pv_ = pvEngine_.feedPoints(sensorsJson_, alertsJson_, points, t);
    if (pv_ == PvSnapshot::empty())
        return false;
    if (shown) {
        ++pvCount_;
        pvHz_ = markRate(pvStamps_, t);
    }
    return true;
}

void RawDaqController::savePv(qint64 t)
{
    if (!armed(RecorderSink::Kind::pv))
        return;
    const PvSnapshot& snap = *pv_;
    // The record fields of a line change only with the documents; the values with every frame.
    if (snap.sensors != pvLineSensors_ || pvLine_.size() != snap.points.size()) {
        pvLineSensors_ = snap.sensors;
        pvLine_.assign(snap.points.size(), DataPvPoint {});
        for (std::size_t i = 0; i < snap.points.size(); ++i) {
            const PvPoint& p = snap.points[i];
            DataPvPoint& l = pvLine_[i];
            if (p.sensor) {
                l.id = double(lineInt(p.sensor->json(), "id"));
                l.channel = double(lineInt(p.sensor->json(), "channel"));
                l.isVirtual = p.sensor->isVirtual();
            }
            l.unit = p.unit;
        }
    }
    for (std::size_t i = 0; i < snap.points.size(); ++i) {
        const PvPoint& p = snap.points[i];
        pvLine_[i].value = p.value;
        pvLine_[i].valid = p.value.has_value();
        pvLine_[i].wavelengthPm = p.wl;
        pvLine_[i].alarmLevel = p.level;
    }
    buildPvLine(line_, t / 1000, pvLine_);
    recorder_->write(RecorderSink::Kind::pv, line_);
}

void RawDaqController::writeWlLine(qint64 t)
{
    wlPeaks_.resize(decoded_.size());
    for (std::size_t i = 0; i < decoded_.size(); ++i)
        wlPeaks_[i] = DataWlPeak { decoded_[i].channel, decoded_[i].pm };
    buildWlLine(line_, t / 1000, wlPeaks_);
    recorder_->write(RecorderSink::Kind::wl, line_);
}

void RawDaqController::toSpectrumFrame(const RawOsFrame& os, qint64 t)
{
    std::vector<double> values(os.values.begin(), os.values.end());
    spectrum_->push(
        SpectrumFrame(os.channel, t, settings_.osWindow.axis(int(os.values.size())), std::move(values), osCount_));
}

void RawDaqController::noteText(const QString& line)
{
    if (!live(pageStats))
        return;
    ++textCount_;
    textNotes_.push_back(line);
    trimFront(textNotes_, kTextNoteLimit);
}

double RawDaqController::markRate(std::deque<qint64>& stamps, qint64 t)
{
    const qint64 ms = t / 1000;
    stamps.push_back(ms);
    while (!stamps.empty() && stamps.front() < ms - 1000)
        stamps.pop_front();
    return double(stamps.size());
}

void RawDaqController::observeStatsEdge()
{
    const bool isLive = live(pageStats);
    if (isLive == statsLive_)
        return;
    if (isLive)
        fragBase_ = { qint64(frags_.done()), qint64(frags_.dropped()), qint64(frags_.timedOut()) };
    else
        fragCarry_ = { fragDone_, fragDrop_, fragTimeout_ };
    statsLive_ = isLive;
}

void RawDaqController::publishFrags()
{
    if (!statsLive_)
        return;
    fragDone_ = qint64(frags_.done()) + fragCarry_.done - fragBase_.done;
    fragDrop_ = qint64(frags_.dropped()) + fragCarry_.dropped - fragBase_.dropped;
    fragTimeout_ = qint64(frags_.timedOut()) + fragCarry_.timedOut - fragBase_.timedOut;
}

void RawDaqController::dropIdleOs()
{
    if (live(pageOs) || live(pageStats) || armed(RecorderSink::Kind::os) || !fragActive_)
        return;
    frags_.reset();
    fragActive_ = false;
}

// ---- source lock ----

void RawDaqController::noteSourceFilter()
{
    QString detail;
    if (!sourceLocked_)
        detail = QStringLiteral("lock=none");
    else if (lockedIp_)
        detail = QStringLiteral("lock=") + *lockedIp_;
    else
        detail = QStringLiteral("lock=first");
    recorderEvent(QStringLiteral("source_filter"), detail);
}

void RawDaqController::toggleSourceLock(const QString& address)
{
    if (sourceLocked_ && lockedIp_ == address) {
        sourceLocked_ = false;
    } else {
        sourceLocked_ = true;
        lockedIp_ = sourceIp_ = address;
        lockedIp4_ = sourceIp4_ = UdpPort::parseIpv4(address);
    }
    noteSourceFilter();
    notify();
}

void RawDaqController::restoreSourceLock(const QString& ip, bool locked)
{
    sourceLocked_ = locked;
    // A stored lock on this PC's own replay must not block a real instrument later.
    lockedIp_ = isLoopbackText(ip) ? std::nullopt : std::optional<QString>(ip);
    lockedIp4_ = ip4(lockedIp_);
    if (locked && lockedIp_) {
        sourceIp_ = lockedIp_;
        sourceIp4_ = lockedIp4_;
    }
}

bool RawDaqController::lockedSilent() const
{
    if (!sourceLocked_ || !lockedIp_)
        return false;
    const auto it
        = std::find_if(sources_.begin(), sources_.end(), [&](const RawSource& s) { return s.address == *lockedIp_; });
    if (it == sources_.end())
        return true;
    return (now() - it->stat.last) / 1000000 > kSilentSec;
}

void RawDaqController::beginSelfReplay(const QString& address)
{
    if (selfReplayIp_ == address)
        return;
    if (!selfReplayIp_)
        lockBeforeReplay_ = std::make_pair(sourceLocked_, lockedIp_);
    selfReplayIp_ = address;
    selfReplayIp4_ = UdpPort::parseIpv4(address);
    sourceLocked_ = true;
    lockedIp_ = address;
    lockedIp4_ = selfReplayIp4_;
    recorderEvent(QStringLiteral("replay"), QStringLiteral("source=%1:%2").arg(address).arg(settings_.listenPort));
    noteSourceFilter();
    notify();
}

void RawDaqController::endSelfReplay()
{
    if (!selfReplayIp_)
        return;
    endedReplayIp4_ = selfReplayIp4_;
    endedReplayAt_ = now();
    selfReplayIp_.reset();
    selfReplayIp4_.reset();
    if (lockBeforeReplay_) {
        sourceLocked_ = lockBeforeReplay_->first;
        lockedIp_ = lockBeforeReplay_->second;
        lockedIp4_ = ip4(lockedIp_);
        lockBeforeReplay_.reset();
    }
    sourceIp_ = sourceLocked_ ? lockedIp_ : std::nullopt;
    sourceIp4_ = ip4(sourceIp_);
    noteSourceFilter();
    notify();
}

void RawDaqController::refreshOwnIps()
{
    ownIps_ = options_.localIpv4();
    ownIp4_.clear();
    for (const QString& ip : ownIps_)
        if (const auto v = UdpPort::parseIpv4(ip))
            ownIp4_.push_back(*v);
}

// ---- commands ----

void RawDaqController::addNote(CmdNote note)
{
    cmdLog_.push_back(std::move(note));
    trimFront(cmdLog_, kCmdLogLimit);
}

void RawDaqController::clearCmdLog()
{
    if (cmdLog_.empty())
        return;
    cmdLog_.clear();
    notify();
}

void RawDaqController::restoreIssuedMode(const QString& mode)
{
    if (mode != QLatin1String("wl") && mode != QLatin1String("os"))
        return;
    if (issuedMode_ == mode)
        return;
    issuedMode_ = mode;
    notify();
}

void RawDaqController::dropSendSocket()
{
    UdpPort::retire(sendSock_);
    sendSockIp_ = 0;
}

UdpPort* RawDaqController::socketOn(quint32 local)
{
    if (sendSock_ && sendSockIp_ == local)
        return sendSock_.get();
    dropSendSocket();
    auto bound = UdpPort::bind(local, 0, {});
    if (bound.isErr())
        return nullptr;
    sendSock_ = std::move(bound.value());
    sendSockIp_ = local;
    UdpPort* s = sendSock_.get();
    connect(s, &UdpPort::readable, s, [s] { s->drain([](const char*, qsizetype, quint32, quint16) {}); });
    connect(
        s, &UdpPort::socketError, this, [](const QString& e) { Log::w(kTag, QStringLiteral("send socket: ") + e); });
    return s;
}

void RawDaqController::sendCommand(const QString& text, std::function<void(bool)> done)
{
    auto finish = std::make_shared<std::function<void(bool)>>(std::move(done));
    const auto give = [finish](bool ok) {
        if (*finish)
            (*finish)(ok);
    };
    if (!sourceIp_) {
        addNote(CmdNote { now(), true, text, std::nullopt, QStringLiteral("无数据源") });
        notify();
        give(false);
        return;
    }
    const QString source = *sourceIp_;
    refreshOwnIps();
    const auto local = local_ip::pickSendIp(source, ownIps_);
    if (!local) {
        sendIp_.reset();
        const QString message = ownIps_.contains(source)
            ? QStringLiteral("数据来源 ") + source + QStringLiteral(" 是本机地址")
            : QStringLiteral("本机没有和 ") + source + QStringLiteral(" 同一网段的地址");
        addNote(CmdNote { now(), true, text, source, message });
        notify();
        give(false);
        return;
    }
    const auto local4 = UdpPort::parseIpv4(*local);
    const auto target4 = UdpPort::parseIpv4(source);
    QString error;
    if (!local4 || !target4)
        error = QStringLiteral("不是 IPv4 地址：") + (!local4 ? *local : source);
    else if (!socketOn(*local4))
        error = QStringLiteral("无法绑定 ") + *local;
    if (!error.isEmpty()) {
        Log::w(kTag, QStringLiteral("send cmd failed: ") + error);
        failSend(text, source, error);
        give(false);
        return;
    }
    lastCmdTarget_ = *target4;
    writeCmd(commandBytes(text), *local4, *target4, text, finish);
}

void RawDaqController::writeCmd(const QByteArray& bytes, quint32 local, quint32 target, const QString& text,
    std::shared_ptr<std::function<void(bool)>> done)
{
    // Yield once first, as a burst of commands would otherwise hold the loop.
    QTimer::singleShot(0, this, [=, this] {
        UdpPort* s = socketOn(local);
        if (!s) {
            finishSend(0, bytes, local, target, text, done);
            return;
        }
        const qint64 sent = s->sendTo(bytes, target, options_.commandPort);
        if (sent < 0) {
            Log::w(kTag, QStringLiteral("send: ") + s->lastError());
            finishSend(0, bytes, local, target, text, done);
            return;
        }
        if (sent > 0) {
            finishSend(sent, bytes, local, target, text, done);
            return;
        }
        QTimer::singleShot(50, this, [=, this] {
            UdpPort* again = socketOn(local);
            qint64 n = 0;
            if (again) {
                n = again->sendTo(bytes, target, options_.commandPort);
                if (n < 0) {
                    Log::w(kTag, QStringLiteral("send retry: ") + again->lastError());
                    n = 0;
                }
            }
            finishSend(n, bytes, local, target, text, done);
        });
    });
}

void RawDaqController::finishSend(qint64 sent, const QByteArray&, quint32 local, quint32 target, const QString& text,
    const std::shared_ptr<std::function<void(bool)>>& done)
{
    const QString address = UdpPort::ipv4Text(target);
    const auto give = [&](bool ok) {
        if (*done)
            (*done)(ok);
    };
    if (sent <= 0) {
        failSend(text, address, QStringLiteral("发送失败"));
        give(false);
        return;
    }
    const QString localText = UdpPort::ipv4Text(local);
    sendIp_ = localText;
    addNote(CmdNote { now(), true, text, address, std::nullopt });
    Log::i(
        kTag, QStringLiteral("cmd \"%1\" → %2:%3 via %4").arg(text, address).arg(options_.commandPort).arg(localText));
    if (const auto mode = work_mode::modeTokenFromCommand(text))
        restoreIssuedMode(*mode);
    notify();
    give(true);
}

void RawDaqController::failSend(const QString& text, const std::optional<QString>& address, const QString& message)
{
    dropSendSocket();
    rearmReceive();
    addNote(CmdNote { now(), true, text, address, message });
    notify();
}

void RawDaqController::rearmReceive()
{
    if (!listening_)
        return;
    rearmPort_ = socket_ ? socket_->port() : settings_.listenPort;
    closeReceiver();
    rearmTimer_->start();
}

void RawDaqController::openCmdSock()
{
    if (cmdSock_)
        return;
    UdpPort::Options o;
    o.reuseAddress = true; // both controllers of the program take replies here
    o.broadcast = true;
    auto bound = UdpPort::bind(0, options_.replyPort, o);
    if (bound.isErr()) {
        Log::w(kTag,
            QStringLiteral("bind :%1 failed: %2")
                .arg(options_.replyPort)
                .arg(bound.error().message.value_or(QString())));
        return;
    }
    cmdSock_ = std::move(bound.value());
    connect(cmdSock_.get(), &UdpPort::readable, this, &RawDaqController::onCmdReadable);
    Log::i(kTag, QStringLiteral("listening UDP :%1").arg(cmdSock_->port()));
}

void RawDaqController::onCmdReadable()
{
    if (!cmdSock_)
        return;
    bool added = false;
    const qint64 t = now();
    cmdSock_->drain([&](const char* data, qsizetype size, quint32 ip, quint16) {
        // Replies count only from the instrument the commands go to.
        if (!(lastCmdTarget_ == ip || sourceIp4_ == ip)) {
            if (ignoredReplyFrom_ != ip) // once per stranger in a row, so a flood cannot flood the log
                Log::i(kTag, QStringLiteral("reply from %1 ignored").arg(UdpPort::ipv4Text(ip)));
            ignoredReplyFrom_ = ip;
            return;
        }
        const QString address = UdpPort::ipv4Text(ip);
        for (const QString& run : raw_frame::extractPrintable(QByteArrayView(data, size))) {
            const QString text = run.trimmed();
            if (text.isEmpty())
                continue;
            addNote(CmdNote { t, false, text, address, std::nullopt });
            added = true;
        }
    });
    if (added)
        notify();
}

} // namespace qx
