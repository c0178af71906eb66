/*
 * Runs a high-rate capture page: while a run is on, cap_ is bound to the controller and read by
 * both plots, and the same frames pass through a queue into a pcapng file. startCapture binds cap_
 * and the frame callback, onFrame_ only queues, and tick writes the queue, measures the rate and
 * repaints. A stop, a page change or a write error ends in closeFile_, which finishes the file or
 * removes one without frames. Settings live in cap_, and refresh fills the widgets from it, so a
 * change goes to cap_ first. Between runs the sampling rate follows a replay sent to the program's
 * own address.
 */
#include "qx_mobile//pages/raw/hs_page.h"
#include "qx_mobile/widgets/frame_coalescer.h"

#include "qx_mobile/pages/raw/hs_plots.h"
#include "qx_mobile/pages/raw/plot_styles.h"
#include "qx_mobile/pages/raw/wrap_layout.h"
#include "qx_mobile/pages/tone_text.h"
#include "qx_mobile/services/rawdaq/acquire/raw_daq_controller.h"
#include "qx_mobile/services/rawdaq/formats/pcapng.h"
#include "qx_mobile/services/rawdaq/formats/qx2_capture.h"
#include "qx_mobile/services/rawdaq/replay/replay_player.h"
#include "qx_mobile/state/app_tag.h"
#include "qx_mobile/utils/clock.h"
#include "qx_mobile/utils/log.h"
#include "qx_mobile/utils/number_text.h"
#include "qx_mobile/widgets/channel_chip.h"
#include "qx_mobile/widgets/help_button.h"
#include "qx_mobile/widgets/pixel_font.h"
#include "qx_mobile/widgets/shown_guard.h"
#include "qx_mobile/widgets/trend_chart.h"
#include "qx_mobile/widgets/view_choice.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>
#include <cmath>

