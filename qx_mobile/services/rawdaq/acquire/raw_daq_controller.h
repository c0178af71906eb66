#pragma once
// The direct-mode controller: listens for the instrument's datagrams, decodes them, keeps the
// statistics, histories and spectra the pages show, locks onto a source and sends commands.
#include "qx_mobile/services/pv/auto_conf.h"
#include "qx_mobile/services/pv/pv_engine.h"
#include "qx_mobile/services/rawdaq/acquire/daq_settings.h"
#include "qx_mobile/services/rawdaq/acquire/os_window.h"
#include "qx_mobile/services/rawdaq/acquire/raw_frame.h"
#include "qx_mobile/services/rawdaq/acquire/recorder_sink.h"
#include "qx_mobile/services/rawdaq/acquire/spectrum_store.h"
#include "qx_mobile/services/rawdaq/acquire/wl_stats.h"
#include "qx_mobile/services/rawdaq/formats/data_file.h"
#include "qx_mobile/services/rawdaq/hs/hs_capture.h"
#include "qx_mobile/utils/local_ip.h"
#include "qx_mobile/utils/ring_buffer.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QStringList>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QTimer;

namespace qx {

class UdpPort;
class UdpReceiver;

struct RawSourceStat {
    qint64 packets = 0;
    qint64 bytes = 0;
    qint64 last = 0; // µs since the epoch; 0 while new

    // "活跃" up to 1499 ms after the last datagram, else the whole seconds and "s 前".
    QString age(qint64 nowUs) const;
};

struct RawSource {
    QString address;
    quint32 ipv4 = 0;
    RawSourceStat stat;
};

struct RawSnap {
    qint64 time = 0; // µs
    QString address;
    QByteArray bytes;
    qint64 seq = 0; // counts the kept datagrams, so that a screen recognises one
};

struct CmdNote {
    qint64 time = 0; // µs
    bool outgoing = false;
    QString text;
    std::optional<QString> address;
    std::optional<QString> error;

    QString clock() const; // local "HH:MM:SS"
};

// Which kind the instrument sends now; a spectrum holds "os" for 2 s against wavelength frames.
struct LiveKindHold {
    std::optional<RawFrameKind> kind;
    qint64 holdUntil = 0; // µs
};

class RawDaqController : public QObject {
    Q_OBJECT
public:
    using Clock = std::function<qint64()>; // µs since the epoch
    using HsFrameHook = std::function<void(qint64 index, std::span<const int> pm, qint64 timeUs)>;

    struct Options {
        quint16 commandPort = 8193; // the instrument's command port
        quint16 replyPort = 8193; // this PC's port for command replies
        local_ip::Lister localIpv4; // this PC's IPv4 addresses; the system's when empty
        // The system clock when empty, and then each datagram's time is the system's receive time;
        // a clock given here is also the time of each datagram when the event loop takes it.
        Clock clock;
        int tickMs = 1000; // period of the sweep and rate timers
        // The listen socket's receive buffer: as large as the system allows, and this much where the
        // process may force it.
        int receiveBuffer = 4 * 1024 * 1024;
        bool forceReceiveBuffer = true;
        qint64 ringBytes = 0; // the reader's ring; 0 for its default
    };

    struct PageFonts {
        std::optional<int> wl, os, raw, term;
    };
    struct WlStatSettings {
        std::optional<int> len, devYellow, devRed, rateYellow, rateRed;
    };
    struct TrendSettings {
        std::optional<bool> autoOn;
        std::optional<int> count, height, len, ratio;
        std::optional<QString> style;
    };

    explicit RawDaqController(QObject* parent = nullptr);
    RawDaqController(Options options, QObject* parent = nullptr);
    ~RawDaqController() override;

