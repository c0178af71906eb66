/*
 * Shows the raw datagrams kept by the controller as a painted, scrolling list below a header with
 * a counter. On a change, sync matches the list's entries to the controller's ring buffer by
 * sequence number, relayout assigns each entry a vertical position, and paintEvent draws the range
 * in view. Entries start with little more than their size; shape and header make the texts on
 * demand and keep them in the entry. Bytes are fetched from the controller by sequence number when
 * needed, so an entry may outlive its datagram for a moment.
 */
#include "qx_mobile/pages/raw/raw_stream_tab.h"

#include "qx_mobile/pages/raw/save_controls.h"
#include "qx_mobile/pages/tone_text.h"
#include "qx_mobile/utils/clock.h"
#include "qx_mobile/widgets/common_views.h"
#include "qx_mobile/widgets/frame_coalescer.h"
#include "qx_mobile/widgets/fullscreen_pane.h"
#include "qx_mobile/widgets/glyph_line.h"
#include "qx_mobile/widgets/help_button.h"
#include "qx_mobile/widgets/pixel_font.h"

#include <QAbstractScrollArea>
#include <QHBoxLayout>
#include <QPainter>
#include <QScrollBar>
#include <QStackedLayout>
#include <QVBoxLayout>
#include <QVarLengthArray>
#include <algorithm>
#include <cmath>
#include <deque>

namespace qx {

const QString RawStreamTab::kEmpty = QStringLiteral("无原始包。文本显示原文，二进制显示十六进制。");

namespace raw_stream {

namespace {

QString entryTime(qint64 timeUs, const formatters::NowFn& now = {})
{
    // The integer division drops what is below a millisecond: 1234567 µs become 1234 ms and then
    // 1.234 s.
    const double seconds = double(timeUs / 1000) / 1000.0;
    return formatters::formatDeviceTime(Json(seconds), now);
}

// The whole second the time text shows.
qint64 entrySecond(qint64 timeUs)
{
    const qint64 ms = timeUs / 1000;
    // Rounds down for negative times as well, where integer division goes towards zero: 1500 ms
    // give 1, -500 ms give 0 - 1 = -1, and -1000 ms stay -1.
    return ms / 1000 - (ms % 1000 < 0 ? 1 : 0);
}

// Takes the time as finished text, so that SnapList can use one text for many entries.
QString headerAfter(const QString& time, const QString& address, qsizetype size, bool text)
{
    return time + QStringLiteral("  ") + address + QStringLiteral("  ") + QString::number(size) + QStringLiteral(" B  ")
        + (text ? QStringLiteral("文本") : QStringLiteral("十六进制"));
}

} // namespace

QString entryHeader(qint64 timeUs, const QString& address, qsizetype size, bool text, const formatters::NowFn& now)
{
    return headerAfter(entryTime(timeUs, now), address, size, text);
}

EntryView entryView(const RawSnap& snap, const formatters::NowFn& now)
{
    EntryView e;
    // Decided first, because the header names the kind of content.
    e.text = raw_frame::isPrintableString(snap.bytes);
    e.header = entryHeader(snap.time, snap.address, snap.bytes.size(), e.text, now);
    e.body = raw_frame::formatRawAuto(snap.bytes);
    return e;
}

// Two pixels below the body font within 10 to 16: a raw font of 14 gives 12, 10 gives 10, and 20
// gives 16.
int headerSize(int rawFont) { return std::clamp(rawFont - 2, 10, 16); }

} // namespace raw_stream

namespace {

// Used on all four sides of the content; kGap separates one entry from the next.
constexpr int kMargin = 10;
constexpr int kGap = 8;

// The kept datagrams, newest first, painted; only the entries in view are drawn. Under a flood
// every kept datagram is new at each frame, so an entry's texts are made only once it comes into
// view; below the view its height is judged from its size, which only the scroll range uses.
class SnapList : public QAbstractScrollArea {
public:
    explicit SnapList(RawDaqController* daq, QWidget* parent = nullptr)
        : QAbstractScrollArea(parent)
        , daq_(daq)
    {
        setFrameShape(QFrame::NoFrame);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        viewport()->setAutoFillBackground(false);
        // Tells Qt not to clear the viewport beforehand, which obliges paintEvent to fill all of
        // it.
        viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    }