namespace qx {

namespace {

constexpr const char* kTag = "hs_page";
// Highest replay rate the page follows, and also the upper of the two fixed entries in the rate
// dropdown.
constexpr int kMaxRate = 50000;
// Runs started within the same second get "-2", "-3", … before the extension.
constexpr int kNameTries = 100;

QString t(const char* s) { return QString::fromUtf8(s); }

// "实收 … Hz   已记 … 帧" in fixed boxes, numbers in figures of equal width, right-aligned.
class HeaderFigures final : public QWidget {
public:
    explicit HeaderFigures(QWidget* parent)
        : QWidget(parent)
    {
        setFixedHeight(24);
        setFixedWidth(widthFor(narrow_));
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }
    void setValues(double rate, qint64 frames, bool narrow)
    {
        // The formatted texts are compared, not the raw numbers, so a rate change that rounds to
        // the same text costs no repaint.
        const QString r = hs_page::rateField(rate), f = hs_page::framesField(frames);
        if (r == rate_ && f == frames_ && narrow == narrow_)
            return;
        const bool resized = narrow != narrow_;
        rate_ = r;
        frames_ = f;
        narrow_ = narrow;
        if (resized)
            setFixedWidth(widthFor(narrow_));
        update();
    }
    static int widthFor(bool narrow)
    {
        const int rate = narrow ? 48 : 56, frames = narrow ? 64 : 72, gap = narrow ? 10 : 16;
        // Each of the two blocks takes a 30 px label, its number box, 28 px for the unit and a
        // gap: narrow gives 60 + 48 + 64 + 56 + 20 = 248, wide gives 276. paintEvent repeats the
        // box and gap sizes, so both places must change together.
        return 2 * kLabel + rate + frames + 2 * 28 + 2 * gap;
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        const QxColors& k = QxColors::of(this);
        QPainter p(this);
        const int rate = narrow_ ? 48 : 56, frames = narrow_ ? 64 : 72, gap = narrow_ ? 10 : 16;
        const QFont label = pixelFont(font(), 12);
        const QFont figures = monoFont(font(), 13, QFont::DemiBold);
        int x = 0;
        // x is captured by reference and carries over, so the second block starts where the first
        // one ended, gap included.
        const auto block = [&](const QString& name, const QString& value, int box, const QString& unit) {
            p.setFont(label);
            p.setPen(k.textSecondary);
            p.drawText(QRect(x, 0, kLabel, height()), Qt::AlignLeft | Qt::AlignVCenter, name);
            x += kLabel;
            p.setFont(figures);
            p.setPen(k.text);
            // The padding from the field functions is stripped here, because the pixel box does
            // the right alignment.
            p.drawText(QRect(x, 0, box, height()), Qt::AlignRight | Qt::AlignVCenter, value.trimmed());
            x += box;
            p.setFont(label);
            p.setPen(k.textMuted);
            p.drawText(QRect(x + 4, 0, 24, height()), Qt::AlignLeft | Qt::AlignVCenter, unit);
            x += 28 + gap;
        };
        block(t("实收"), rate_, rate, QStringLiteral("Hz"));
        block(t("已记"), frames_, frames, t("帧"));
    }

private:
    static constexpr int kLabel = 30;
    QString rate_, frames_;
    bool narrow_ = true;
};

} // namespace

namespace hs_page {

QString windowName(HsWindow window)
{
    // These names are not only dropdown labels: writeFrames_ and noteHsConfig_ also store them in
    // the capture file, so rewording one changes what new files contain.
    switch (window) {
    case HsWindow::hann: return t("汉宁");
    case HsWindow::hamming: return t("汉明");
    case HsWindow::flattop: return t("平顶");
    case HsWindow::rect: return t("矩形");
    }
    return {};
}

Note note_(const NoteInput& in)
{
    // The tests run from most to least urgent and the first match wins. An error therefore hides
    // the file name, and it stays until the next startCapture clears error_.
    if (!in.error.isEmpty())
        return { in.error, NoteTone::danger, {} };
    // Only possible during a run, since syncReplay_ leaves the rate alone then: a run started at
    // 20000 Hz while the replay moves to 10000 Hz would label its frequency axis wrongly.
    if (in.capturing && in.replayRate && *in.replayRate != in.sampleHz) {
        return { t("回放是 ") + QString::number(*in.replayRate) + t(" Hz，这一段按 ") + QString::number(in.sampleHz)
                + t(" Hz 算，频率轴会不对。停止采集再开始就跟上了。"),
            NoteTone::danger, {} };
    }
    if (!in.path.isEmpty()) {
        // lastIndexOf gives -1 when a separator is absent, so a bare name starts at 0 and is kept
        // whole. Both kinds of slash are looked for and the later one counts.
        const QString name
            = in.path.mid(std::max(in.path.lastIndexOf(QLatin1Char('/')), in.path.lastIndexOf(QLatin1Char('\\'))) + 1);
        return { (in.capturing ? t("记录中  ") : t("已收好  ")) + name,
            in.capturing ? NoteTone::accent : NoteTone::secondary, in.path };
    }
    if (in.capturing)
        return {};
    if (in.emptyRun)
        return { t("一帧没录到，没有留下文件。收到数据以后再点「开始采集」。"), NoteTone::warning, {} };
    if (!in.listening)
        return { t("还没开始监听，收不到数据。开始监听以后再点「开始采集」。"), NoteTone::secondary, {} };
    // replayRate yields nothing for a replay above kMaxRate, so followHz is empty then.
    // selfReplayHz still carries the real rate, which tells "too fast" apart from "no replay".
    if (!in.followHz && in.selfReplayHz && *in.selfReplayHz > kMaxRate) {
        return { t("采集未开启。回放是 ") + QString::number(*in.selfReplayHz) + t(" Hz，超过这一页能跟的 ")
                + QString::number(kMaxRate) + t(" Hz。把回放倍速降下来再点「开始采集」。"),
            NoteTone::danger, {} };
    }
    if (!in.followHz)
        return { t("采集未开启。点「开始采集」后按原速率记录。"), NoteTone::secondary, {} };
    return { t("采集未开启。回放正把 ") + QString::number(*in.followHz)
            + t(" Hz 发给自己，采样率已跟着设成一样。点「开始采集」。"),
        NoteTone::secondary, {} };
}

// Pads to five characters, so 980 becomes two spaces and 980; a longer number is not cut.
QString rateField(double hz) { return num::fixed(hz, 0).rightJustified(5, QLatin1Char(' ')); }
QString framesField(qint64 frames) { return QString::number(frames).rightJustified(7, QLatin1Char(' ')); }

} // namespace hs_page

// ---- HsPage

void HsPage::Queue::clear()
{
    // The first three lists hold one entry per frame, while pm holds the values of all frames end
    // to end. They must be emptied together or the offsets in writeFrames_ no longer match.
    index.clear();
    tsNs.clear();
    channels.clear();
    pm.clear();
}

HsPage::HsPage(RawDaqController* daq, ReplayPlayer* player, Options options, QWidget* parent)
    : QWidget(parent)
    , daq_(daq)
    , player_(player)
    , options_(std::move(options))
{
    cap_.configure({ .sampleHz = 20000,
        .channels = 18,
        .shown = std::vector<int> { 0, 1 },
        .block = 4096,
        .window = HsWindow::hann,
        .overlapPercent = 50,
        .displayKeep = 2000 });
    rateAt_ = nowUs();
    listeningSeen_ = daq_ && daq_->counters().listening;
    coalescer_ = new FrameCoalescer(this, [this] { refresh(); });
    if (daq_)
        connect(daq_, &RawDaqController::changed, this, &HsPage::onPage_);
    if (player_)
        connect(player_, &ReplayPlayer::changed, this, &HsPage::followReplay_);
    // No refresh is asked for here because the widgets it writes to are created by build() below.
    // The defaults must already be in cap_, since this call may remember its rate as the one to
    // return to.
    syncReplay_(false);
    build();
    refresh();
}

HsPage::HsPage(RawDaqController* daq, ReplayPlayer* player, QWidget* parent)
    : HsPage(daq, player, Options {}, parent)
{ }

HsPage::~HsPage()
{
    if (ticker_)
        ticker_->stop();
    // cap_ is a member whose address the controller was given, and the callback captures this, so
    // both have to be withdrawn before the page goes away.
    if (daq_) {
        disconnect(daq_, nullptr, this, nullptr);
        daq_->hs().setOnHsFrame({});
        daq_->hs().unbindHs(&cap_);
    }
    if (player_)
        disconnect(player_, nullptr, this, nullptr);
    // closeFile_ is used directly instead of stopCapture, which would also refresh the widgets.
    // Frames still queued are written out first.
    capturing_ = false;
    closeFile_(false);
}

qint64 HsPage::nowUs() const
{
    // Microseconds in either case. A supplied clock thus governs the file name, the measured rate
    // and the times of statistics and events, while frames carry their own time.
    if (options_.clock)
        return options_.clock();
    return nowEpochMicros();
}

std::optional<int> HsPage::replayRate(const ReplayPlayer* player)
{
    if (!player || !player->playing() || !player->selfAddress())
        return std::nullopt;
    const auto hz = player->hz();
    if (!hz)
        return std::nullopt;
    // Rounded before the range test: 0.4 becomes 0 and is refused, 19999.6 becomes 20000 and is
    // followed, 50000.4 still passes as 50000.
    const double r = std::round(*hz);
    if (r < 1 || r > kMaxRate)
        return std::nullopt;
    return int(r);
}

hs_page::Note HsPage::note() const
{
    hs_page::NoteInput in;
    in.error = error_;
    in.capturing = capturing_;
    in.replayRate = replayRate(player_);
    // Unlike replayRate this keeps rates above kMaxRate, for the "too fast" note. The cap of 1e9
    // keeps the conversion within int.
    if (player_ && player_->playing() && player_->selfAddress() && player_->hz())
        in.selfReplayHz = int(std::min(std::round(*player_->hz()), 1e9));
    in.sampleHz = cap_.sampleHz();
    in.path = path_;
    in.emptyRun = emptyRun_;
    in.listening = daq_ && daq_->counters().listening;
    in.followHz = followHz_;
    return hs_page::note_(in);
}

// ---- the binding and the frames

void HsPage::onFrame_(qint64 index, std::span<const int> pm, qint64 timeUs)
{
    // If open_ could not create a file the run goes on without one, and its frames are not queued.
    if (!file_ || !capturing_)
        return;
    queue_.index.push_back(index);
    queue_.tsNs.push_back(timeUs * 1000);
    // The channel count is kept per frame because pm is flat: with two frames of 18 channels, the
    // second begins at value 18.
    queue_.channels.push_back(int(pm.size()));
    queue_.pm.insert(queue_.pm.end(), pm.begin(), pm.end());
}

void HsPage::onPage_()
{
    if (!daq_)
        return;
    // Leaving the page ends the run and keeps the file.
    if (capturing_ && daq_->pageView().activePage() != QLatin1String("hs"))
        stopCapture(false);
    // listeningSeen_ moves on only when the guard passes, so a change that arrives while it
    // refuses is still seen as a difference by a later call.
    if (daq_->counters().listening != listeningSeen_ && ShownGuard(this)) {
        listeningSeen_ = daq_->counters().listening;
        coalescer_->poke();
    }
}

void HsPage::followReplay_() { syncReplay_(true); }

void HsPage::syncReplay_(bool refreshAfter)
{
    if (!ShownGuard(this))
        return;
    // The rate is never changed under a running capture, nor once frames were pushed.
    if (!capturing_ && cap_.samples() < 1) {
        const std::optional<int> r = replayRate(player_);
        // Both sides are optional, so this also covers "no replay before and none now", and a
        // repeated signal with the same rate does nothing.
        if (r == followHz_)
            return;
        if (!r) {
            // Copied before the members are reset, because the test below needs the old values.
            // With 20000 remembered and 12000 followed, a rate still at 12000 returns to 20000,
            // but a user's choice of 50000 stays.
            const std::optional<int> before = rateBeforeFollow_;
            const std::optional<int> followed = followHz_;
            followHz_.reset();
            rateBeforeFollow_.reset();
            // Back to the earlier rate unless the user chose another one meanwhile.
            if (before && followed && cap_.sampleHz() == *followed && !cap_.configure({ .sampleHz = *before }))
                return;
        } else {
            // Read before configure replaces it; afterwards the earlier rate would be lost.
            const int remembered = cap_.sampleHz();
            if (!cap_.configure({ .sampleHz = *r }))
                return;
            // Stored only on the first follow. If the replay goes from 12000 to 15000 Hz, the rate
            // to return to remains the user's 20000, not 12000.
            if (!rateBeforeFollow_)
                rateBeforeFollow_ = remembered;
            followHz_ = r;
        }
    }
    if (refreshAfter)
        refresh();
}

// ---- a run

void HsPage::startCapture()
{
    if (capturing_ || !daq_)
        return;
    // A new run starts cap_'s sample count afresh; the counters below are differences from it or
    // totals for this run and have to restart with it.
    cap_.resetSession();
    path_.clear();
    error_.clear();
    rateHz_ = 0;
    lastFrames_ = 0;
    emptyRun_ = false;
    rateFrames_ = 0;
    rateAt_ = nowUs();
    // Zero makes the interval test in tick pass at once with an epoch clock, so the first
    // statistics are written as soon as the file has an interface.
    statsAt_ = 0;
    written_ = 0;
    daq_->hs().setHsCapture(&cap_);
    daq_->hs().setOnHsFrame(
        [this](qint64 index, std::span<const int> pm, qint64 timeUs) { onFrame_(index, pm, timeUs); });
    capturing_ = true;
    if (!ticker_) {
        ticker_ = new QTimer(this);
        ticker_->setInterval(kTickMs);
        connect(ticker_, &QTimer::timeout, this, &HsPage::tick);
    }
    // Without its own timer the page does nothing periodic: queued frames then reach the file only
    // when tick() is called from outside or the run is closed.
    if (options_.ownTimer)
        ticker_->start();
    // A failure here does not end the run. error_ is set, and the refresh below shows it.
    open_();
    refresh();
}

void HsPage::open_()
{
    const std::optional<QString> dir = options_.folder ? options_.folder() : std::nullopt;
    if (!dir || dir->isEmpty() || !QDir().mkpath(*dir)) {
        error_ = t("记录文件打不开");
        Log::w(kTag, QStringLiteral("no data folder for the capture"));
        return;
    }
    // The local time as 2025-03-07T142501.
    const QString stamp = QDateTime::fromMSecsSinceEpoch(nowUs() / 1000).toString(QStringLiteral("yyyy-MM-ddTHHmmss"));
    const QString base = QStringLiteral("QX2-hs-") + stamp;
    for (int i = 1; i <= kNameTries; ++i) {
        // The first try has no number, the second gets "-2", so a run started in the same second
        // gets its own file.
        const QString name = (i == 1 ? base : base + QLatin1Char('-') + QString::number(i)) + QStringLiteral(".pcapng");
        const QString path = QDir(*dir).filePath(name);
        auto file = std::make_unique<QFile>(path);
        // Created new or not at all: an earlier capture is never overwritten.
        if (file->open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered)) {
            file_ = std::move(file);
            path_ = path;
            return;
        }
        // The open failed although the name is free, so the cause is not a clash and further names
        // would not help.
        if (!QFileInfo::exists(path))
            break;
    }
    error_ = t("记录文件打不开");
    Log::w(kTag, QStringLiteral("the capture file could not be created in ") + *dir);
}