    // ---- neighbours ----
    void setRecorder(std::unique_ptr<RecorderSink> recorder);
    RecorderSink* recorder() const { return recorder_.get(); }
    // The engine's history, trends and statFor serve the physical-quantity pages.
    PvEngine& pvEngine() { return pvEngine_; }
    const PvEngine& pvEngine() const { return pvEngine_; }
    // The latest physical quantities; the shared empty snapshot until one is computed.
    const PvSnapshotPtr& pv() const { return pv_; }
    // Bound by the high-speed page while it records; the page keeps ownership.
    void setHsCapture(HsCapture* capture) { hsCapture_ = capture; }
    HsCapture* hsCapture() const { return hsCapture_; }
    // Called after each row pushed into the bound capture; the page clears it when it stops.
    void setOnHsFrame(HsFrameHook hook) { onHsFrame_ = std::move(hook); }
    const HsFrameHook& onHsFrame() const { return onHsFrame_; }
    void unbindHs(const HsCapture* capture);

    // ---- lifecycle ----
    bool start(std::optional<int> port = std::nullopt);
    void stop();
    bool applyListenPort(int port);
    void dispose();
    void setPaused(bool on);
    void clearDisplays();

    // What the read handler does with each datagram that is not held by a pause; also the entry
    // for measuring the pipeline without a socket. ipv4 in host order; timeUs is the receive time
    // (the controller's clock when not given).
    void ingest(QByteArrayView bytes, quint32 ipv4, quint16 port);
    void ingest(QByteArrayView bytes, quint32 ipv4, quint16 port, qint64 timeUs);

    // ---- settings ----
    const DaqSettings& settings() const { return settings_; }
    // Every setting through its setter, in the order a configuration is applied, with their side effects.
    void applySettings(const DaqSettings& settings);
    bool setListenPort(int port);
    void setSampleHz(int hz);
    void setRawLimit(int n);
    void setPageFont(const PageFonts& fonts);
    void setWlStats(const WlStatSettings& s);
    void setSpectrumPlot(const QString& style);
    void setTrend(const TrendSettings& s);
    void setOsRange(qint64 startPm, qint64 endPm);
    void applyOsWindow(const OsWavelengthWindow& window);
    void setSyncData(bool on);
    void setActivePage(const QString& key);
    void setPvEnabled(bool on);
    void setPvConfig(const QString& sensors, const QString& alerts);
    void installSensors(const QString& sensors);
    bool hasEnabledSensor() const { return hasEnabledSensor_; }
    const AutoConf& autoConf() const { return settings_.autoConf; }
    void setAutoConf(const AutoConf& conf);
    void setWlPick(const std::vector<int>& picks);
    void setPvPick(const std::vector<int>& picks);
    void setGrouped(std::optional<bool> pv, std::optional<bool> wl);

    // ---- source lock ----
    void toggleSourceLock(const QString& address);
    void restoreSourceLock(const QString& ip, bool locked);
    bool lockedSilent() const;
    QStringList ownIps() const { return ownIps_; }
    void beginSelfReplay(const QString& address);
    void endSelfReplay();
    // The address of a replay to this PC while one runs.
    std::optional<QString> selfReplayIp() const { return selfReplayIp_; }

    // ---- commands ----
    // done(true) once the datagram left; every outcome is also in the command log.
    void sendCommand(const QString& text, std::function<void(bool)> done = {});
    void clearCmdLog();
    void restoreIssuedMode(const QString& mode);

    // ---- statistics of a point, trend height, the physical-quantity input ----
    WlPointStat wlStatAt(int index) const;
    double trendPlotHeight(double available) const;
    std::vector<RawWlPoint> wlForAuto() const;

