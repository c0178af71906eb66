/*
 * Turns the controller's counters and its list of senders into cards and painted rows inside a
 * scrolling body. The slot's builder makes such a body and fills it at once; afterwards controller
 * changes and a one-second timer call its refresh with the current time. A tap on a row goes from
 * the list to the tab, which toggles the lock in the controller's source filter and then tells its
 * owner. The bodies keep no figures of their own: they read the controller again at each refresh,
 * and the rows do so at each paint.
 */
#include "qx_mobile/pages/raw/raw_stats_tab.h"

#include "qx_mobile/pages/raw/save_controls.h"
#include "qx_mobile/utils/clock.h"
#include "qx_mobile/utils/number_text.h"
#include "qx_mobile/widgets/common_views.h"
#include "qx_mobile/widgets/fullscreen_pane.h"
#include "qx_mobile/widgets/help_button.h"
#include "qx_mobile/widgets/kpi_card.h"
#include "qx_mobile/widgets/pixel_font.h"
#include "qx_mobile/widgets/qx_icons.h"
#include "qx_mobile/widgets/section_card.h"

#include <QGridLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QStackedLayout>
#include <QVBoxLayout>
#include <array>

namespace qx {

const QString RawStatsTab::kNoSources = QStringLiteral("尚未收到任何数据包");

namespace raw_stats {

// KB is the smallest unit, so 512 bytes read "0.5 KB". Each limit belongs to the larger unit:
// exactly 1048576 bytes are "1.0 MB".
QString fmtBytes(double x)
{
    constexpr double kb = 1024, mb = kb * 1024, gb = mb * 1024;
    if (x >= gb)
        return num::fixed(x / gb, 2) + QStringLiteral(" GB");
    if (x >= mb)
        return num::fixed(x / mb, 1) + QStringLiteral(" MB");
    return num::fixed(x / kb, 1) + QStringLiteral(" KB");
}

// There is no GB step here; a rate of 2 GB per second reads "2048.0 MB/s".
QString fmtBps(double x)
{
    constexpr double kb = 1024, mb = kb * 1024;
    if (x >= mb)
        return num::fixed(x / mb, 1) + QStringLiteral(" MB/s");
    return num::fixed(x / kb, 1) + QStringLiteral(" KB/s");
}

// The caller passes the time in, so the activity dot and the age in one row refer to the same
// instant.
SourceRowView sourceRowView(const RawDaqController& daq, const RawSource& source, qint64 nowUs)
{
    SourceRowView v;
    v.address = source.address;
    // The lock must be on and the address must match; a matching address alone does not mark the
    // row.
    v.locked = daq.sourceFilter().sourceLocked() && daq.sourceFilter().lockedIp() == source.address;
    v.active = source.stat.active(nowUs);
    // For 1200 packets and 1536 bytes the line starts "1200 包 · 1.5 KB", followed by the age and a
    // hint that names what a tap will do, which is the opposite of the present state.
    v.detail = QString::number(source.stat.packets) + QStringLiteral(" 包 · ") + fmtBytes(double(source.stat.bytes))
        + QStringLiteral(" · ") + source.stat.age(nowUs)
        + (v.locked ? QStringLiteral(" · 点此解锁") : QStringLiteral(" · 点此锁定"));
    return v;
}

QString sourcesTitle(const RawDaqController& daq)
{
    return daq.sourceFilter().sourceLocked() ? QStringLiteral("数据源 · 已锁定") : QStringLiteral("数据源 · 未锁定");
}

} // namespace raw_stats

namespace {

// The widget's height, the painting and the hit test all divide or multiply by this value, so they
// stay in step only while they share it.
constexpr int kRowH = 42;

// One painted line per sender; only the lines in view are drawn.
class SourceList : public QWidget {
public:
    SourceList(RawStatsTab* tab, RawDaqController* daq, QWidget* parent = nullptr)
        : QWidget(parent)
        , tab_(tab)
        , daq_(daq)
    {
        setObjectName(QStringLiteral("sourceList"));
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        setCursor(Qt::PointingHandCursor);
    }
    // Has to run when the number of senders changes, since the fixed height follows it: 5 senders
    // give 210 pixels. The time is kept for paintEvent, which has no clock of its own.
    void refresh(qint64 nowUs)
    {
        now_ = nowUs;
        const int n = daq_ ? int(daq_->sourceFilter().sources().size()) : 0;
        // Setting the height only on a difference spares a new layout each second; the repaint is
        // needed regardless, because the ages move on.
        if (height() != n * kRowH)
            setFixedHeight(n * kRowH);
        update();
    }

protected:
    void paintEvent(QPaintEvent* e) override
    {
        if (!daq_)
            return;
        const QxColors& k = QxColors::of(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const auto& sources = daq_->sourceFilter().sources();
        // The dirty rectangle is turned into row numbers: from y 100 to 250 that is rows 2 to 5.
        // The upper end is limited to the last sender, and an empty list gives -1, so the loop
        // does not run.
        const int first = std::max(0, e->rect().top() / kRowH);
        const int last = std::min(int(sources.size()) - 1, e->rect().bottom() / kRowH);
        const QFont lockedFont = pixelFont(font(), 13, QFont::DemiBold);
        const QFont plainFont = pixelFont(font(), 13);
        const QFont detailFont = pixelFont(font(), 11);
        for (int i = first; i <= last; ++i) {
            const auto v = raw_stats::sourceRowView(*daq_, sources[std::size_t(i)], now_);
            const QRect row(0, i * kRowH, width(), kRowH);
            // Filled over the full row height before the rest, so that the icon and the texts lie
            // on top of it.
            if (v.locked)
                p.fillRect(row, k.primarySoft);
            // Leaves 34 of the 42 pixels, which the address line of 18 and the detail line of 16
            // fill exactly.
            const QRect inner = row.adjusted(0, 4, 0, -4);
            qx_icons::paint(p, v.locked ? QxIcon::lock : QxIcon::lockOpen,
                QRectF(inner.left() + 4, inner.center().y() - 10 + 1, 20, 20), v.locked ? k.primary : k.textMuted);
            p.setPen(Qt::NoPen);
            p.setBrush(v.active ? k.ok : k.textMuted);
            // The centre lies after a margin of 4, the icon of 20, a gap of 8 and the dot's own
            // radius of 5.
            p.drawEllipse(QPointF(inner.left() + 4 + 20 + 8 + 5, inner.center().y() + 1), 5, 5);
            // The texts start 50 pixels in. In a widget 360 wide the right edge is 359, which
            // leaves w = 359 - 50 - 4 = 305; longer texts are elided, and a very narrow widget
            // gives 0 instead of a negative width.
            const int x = inner.left() + 4 + 20 + 8 + 10 + 8;
            const int w = std::max(0, inner.right() - x - 4);
            const QFont& af = v.locked ? lockedFont : plainFont;
            p.setFont(af);
            p.setPen(k.text);
            p.drawText(QRect(x, inner.top(), w, 18), Qt::AlignLeft | Qt::AlignVCenter,
                QFontMetrics(af).elidedText(v.address, Qt::ElideRight, w));
            p.setFont(detailFont);
            p.setPen(k.textMuted);
            p.drawText(QRect(x, inner.top() + 18, w, 16), Qt::AlignLeft | Qt::AlignVCenter,
                QFontMetrics(detailFont).elidedText(v.detail, Qt::ElideRight, w));
        }
    }

    void mouseReleaseEvent(QMouseEvent* e) override
    {
        // A release outside the widget does not count, so sliding off the list before letting go
        // cancels the tap.
        if (!daq_ || e->button() != Qt::LeftButton || !rect().contains(e->position().toPoint()))
            return;
        // The same division as in painting: y 100 is row 2.
        const int i = int(e->position().y()) / kRowH;
        const auto& sources = daq_->sourceFilter().sources();
        // The list is read afresh here and may be shorter than at the last refresh, hence the
        // check against its present size.
        if (i >= 0 && std::size_t(i) < sources.size())
            tab_->tapSource(sources[std::size_t(i)].address);
    }

private:
    RawStatsTab* tab_;
    // Becomes null when the controller is destroyed; painting and taps then do nothing.
    QPointer<RawDaqController> daq_;
    qint64 now_ = 0;
};

} // namespace

// The scrolling content of the tab; one copy inline and one on the full-screen page.
class StatsBody : public QScrollArea {
public:
    // Only builds the widgets. The values, both card titles and the height of the sender area come
    // with the first refresh.
    StatsBody(RawStatsTab* tab, RawDaqController* daq, SaveRecorderView* recorder)
        : daq_(daq)
    {
        QWidget* page = scrollingBody(this, Sideways::never);
        auto* column = new QVBoxLayout(page);
        column->setContentsMargins(0, 0, 0, 24);
        column->setSpacing(0);

        auto* grid = new QWidget;
        auto* rows = new QVBoxLayout(grid);
        rows->setContentsMargins(0, 0, 0, 0);
        rows->setSpacing(6);
        // The order of these labels is the order of cards_, and refresh addresses the cards by
        // number. The lines hold 2, 2, 3 and 2 labels, so the third line starts at card 4. A label
        // added or moved here means renumbering the set calls.
        static const std::array<std::vector<const char*>, 4> lines = { {
            { "速率", "累计" },
            { "包", "解析失败" },
            { "波长帧", "光谱帧", "文本" },
            { "分片完成", "分片丢弃/超时" },
        } };
        for (const auto& line : lines) {
            auto* row = new QWidget;
            auto* box = new QHBoxLayout(row);
            box->setContentsMargins(0, 0, 0, 0);
            box->setSpacing(8);
            for (const char* label : line) {
                KpiCard::Spec spec;
                spec.label = QString::fromUtf8(label);
                spec.value = QStringLiteral("0");
                spec.valueSize = 16;
                spec.compact = true;
                auto* card = new KpiCard(spec, row);
                // Equal stretch makes the cards of one line equally wide, whether it holds two or
                // three.
                box->addWidget(card, 1);
                cards_.push_back(card);
            }
            rows->addWidget(row);
        }
        link_ = new SectionCard(QString(), grid, nullptr, true, page);
        column->addWidget(link_);
        column->addWidget(new SaveStatsBlock(recorder, true, page));

        // Holds the empty text and the list on top of each other; refresh fixes its height to the
        // page being shown.
        auto* sourceBody = new QWidget;
        sourceStack_ = new QStackedLayout(sourceBody);
        empty_ = new EmptyView(RawStatsTab::kNoSources, sourceBody);
        list_ = new SourceList(tab, daq, sourceBody);
        sourceStack_->addWidget(empty_);
        sourceStack_->addWidget(list_);
        sources_ = new SectionCard(QString(), sourceBody, nullptr, true, page);
        column->addWidget(sources_);
        column->addStretch(1);
    }