bool HsPage::writeFrames_()
{
    if (queue_.empty() || !file_) {
        queue_.clear();
        return true;
    }
    try {
        // The writer is made with the first frame, not with the file. The rate stored in its
        // config cannot go stale, because neither pickSampleHz nor syncReplay_ changes it during a
        // run.
        if (!writer_) {
            const Json config = Json::object({ { "config", Json::object({ { "hs.sampleHz", cap_.sampleHz() } }) } });
            writer_ = std::make_unique<Qx2Capture>(config, writeToDevice(*file_), appTag());
        }
        std::size_t at = 0;
        for (std::size_t i = 0; i < queue_.index.size(); ++i) {
            const std::size_t n = std::size_t(queue_.channels[i]);
            // Cuts this frame's values out of the flat list; at then moves past them to the start
            // of the next frame.
            const std::span<const qint64> pm(queue_.pm.data() + at, n);
            at += n;
            // ifId_ is -1 until the first frame, whose time and channel count describe the
            // interface; the following frames reuse its id.
            if (ifId_ < 0) {
                ifId_ = int(writer_->hsInterface(queue_.tsNs[i], cap_.block(), int(n), cap_.overlapPercent(),
                    cap_.sampleHz(), hs_page::windowName(cap_.window())));
            }
            writer_->hsFrame(quint32(ifId_), queue_.tsNs[i], quint32(queue_.index[i]), pm);
            ++written_;
        }
        queue_.clear();
        // Thrown on purpose so that a failed flush takes the same path as a failed write.
        if (!file_->flush())
            throw std::runtime_error("flush failed");
    } catch (const std::exception& e) {
        // The rest of the batch is dropped, since closeFile_ follows and must not try the same
        // frames again.
        queue_.clear();
        Log::w(kTag, QStringLiteral("capture write failed: ") + QString::fromUtf8(e.what()));
        return false;
    }
    return true;
}