    // ---- fields ----
    int listenPort() const { return settings_.listenPort; }
    bool listening() const { return listening_; }
    bool paused() const { return paused_; }
    qint64 pausedDrops() const { return pausedDrops_; }
    int sampleHz() const { return settings_.sampleHz; }
    int rawLimit() const { return settings_.rawLimit; }
    int wlFont() const { return settings_.wlFont; }
    int osFont() const { return settings_.osFont; }
    int rawFont() const { return settings_.rawFont; }
    int termFont() const { return settings_.termFont; }
    int wlStatLen() const { return settings_.wlStatLen; }
    int wlDevYellow() const { return settings_.wlDevYellow; }
    int wlDevRed() const { return settings_.wlDevRed; }
    int wlRateYellow() const { return settings_.wlRateYellow; }
    int wlRateRed() const { return settings_.wlRateRed; }
    QString spectrumPlot() const { return settings_.spectrumPlot; }
    int trendLen() const { return settings_.trendLen; }
    int trendCount() const { return settings_.trendCount; }
    int trendHeight() const { return settings_.trendHeight; }
    bool trendAuto() const { return settings_.trendAuto; }
    int trendRatio() const { return settings_.trendRatio; }
    QString trendStyle() const { return settings_.trendStyle; }
    const OsWavelengthWindow& osWindow() const { return settings_.osWindow; }
    bool syncData() const { return settings_.syncData; }
    QString activePage() const { return activePage_; }
    bool pvEnabled() const { return settings_.pvEnabled; }
    QString sensorsJson() const { return sensorsJson_; }
    QString alertsJson() const { return alertsJson_; }
    const std::vector<int>& wlPick() const { return settings_.wlPick; }
    const std::vector<int>& pvPick() const { return settings_.pvPick; }
    bool wlGrouped() const { return wlGrouped_; }
    bool pvGrouped() const { return pvGrouped_; }
    bool sourceLocked() const { return sourceLocked_; }
    std::optional<QString> lockedIp() const { return lockedIp_; }
    std::optional<QString> sourceIp() const { return sourceIp_; }
    std::optional<QString> sendIp() const { return sendIp_; }
    std::optional<QString> issuedMode() const { return issuedMode_; }

    SpectrumStore* spectrum() const { return spectrum_; }
    const LiveKindHold& liveKind() const { return liveKind_; }
    const std::vector<RawSource>& sources() const { return sources_; }
    const std::vector<RawWlPoint>& wlPoints() const { return wlPoints_; }
    const std::vector<RawWlPoint>& lastWlPoints() const { return lastWlPoints_; }
    const WlHistory& wlHistory() const { return wlHistory_; }
    const WlTrends& wlTrends() const { return wlTrends_; }
    // Oldest first; a slot's storage is reused for the next datagram once it drops out.
    const RingBuffer<RawSnap>& rawSnaps() const { return rawSnaps_; }
    // The kept datagram of that number, while it is kept.
    const RawSnap* rawSnap(qint64 seq) const;
    const std::deque<QString>& textNotes() const { return textNotes_; }
    const std::deque<CmdNote>& cmdLog() const { return cmdLog_; }

    qint64 wlAt() const { return wlAt_; }
    qint64 osAt() const { return osAt_; }
    qint64 rawAt() const { return rawAt_; }
    qint64 linkAt() const { return linkAt_; }
    qint64 wlFrameAt() const { return wlFrameAt_; }
    qint64 osFrameAt() const { return osFrameAt_; }
    qint64 linkPackets() const { return linkPackets_; }
    qint64 linkBytes() const { return linkBytes_; }
    qint64 wlFrameCount() const { return wlFrameCount_; }
    qint64 osFrameCount() const { return osFrameCount_; }
    qint64 rawCount() const { return rawCount_; }
    qint64 wlCount() const { return wlCount_; }
    qint64 osCount() const { return osCount_; }
    qint64 pvCount() const { return pvCount_; }
    qint64 textCount() const { return textCount_; }
    qint64 parseErr() const { return parseErr_; }
    // Datagrams the system dropped on a full receive buffer of the listen socket (0 where it gives no count).
    qint64 kernelDrops() const { return kernelDrops_; }
    // Datagrams the reading thread dropped because the event loop left its ring full.
    qint64 ringDrops() const { return ringDrops_; }
    // The listen socket's reader while listening (for measuring it).
    const UdpReceiver* receiver() const { return socket_.get(); }
    qint64 fragDone() const { return fragDone_; }
    qint64 fragDrop() const { return fragDrop_; }
    qint64 fragTimeout() const { return fragTimeout_; }
    double linkBps() const { return linkBps_; }
    double wlHz() const { return wlHz_; }
    double pvHz() const { return pvHz_; }