    void refresh(qint64 nowUs)
    {
        if (!daq_)
            return;
        const RawDaqController& d = *daq_;
        const QxColors& k = QxColors::of(this);
        // Gives the colour for a counter whose last arrival is still fresh, and none otherwise.
        const auto tone = [&](qint64 at) -> std::optional<QColor> {
            if (raw_mode_page::fresh(at, nowUs))
                return k.ok;
            return std::nullopt;
        };
        // The port is read each time, so a changed setting appears in the title without rebuilding
        // the card.
        link_->titleLabel()->setText(
            QStringLiteral("链路（UDP :") + QString::number(d.settings().listenPort) + QStringLiteral("）"));
        set(0, raw_stats::fmtBps(d.counters().linkBps));
        set(1, raw_stats::fmtBytes(double(d.counters().linkBytes)));
        set(2, QString::number(d.counters().linkPackets), tone(d.counters().linkAt));
        set(3, QString::number(d.counters().parseErr));
        set(4, QString::number(d.counters().wlFrameCount), tone(d.counters().wlFrameAt));
        set(5, QString::number(d.counters().osFrameCount), tone(d.counters().osFrameAt));
        set(6, QString::number(d.counters().textCount));
        set(7, QString::number(d.counters().fragDone));
        set(8, QString::number(d.counters().fragDrop) + QLatin1Char('/') + QString::number(d.counters().fragTimeout));
        sources_->titleLabel()->setText(raw_stats::sourcesTitle(d));
        if (d.sourceFilter().sources().empty()) {
            sourceStack_->setCurrentWidget(empty_);
        } else {
            // Comes before the height is read below, because this call is what gives the list its
            // new height.
            list_->refresh(nowUs);
            sourceStack_->setCurrentWidget(list_);
        }
        // A QStackedLayout asks for the room of its largest page, so the height is set by hand:
        // the hint of the empty text without senders, or 126 pixels for three of them.
        sourceStack_->parentWidget()->setFixedHeight(
            d.sourceFilter().sources().empty() ? empty_->sizeHint().height() : list_->height());
    }

private:
    // The index is not checked and must be that of an existing card, 0 to 8. The colour is passed
    // even when there is none, so that a highlight from an earlier refresh goes away.
    void set(std::size_t i, const QString& value, std::optional<QColor> color = std::nullopt)
    {
        cards_[i]->setValue(value);
        cards_[i]->setValueColor(color);
    }