void HsPage::tick()
{
    // A failed write ends the run at once and closes the file as failed, so capturing does not go
    // on without a record.
    if (!writeFrames_()) {
        stopCapture(true);
        return;
    }
    if (!capturing_)
        return;
    const qint64 now = nowUs();
    const qint64 ms = (now - rateAt_) / 1000;
    if (ms >= kRateMs) {
        // New frames over the time that really passed, not the nominal interval: 10000 frames in
        // 500 ms give 20000 Hz, and a late timer does not distort the figure.
        rateHz_ = double(cap_.samples() - rateFrames_) * 1000.0 / double(ms);
        rateFrames_ = cap_.samples();
        rateAt_ = now;
    }
    if (writer_ && ifId_ >= 0 && (now - statsAt_) / 1000 >= kStatsMs) {
        statsAt_ = now;
        try {
            writer_->stats(now * 1000, quint32(ifId_), { { QStringLiteral("rate_hz"), std::llround(rateHz_) } });
        } catch (const std::exception& e) {
            Log::w(kTag, QStringLiteral("capture statistics failed: ") + QString::fromUtf8(e.what()));
            stopCapture(true);
            return;
        }
    }
    // The channel count is taken as known only once a frame has arrived, so the chip row first
    // appears here and is rebuilt if the count changes.
    if (cap_.samples() > 0 && (!channelRowShown_ || cap_.channels() != channelsSeen_)) {
        channelRowShown_ = true;
        channelsSeen_ = cap_.channels();
        refresh();
    }
    ++repaint_;
    refreshPlots();
}