    void refresh()
    {
        if (!daq_)
            return;
        // Counts refreshes so that header can tell whether its stored time text was made in the
        // present one.
        ++frame_;
        if (sync(daq_->liveData().rawSnaps))
            relayout();
    }

    int entryCount() const { return int(entries_.size()); }
    // Entry i of the list as shown (the newest is 0).
    raw_stream::EntryView entryAt(int i) const
    {
        const Entry& e = entryFromTop(std::size_t(i));
        // The body is filled in lazily, so an entry that was never in view has to be shaped before
        // it is copied out.
        shape(e);
        return { header(e), e.body, e.text };
    }

protected:
    void resizeEvent(QResizeEvent* e) override
    {
        QAbstractScrollArea::resizeEvent(e);
        relayout();
    }

    void scrollContentsBy(int, int) override
    {
        // Entries coming into view get their texts and true heights.
        relayout();
    }

    void paintEvent(QPaintEvent*) override
    {
        const QxColors& k = QxColors::of(this);
        QPainter p(viewport());
        // Comes before the early return, since the background must be painted even with nothing to
        // list.
        p.fillRect(viewport()->rect(), k.background);
        if (!daq_ || entries_.empty())
            return;
        const Fonts f = fonts();
        const QFontMetrics headerMetrics(f.header);
        const QFontMetrics bodyMetrics(f.body);
        // The line object is kept between paints and replaced only when the font has changed.
        if (!(bodyLine_.font() == f.body))
            bodyLine_ = GlyphLine(f.body);
        const int w = textWidth();
        headerLines_.use(f.header, w);
        const int top = verticalScrollBar()->value();
        const int bottom = top + viewport()->height();
        // Must be the same calculation as in relayout, or the painted rows would not fit the
        // heights reserved there. A text width of 340 with characters 7.2 wide gives 47.
        const int perLine = std::max(1, int(w / f.charW));
        // Finds the first entry that starts below the scroll position and steps back one, to the
        // entry the top edge cuts through. With tops 10, 60 and 110 and a scroll position of 70,
        // the search stops at index 2 and painting begins at 1.
        auto first = std::upper_bound(tops_.begin(), tops_.end(), top);
        std::size_t i = first == tops_.begin() ? 0 : std::size_t(first - tops_.begin() - 1);
        for (; i < entries_.size() && tops_[i] < bottom; ++i) {
            const Entry& e = entryFromTop(i);
            shape(e);
            int y = tops_[i] - top;
            p.setPen(k.textMuted);
            // Baselines as a vertically centred line of that height.
            headerLines_.draw(p,
                QPointF(kMargin, y + (f.headerH - headerMetrics.height()) / 2.0 + headerMetrics.ascent()), header(e));
            y += f.headerH;
            p.setPen(e.text ? k.ok : k.mono);
            const qreal ascent = (f.lineH - bodyMetrics.height()) / 2.0 + bodyMetrics.ascent();
            qsizetype start = 0;
            // Each line of the body is broken into rows of perLine characters: 100 characters at
            // 47 per row make 47, 47 and 6.
            for (int len : e.segments) {
                qsizetype done = 0;
                // The test comes at the end so that an empty line still takes up one row, as it
                // does in relayout.
                do {
                    const qsizetype take = std::min<qsizetype>(perLine, len - done);
                    // Rows outside the viewport are skipped, but y moves on for them, which keeps
                    // later rows in place.
                    if (y + f.lineH > 0 && y < viewport()->height())
                        bodyLine_.draw(p, QPointF(kMargin, y + ascent), QStringView(e.body).mid(start + done, take));
                    y += f.lineH;
                    done += take;
                } while (done < len);
                // The extra one steps over the newline, which is not counted in the segment
                // lengths.
                start += len + 1;
            }
        }
    }

private:
    // Holds no bytes of its own: the controller reuses a kept datagram's storage once it drops out.
    struct Entry {
        // The sequence number identifies the datagram, both for matching in sync and for finding
        // its bytes in shape.
        qint64 seq;
        qint64 time;
        QString address;
        qsizetype size;
        bool text;
        int guessLength; // the body's length as its size gives it, before it is made
        // The mutable members are a cache filled through const references; false means that body
        // and segments are still empty.
        mutable bool shaped = false;
        mutable QString body;
        mutable QVarLengthArray<int, 2> segments; // lengths of the body's lines
        mutable QString header;
        bool same(const RawSnap& s) const { return seq == s.seq; }
    };
    struct Fonts {
        QFont header, body;
        int headerH, lineH;
        qreal charW;
    };