    QPointer<RawDaqController> daq_;
    std::vector<KpiCard*> cards_;
    SectionCard* link_;
    SectionCard* sources_;
    QStackedLayout* sourceStack_;
    EmptyView* empty_;
    SourceList* list_;
};

RawStatsTab::RawStatsTab(RawDaqController* daq, SaveHooks saves, std::function<void()> onLockChanged,
    raw_mode_page::Clock clock, QWidget* parent)
    : QWidget(parent)
    , daq_(daq)
    , saves_(saves)
    , onLockChanged_(std::move(onLockChanged))
    , clock_(std::move(clock))
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // The same builder serves the inline and the full-screen copy. It refreshes the body before
    // returning it, so no copy first appears with zeros and blank titles.
    slot_ = new TypedSlot<StatsBody>(
        QStringLiteral("统计"), FullscreenFit::flex,
        [this](bool) {
            auto* body = new StatsBody(this, daq_, saves_.recorder);
            body->refresh(now());
            return body;
        },
        this);
    slot_->setHelp(new HelpButton(QStringLiteral("stats"), true));
    column->addWidget(slot_, 1);
    if (daq_)
        slot_->setListenable(Listenable(daq_.data(), &RawDaqController::changed), [this](StatsBody* body, bool) {
            // The content may be absent, so the pointer is checked before use.
            if (body)
                body->refresh(now());
        });
    // Freshness and the senders' ages come with time, not with data.
    staleTick_.setInterval(1000);
    // A mere repaint would not do: the rows are painted with the time stored by the last refresh,
    // so the whole refresh has to run.
    connect(&staleTick_, &QTimer::timeout, this, &RawStatsTab::refreshNow);
    staleTick_.start();
    refreshNow();
}

// Microseconds, as the arrival times are compared with it; a clock passed to the constructor takes
// precedence over the system time.
qint64 RawStatsTab::now() const
{
    if (clock_)
        return clock_();
    return nowEpochMicros();
}

void RawStatsTab::tapSource(const QString& address)
{
    if (!daq_)
        return;
    // The lock changes first, so the callback already finds the new state in the controller. The
    // rows are not refreshed here; they follow with the controller's next change or the one-second
    // timer.
    daq_->sourceFilter().toggleSourceLock(address);
    if (onLockChanged_)
        onLockChanged_();
}

void RawStatsTab::refreshNow()
{
    // Either copy can be missing, for instance the full-screen one while that page is closed.
    for (StatsBody* body : { slot_->content(), slot_->fullscreenContent() })
        if (body)
            body->refresh(now());
}

FullscreenSlot* RawStatsTab::statsSlot() const { return slot_; }

} // namespace qx
