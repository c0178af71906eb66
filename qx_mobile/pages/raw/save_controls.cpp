/*
 * Turns the recorder's save jobs into a state, a text and a colour and draws them in two widgets.
 * Both widgets listen to the recorder's changed signal, and their refresh copies what is to be
 * shown into members, so painting reads those copies and not the recorder. A click goes the other
 * way: the run control calls setSavePaused, which applies the pause and then stores the settings,
 * and afterwards the control reads the recorder again.
 */
#include "qx_mobile/pages/raw/save_controls.h"

#include "qx_mobile/platform/pref_store.h"
#include "qx_mobile/services/rawdaq/record/save_settings.h"
#include "qx_mobile/theme/qx_colors.h"
#include "qx_mobile/utils/log.h"
#include "qx_mobile/utils/rounding.h"
#include "qx_mobile/widgets/pixel_font.h"
#include "qx_mobile/widgets/qx_icons.h"
#include "qx_mobile/widgets/section_card.h"
#include "qx_mobile/widgets/trend_math.h"

#include <QFontMetrics>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>
#include <QVBoxLayout>

namespace qx {

namespace {

// Hands out a copy, so the result does not depend on the job list staying as it is. The first job
// of that name counts; an unknown kind gives nullopt.
std::optional<SaveJobState> jobOf(const SaveRecorderView& r, const QString& kind)
{
    for (auto& j : r.jobs())
        if (j.name == kind)
            return j;
    return std::nullopt;
}

// A slot is the 28 px square of one icon; the 20 px icon sits in its middle with (28 - 20) / 2 = 4
// px on each side.
constexpr int kSlot = 28;
constexpr int kIcon = 20;

} // namespace

namespace save_controls {

// The order of the tests is the priority: a missing or disabled job is off even when a fault is
// recorded, and a fault hides a pause. An enabled, paused job with a fault therefore reads as
// failed.
SaveState saveState(const SaveRecorderView& recorder, const QString& kind)
{
    const auto job = jobOf(recorder, kind);
    if (!job || !job->enable)
        return SaveState::off;
    if (recorder.status(kind).fault)
        return SaveState::failed;
    return job->pause ? SaveState::paused : SaveState::writing;
}

QString stateText(SaveState state)
{
    switch (state) {
    case SaveState::failed: return QStringLiteral("失败");
    case SaveState::paused: return QStringLiteral("暂停");
    case SaveState::writing: return QStringLiteral("写入");
    // Leaves the switch instead of returning, so the text below also serves a value outside the
    // enum.
    case SaveState::off: break;
    }
    return QStringLiteral("关闭");
}

QString saveStateLabel(const SaveRecorderView& recorder, const QString& kind)
{
    return stateText(saveState(recorder, kind));
}

void setSavePaused(SaveRecorderView& recorder, const QString& kind, bool paused, PrefStore* prefs)
{
    const auto job = jobOf(recorder, kind);
    if (!job || !job->enable || job->pause == paused)
        return;
    // The pause has to be applied before encoding, since encodedSettings reads the recorder and
    // would otherwise store the old pause state. A failed store is only logged; the pause is not
    // taken back.
    recorder.applyPause(kind, paused);
    if (prefs && !prefs->setString(SaveSettings::kPrefKey, recorder.encodedSettings()))
        Log::w(QStringLiteral("save"), QStringLiteral("save settings not stored"));
}

} // namespace save_controls

// --- SaveRunControl

SaveRunControl::SaveRunControl(SaveRecorderView* recorder, const QString& kind, PrefStore* prefs, QWidget* parent)
    : QWidget(parent)
    , recorder_(recorder)
    , kind_(kind)
    , prefs_(prefs)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAttribute(Qt::WA_Hover);
    if (recorder_)
        connect(recorder_, &SaveRecorderView::changed, this, &SaveRunControl::refresh);
    refresh();
}

// job_ holds a value only for an enabled job; shown(), the size, painting and clicks all rely on
// that.
void SaveRunControl::refresh()
{
    std::optional<SaveJobState> job;
    bool fault = false;
    if (recorder_) {
        job = jobOf(*recorder_, kind_);
        if (job && !job->enable)
            job.reset();
        fault = job && recorder_->status(kind_).fault.has_value();
    }
    const bool wasShown = job_.has_value();
    // Compared before job_ is overwritten. The pause flags are read only when both sides hold a
    // job, because && stops at the first difference and !job covers both being empty. From writing
    // to paused the middle term is false, so the repaint below follows.
    const bool same = wasShown == job.has_value() && (!job || job->pause == job_->pause) && fault == fault_;
    job_ = std::move(job);
    fault_ = fault;
    if (same)
        return;
    // Only appearing or vanishing changes the size, 56 × 28 against 0 × 0. sizeHint reads job_, so
    // this must come after the assignment.
    if (wasShown != job_.has_value()) {
        setFixedSize(sizeHint());
        updateGeometry();
    }
    setCursor(job_ ? Qt::PointingHandCursor : Qt::ArrowCursor);
    update();
}

QSize SaveRunControl::sizeHint() const { return job_ ? QSize(2 * kSlot, kSlot) : QSize(0, 0); }

QColor SaveRunControl::saveIconColor() const
{
    const QxColors& k = QxColors::of(this);
    return fault_ ? k.alarm : paused() ? k.warn : k.ok;
}

// Coloured for the state a click leads to, so the reverse of the save icon: ok while paused, warn
// while writing.
QColor SaveRunControl::toggleColor() const
{
    const QxColors& k = QxColors::of(this);
    return paused() ? k.ok : k.warn;
}

QString SaveRunControl::toggleTooltip() const
{
    return paused() ? QStringLiteral("继续写入") : QStringLiteral("暂停写入");
}