    // Looks at the bytes just to tell text from binary; formatting them is left to shape.
    static Entry make(const RawSnap& s)
    {
        const bool text = raw_frame::isPrintableString(s.bytes);
        const qsizetype n = s.bytes.size();
        // Text is cut after 180 characters; bytes show as up to 48 pairs of digits and the count.
        const qsizetype guess = text
            ? std::min<qsizetype>(n, 181)
            : 3 * std::min<qsizetype>(n, 48) - 1 + (n > 48 ? 5 + QString::number(n).size() : 0);
        // A binary datagram of 100 bytes is judged at 3 * 48 - 1 + 5 + 3 = 151 characters. With no
        // bytes the formula gives -1, hence the lower limit of 0.
        return Entry { s.seq, s.time, s.address, n, text, int(std::max<qsizetype>(0, guess)) };
    }

    void shape(const Entry& e) const
    {
        if (e.shaped)
            return;
        // Dropped since the last refresh, which is already due and takes it away.
        const RawSnap* snap = daq_ ? daq_->liveData().rawSnap(e.seq) : nullptr;
        // The entry stays unshaped: it is painted with its header and no body, and its height
        // still comes from the guess.
        if (!snap)
            return;
        e.shaped = true;
        e.body = raw_frame::formatRawAuto(snap->bytes);
        qsizetype from = 0;
        // Records the length of each line without its newline: "ab\ncde" gives 2 and 3, and a
        // newline at the very end adds a last line of length 0.
        for (;;) {
            const qsizetype nl = e.body.indexOf(QLatin1Char('\n'), from);
            if (nl < 0) {
                e.segments.push_back(int(e.body.size() - from));
                break;
            }
            e.segments.push_back(int(nl - from));
            from = nl + 1;
        }
    }

    const QString& header(const Entry& e) const
    {
        // An empty string means not made yet. Once made, the header stays with the entry through
        // later refreshes.
        if (e.header.isEmpty()) {
            // The time shows whole seconds: the entries of one second share its text.
            const qint64 second = raw_stream::entrySecond(e.time);
            if (second != timeSecond_ || timeFrame_ != frame_) {
                timeSecond_ = second;
                timeFrame_ = frame_;
                timeText_ = raw_stream::entryTime(e.time);
            }
            e.header = raw_stream::headerAfter(timeText_, e.address, e.size, e.text);
        }
        return e.header;
    }

    // entries_ runs oldest first, as the controller keeps them.
    const Entry& entryFromTop(std::size_t i) const { return entries_[entries_.size() - 1 - i]; }

