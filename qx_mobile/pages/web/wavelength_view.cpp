/*
 * Shows the latest wavelength frame of a session as a scrolling list of painted cards, with a
 * status line, a pause button, a poll interval menu and a band for old data. The view keeps no
 * frame state of its own: the session's store polls, and its changed signal makes the view read
 * frame, error and paused state again. bodyFor picks one of five states from frame and error, and
 * WlBody shows the matching widget, inline and again in the full-screen copy. A one-second timer
 * repeats the status part alone. The constructor starts the store and the destructor pauses it, so
 * the store is not left polling for a closed view.
 */
#include "qx_mobile/pages/web/wavelength_view.h"

#include "qx_mobile/pages/tone_text.h"
#include "qx_mobile/services/session/active_session.h"
#include "qx_mobile/services/session/wavelength_store.h"
#include "qx_mobile/state/settings_store.h"
#include "qx_mobile/theme/qx_colors.h"
#include "qx_mobile/utils/number_text.h"
#include "qx_mobile/widgets/common_views.h"
#include "qx_mobile/widgets/fullscreen_pane.h"
#include "qx_mobile/widgets/icon_button.h"
#include "qx_mobile/widgets/stale_data_banner.h"

#include <QActionGroup>
#include <QHBoxLayout>
#include <QMenu>
#include <QPainter>
#include <QScrollBar>
#include <QStackedLayout>
#include <QVBoxLayout>
#include <algorithm>

namespace qx::web {

namespace wavelength_view {

// The order of the tests decides the result. An error counts only while there is no frame; once a
// frame is present, the store's error is ignored here and the cards stay.
Body bodyFor(const std::optional<WlFrame>& frame, const std::optional<ApiError>& error)
{
    using K = Body::Kind;
    if (!frame && error)
        return { K::error, error->toString() };
    if (!frame)
        return { K::loading, QStringLiteral("等待波长数据…") };
    // Tested before the empty check, because a frame that carries an error and no points would
    // otherwise read as waiting.
    if (frame->error)
        return { K::deviceError, frame->message.value_or(QStringLiteral("设备返回错误")) };
    // A frame without points counts as waiting even when its flag is off, so the table state
    // implies at least one point.
    if (frame->waiting || frame->points.empty())
        return { K::waiting, QStringLiteral("等待数据（设备未在波长模式？可在仪表盘切换）") };
    return { K::table, {} };
}

namespace {
QString deviceTime(const WlFrame& frame, const formatters::NowFn& now)
{
    // The receive time goes in as whole seconds since the epoch; the milliseconds are dropped.
    return formatters::formatDeviceTime(Json(frame.receivedAt.toSecsSinceEpoch()), now);
}
} // namespace

QString statusText(const std::optional<WlFrame>& frame, const formatters::NowFn& now)
{
    if (!frame)
        return QStringLiteral("等待数据…");
    // A frame may lack a counter; the dash then fills its place, and time and channel count follow
    // as usual.
    const QString counter = frame->counter ? QString::number(*frame->counter) : QStringLiteral("—");
    return QStringLiteral("帧 #") + counter + QStringLiteral(" · ") + deviceTime(*frame, now) + QStringLiteral(" · ")
        + QString::number(frame->points.size()) + QStringLiteral(" 通道");
}

QString staleText(const WlFrame& frame, const formatters::NowFn& now)
{
    return QStringLiteral("数据过期（") + deviceTime(frame, now) + QStringLiteral(" 后无更新）");
}

CardTexts cardTexts(const WlPoint& point)
{
    // Both wavelength texts come from the same value in picometres: 1550123 gives 1550.123 as nm
    // and "1550123 pm" for the small text at the right.
    return { QString::number(point.channel), formatters::pmToNmStr(point.wavelength, 3),
        num::fixed(point.wavelength, 0) + QStringLiteral(" pm") };
}

} // namespace wavelength_view

QString intervalText(int ms)
{
    if (ms < 1000)
        return QString::number(ms) + QStringLiteral(" ms");
    // Whole seconds use integer division, so 2000 gives "2 s". Others divide by 1000.0 to keep the
    // fraction: 2500 gives "2.5 s", where integer division would show 2.
    const QString seconds = ms % 1000 == 0 ? QString::number(ms / 1000) : num::text(ms / 1000.0);
    return seconds + QStringLiteral(" s");
}

// ---- interval button

IntervalButton::IntervalButton(const QString& tooltip, std::vector<int> choices, QWidget* parent)
    : QWidget(parent)
    , button_(new IconButton(
          QxIcon::speed, 36, 20, [](const QxColors& k) { return k.textSecondary; }, tooltip, this))
    , menu_(new QMenu(this))
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(button_);
    auto* group = new QActionGroup(menu_);
    group->setExclusive(true);
    for (int ms : choices) {
        QAction* a = menu_->addAction(intervalText(ms));
        a->setCheckable(true);
        a->setData(ms);
        group->addAction(a);
        // triggered comes from a click or from trigger(), not from setChecked. So setCurrent can
        // follow the settings without emitting chosen, which would write them again.
        connect(a, &QAction::triggered, this, [this, ms] { emit chosen(ms); });
    }
    connect(button_, &QAbstractButton::clicked, this,
        [this] { menu_->popup(button_->mapToGlobal(QPoint(0, button_->height()))); });
}

