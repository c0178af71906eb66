#include "qx_mobile/pages/raw/raw_stream_tab.h"

#include "qx_mobile/pages/raw/save_controls.h"
#include "qx_mobile/pages/tone_text.h"
#include "qx_mobile/utils/clock.h"
#include "qx_mobile/widgets/common_views.h"
#include "qx_mobile/widgets/frame_coalescer.h"
#include "qx_mobile/widgets/fullscreen_pane.h"
#include "qx_mobile/widgets/help_button.h"
#include "qx_mobile/widgets/pixel_font.h"

#include <QAbstractScrollArea>
#include <QHBoxLayout>
#include <QHash>
#include <QPainter>
#include <QScrollBar>
#include <QStackedLayout>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

namespace qx {

const QString RawStreamTab::kEmpty = QStringLiteral("无原始包。文本显示原文，二进制显示十六进制。");

namespace raw_stream {

EntryView entryView(const RawSnap& snap, const formatters::NowFn& now)
{
    EntryView e;
    e.text = raw_frame::isPrintableString(snap.bytes);
    const double seconds = double(snap.time / 1000) / 1000.0;
    e.header = formatters::formatDeviceTime(Json(seconds), now) + QStringLiteral("  ") + snap.address
        + QStringLiteral("  ") + QString::number(snap.bytes.size()) + QStringLiteral(" B  ")
        + (e.text ? QStringLiteral("文本") : QStringLiteral("十六进制"));
    e.body = raw_frame::formatRawAuto(snap.bytes);
    return e;
}

int headerSize(int rawFont) { return std::clamp(rawFont - 2, 10, 16); }

} // namespace raw_stream

namespace {

constexpr int kMargin = 10;
constexpr int kGap = 8;

// The kept datagrams, newest first, painted; only the entries in view are drawn.
class SnapList : public QAbstractScrollArea {
public:
    explicit SnapList(RawDaqController* daq, QWidget* parent = nullptr)
        : QAbstractScrollArea(parent)
        , daq_(daq)
    {
        setFrameShape(QFrame::NoFrame);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        viewport()->setAutoFillBackground(false);
        viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    }

    void refresh()
    {
        if (!daq_)
            return;
        // Snapshots never change once kept: an entry's texts are made once and reused.
        const auto& snaps = daq_->rawSnaps();
        QHash<Key, Entry> next;
        next.reserve(qsizetype(snaps.size()));
        entries_.clear();
        entries_.reserve(snaps.size());
        for (auto it = snaps.rbegin(); it != snaps.rend(); ++it) {
            const Key key { it->bytes.constData(), it->bytes.size(), it->time };
            auto found = cache_.constFind(key);
            Entry e = found != cache_.constEnd() ? *found : make(*it);
            next.insert(key, e);
            entries_.push_back(std::move(e));
        }
        cache_ = std::move(next);
        relayout();
    }

    int entryCount() const { return int(entries_.size()); }
    const raw_stream::EntryView& entryAt(int i) const { return entries_[std::size_t(i)].view; }

protected:
    void resizeEvent(QResizeEvent* e) override
    {
        QAbstractScrollArea::resizeEvent(e);
        relayout();
    }

    void paintEvent(QPaintEvent*) override
    {
        const QxColors& k = QxColors::of(this);
        QPainter p(viewport());
        p.fillRect(viewport()->rect(), k.background);
        if (!daq_ || entries_.empty())
            return;
        const Fonts f = fonts();
        const int top = verticalScrollBar()->value();
        const int bottom = top + viewport()->height();
        const int w = textWidth();
        auto first = std::upper_bound(tops_.begin(), tops_.end(), top);
        std::size_t i = first == tops_.begin() ? 0 : std::size_t(first - tops_.begin() - 1);
        for (; i < entries_.size() && tops_[i] < bottom; ++i) {
            const Entry& e = entries_[i];
            int y = tops_[i] - top;
            p.setFont(f.header);
            p.setPen(k.textMuted);
            p.drawText(QRect(kMargin, y, w, f.headerH), Qt::AlignLeft | Qt::AlignVCenter,
                QFontMetrics(f.header).elidedText(e.view.header, Qt::ElideRight, w));
            y += f.headerH;
            p.setFont(f.body);
            p.setPen(e.view.text ? k.ok : k.mono);
            const int perLine = std::max(1, int(w / f.charW));
            qsizetype start = 0;
            for (qsizetype len : e.segments) {
                qsizetype done = 0;
                do {
                    const qsizetype take = std::min<qsizetype>(perLine, len - done);
                    if (y + f.lineH > 0 && y < viewport()->height())
                        p.drawText(QRect(kMargin, y, w, f.lineH), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                            e.view.body.mid(start + done, take));
                    y += f.lineH;
                    done += take;
                } while (done < len);
                start += len + 1;
            }
        }
    }

private:
    struct Key {
        const char* data;
        qsizetype size;
        qint64 time;
        bool operator==(const Key&) const = default;
    };
    friend size_t qHash(const Key& k, size_t seed) { return qHashMulti(seed, quintptr(k.data), k.size, k.time); }
    struct Entry {
        raw_stream::EntryView view;
        std::vector<qsizetype> segments; // lengths of the body's lines
    };
    struct Fonts {
        QFont header, body;
        int headerH, lineH;
        qreal charW;
    };

    static Entry make(const RawSnap& s)
    {
        Entry e { raw_stream::entryView(s), {} };
        qsizetype from = 0;
        for (;;) {
            const qsizetype nl = e.view.body.indexOf(QLatin1Char('\n'), from);
            if (nl < 0) {
                e.segments.push_back(e.view.body.size() - from);
                break;
            }
            e.segments.push_back(nl - from);
            from = nl + 1;
        }
        return e;
    }

