#pragma once
// The high-speed page (高速): while the user runs a capture it takes every wavelength frame of 1 to 36
// channels from the controller, shows the chosen channels over time and the averaged spectrum of the
// first one, and records every frame into a "QX2-hs-….pcapng" capture in the data folder. It follows
// the rate of a replay sent to this computer while idle. The plots are painted once per 50 ms tick.
#include "qx_mobile/services/rawdaq/hs/hs_capture.h"

#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <vector>

class QFile;
class QLabel;
class QPushButton;
class QScrollArea;
class QTimer;

namespace qx {

class Choice_;
class FrameCoalescer;
class HsWaveView;
class PlotStyleSwitch;
class PrefStore;
class Qx2Capture;
class RawDaqController;
class ReplayPlayer;
class SpecView_;
class ToneText;
class WrapLayout;

namespace hs_page {

QString windowName(HsWindow window); // "汉宁", "汉明", "平顶", "矩形"

enum class NoteTone { danger, accent, secondary, warning };
struct NoteInput {
    QString error;
    bool capturing = false;
    std::optional<int> replayRate; // HsPage::replayRate
    std::optional<int> selfReplayHz; // the rounded rate of a replay to this computer, whatever its size
    int sampleHz = 20000;
    QString path;
    bool emptyRun = false;
    bool listening = false;
    std::optional<int> followHz;
};
struct Note {
    QString text; // empty: no note
    NoteTone tone = NoteTone::secondary;
    QString hint; // the full path, shown on hover
};
// The one note line above the controls, the first case that applies.
Note note_(const NoteInput& in);

// Header figures: the rate with 0 decimals right-aligned in 5 characters, the frames in 7.
QString rateField(double hz);
QString framesField(qint64 frames);

} // namespace hs_page

class HsPage : public QWidget {
    Q_OBJECT
public:
    struct Options {
        // The data folder; none when it cannot be resolved.
        std::function<std::optional<QString>()> folder;
        // Where the plot style is remembered; may be null.
        PrefStore* prefs = nullptr;
        // Lets the active monitoring configuration take the controller's settings.
        std::function<void()> persist;
        // µs since the epoch; the system clock when empty.
        std::function<qint64()> clock;
        // False: no 50 ms timer runs and the owner calls tick() (tests drive the page so).
        bool ownTimer = true;
    };

    static constexpr int kTickMs = 50;
    static constexpr qint64 kRateMs = 500;
    static constexpr qint64 kStatsMs = 1000;

    HsPage(RawDaqController* daq, ReplayPlayer* player, Options options, QWidget* parent = nullptr);
    HsPage(RawDaqController* daq, ReplayPlayer* player, QWidget* parent = nullptr);
    // Ends a run as a stop does: the queued frames are written and the file is finished.
    ~HsPage() override;

    // The rate of a replay sent to this computer's listen port, when it lies in 1..50000.
    static std::optional<int> replayRate(const ReplayPlayer* player);

    // ---- actions
    void startCapture();
    void stopCapture(bool failed = false);
    // The 50 ms step: writes the queued frames, measures the rate, writes statistics, redraws.
    void tick();
    void pickSampleHz(int hz);
    void pickBlock(int block);
    void pickWindow(HsWindow window);
    void pickOverlap(int overlapPercent);
    void setDb(bool on);
    void setFrozen(bool on);
    void toggleChannel(int index, bool selected);
    void toggleStyle();

    // ---- state
    const HsCapture& capture() const { return cap_; }
    bool capturing() const { return capturing_; }
    bool fileOpen() const { return bool(file_); }
    const QString& path() const { return path_; }
    const QString& error() const { return error_; }
    double rateHz() const { return rateHz_; }
    qint64 lastFrames() const { return lastFrames_; }
    bool emptyRun() const { return emptyRun_; }
    std::optional<int> followHz() const { return followHz_; }
    int repaint() const { return repaint_; }
    bool channelRowShown() const { return channelRowShown_; }
    hs_page::Note note() const;

    // ---- the screen, for tests and screenshots
    QPushButton* runButton() const { return run_; }
    Choice_* rateChoice() const { return rate_; }
    Choice_* blockChoice() const { return block_; }
    Choice_* windowChoice() const { return window_; }
    QPushButton* freezeChip() const { return freeze_; }
    const std::vector<QWidget*>& channelChips() const { return chips_; }
    HsWaveView* waveView() const { return wave_; }
    SpecView_* specView() const { return spec_; }
    PlotStyleSwitch* styleSwitch() const { return style_; }
    QWidget* header() const { return header_; }

private:
    // Frames since the last write, flat so that taking one allocates nothing once the buffers have grown.
    struct Queue {
        std::vector<qint64> index;
        std::vector<qint64> tsNs;
        std::vector<int> channels;
        std::vector<qint64> pm;
        bool empty() const { return index.empty(); }
        void clear();
    };

    qint64 nowUs() const;
    void onFrame_(qint64 index, std::span<const int> pm, qint64 timeUs);
    void onPage_();
    void followReplay_();
    void syncReplay_(bool refresh);
    void open_();
    bool writeFrames_();
    void noteHsConfig_();
    void closeFile_(bool failed);
    void configureOne(const HsCapture::Config& values);
    void build();
    void refresh();
    void refreshChannelRow();
    void refreshPlots();

    QPointer<RawDaqController> daq_;
    QPointer<ReplayPlayer> player_;
    Options options_;

    HsCapture cap_;
    QTimer* ticker_ = nullptr;
    std::unique_ptr<QFile> file_;
    Queue queue_;
    std::unique_ptr<Qx2Capture> writer_;
    qint64 written_ = 0; // frames handed to the writer in this run
    int ifId_ = -1;
    bool capturing_ = false;
    QString path_;
    QString error_;
    double rateHz_ = 0;
    qint64 rateFrames_ = 0;
    qint64 rateAt_ = 0;
    qint64 statsAt_ = 0;
    int repaint_ = 0;
    bool channelRowShown_ = false;
    int channelsSeen_ = 0;
    qint64 lastFrames_ = 0;
    bool listeningSeen_ = true;
    bool emptyRun_ = false;
    std::optional<int> followHz_;
    std::optional<int> rateBeforeFollow_;

    FrameCoalescer* coalescer_ = nullptr;
    ToneText* note_ = nullptr;
    QPushButton* run_ = nullptr;
    Choice_* rate_ = nullptr;
    Choice_* block_ = nullptr;
    Choice_* window_ = nullptr;
    Choice_* overlap_ = nullptr;
    QPushButton* db_ = nullptr;
    QPushButton* freeze_ = nullptr;
    QWidget* channelRow_ = nullptr;
    QScrollArea* channelScroll_ = nullptr;
    std::vector<QWidget*> chips_;
    QWidget* header_ = nullptr;
    PlotStyleSwitch* style_ = nullptr;
    HsWaveView* wave_ = nullptr;
    SpecView_* spec_ = nullptr;
};

} // namespace qx