    // Follows the controller's kept datagrams: the oldest go from the front, new ones come at the
    // back, and entries still kept are reused. Whether anything changed.
    bool sync(const RingBuffer<RawSnap>& snaps)
    {
        // Example: with entries 5, 6, 7 and a ring of 6, 7, 8, one entry is dropped, two are found
        // in place, and 8 is added.
        std::size_t drop = 0;
        // front() needs an element, so an empty ring is handled apart and drops all entries.
        if (snaps.empty()) {
            drop = entries_.size();
        } else {
            // If the ring's oldest datagram is not among the entries, this runs to the end and the
            // list is rebuilt from nothing.
            while (drop < entries_.size() && !entries_[drop].same(snaps.front()))
                ++drop;
        }
        bool changed = drop > 0;
        entries_.erase(entries_.begin(), entries_.begin() + std::ptrdiff_t(drop));
        std::size_t k = 0;
        // Checks that the remaining entries match the ring one by one; k ends as the number that
        // can be reused together with their finished texts.
        while (k < entries_.size() && k < snaps.size() && entries_[k].same(snaps[k]))
            ++k;
        // From the first mismatch on, the entries no longer follow the ring's order, so they are
        // removed and made again below.
        if (k < entries_.size()) {
            entries_.erase(entries_.begin() + std::ptrdiff_t(k), entries_.end());
            changed = true;
        }
        for (; k < snaps.size(); ++k) {
            entries_.push_back(make(snaps[k]));
            changed = true;
        }
        return changed;
    }

    Fonts fonts() const
    {
        const int size = daq_ ? daq_->settings().rawFont : 12;
        Fonts f { pixelFont(font(), raw_stream::headerSize(size)), monoFont(font(), size), 0, 0, 1 };
        f.headerH = QFontMetrics(f.header).height() + 2;
        // The line height is 1.35 times the font size, rounded up: size 12 gives 16.2 and so 17
        // pixels.
        f.lineH = int(std::ceil(size * 1.35));
        // The width of one digit stands for every character of the fixed-width font. It is kept at
        // 1 or more because row lengths are found by dividing by it.
        f.charW = std::max<qreal>(1, QFontMetricsF(f.body).horizontalAdvance(QLatin1Char('0')));
        return f;
    }
    int textWidth() const { return std::max(1, viewport()->width() - 2 * kMargin); }

    void relayout()
    {
        // setRange below can move the scroll position, which calls scrollContentsBy and so this
        // method again while tops_ and the range are being set; that inner call ends here.
        if (relayingOut_)
            return;
        relayingOut_ = true;
        const Fonts f = fonts();
        const int perLine = std::max(1, int(textWidth() / f.charW));
        // Taken before the range changes, and compared with the position afterwards to see whether
        // the view has moved.
        const int viewBottom = verticalScrollBar()->value() + viewport()->height();
        tops_.resize(entries_.size());
        int y = kMargin;
        for (std::size_t i = 0; i < entries_.size(); ++i) {
            tops_[i] = y;
            const Entry& e = entryFromTop(i);
            // This includes the entries above the view, since their true heights decide where the
            // visible ones lie.
            if (y < viewBottom)
                shape(e);
            int lines = 0;
            if (e.shaped) {
                // Rounds up to whole rows: 100 characters at 47 per row are 3. An empty line
                // counts as 1, matching paintEvent.
                for (int len : e.segments)
                    lines += std::max(1, (len + perLine - 1) / perLine);
            } else {
                // The guess ignores line breaks; the true number of rows replaces it once the
                // entry is shaped.
                lines = std::max(1, (e.guessLength + perLine - 1) / perLine);
            }
            y += f.headerH + lines * f.lineH + kGap;
        }
        // y already includes a gap after the last entry, which is exchanged for the bottom margin.
        // One entry with a header of 16 and two rows of 17 ends at y = 68, and the total is 70.
        const int total = y + kMargin - kGap;
        verticalScrollBar()->setPageStep(viewport()->height());
        verticalScrollBar()->setSingleStep(f.lineH);
        verticalScrollBar()->setRange(0, std::max(0, total - viewport()->height()));
        // Has to be reset before the check below, or the repeated call would return at once.
        relayingOut_ = false;
        // A range that moved the scroll position leaves entries in view that were not made yet.
        if (verticalScrollBar()->value() + viewport()->height() > viewBottom)
            relayout();
        viewport()->update();
    }