    static constexpr int kCmdLogLimit = 200;
    static constexpr int kTextNoteLimit = 200;
    static constexpr std::size_t kSourceLimit = 1024; // distinct senders kept
    static constexpr int kReadBatch = 64; // listen-socket datagrams per system call
    static constexpr int kDrainBatch = 4096; // datagrams one turn of the event loop takes from the ring
    // How long the last frame of a stream waits for the next marker before it counts as ended.
    static constexpr int kLastFrameMs = 1000;
    // Datagrams of a replay to this PC that arrive this long after it ended still belong to it.
    static constexpr qint64 kSelfReplayTailUs = 1000000;

signals:
    void changed();

private:
    struct FragCounters {
        qint64 done = 0, dropped = 0, timedOut = 0;
    };
    enum Page : unsigned { pageWl = 1, pageOs = 2, pageRaw = 4, pageStats = 8, pagePv = 16 };

    qint64 now() const { return clock_(); }
    bool live(Page page) const { return (live_ & page) != 0; }
    bool armed(RecorderSink::Kind kind) const { return recorder_ && recorder_->armed(kind); }
    // Inside a drain of the data socket the notification waits for the drain's end.
    void notify();
    void updateLive();
    void recorderEvent(const QString& name, const QString& detail, std::optional<qint64> time = std::nullopt,
        RecorderSink::Severity severity = RecorderSink::Severity::info);

    // receive path
    void onReadable();
    void noteRingDrops(UdpReceiver& r);
    int takeFromRing(UdpReceiver& r);
    // Stops the reader, takes what its ring holds and closes the socket.
    void closeReceiver();
    // The frame the splitter holds, when it decodes whole, goes on as if its end marker had come.
    void flushLastFrame();
    RawSource& sourceFor(quint32 ip);
    bool acceptSource(quint32 ip, const QString& address);
    void handleFrame(QByteArrayView frame, qint64 t, bool due, bool& changed, bool& kindChanged);
    void handleWl(QByteArrayView frame, qint64 t, bool due, bool& changed);
    void handleOs(QByteArrayView frame, qint64 t, bool due, bool& changed);
    void handleMarkerless(
        QByteArrayView d, const QString& address, qint64 t, bool due, bool osWanted, bool& changed, bool& kindChanged);
    void offerHs(QByteArrayView frame, qint64 t);
    bool feedPv(std::span<const RawWlPoint> points, qint64 t, bool shown);
    void savePv(qint64 t);
    void writeWlLine(qint64 t);
    void toSpectrumFrame(const RawOsFrame& os, qint64 t);
    void noteText(const QString& line);
    double markRate(std::deque<qint64>& stamps, qint64 t);
    void observeStatsEdge();
    void publishFrags();
    void dropIdleOs();
    void clearShownPv();
    void recomputePv();
    void applyPvConfig(const QString& sensors, const QString& alerts, bool hasEnabled);

    // timers
    void onRateTick();
    unsigned timedState() const;
    void onSweepTick();

    // source lock
    void noteSourceFilter();

    // commands
    void addNote(CmdNote note);
    UdpPort* socketOn(quint32 local);
    void dropSendSocket();
    void noteKernelDrops(UdpReceiver& r);
    void failSend(const QString& text, const std::optional<QString>& address, const QString& message);
    void writeCmd(const QByteArray& bytes, quint32 local, quint32 target, const QString& text,
        std::shared_ptr<std::function<void(bool)>> done);
    void finishSend(qint64 sent, const QByteArray& bytes, quint32 local, quint32 target, const QString& text,
        const std::shared_ptr<std::function<void(bool)>>& done);
    void rearmReceive();
    void openCmdSock();
    void onCmdReadable();
    void refreshOwnIps();
    std::unique_ptr<UdpReceiver> bindData(quint16 port, QString& error);
    void listenFailed(const QString& reason);

    Options options_;
    Clock clock_;
    bool receiveTimes_; // each datagram's time is the system's receive time, not the clock's
    std::unique_ptr<RecorderSink> recorder_;
    PvEngine pvEngine_;
    PvSnapshotPtr pv_ = PvSnapshot::empty();
    HsCapture* hsCapture_ = nullptr;
    HsFrameHook onHsFrame_;