    Fonts fonts() const
    {
        const int size = daq_ ? daq_->rawFont() : 12;
        Fonts f { pixelFont(font(), raw_stream::headerSize(size)), monoFont(font(), size), 0, 0, 1 };
        f.headerH = QFontMetrics(f.header).height() + 2;
        f.lineH = int(std::ceil(size * 1.35));
        f.charW = std::max<qreal>(1, QFontMetricsF(f.body).horizontalAdvance(QLatin1Char('0')));
        return f;
    }
    int textWidth() const { return std::max(1, viewport()->width() - 2 * kMargin); }

    void relayout()
    {
        const Fonts f = fonts();
        const int perLine = std::max(1, int(textWidth() / f.charW));
        tops_.resize(entries_.size());
        int y = kMargin;
        for (std::size_t i = 0; i < entries_.size(); ++i) {
            tops_[i] = y;
            int lines = 0;
            for (qsizetype len : entries_[i].segments)
                lines += std::max(1, int((len + perLine - 1) / perLine));
            y += f.headerH + lines * f.lineH + kGap;
        }
        const int total = y + kMargin - kGap;
        verticalScrollBar()->setPageStep(viewport()->height());
        verticalScrollBar()->setSingleStep(f.lineH);
        verticalScrollBar()->setRange(0, std::max(0, total - viewport()->height()));
        viewport()->update();
    }

    QPointer<RawDaqController> daq_;
    std::vector<Entry> entries_;
    std::vector<int> tops_;
    QHash<Key, Entry> cache_;
};

class StreamArea : public QWidget {
public:
    explicit StreamArea(RawDaqController* daq)
    {
        stack_ = new QStackedLayout(this);
        empty_ = new EmptyView(RawStreamTab::kEmpty, this);
        list_ = new SnapList(daq, this);
        stack_->addWidget(empty_);
        stack_->addWidget(list_);
    }
    void refresh(const RawDaqController& daq)
    {
        if (daq.rawSnaps().empty()) {
            stack_->setCurrentWidget(empty_);
            return;
        }
        list_->refresh();
        stack_->setCurrentWidget(list_);
    }

private:
    QStackedLayout* stack_;
    EmptyView* empty_;
    SnapList* list_;

public:
    const SnapList* list() const { return stack_->currentWidget() == list_ ? list_ : nullptr; }
};

} // namespace

RawStreamTab::RawStreamTab(RawDaqController* daq, SaveHooks saves, raw_mode_page::Clock clock, QWidget* parent)
    : QWidget(parent)
    , daq_(daq)
    , saves_(saves)
    , clock_(std::move(clock))
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* top = new QWidget(this);
    auto* line = new QHBoxLayout(top);
    line->setContentsMargins(12, 6, 4, 0);
    line->setSpacing(0);
    counter_ = new ToneText(
        QString(),
        [this](const QxColors& k) { return raw_mode_page::counterColor(k, daq_ ? daq_->rawAt() : 0, now()); },
        { 12, QFont::Bold }, top);
    line->addWidget(counter_);
    line->addStretch(1);
    save_ = new SaveRunControl(saves_.recorder, QStringLiteral("raw"), saves_.prefs, top);
    line->addWidget(save_);
    line->addWidget(new HelpButton(QStringLiteral("raw"), true, top));
    column->addWidget(top);

    slot_ = new FullscreenSlot(
        QStringLiteral("原数"), FullscreenFit::fill,
        [this](bool) -> QWidget* {
            auto* area = new StreamArea(daq_);
            if (daq_)
                area->refresh(*daq_);
            return area;
        },
        this);
    column->addWidget(slot_, 1);

    frame_ = new FrameCoalescer(this, [this] { refreshHeader(); });
    if (daq_) {
        slot_->setListenable(Listenable(daq_.data(), &RawDaqController::changed), [this](QWidget* c, bool) {
            if (auto* area = dynamic_cast<StreamArea*>(c); area && daq_)
                area->refresh(*daq_);
        });
        connect(daq_, &RawDaqController::changed, frame_, &FrameCoalescer::poke);
    }
    if (saves_.recorder)
        connect(saves_.recorder, &SaveRecorderView::changed, frame_, &FrameCoalescer::poke);
    staleTick_.setInterval(1000);
    connect(&staleTick_, &QTimer::timeout, counter_, qOverload<>(&QWidget::update));
    staleTick_.start();
    refreshNow();
}

qint64 RawStreamTab::now() const
{
    if (clock_)
        return clock_();
    return nowEpochMicros();
}

void RawStreamTab::refreshNow()
{
    refreshHeader();
    for (QWidget* c : { slot_->content(), slot_->fullscreenPage() ? slot_->fullscreenPage()->content() : nullptr })
        if (auto* area = dynamic_cast<StreamArea*>(c); area && daq_)
            area->refresh(*daq_);
}

std::vector<raw_stream::EntryView> RawStreamTab::shownEntries() const
{
    std::vector<raw_stream::EntryView> out;
    const auto* area = dynamic_cast<const StreamArea*>(slot_->content());
    if (const SnapList* list = area ? area->list() : nullptr)
        for (int i = 0; i < list->entryCount(); ++i)
            out.push_back(list->entryAt(i));
    return out;
}

void RawStreamTab::refreshHeader()
{
    save_->refresh();
    if (!daq_)
        return;
    counter_->setText(QStringLiteral("累计 ") + QString::number(daq_->rawCount()) + QStringLiteral(" 包"));
    counter_->update();
}

} // namespace qx