    QPointer<RawDaqController> daq_;
    // A deque suits the traffic here: entries leave at the front and arrive at the back.
    std::deque<Entry> entries_;
    // Positions from the top of the content, newest entry first, so in the reverse order of
    // entries_. They ascend, which the binary search in paintEvent relies on, and relayout must
    // run after each change of entries_ to keep both the same length.
    std::vector<int> tops_;
    bool relayingOut_ = false;
    GlyphLine bodyLine_;
    ShapedLines headerLines_;
    // The last time text made, for that second, in that refresh (a day may have passed since).
    mutable qint64 timeSecond_ = 0;
    // Starts at a value frame_ does not begin with, so the first header makes its time text even
    // for second 0.
    mutable int timeFrame_ = -1;
    mutable QString timeText_;
    int frame_ = 0;
};

} // namespace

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
        // The list is left as it is while the empty text covers it; its next refresh sorts out the
        // old entries through sync.
        if (daq.liveData().rawSnaps.empty()) {
            stack_->setCurrentWidget(empty_);
            return;
        }
        list_->refresh();
        // Switched after the refresh, so that the page appears with its new entries.
        stack_->setCurrentWidget(list_);
    }

private:
    QStackedLayout* stack_;
    EmptyView* empty_;
    SnapList* list_;

public:
    // Null while the empty text is showing, even though the list may still hold earlier entries.
    const SnapList* list() const { return stack_->currentWidget() == list_ ? list_ : nullptr; }
};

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
        [this](const QxColors& k) { return raw_mode_page::counterColor(k, daq_ ? daq_->counters().rawAt : 0, now()); },
        { 12, QFont::Bold }, top);
    line->addWidget(counter_);
    line->addStretch(1);
    save_ = new SaveRunControl(saves_.recorder, QStringLiteral("raw"), saves_.prefs, top);
    line->addWidget(save_);
    line->addWidget(new HelpButton(QStringLiteral("raw"), true, top));
    column->addWidget(top);

    // Each copy gets its own list with its own scroll position and cached texts; both read the
    // same controller.
    slot_ = new TypedSlot<StreamArea>(
        QStringLiteral("原数"), FullscreenFit::fill,
        [this](bool) {
            auto* area = new StreamArea(daq_);
            // Fills the area at once, so a page opened between two changes does not wait for the
            // next datagram.
            if (daq_)
                area->refresh(*daq_);
            return area;
        },
        this);
    column->addWidget(slot_, 1);

    frame_ = new FrameCoalescer(this, [this] { refreshHeader(); });
    if (daq_) {
        slot_->setListenable(Listenable(daq_.data(), &RawDaqController::changed), [this](StreamArea* area, bool) {
            if (area && daq_)
                area->refresh(*daq_);
        });
        // A second subscription beside the slot's: this one serves the header, while the listener
        // above serves the lists.
        connect(daq_, &RawDaqController::changed, frame_, &FrameCoalescer::poke);
    }
    if (saves_.recorder)
        connect(saves_.recorder, &SaveRecorderView::changed, frame_, &FrameCoalescer::poke);
    staleTick_.setInterval(1000);
    // Only the counter's colour ages with time, so the timer repaints that label and leaves the
    // list alone.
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

// The header goes through its own null check, so the save control is refreshed even without a
// controller.
void RawStreamTab::refreshNow()
{
    refreshHeader();
    for (StreamArea* area : { slot_->content(), slot_->fullscreenContent() })
        if (area && daq_)
            area->refresh(*daq_);
}

FullscreenSlot* RawStreamTab::listSlot() const { return slot_; }

std::vector<raw_stream::EntryView> RawStreamTab::shownEntries() const
{
    std::vector<raw_stream::EntryView> out;
    const StreamArea* area = slot_->content();
    // entryAt shapes each entry it returns, so this makes the texts of the whole list and not just
    // of those in view. The result follows the inline copy and is empty while the empty text is
    // showing.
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
    counter_->setText(QStringLiteral("累计 ") + QString::number(daq_->counters().rawCount) + QStringLiteral(" 包"));
    // The arrival time may have changed the colour, so a repaint is requested whether or not the
    // text differs.
    counter_->update();
}

} // namespace qx