    RawFrameParser parser_;
    SpectrumFragmentAssembler frags_;
    SpectrumStore* spectrum_;
    LiveKindHold liveKind_;

    std::unique_ptr<UdpReceiver> socket_;
    std::unique_ptr<UdpPort> cmdSock_;
    std::unique_ptr<UdpPort> sendSock_;
    quint32 sendSockIp_ = 0;
    QTimer* sweepTimer_;
    QTimer* rateTimer_;
    QTimer* rearmTimer_;
    QTimer* lastFrameTimer_;
    QElapsedTimer sinceDatagram_; // since the latest drain that took datagrams
    qint64 lastDatagramTime_ = 0; // receive time of the latest datagram
    int rearmPort_ = 0;

    DaqSettings settings_;
    QString activePage_ = QStringLiteral("wl");
    unsigned live_ = pageWl;
    bool dataVisible_ = true;
    QString sensorsJson_ = QStringLiteral("[]");
    QString alertsJson_ = QStringLiteral("[]");
    bool sensorsEmpty_ = true;
    bool hasEnabledSensor_ = false;
    bool wlGrouped_ = false, pvGrouped_ = false;

    // source lock
    bool sourceLocked_ = true;
    std::optional<QString> lockedIp_;
    std::optional<quint32> lockedIp4_;
    std::optional<QString> sourceIp_;
    std::optional<quint32> sourceIp4_;
    QStringList ownIps_;
    std::vector<quint32> ownIp4_;
    std::optional<QString> selfReplayIp_;
    std::optional<quint32> selfReplayIp4_;
    std::optional<std::pair<bool, std::optional<QString>>> lockBeforeReplay_;
    std::optional<quint32> endedReplayIp4_; // the last replay to this PC, for its datagrams still on their way
    qint64 endedReplayAt_ = 0;

    // display and counting state
    bool listening_ = false;
    bool draining_ = false;
    bool drainChanged_ = false;
    bool paused_ = false;
    qint64 pausedDrops_ = 0;
    qint64 kernelDrops_ = 0;
    qint64 ringDrops_ = 0;
    std::optional<QString> issuedMode_;
    std::optional<QString> sendIp_;
    std::optional<quint32> lastCmdTarget_;
    std::optional<quint32> ignoredReplyFrom_;
    std::vector<RawSource> sources_;
    std::size_t lastSource_ = 0;
    std::vector<RawWlPoint> wlPoints_, lastWlPoints_, decoded_;
    RawOsFrame os_;
    WlHistory wlHistory_;
    WlTrends wlTrends_;
    RingBuffer<RawSnap> rawSnaps_;
    qint64 rawSeq_ = 0;
    std::deque<QString> textNotes_;
    std::deque<CmdNote> cmdLog_;
    qint64 wlAt_ = 0, osAt_ = 0, rawAt_ = 0, linkAt_ = 0, wlFrameAt_ = 0, osFrameAt_ = 0, lastShown_ = 0;
    qint64 linkPackets_ = 0, linkBytes_ = 0, wlFrameCount_ = 0, osFrameCount_ = 0, rawCount_ = 0, wlCount_ = 0,
           osCount_ = 0, pvCount_ = 0, textCount_ = 0, parseErr_ = 0, fragDone_ = 0, fragDrop_ = 0, fragTimeout_ = 0;
    double linkBps_ = 0, wlHz_ = 0, pvHz_ = 0;
    qint64 bytesThisSecond_ = 0;
    std::deque<qint64> wlStamps_, pvStamps_;
    qint64 wlRunStartMs_ = 0; // the first frame of the current run of wavelength frames
    unsigned timedState_ = 0;
    FragCounters fragCarry_, fragBase_;
    bool statsLive_ = false;
    bool fragActive_ = false;
    QString line_;
    std::vector<int> hsRow_;
    std::vector<DataWlPeak> wlPeaks_;
    std::vector<DataPvPoint> pvLine_;
    std::shared_ptr<const std::vector<PvSensor>> pvLineSensors_; // the records pvLine_ was made for
};

} // namespace qx