void HsPage::noteHsConfig_()
{
    // No writer exists before the first frame. A change made earlier needs no event, because
    // hsInterface is given the settings in force at that frame.
    if (!writer_ || !capturing_)
        return;
    try {
        writer_->event(nowUs() * 1000, QStringLiteral("hs_config"),
            QStringLiteral("block=") + QString::number(cap_.block()) + QStringLiteral(" window=")
                + hs_page::windowName(cap_.window()) + QStringLiteral(" overlap=")
                + QString::number(cap_.overlapPercent()));
    } catch (const std::exception& e) {
        Log::w(kTag, QStringLiteral("capture event failed: ") + QString::fromUtf8(e.what()));
        stopCapture(true);
    }
}

void HsPage::stopCapture(bool failed)
{
    // A second stop, or one before any run, changes nothing and does not mark an empty run.
    if (!capturing_ && !file_)
        return;
    capturing_ = false;
    if (ticker_)
        ticker_->stop();
    if (daq_) {
        // Frames are cut off first, so nothing joins the queue while the file is being finished.
        daq_->hs().setOnHsFrame({});
        daq_->hs().unbindHs(&cap_);
    }
    // Saved before resetSession, as the header goes on showing the total after the run. closeFile_
    // also has to come before the reset, because writing the last frames reads settings from cap_,
    // and before rateHz_ is cleared, because the final statistics contain it.
    lastFrames_ = cap_.samples();
    closeFile_(failed);
    cap_.resetSession();
    rateHz_ = 0;
    if (lastFrames_ == 0)
        emptyRun_ = true;
    refresh();
}