void SaveRunControl::paintEvent(QPaintEvent*)
{
    if (!job_)
        return;
    QPainter p(this);
    const qreal inset = (kSlot - kIcon) / 2.0;
    qx_icons::paint(p, QxIcon::save, QRectF(inset, inset, kIcon, kIcon), saveIconColor());
    qx_icons::paint(
        p, paused() ? QxIcon::play : QxIcon::pause, QRectF(kSlot + inset, inset, kIcon, kIcon), toggleColor());
}

// Only a left button release from x = 28 on toggles; the save icon in the first slot just
// displays.
void SaveRunControl::mouseReleaseEvent(QMouseEvent* e)
{
    if (!job_ || !recorder_ || e->button() != Qt::LeftButton || e->position().x() < kSlot)
        return;
    // Asks for the opposite of the state last shown. If the recorder has got there in the
    // meantime, setSavePaused does nothing.
    save_controls::setSavePaused(*recorder_, kind_, !job_->pause, prefs_);
    // When the changed signal has already run refresh, this call finds the same state and returns
    // early.
    refresh();
}

bool SaveRunControl::event(QEvent* e)
{
    // The text is made when asked for, so it follows the pause state. Over the save icon a tooltip
    // still open is hidden.
    if (e->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(e);
        if (job_ && help->pos().x() >= kSlot)
            QToolTip::showText(help->globalPos(), toggleTooltip(), this);
        else
            QToolTip::hideText();
        return true;
    }
    return QWidget::event(e);
}

// --- SaveStatsBlock

class SaveStatsBlock::Body : public QWidget {
public:
    // Keeps no lines of its own but paints the block's, so relayout must follow every change of
    // lines_.
    explicit Body(SaveStatsBlock* block)
        : QWidget(block)
        , block_(block)
    {
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
    static constexpr int kLine = 16;
    static constexpr int kGap = 8;
    void relayout()
    {
        const int n = int(block_->lines_.size());
        // Three rows of 16 px per job and 8 px between jobs: two jobs need 2 * 48 + 8 = 104.
        // Without jobs the gap term would give -8, hence the separate case.
        setFixedHeight(n == 0 ? 0 : n * 3 * kLine + (n - 1) * kGap);
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        const QxColors& k = QxColors::of(this);
        QPainter p(this);
        const QFont text = pixelFont(font(), 11);
        const QFont mono = monoFont(font(), 11);
        int y = 0;
        for (const Line& l : block_->lines_) {
            p.setFont(text);
            p.setPen(k.text);
            p.drawText(QRect(0, y, 52, kLine), Qt::AlignLeft | Qt::AlignVCenter, l.label);
            using save_controls::SaveState;
            const QColor tone = l.state == SaveState::failed ? k.alarm
                : l.state == SaveState::paused               ? k.warn
                : l.state == SaveState::writing              ? k.ok
                                                             : k.textMuted;
            p.setPen(tone);
            p.drawText(
                QRect(52, y, width() - 52, kLine), Qt::AlignLeft | Qt::AlignVCenter, save_controls::stateText(l.state));
            p.setFont(mono);
            p.setPen(k.textSecondary);
            p.drawText(QRect(0, y, width(), kLine), Qt::AlignRight | Qt::AlignVCenter, l.rate);
            p.setFont(text);
            p.drawText(QRect(0, y + kLine, width(), kLine), Qt::AlignLeft | Qt::AlignVCenter,
                QFontMetrics(text).elidedText(l.file, Qt::ElideRight, width()));
            p.setFont(mono);
            p.drawText(QRect(0, y + 2 * kLine, width(), kLine), Qt::AlignLeft | Qt::AlignVCenter, l.frames);
            // This step of 56 px has to agree with the height set in relayout, or the last rows
            // are cut off.
            y += 3 * kLine + kGap;
        }
    }

private:
    SaveStatsBlock* block_;
};

// body_ is declared before lines_, so Body is constructed while the list does not exist yet: its
// constructor may keep the block pointer but not read lines through it.
SaveStatsBlock::SaveStatsBlock(SaveRecorderView* recorder, bool dense, QWidget* parent)
    : QWidget(parent)
    , recorder_(recorder)
    , body_(new Body(this))
{
    card_ = new SectionCard(QStringLiteral("保存"), body_, nullptr, dense, this);
    auto* box = new QVBoxLayout(this);
    box->setContentsMargins(0, 0, 0, 0);
    box->addWidget(card_);
    if (recorder_)
        connect(recorder_, &SaveRecorderView::changed, this, &SaveStatsBlock::refresh);
    refresh();
}

void SaveStatsBlock::refresh()
{
    std::vector<Line> lines;
    if (recorder_) {
        for (const SaveJobState& j : recorder_->jobs()) {
            if (!j.enable)
                continue;
            const SaveStatus s = recorder_->status(j.name);
            // The values follow the member order of Line: label, state, rate, file, frames. The
            // three strings at the end share a type, so swapping them would still compile.
            lines.push_back({ j.label, save_controls::saveState(*recorder_, j.name),
                QString::number(roundHalfAwaySaturated(recorder_->rateOf(j.name))) + QStringLiteral(" 帧/s"),
                s.file.value_or(QStringLiteral("—")),
                QStringLiteral("帧 ") + QString::number(s.frames) + QStringLiteral("    上限 ")
                    + QString::number(j.fileMaxFrame) });
        }
    }
    // Must be set before relayout, which takes the height from the number of lines.
    lines_ = std::move(lines);
    // No enabled job: the block takes no space.
    setHidden(lines_.empty());
    body_->relayout();
}

} // namespace qx