void IntervalButton::setCurrent(int ms)
{
    for (QAction* a : menu_->actions())
        a->setChecked(a->data().toInt() == ms);
}

std::optional<int> IntervalButton::checked() const
{
    for (QAction* a : menu_->actions())
        if (a->isChecked())
            return a->data().toInt();
    return std::nullopt;
}

// Goes through trigger(), so the check mark moves and chosen is emitted as after a click. A value
// that is not in the menu does nothing.
void IntervalButton::choose(int ms)
{
    for (QAction* a : menu_->actions())
        if (a->data().toInt() == ms)
            a->trigger();
}

// ---- table

WlTable::WlTable(QWidget* parent)
    : QAbstractScrollArea(parent)
{
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    verticalScrollBar()->setSingleStep(kCardHeight / 2);
    viewport()->setAutoFillBackground(false);
    connect(verticalScrollBar(), &QScrollBar::valueChanged, viewport(), qOverload<>(&QWidget::update));
}

// An unchanged list returns early, so a new frame with the same peaks costs no layout and no
// repaint. Otherwise the scroll position stays, as far as the new range still allows it.
void WlTable::setPoints(std::vector<WlPoint> points)
{
    if (points == points_)
        return;
    points_ = std::move(points);
    layoutScroll();
    viewport()->update();
}

void WlTable::resizeEvent(QResizeEvent* e)
{
    QAbstractScrollArea::resizeEvent(e);
    layoutScroll();
}

// Must run after a change of the points or of the viewport height, as the range depends on both.
// Three cards need 24 + 192 + 16 = 232 pixels, so a viewport of 200 gets the range 0 to 32. An
// empty list is set to 0 apart, since the formula would count a gap of -1.
void WlTable::layoutScroll()
{
    const int n = int(points_.size());
    const int total = n > 0 ? 2 * kMargin + n * kCardHeight + (n - 1) * kGap : 0;
    QScrollBar* bar = verticalScrollBar();
    bar->setPageStep(viewport()->height());
    bar->setRange(0, std::max(0, total - viewport()->height()));
}

void WlTable::paintEvent(QPaintEvent*)
{
    QPainter p(viewport());
    p.setRenderHint(QPainter::Antialiasing);
    const int top = verticalScrollBar()->value();
    const int pitch = kCardHeight + kGap;
    const int h = viewport()->height();
    // Skips the cards scrolled out at the top. At scroll value 100, (100 - 12) / 72 gives 1, and
    // card 1 starts at 12 + 72 - 100 = -16, so its lower part is still in view.
    const int first = std::max(0, (top - kMargin) / pitch);
    for (int i = first; i < int(points_.size()); ++i) {
        const int y = kMargin + i * pitch - top;
        // The cards run downwards in order, so the first one that starts below the viewport ends
        // the loop.
        if (y >= h)
            break;
        paintCard(p, QRectF(kMargin, y, viewport()->width() - 2 * kMargin, kCardHeight), points_[std::size_t(i)]);
    }
}

