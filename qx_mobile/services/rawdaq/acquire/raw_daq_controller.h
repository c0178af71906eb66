#pragma once
// The direct-mode controller: listens for the instrument's datagrams, decodes them, keeps the
// statistics, histories and spectra the pages show, locks onto a source and sends commands.
#include "qx_mobile/services/pv/pv_engine.h"
#include "qx_mobile/services/rawdaq/acquire/command_link.h"
#include "qx_mobile/services/rawdaq/acquire/daq_settings.h"
#include "qx_mobile/services/rawdaq/acquire/live_data.h"
#include "qx_mobile/services/rawdaq/acquire/os_window.h"
#include "qx_mobile/services/rawdaq/acquire/page_view.h"
#include "qx_mobile/services/rawdaq/acquire/raw_frame.h"
#include "qx_mobile/services/rawdaq/acquire/recorder_sink.h"
#include "qx_mobile/services/rawdaq/acquire/source_filter.h"
#include "qx_mobile/services/rawdaq/acquire/wl_stats.h"
#include "qx_mobile/services/rawdaq/formats/data_file.h"
#include "qx_mobile/services/rawdaq/hs/hs_capture.h"
#include "qx_mobile/services/spectrum/spectrum_store.h"
#include "qx_mobile/utils/local_ip.h"

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <vector>

class QTimer;

namespace qx {

class SpectrumStore;
class UdpPort;
class UdpReceiver;

// The high-speed page's tap on the wavelength stream while that page is active.
class HsTap {
public:
    using FrameHook = std::function<void(qint64 index, std::span<const int> pm, qint64 timeUs)>;

    // Bound by the high-speed page while it records; the page keeps ownership.
    void setHsCapture(HsCapture* capture) { hsCapture_ = capture; }
    HsCapture* hsCapture() const { return hsCapture_; }
    // Called after each row pushed into the bound capture; the page clears it when it stops.
    void setOnHsFrame(FrameHook hook) { onHsFrame_ = std::move(hook); }
    const FrameHook& onHsFrame() const { return onHsFrame_; }
    void unbindHs(const HsCapture* capture)
    {
        if (hsCapture_ == capture)
            hsCapture_ = nullptr;
    }

private:
    HsCapture* hsCapture_ = nullptr;
    FrameHook onHsFrame_;
};

// The physical-quantity documents the engine runs on.
struct PvDocs {
    QString sensorsJson = QStringLiteral("[]");
    QString alertsJson = QStringLiteral("[]");
    bool hasEnabledSensor = false;
    bool sensorsEmpty = true;
};

class RawDaqController : public QObject {
    Q_OBJECT
public:
    using Clock = std::function<qint64()>; // µs since the epoch
    using HsFrameHook = HsTap::FrameHook;
    using PageFonts = PageView::PageFonts;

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

    // ---- neighbours and parts; the parts' changes notify through changed() ----
    void setRecorder(std::unique_ptr<RecorderSink> recorder);
    RecorderSink* recorder() const { return recorder_.get(); }
    // The engine's history, trends and statFor serve the physical-quantity pages.
    const PvEngine& pvEngine() const { return pvEngine_; }
    HsTap& hs() { return hs_; }
    SourceFilter& sourceFilter() { return filter_; }
    const SourceFilter& sourceFilter() const { return filter_; }
    CommandLink& commandLink() { return link_; }
    const CommandLink& commandLink() const { return link_; }
    PageView& pageView() { return view_; }
    const PageView& pageView() const { return view_; }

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
    void ingest(QByteArrayView bytes, quint32 ipv4, quint16 port, std::optional<qint64> timeUs = std::nullopt);