void HsPage::closeFile_(bool failed)
{
    // Frames that came after the last tick are written here. If that fails, closing continues,
    // only without the final statistics.
    if (!failed && !writeFrames_())
        failed = true;
    // Moving both out leaves the members empty for the next run. The writer writes to this file,
    // so it is declared after it and is destroyed before it.
    std::unique_ptr<QFile> file = std::move(file_);
    std::unique_ptr<Qx2Capture> writer = std::move(writer_);
    const int id = ifId_;
    ifId_ = -1;
    queue_.clear();
    // Also the way out when the page is destroyed after a finished run, so its stored capture is
    // not touched.
    if (!file)
        return;
    // The end records need an interface, so a run without frames skips them.
    if (!failed && writer && id >= 0) {
        try {
            const qint64 at = nowUs() * 1000;
            writer->stats(at, quint32(id), { { QStringLiteral("rate_hz"), std::llround(rateHz_) } });
            writer->close(at);
        } catch (const std::exception& e) {
            Log::w(kTag, QStringLiteral("capture end failed: ") + QString::fromUtf8(e.what()));
            failed = true;
        }
    }
    if (!file->flush())
        failed = true;
    file->close();
    if (failed)
        error_ = t("记录文件写不进去");
    // A run that wrote no frame leaves no file behind.
    if (written_ == 0 && !path_.isEmpty()) {
        // The file is already closed, which some platforms require before removal. Clearing path_
        // keeps the note from naming a file that is gone.
        QFile::remove(path_);
        path_.clear();
    }
}

// ---- choices

void HsPage::configureOne(const HsCapture::Config& values)
{
    cap_.configure(values); // a refused value leaves the settings as they were
    // Runs for a refused value too, which puts the dropdown back to what cap_ really holds.
    refresh();
    refreshPlots();
}

void HsPage::pickSampleHz(int hz)
{
    // The rate is fixed once a run has frames, because the file states one rate for all of them.
    // followHz_ is left as it is, which lets syncReplay_ recognise a user's choice.
    if (capturing_ || cap_.samples() > 0)
        return;
    configureOne({ .sampleHz = hz });
}

void HsPage::pickBlock(int block)
{
    if (capturing_ || cap_.samples() > 0)
        return;
    configureOne({ .block = block });
    noteHsConfig_();
}

void HsPage::pickWindow(HsWindow window)
{
    // Allowed during a run, unlike the rate; the event written next records in the file when the
    // window changed.
    configureOne({ .window = window });
    noteHsConfig_();
}

void HsPage::pickOverlap(int overlapPercent)
{
    configureOne({ .overlapPercent = overlapPercent });
    noteHsConfig_();
}

void HsPage::setDb(bool on) { configureOne({ .db = on }); }

void HsPage::setFrozen(bool on)
{
    cap_.setFrozen(on);
    refresh();
}

void HsPage::toggleChannel(int index, bool selected)
{
    // A working copy, so cap_ changes only through configure. Selecting a shown channel again adds
    // no duplicate.
    std::vector<int> shown = cap_.shown();
    const auto at = std::find(shown.begin(), shown.end(), index);
    if (selected && at == shown.end())
        shown.push_back(index);
    else if (!selected && at != shown.end())
        shown.erase(at);
    // Keeps channel order regardless of click order: 0 and 5 shown, then 2 selected, gives 0, 2,
    // 5. Indexes count from 0, while the chips are numbered from 1.
    std::sort(shown.begin(), shown.end());
    configureOne({ .shown = shown });
}