void WlTable::paintCard(QPainter& p, const QRectF& box, const WlPoint& point) const
{
    const QxColors& k = QxColors::of(this);
    const auto t = wavelength_view::cardTexts(point);
    p.setPen(QPen(k.border, 1));
    p.setBrush(k.surface);
    // The half-pixel inset puts the one-pixel border on pixel centres and keeps it inside the box.
    p.drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);

    // The colour follows the channel number, not the row, so a channel keeps its colour when
    // another one drops out of the frame.
    const QColor c = k.seriesColor(point.channel);
    // Centred in the height: 17 is half of 34, which leaves 15 above and below in a card of 64.
    const QRectF badge(box.left() + 14, box.center().y() - 17, 34, 34);
    QColor fill = c;
    fill.setAlphaF(0.14f);
    QColor edge = c;
    edge.setAlphaF(0.5f);
    p.setPen(QPen(edge, 1));
    p.setBrush(fill);
    p.drawRoundedRect(badge.adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    QFont f = font();
    f.setPixelSize(15);
    f.setBold(true);
    p.setFont(f);
    p.setPen(c);
    p.drawText(badge, Qt::AlignCenter, t.channel);

    const qreal x = badge.right() + 14;
    f.setPixelSize(12);
    f.setBold(false);
    p.setFont(f);
    p.setPen(k.textSecondary);
    p.drawText(QRectF(x, box.top() + 8, 200, 16), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("波长"));

    QFont value = font();
    value.setPixelSize(22);
    value.setBold(true);
    p.setFont(value);
    p.setPen(k.text);
    const QFontMetricsF vm(value);
    // Text drawn at a point stands on its baseline. Using one baseline for the large number and
    // the small unit lines them up in spite of their different sizes.
    const qreal baseline = box.top() + 24 + vm.ascent();
    p.drawText(QPointF(x, baseline), t.nm);
    // The width has to be measured with the metrics of the large bold font; the small font would
    // put the unit on top of the number.
    const qreal unitX = x + vm.horizontalAdvance(t.nm) + 4;
    f.setPixelSize(12);
    p.setFont(f);
    p.setPen(k.textMuted);
    p.drawText(QPointF(unitX, baseline), QStringLiteral("nm"));

    f.setPixelSize(11);
    p.setFont(f);
    // The rectangle spans the whole card, so the text is centred in the height and ends 16 pixels
    // before the right edge.
    p.drawText(QRectF(box.left(), box.top(), box.width() - 16, box.height()), Qt::AlignRight | Qt::AlignVCenter, t.pm);
}

// ---- view

// The four bodies, switched in place; the message views get their text set.
class WlBody final : public QWidget {
public:
    WlBody(std::function<void()> retry, QWidget* parent = nullptr)
        : QWidget(parent)
    {
        stack_ = new QStackedLayout(this);
        // One error view serves both the failed request and the device error, so retry is offered
        // for either.
        error_ = new ErrorView(QString(), retry, this);
        loading_ = new LoadingView(QStringLiteral("等待波长数据…"), this);
        empty_ = new EmptyView(QString(), this);
        table_ = new WlTable(this);
        stack_->addWidget(error_);
        stack_->addWidget(loading_);
        stack_->addWidget(empty_);
        stack_->addWidget(table_);
    }

    // Hides QWidget::show when called through a WlBody: it fills in the state and picks the page,
    // and does not make the widget visible. A null store shows the loading page.
    void show(const WavelengthStore* store)
    {
        using K = wavelength_view::Body::Kind;
        const auto body = store ? wavelength_view::bodyFor(store->frame(), store->error())
                                : wavelength_view::Body { K::loading, QStringLiteral("等待波长数据…") };
        // Kept so that bodyKind and bodyText of the view can answer without asking the widgets.
        kind_ = body.kind;
        text_ = body.text;
        switch (body.kind) {
        case K::error:
        case K::deviceError:
            error_->messageLabel()->setText(body.text);
            stack_->setCurrentWidget(error_);
            break;
        case K::loading: stack_->setCurrentWidget(loading_); break;
        case K::waiting:
            empty_->label()->setText(body.text);
            stack_->setCurrentWidget(empty_);
            break;
        case K::table:
            // bodyFor answers table only when there is a frame, so the optional holds a value
            // here.
            table_->setPoints(store->frame()->points);
            stack_->setCurrentWidget(table_);
            break;
        }
    }

    wavelength_view::Body::Kind kind_ = wavelength_view::Body::Kind::loading;
    QString text_;
    WlTable* table_;

private:
    QStackedLayout* stack_;
    ErrorView* error_;
    LoadingView* loading_;
    EmptyView* empty_;
};