    // ---- settings; the ones only the pages read are set through pageView() ----
    const DaqSettings& settings() const { return settings_; }
    bool setListenPort(int port);
    void setSampleHz(int hz);
    void setRawLimit(int n);
    void setWlStats(const WlStatSettings& s);
    void setTrend(const TrendSettings& s);
    void setOsRange(qint64 startPm, qint64 endPm);
    void applyOsWindow(const OsWavelengthWindow& window);
    void setSyncData(bool on);
    void setActivePage(const QString& key);
    void setPvEnabled(bool on);
    void setPvConfig(const QString& sensors, const QString& alerts);
    void installSensors(const QString& sensors);
    const PvDocs& pvDocs() const { return pvDocs_; }

    // ---- what the pages read ----
    const LiveCounters& counters() const { return counters_; }
    const LiveData& liveData() const { return data_; }
    WlPointStat wlStatAt(int index) const;
    // The listen socket's reader while listening (for measuring it).
    const UdpReceiver* receiver() const { return socket_.get(); }

    static constexpr int kReadBatch = 64; // listen-socket datagrams per system call
    static constexpr int kDrainBatch = 4096; // datagrams one turn of the event loop takes from the ring
    // How long the last frame of a stream waits for the next marker before it counts as ended.
    static constexpr int kLastFrameMs = 1000;

signals:
    void changed();

private:
    struct FragCounters {
        qint64 done = 0, dropped = 0, timedOut = 0;
    };
    // The fragment assembler's counts as the statistics page shows them: carried over its absences.
    struct FragState {
        FragCounters carry, base;
        bool statsLive = false;
        bool active = false;
    };
    struct RateState {
        qint64 bytesThisSecond = 0;
        std::deque<qint64> wlStamps, pvStamps;
        qint64 wlRunStartMs = 0; // the first frame of the current run of wavelength frames
        unsigned timedState = 0;
    };
    // Buffers that frame after frame reuse their storage: the data path allocates nothing per datagram.
    struct Scratch {
        std::vector<RawWlPoint> decoded;
        RawOsFrame os;
        QString line;
        std::vector<int> hsRow;
        std::vector<DataWlPeak> wlPeaks;
        std::vector<DataPvPoint> pvLine;
        std::shared_ptr<const std::vector<PvSensor>> pvLineSensors; // the records pvLine was made for
    };
    struct Timers {
        QTimer* sweep;
        QTimer* rate;
        QTimer* rearm;
        QTimer* lastFrame;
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
    void noteKernelDrops(UdpReceiver& r);
    int takeFromRing(UdpReceiver& r);
    // Stops the reader, takes what its ring holds and closes the socket.
    void closeReceiver();
    // The frame the splitter holds, when it decodes whole, goes on as if its end marker had come.
    void flushLastFrame();
    void ingestAt(QByteArrayView bytes, quint32 ipv4, quint16 port, qint64 t);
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

    // the data socket
    void rearmReceive();
    std::unique_ptr<UdpReceiver> bindData(quint16 port, QString& error);
    void listenFailed(const QString& reason);

    Options options_;
    Clock clock_;
    bool receiveTimes_; // each datagram's time is the system's receive time, not the clock's
    std::unique_ptr<RecorderSink> recorder_;
    PvEngine pvEngine_;
    HsTap hs_;

    RawFrameParser parser_;
    SpectrumFragmentAssembler frags_;

    std::unique_ptr<UdpReceiver> socket_;
    Timers timers_;
    QElapsedTimer sinceDatagram_; // since the latest drain that took datagrams
    qint64 lastDatagramTime_ = 0; // receive time of the latest datagram
    int rearmPort_ = 0;

    DaqSettings settings_;
    PageView view_;
    unsigned live_ = pageWl;
    bool dataVisible_ = true;
    PvDocs pvDocs_;

    SourceFilter filter_;
    CommandLink link_;

    bool draining_ = false;
    bool drainChanged_ = false;
    LiveCounters counters_;
    LiveData data_;
    qint64 rawSeq_ = 0;
    qint64 lastShown_ = 0;
    RateState rates_;
    FragState frag_;
    Scratch scratch_;
};

// Every setting through its setter, in the order a configuration is applied, with their side effects.
void applySettings(RawDaqController& daq, const DaqSettings& settings);

} // namespace qx