void HsPage::toggleStyle()
{
    if (!daq_)
        return;
    // Any stored style other than "scope" counts as basic, so the first press then leads to
    // "scope".
    const QString style
        = daq_->settings().trendStyle == QLatin1String("scope") ? QStringLiteral("basic") : QStringLiteral("scope");
    RawDaqController::TrendSettings s;
    s.style = style;
    // The controller holds the style that refreshPlots reads back, so it must be set before the
    // refresh below.
    daq_->setTrend(s);
    daq_->pageView().setSpectrumPlot(style);
    if (options_.prefs)
        trend_chart::rememberPlotStyle(*options_.prefs, *daq_, options_.persist);
    else if (options_.persist)
        options_.persist();
    refresh();
    refreshPlots();
}

// ---- the screen

void HsPage::build()
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(12, 6, 12, 12);
    column->setSpacing(8);

    note_ = new ToneText(
        {}, [](const QxColors& k) { return k.textSecondary; }, { 12 }, this);
    column->addWidget(note_);

    auto* controls = new QWidget(this);
    auto* flow = new WrapLayout(controls, 8, 6);
    run_ = new QPushButton(t("开始采集"), controls);
    // As high as the dropdowns beside it.
    run_->setStyleSheet(QStringLiteral("QPushButton { min-height: 34px; max-height: 34px; padding: 0 14px; }"));
    run_->setCursor(Qt::PointingHandCursor);
    connect(run_, &QPushButton::clicked, this, [this] {
        if (capturing_)
            stopCapture(false);
        else
            startCapture();
    });
    flow->addWidget(run_);
    rate_ = new Choice_(
        t("采样率"), [this](int v) { pickSampleHz(v); }, {}, controls);
    block_ = new Choice_(
        t("块长"), [this](int v) { pickBlock(v); }, {}, controls);
    window_ = new Choice_(
        t("窗"), [this](int v) { pickWindow(HsWindow(v)); }, {}, controls);
    overlap_ = new Choice_(
        t("重叠"), [this](int v) { pickOverlap(v); }, {}, controls);
    for (Choice_* c : { rate_, block_, window_, overlap_ })
        flow->addWidget(c);
    db_ = viewChoice(t("分贝"), controls);
    freeze_ = viewChoice(t("冻结"), controls);
    // The new state is derived from cap_ at the moment of the click, not from the button, so the
    // two cannot drift apart.
    connect(db_, &QPushButton::clicked, this, [this] { setDb(!cap_.db()); });
    connect(freeze_, &QPushButton::clicked, this, [this] { setFrozen(!cap_.frozen()); });
    flow->addWidget(db_);
    flow->addWidget(freeze_);
    column->addWidget(controls);

    channelScroll_ = new QScrollArea(this);
    channelScroll_->setWidgetResizable(true);
    channelScroll_->setFrameShape(QFrame::NoFrame);
    channelScroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    channelScroll_->setFixedHeight(40);
    channelScroll_->viewport()->setAutoFillBackground(false);
    channelRow_ = new QWidget;
    channelRow_->setAutoFillBackground(false);
    channelScroll_->setWidget(channelRow_);
    // Hidden until tick has seen a first frame and refreshChannelRow shows it.
    channelScroll_->hide();
    column->addWidget(channelScroll_);

    auto* headerRow = new QWidget(this);
    auto* headerBox = new QHBoxLayout(headerRow);
    headerBox->setContentsMargins(0, 0, 0, 0);
    headerBox->setSpacing(8);
    header_ = new HeaderFigures(headerRow);
    headerBox->addWidget(header_);
    style_ = new PlotStyleSwitch(headerRow);
    connect(style_, &QAbstractButton::clicked, this, [this] { toggleStyle(); });
    headerBox->addWidget(style_);
    headerBox->addWidget(new HelpButton(QStringLiteral("wavelength"), true, headerRow));
    headerBox->addStretch(1);
    column->addWidget(headerRow);

    auto* plots = new QHBoxLayout;
    plots->setSpacing(8);
    // Both views hold a pointer to cap_ and read from it, so they need only update() when data or
    // settings change.
    wave_ = new HsWaveView(&cap_, this);
    spec_ = new SpecView_(&cap_, this);
    plots->addWidget(wave_, 1);
    plots->addWidget(spec_, 1);
    column->addLayout(plots, 1);
}