WavelengthView::WavelengthView(ActiveSession* session, SettingsStore* settings, QWidget* parent)
    : QWidget(parent)
    , session_(session)
    , settings_(settings)
{
    setObjectName(QStringLiteral("wavelengthView"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* top = new QWidget(this);
    auto* row = new QHBoxLayout(top);
    row->setContentsMargins(16, 4, 8, 4);
    row->setSpacing(4);
    status_ = new ToneText(
        QString(), [](const QxColors& k) { return k.textMuted; }, { 12 }, top);
    row->addWidget(status_, 1);
    pause_ = new IconButton(
        QxIcon::pause, 36, 20, [](const QxColors& k) { return k.textSecondary; }, QStringLiteral("暂停"), top);
    row->addWidget(pause_);
    interval_ = new IntervalButton(QStringLiteral("轮询间隔"),
        std::vector<int>(std::begin(wavelength_view::kPollChoices), std::end(wavelength_view::kPollChoices)), top);
    row->addWidget(interval_);
    column->addWidget(top);

    stale_ = new StaleDataBanner(QString(), this);
    stale_->hide();
    column->addWidget(stale_);

    // The factory leads to buildBody, which reads session_; that member is already set by the
    // initializer list.
    slot_ = new TypedSlot<WlBody>(
        QStringLiteral("波长"), FullscreenFit::fill, [this](bool fullscreen) { return buildBody(fullscreen); }, this);
    column->addWidget(slot_, 1);

    connect(pause_, &QAbstractButton::clicked, this, &WavelengthView::togglePause);
    // The running poll keeps its period; the new one applies from the next opening.
    connect(interval_, &IntervalButton::chosen, this, [this](int ms) {
        if (settings_)
            settings_->setWlPollMs(ms);
    });
    if (settings_)
        connect(settings_, &SettingsStore::changed, this, &WavelengthView::refreshStatus);
    // Staleness comes with time, not with a notification.
    staleTick_.setInterval(1000);
    connect(&staleTick_, &QTimer::timeout, this, &WavelengthView::refreshStatus);
    staleTick_.start();

    if (session_) {
        WavelengthStore* store = &session_->wlStore();
        slot_->setListenable(
            Listenable(store, &WavelengthStore::changed), [this](WlBody* body, bool) { refreshBody(body); });
        connect(store, &WavelengthStore::changed, this, &WavelengthView::refreshStatus);
        // Started after the listeners are connected, so a change raised during the start reaches
        // them.
        store->start(settings_ ? settings_->wlPollMs() : WavelengthStore::kDefaultIntervalMs);
    }
    // Covers what no signal brings: a view without a session, or a frame the store already held.
    refreshNow();
}

WavelengthView::~WavelengthView()
{
    // The session may be destroyed before the view; the pointer is then null and there is no store
    // left to pause.
    if (!session_)
        return;
    // The pause notifies; this view is half gone by then and must not hear it.
    QObject::disconnect(&session_->wlStore(), nullptr, this, nullptr);
    session_->wlStore().pause();
}

WlBody* WavelengthView::buildBody(bool)
{
    auto* body = new WlBody([this] { retry(); });
    // Filled at once from the store, so a full-screen copy opened between two frames does not wait
    // for the next change.
    body->show(session_ ? &session_->wlStore() : nullptr);
    return body;
}

void WavelengthView::refreshBody(WlBody* body)
{
    if (body)
        body->show(session_ ? &session_->wlStore() : nullptr);
}

void WavelengthView::refreshNow()
{
    refreshStatus();
    // Either copy may be absent; refreshBody ignores a null one.
    refreshBody(slot_->content());
    refreshBody(slot_->fullscreenContent());
}

// Runs on a change of the store or the settings and on each tick, so it derives everything from
// their present state and can be repeated at will. The bodies are not touched here.
void WavelengthView::refreshStatus()
{
    const WavelengthStore* store = session_ ? &session_->wlStore() : nullptr;
    // Gives the reference below an empty optional to bind to when there is no session; it has to
    // live as long as that reference.
    const std::optional<WlFrame> none;
    const std::optional<WlFrame>& frame = store ? store->frame() : none;
    status_->setText(wavelength_view::statusText(frame));
    const bool paused = store && store->paused();
    pause_->setLook(
        paused ? QxIcon::play : QxIcon::pause, [](const QxColors& k) { return k.textSecondary; },
        paused ? QStringLiteral("恢复") : QStringLiteral("暂停"));
    interval_->setCurrent(settings_ ? settings_->wlPollMs() : WavelengthStore::kDefaultIntervalMs);
    const bool stale = frame && frame->isStale();
    // Stale implies a frame, so it can be dereferenced. The text is set before the band is shown.
    if (stale)
        stale_->setText(wavelength_view::staleText(*frame));
    stale_->setVisible(stale);
}

// Changes the store only. The icon and tooltip follow when refreshStatus next reads the paused
// state, at the latest with the tick.
void WavelengthView::togglePause()
{
    if (!session_)
        return;
    WavelengthStore& store = session_->wlStore();
    if (store.paused())
        store.resume();
    else
        store.pause();
}

void WavelengthView::retry()
{
    if (session_)
        session_->wlStore().pollOnce();
}

// Answers for the inline copy, not the full-screen one; without a body it gives loading, the state
// a new WlBody starts with.
wavelength_view::Body::Kind WavelengthView::bodyKind() const
{
    const WlBody* body = slot_->content();
    return body ? body->kind_ : wavelength_view::Body::Kind::loading;
}

QString WavelengthView::bodyText() const
{
    const WlBody* body = slot_->content();
    return body ? body->text_ : QString();
}

WlTable* WavelengthView::table() const
{
    const WlBody* body = slot_->content();
    return body ? body->table_ : nullptr;
}

ActiveSession* WavelengthView::session() const { return session_; }

} // namespace qx::web
