/*
 * Shows the state of one web session: a bar on top and one body below, or a hint when there is no
 * session. Control comes in by two signals. The controller's changed runs rebuild, which remakes
 * everything for a new session, and the session's changed runs refreshBody, which swaps the body
 * only when kindFor gives another kind. kind_ is what both compare against, so it has to be
 * cleared or set together with the widgets it describes. The bar refreshes itself from the
 * session, its link and its diagnostic store, apart from the body.
 */
#include "qx_gui/web_frame.h"

#include "qx_mobile/pages/web/login_page.h"
#include "qx_mobile/services/session/active_session.h"
#include "qx_mobile/services/session/active_session_scope.h"
#include "qx_mobile/services/session/link_monitor.h"
#include "qx_mobile/state/app_controller.h"
#include "qx_mobile/theme/qx_colors.h"
#include "qx_mobile/widgets/common_views.h"
#include "qx_mobile/widgets/qx_icons.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace qx {

// One line that is cut to the width the layout finally gives it, again on every resize.
class ElidedLine final : public QLabel {
public:
    explicit ElidedLine(QWidget* parent)
        : QLabel(parent)
    {
        setTextFormat(Qt::PlainText);
        // Ignored lets the bar grow narrower than the text; with the text's own width as the
        // minimum, the label would hold the bar open and nothing would be cut.
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    }
    QString fullText() const { return full_; }
    void setFullText(const QString& t)
    {
        full_ = t;
        setToolTip(t);
        elide();
    }

protected:
    void resizeEvent(QResizeEvent* e) override
    {
        QLabel::resizeEvent(e);
        elide();
    }
    void changeEvent(QEvent* e) override
    {
        QLabel::changeEvent(e);
        if (e->type() == QEvent::FontChange)
            elide();
    }

private:
    // Cuts from full_ and not from the shown text, so a shortened line gets its end back when the
    // bar widens.
    void elide() { setText(fontMetrics().elidedText(full_, Qt::ElideRight, contentsRect().width())); }
    QString full_;
};

namespace {

// The no-network icon of the error view.
class WifiOffIcon final : public QWidget {
public:
    using QWidget::QWidget;
    QSize sizeHint() const override { return { 48, 48 }; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        qx_icons::paint(p, QxIcon::wifiOff, QRectF(rect()), QxColors::of(this).alarm);
    }
};

QWidget* divider(QWidget* parent)
{
    auto* d = new QFrame(parent);
    d->setProperty("qxRole", QStringLiteral("divider"));
    return d;
}

} // namespace

// ---- session bar

SessionBar::SessionBar(ActiveSession* session, AppController* controller, QWidget* parent)
    : QWidget(parent)
    , session_(session)
    , controller_(controller)
{
    setObjectName(QStringLiteral("sessionBar"));
    setFixedHeight(36);
    auto* row = new QHBoxLayout(this);
    // The left margin of 28 leaves room for the dot that paintEvent draws: centre 16 and radius 4
    // put it at 12 to 20, 8 pixels before the text.
    row->setContentsMargins(28, 0, 8, 0);
    row->setSpacing(10);
    text_ = new ElidedLine(this);
    mode_ = new QLabel(this);
    mode_->setProperty("qxRole", QStringLiteral("hint"));
    disconnect_ = new QPushButton(QStringLiteral("断开"), this);
    disconnect_->setProperty("qxKind", QStringLiteral("text"));
    disconnect_->setStyleSheet(QStringLiteral("QPushButton { min-height: 28px; max-height: 28px; min-width: 0; }"));
    disconnect_->setCursor(Qt::PointingHandCursor);
    connect(disconnect_, &QPushButton::clicked, this, [this] {
        if (controller_)
            controller_->disconnect();
    });
    row->addWidget(text_, 1);
    row->addWidget(mode_);
    row->addWidget(disconnect_);
    if (session_) {
        connect(session_, &ActiveSession::changed, this, &SessionBar::refresh);
        connect(&session_->link(), &LinkMonitor::changed, this, &SessionBar::refresh);
        connect(&session_->diagStore(), &DiagStore::changed, this, &SessionBar::refresh);
    }
    refresh();
}

QString SessionBar::text() const { return text_->fullText(); }

QString SessionBar::shownText() const { return text_->text(); }

QString SessionBar::modeText() const { return mode_->text(); }

QColor SessionBar::dotColor() const
{
    const QxColors& k = QxColors::of(this);
    switch (session_ ? session_->link().state() : LinkState::offline) {
    case LinkState::online: return k.ok;
    case LinkState::connecting: return k.info;
    case LinkState::degraded: return k.warn;
    case LinkState::offline: break;
    }
    return k.textMuted;
}

void SessionBar::refresh()
{
    if (!session_)
        return;
    QString t = (session_->profile() ? session_->profile()->name : QString()) + QStringLiteral(" · ")
        + session_->transport().label();
    if (session_->link().state() == LinkState::degraded)
        t += QStringLiteral(" · 重连中");
    text_->setFullText(t);
    const std::optional<QString> mode = session_->diagStore().mode();
    // An absent mode equals neither text and so ends in the last label, as does an unfamiliar one.
    mode_->setText(mode == QStringLiteral("wl") ? QStringLiteral("波长模式")
            : mode == QStringLiteral("os")      ? QStringLiteral("光谱模式")
                                                : QStringLiteral("模式未知"));
    // The labels repaint on their own; the dot is painted by this widget and needs the update to
    // take the new link colour.
    update();
}

void SessionBar::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(dotColor());
    p.drawEllipse(QPointF(16, height() / 2.0), 4, 4);
}

// ---- error view