void HsPage::refresh()
{
    const hs_page::Note n = note();
    note_->setText(n.text);
    note_->setToolTip(n.hint);
    switch (n.tone) {
    case hs_page::NoteTone::danger: note_->setColor([](const QxColors& k) { return k.alarm; }); break;
    case hs_page::NoteTone::accent: note_->setColor([](const QxColors& k) { return k.primary; }); break;
    case hs_page::NoteTone::warning: note_->setColor([](const QxColors& k) { return k.warn; }); break;
    case hs_page::NoteTone::secondary: note_->setColor([](const QxColors& k) { return k.textSecondary; }); break;
    }

    run_->setText(capturing_ ? t("停止采集") : t("开始采集"));
    // Rate and block length can be changed only between runs, matching the checks in pickSampleHz
    // and pickBlock; window and overlap stay open.
    const bool idle = !capturing_ && cap_.samples() == 0;
    Choice_::Options rates;
    // A followed rate such as 12000 is in neither fixed entry, so it is put in front and the
    // dropdown can list the current value.
    if (cap_.sampleHz() != 20000 && cap_.sampleHz() != kMaxRate)
        rates.emplace_back(cap_.sampleHz(), hs_page::hzText_(cap_.sampleHz()));
    rates.emplace_back(20000, hs_page::hzText_(20000));
    rates.emplace_back(kMaxRate, hs_page::hzText_(kMaxRate));
    rate_->setState(hs_page::hzText_(cap_.sampleHz()), std::move(rates), idle);
    Choice_::Options blocks;
    for (const int b : hs_spectrum::kAllowedBlocks)
        blocks.emplace_back(b, QString::number(b));
    block_->setState(QString::number(cap_.block()), std::move(blocks), idle);
    Choice_::Options windows;
    for (const HsWindow w : { HsWindow::hann, HsWindow::hamming, HsWindow::flattop, HsWindow::rect })
        windows.emplace_back(int(w), hs_page::windowName(w));
    window_->setState(hs_page::windowName(cap_.window()), std::move(windows), true);
    Choice_::Options overlaps;
    for (const int o : hs_spectrum::kAllowedOverlaps)
        overlaps.emplace_back(o, QString::number(o) + QLatin1Char('%'));
    overlap_->setState(QString::number(cap_.overlapPercent()) + QLatin1Char('%'), std::move(overlaps), true);
    markSelected(db_, cap_.db());
    markSelected(freeze_, cap_.frozen());

    refreshChannelRow();
    refreshPlots();
}

void HsPage::refreshChannelRow()
{
    if (!channelRowShown_) {
        channelScroll_->hide();
        return;
    }
    const int count = std::min(cap_.channels(), 36);
    // Built anew only when the channel count changes; otherwise only the selection is updated.
    if (int(chips_.size()) != count) {
        // A widget accepts no second layout while it has one, so the old one must go before the
        // new row is made. On the first build this deletes a null pointer, which does nothing.
        delete channelRow_->layout();
        for (QWidget* c : chips_)
            delete c;
        chips_.clear();
        // Removes what the chips leave behind, namely the row's text label, which chips_ does not
        // hold.
        qDeleteAll(channelRow_->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly));
        auto* row = new QHBoxLayout(channelRow_);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(6);
        row->addWidget(new ToneText(
            t("通道"), [](const QxColors& k) { return k.textMuted; }, { 12 }, channelRow_));
        for (int i = 0; i < count; ++i) {
            auto* c = new ChannelChip(
                i + 1, false, [this, i](bool on) { toggleChannel(i, on); }, channelRow_);
            chips_.push_back(c);
            row->addWidget(c);
        }
        row->addStretch(1);
    }
    const auto& shown = cap_.shown();
    for (int i = 0; i < count; ++i)
        static_cast<ChannelChip*>(chips_[std::size_t(i)])
            ->setSelectedState(std::find(shown.begin(), shown.end(), i) != shown.end());
    channelScroll_->show();
}

void HsPage::refreshPlots()
{
    const bool scope = daq_ && daq_->settings().trendStyle == QLatin1String("scope");
    style_->setScope(scope);
    // After a stop cap_ has been reset, so the saved total of the last run stands in for the live
    // count.
    const qint64 frames = capturing_ ? cap_.samples() : lastFrames_;
    // 24 is the sum of the two side margins set in build(): a page 500 wide leaves 476 and gets
    // the narrow header, 504 leaves 480 and gets the wide one. The cast relies on build() having
    // put a HeaderFigures in header_.
    static_cast<HeaderFigures*>(header_)->setValues(rateHz_, frames, width() - 24 < 480);
    wave_->setScope(scope);
    spec_->setScope(scope);
    wave_->update();
    spec_->update();
}

} // namespace qx