SessionError::SessionError(ActiveSession* session, AppController* controller, QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("sessionError"));
    auto* column = new QVBoxLayout(this);
    column->addStretch(1);
    column->addWidget(new WifiOffIcon(this), 0, Qt::AlignHCenter);
    message_ = new QLabel(session && session->errorText() ? *session->errorText() : QStringLiteral("连接失败"), this);
    message_->setTextFormat(Qt::PlainText);
    message_->setWordWrap(true);
    message_->setAlignment(Qt::AlignHCenter);
    message_->setProperty("qxRole", QStringLiteral("errorText"));
    column->addWidget(message_);
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    retry_ = new QPushButton(QStringLiteral("重试"), this);
    retry_->setProperty("qxKind", QStringLiteral("filled"));
    switch_ = new QPushButton(QStringLiteral("换设备"), this);
    row->addWidget(retry_);
    row->addWidget(switch_);
    row->addStretch(1);
    column->addLayout(row);
    column->addStretch(2);
    QPointer<AppController> c(controller);
    // The retry lambda holds the profile itself, not the session, so it still has its target when
    // the session is gone. c is a QPointer, so a click after the controller's end does nothing.
    DeviceProfilePtr profile = session ? session->profile() : nullptr;
    connect(retry_, &QPushButton::clicked, this, [c, profile] {
        if (c && profile)
            c->connect(profile);
    });
    connect(switch_, &QPushButton::clicked, this, [c] {
        if (c)
            c->disconnect();
    });
}

// ---- frame

WebFrame::WebFrame(AppController* controller, PageFactory page, QWidget* parent)
    : QWidget(parent)
    , controller_(controller)
    , page_(std::move(page))
{
    setObjectName(QStringLiteral("webFrame"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    if (controller_)
        connect(controller_, &AppController::changed, this, &WebFrame::rebuild);
    rebuild();
}

QString WebFrame::kindFor(const ActiveSession* s) const
{
    if (!s)
        return QStringLiteral("none");
    switch (s->phase()) {
    case SessionPhase::probing: return QStringLiteral("probing");
    case SessionPhase::error: return QStringLiteral("error");
    case SessionPhase::needLogin: return QStringLiteral("login");
    case SessionPhase::ready: break;
    }
    // Ready alone does not open the page: without an auth the login is shown.
    return s->auth() ? QStringLiteral("page") : QStringLiteral("login");
}

// A new or dropped session: the whole frame is made again for it.
void WebFrame::rebuild()
{
    ActiveSession* s = controller_ ? controller_->session() : nullptr;
    // A controller notice that brings the same session keeps the frame, so the page and its state
    // stay.
    if (content_ && s == session_ && kind_ != QLatin1String("none"))
        return;
    // Still no session: the hint stands already. When a session arrives while kind_ is "none",
    // neither check holds and the frame is built.
    if (content_ && !s && kind_ == QLatin1String("none"))
        return;
    // Cut before the new session is stored, so the old one can no longer drive refreshBody. On the
    // first run the handle is empty and this does nothing.
    QObject::disconnect(sessionChanged_);
    if (content_) {
        layout()->removeWidget(content_);
        // Deleted later, since this may run inside a click of a button in the old content, and
        // that button must outlive its own signal.
        content_->deleteLater();
    }
    session_ = s;
    // refreshBody returns early on an equal kind. If the old session was probing and the new one
    // is too, a kept kind_ would leave the new holder empty.
    kind_.clear();
    body_ = nullptr;
    bar_ = nullptr;
    content_ = new QWidget(this);
    auto* column = new QVBoxLayout(content_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    layout()->addWidget(content_);
    if (!s) {
        kind_ = QStringLiteral("none");
        column->addWidget(new EmptyView(QStringLiteral("先在「设备」里连接一台解调仪的网页。"), content_), 1);
        return;
    }
    bar_ = new SessionBar(s, controller_, content_);
    column->addWidget(bar_);
    column->addWidget(divider(content_));
    bodyHolder_ = new QWidget(content_);
    auto* holder = new QVBoxLayout(bodyHolder_);
    holder->setContentsMargins(0, 0, 0, 0);
    column->addWidget(bodyHolder_, 1);
    // The pages below find the session through this scope.
    ActiveSessionScope::provide(bodyHolder_, s);
    sessionChanged_ = connect(s, &ActiveSession::changed, this, &WebFrame::refreshBody);
    // Comes last: it needs session_ and bodyHolder_, and gives the first body without waiting for
    // a notice.
    refreshBody();
}

// The body changes only when what it shows changes, so a page is not rebuilt on each session notice.
void WebFrame::refreshBody()
{
    if (!session_ || !bodyHolder_)
        return;
    const QString kind = kindFor(session_);
    if (kind == kind_)
        return;
    // Set before the body is built, so a notice raised meanwhile with the same kind ends at the
    // check above.
    kind_ = kind;
    if (body_) {
        bodyHolder_->layout()->removeWidget(body_);
        body_->deleteLater();
    }
    if (kind == u"probing") {
        body_ = new QWidget(bodyHolder_);
        auto* v = new QVBoxLayout(body_);
        v->addStretch(1);
        v->addWidget(new ProgressRing(body_), 0, Qt::AlignCenter);
        v->addStretch(1);
    } else if (kind == u"error") {
        body_ = new SessionError(session_, controller_, bodyHolder_);
    } else if (kind == u"login") {
        body_ = new web::LoginPage(session_, controller_, bodyHolder_);
    } else {
        // The factory takes no parent, so the page joins the holder, and with it the session
        // scope, only afterwards. An empty factory gives a blank widget.
        body_ = page_ ? page_() : new QWidget;
        body_->setParent(bodyHolder_);
    }
    bodyHolder_->layout()->addWidget(body_);
    // setParent hides a widget, so the page would not appear at once without this.
    body_->show();
}

} // namespace qx
