/*
 * Shows the state of one session as a scrolling list of cards. DiagPage owns the flow: it finds
 * the session when shown, listens to its diagnostic store, and polls the statistics text on a
 * timer into stats_. Both paths end in refresh, which hands the session and stats_ to the inline
 * body and to the fullscreen one if it exists. A DiagBody fetches nothing itself; it turns what it
 * is given into labels, cards and rows, so a body built late looks the same as one built early.
 */
#include "qx_mobile/pages/web/diag_page.h"

#include "qx_mobile/pages/web/hw_console_page.h"
#include "qx_mobile/pages/web/web_parts.h"
#include "qx_mobile/services/session/active_session.h"
#include "qx_mobile/services/session/active_session_scope.h"
#include "qx_mobile/theme/qx_colors.h"
#include "qx_mobile/utils/formatters.h"
#include "qx_mobile/widgets/common_views.h"
#include "qx_mobile/widgets/fullscreen_pane.h"
#include "qx_mobile/widgets/kpi_card.h"
#include "qx_mobile/widgets/label_look.h"
#include "qx_mobile/widgets/page_stack.h"
#include "qx_mobile/widgets/qx_icons.h"
#include "qx_mobile/widgets/role_gate.h"
#include "qx_mobile/widgets/section_card.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextBlock>
#include <QVBoxLayout>

namespace qx::web {

namespace {

using formatters::formatDeviceTime;
using formatters::formatRate;

// Stands for a text that is absent. Counters do not use it: countText turns an absent count into
// 0.
const QString kDash = QStringLiteral("—");

// An icon in a palette role, painted at its size.
class Glyph final : public QWidget {
public:
    using Role = std::function<QColor(const QxColors&)>;
    Glyph(QxIcon icon, int size, Role role, QWidget* parent)
        : QWidget(parent)
        , icon_(icon)
        , role_(std::move(role))
    {
        setFixedSize(size, size);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The role is resolved at paint time, so a repaint after a palette change picks up the new
        // colour.
        qx_icons::paint(p, icon_, QRectF(rect()), role_(QxColors::of(this)));
    }

private:
    QxIcon icon_;
    Role role_;
};

// A dot of 8 px in a palette role.
class Dot final : public QWidget {
public:
    Dot(bool on, QWidget* parent)
        : QWidget(parent)
        , on_(on)
    {
        setFixedSize(10, 10);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        const QxColors& k = QxColors::of(this);
        p.setBrush(on_ ? k.ok : k.textMuted);
        // The circle runs from 1 to 9 in the 10 px box, which leaves 1 px on each side for the
        // smoothed edge.
        p.drawEllipse(QRectF(1, 1, 8, 8));
    }

private:
    bool on_;
};

// Idle and closed leave the switch and share the last text. fillLogin passes idle when there is no
// session, so that case also reads as not connected.
QString wsText(WsState s)
{
    switch (s) {
    case WsState::connecting: return QStringLiteral("连接中");
    case WsState::open: return QStringLiteral("正常（WS 已连接）");
    case WsState::reconnecting: return QStringLiteral("重连中（已降级 REST）");
    case WsState::idle:
    case WsState::closed: break;
    }
    return QStringLiteral("未连接");
}

QString orDash(const std::optional<QString>& v) { return v ? *v : kDash; }
QString countText(const std::optional<qint64>& v) { return QString::number(v.value_or(0)); }

// Gives the box its layout, which a widget can have only once. The two lists are later emptied and
// refilled through box->layout(), so they depend on this having run.
QVBoxLayout* column(QWidget* box)
{
    auto* c = new QVBoxLayout(box);
    c->setContentsMargins(0, 0, 0, 0);
    c->setSpacing(6);
    return c;
}

} // namespace

// The page's list; fields are filled in place, the two lists are made again only when they change.
class DiagBody final : public QWidget {
public:
    // Builds the fixed frame with placeholders and keeps pointers to the parts that change.
    // Nothing is read from a session here; the values come with the first call of show below.
    explicit DiagBody(DiagPage* page)
        : page_(page)
    {
        setObjectName(QStringLiteral("diagBody"));
        QWidget* list = scrollingBody(this);
        auto* v = new QVBoxLayout(list);
        v->setContentsMargins(12, 8, 12, 24);
        v->setSpacing(12);

        auto* l1 = new QWidget(list);
        auto* c1 = column(l1);
        account_ = kv(c1, QStringLiteral("登录账号"), l1);
        expiry_ = kv(c1, QStringLiteral("会话到期"), l1);
        version_ = kv(c1, QStringLiteral("qx_web 版本"), l1);
        ws_ = kv(c1, QStringLiteral("实时通道"), l1);
        broker_ = kv(c1, QStringLiteral("Broker"), l1);
        v->addWidget(new SectionCard(QStringLiteral("服务与登录（L1）"), l1, nullptr, false, list));

        auto* l2 = new QWidget(list);
        auto* c2 = column(l2);
        auto* cards = new QHBoxLayout;
        wl_ = new KpiCard(
            KpiCard::Spec { QStringLiteral("WL 采样率"), kDash, QStringLiteral("Hz"), QxStatus::unknown }, l2);
        os_ = new KpiCard(
            KpiCard::Spec { QStringLiteral("OS 采样率"), kDash, QStringLiteral("Hz"), QxStatus::unknown }, l2);
        cards->addWidget(wl_);
        cards->addWidget(os_);
        c2->addLayout(cards);
        heartbeat_ = kv(c2, QStringLiteral("心跳"), l2);
        total_ = kv(c2, QStringLiteral("累计波长数"), l2);
        compress_ = kv(c2, QStringLiteral("压缩"), l2);
        dropped_ = kv(c2, QStringLiteral("丢帧"), l2);
        v->addWidget(new SectionCard(QStringLiteral("数据健康（L2）"), l2, nullptr, false, list));

        // The returned layout is not kept, because fillSources and clear reach it through the
        // widget. The list stays blank until the first fill.
        sources_ = new QWidget(list);
        column(sources_);
        v->addWidget(new SectionCard(QStringLiteral("数据源（UDP 8190 来源 IP）"), sources_, nullptr, false, list));
        devices_ = new QWidget(list);
        column(devices_);
        v->addWidget(new SectionCard(QStringLiteral("在线设备（5 分钟内有广播）"), devices_, nullptr, false, list));

        auto* statsBox = new QWidget(list);
        auto* c5 = column(statsBox);
        statsEmpty_ = new EmptyView(QStringLiteral("未加载"), statsBox);
        c5->addWidget(statsEmpty_);
        // The empty view and this toggle share one card, and fillStats shows one or the other.
        statsToggle_ = new QPushButton(statsBox);
        statsToggle_->setObjectName(QStringLiteral("statsToggle"));
        statsToggle_->setProperty("qxKind", QStringLiteral("text"));
        statsToggle_->setStyleSheet(QStringLiteral("QPushButton { text-align: left; min-height: 40px; }"));
        c5->addWidget(statsToggle_);
        statsText_ = new QPlainTextEdit(statsBox);
        statsText_->setObjectName(QStringLiteral("statsText"));
        statsText_->setReadOnly(true);
        QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        mono.setPixelSize(11);
        statsText_->setFont(mono);
        statsText_->setMaximumHeight(300);
        // The text starts folded. Later fills leave the fold as the user set it, unless the
        // statistics are absent.
        statsText_->hide();
        c5->addWidget(statsText_);
        connect(
            statsToggle_, &QPushButton::clicked, this, [this] { statsText_->setVisible(!statsText_->isVisible()); });
        v->addWidget(new SectionCard(QStringLiteral("内部统计原文（stats-debug）"), statsBox, nullptr, false, list));

        auto* consoleBox = new QWidget(list);
        auto* c6 = column(consoleBox);
        c6->addWidget(makeLabel(QStringLiteral("向解调仪透传硬件命令（如 *rst!;），响应经实时通道回显。"),
            { .role = "hint", .plainText = true, .wrap = true }, consoleBox));
        console_ = new QPushButton(QStringLiteral("打开控制台"), consoleBox);
        console_->setObjectName(QStringLiteral("openConsole"));
        console_->setIcon(qx_icons::make(QxIcon::terminal, QxColors::of(this).primaryText, 18));
        console_->setCursor(Qt::PointingHandCursor);
        connect(console_, &QPushButton::clicked, page_, &DiagPage::openConsole);
        c6->addWidget(console_);
        gate_ = new RoleGate(Role::administrator,
            new SectionCard(QStringLiteral("硬件控制台（admin）"), consoleBox, nullptr, false), list);
        gate_->setObjectName(QStringLiteral("consoleGate"));
        v->addWidget(gate_);
        v->addStretch(1);
    }

    // Fills the whole body from the current state and may be called as often as the state changes.
    // A null session is allowed: labels and figures fall back to their empty forms, while the
    // source and device lists stay as they were. The name hides QWidget::show() for calls through
    // a DiagBody pointer.
    void show(ActiveSession* s, const std::optional<QString>& stats)
    {
        // Mixing an optional with nullopt makes the conditional yield a temporary copy. The const
        // reference keeps that copy alive to the end of the function, and the same holds for auth
        // and broker in fillLogin.
        const std::optional<Heartbeat>& hb = s ? s->diagStore().heartbeat() : std::nullopt;
        fillLogin(s, hb);
        fillHealth(hb);
        if (s) {
            fillSources(s->diagStore().udpSources());
            fillDevices(s->diagStore().onlineDevices());
        }
        fillStats(stats);
    }

private:
    QLabel* kv(QVBoxLayout* c, const QString& label, QWidget* parent)
    {
        QLabel* value = addKv(c, label, parent);
        // The name is built from the visible label, so rewording a label also changes the name by
        // which it is looked up.
        value->setObjectName(QStringLiteral("kv:") + label);
        return value;
    }

    void fillLogin(ActiveSession* s, const std::optional<Heartbeat>& hb)
    {
        const std::optional<AuthSession>& auth = s ? s->auth() : std::nullopt;
        // User and role fall back separately. Without a login the line reads "— · —"; with a login
        // whose username is empty, only the first part is a dash.
        account_->setText((auth && !auth->username.isEmpty() ? auth->username : kDash) + QStringLiteral(" · ")
            + (auth ? role::label(auth->role) : kDash));
        expiry_->setText(auth ? formatDeviceTime(Json(auth->expiresAt.toSecsSinceEpoch())) : kDash);
        // Two absences end in the same dash: no heartbeat yet, and a heartbeat that carries no
        // version.
        version_->setText(hb ? orDash(hb->softwareVersion) : kDash);
        ws_->setText(wsText(s ? s->ws().state() : WsState::idle));
        const std::optional<BrokerStatus>& b = s ? s->diagStore().broker() : std::nullopt;
        // A missing broker gives a dash, but a missing flag inside a known broker counts as false.
        // With no flags and no address the line reads "未启用 · 不可达 · " and ends there.
        broker_->setText(!b ? kDash
                            : (b->enabled.value_or(false) ? QStringLiteral("启用") : QStringLiteral("未启用"))
                    + QStringLiteral(" · ")
                    + (b->reachable.value_or(false) ? QStringLiteral("可达") : QStringLiteral("不可达"))
                    + QStringLiteral(" · ") + b->listen.value_or(QString()));
    }

    void fillHealth(const std::optional<Heartbeat>& hb)
    {
        // The number and the status are set apart: a rate of 1000 is ok, while 0 or an absent rate
        // is unknown, not an alarm.
        const auto rate = [](KpiCard* card, std::optional<double> r) {
            card->setValue(formatRate(r));
            card->setStatus(r && *r > 0 ? QxStatus::ok : QxStatus::unknown);
        };
        rate(wl_, hb ? hb->daqWlRate : std::nullopt);
        rate(os_, hb ? hb->daqOsRate : std::nullopt);
        if (!hb) {
            heartbeat_->setText(kDash);
            total_->setText(kDash);
        } else {
            // The time is receivedAt, marked as local in the text. A counter of 42 gives "帧 #42 ·
            // ", then the time and the mark; without a counter the dash takes the number's place.
            heartbeat_->setText(QStringLiteral("帧 #") + (hb->counter ? QString::number(*hb->counter) : kDash)
                + QStringLiteral(" · ") + formatDeviceTime(Json(hb->receivedAt.toSecsSinceEpoch()))
                + QStringLiteral("（本地）"));
            total_->setText(hb->daqTotalWavelengths ? QString::number(*hb->daqTotalWavelengths) : kDash);
        }
        // These lines have no dash form. Without a heartbeat they read "成功 0 · 失败 0", and the
        // dropped count reads 0.
        compress_->setText(QStringLiteral("成功 ") + countText(hb ? hb->daqCompressOk : std::nullopt)
            + QStringLiteral(" · 失败 ") + countText(hb ? hb->daqCompressFail : std::nullopt));
        dropped_->setText(countText(hb ? hb->daqRawDropped : std::nullopt));
    }

    // Empties a list box, whose layout must exist. takeAt returns null once nothing is left, which
    // ends the loop.
    static void clear(QWidget* box)
    {
        while (QLayoutItem* item = box->layout()->takeAt(0)) {
            // The layout item only wraps the widget, so the two are freed separately. The widget
            // goes later, from the event loop, and the item goes at once.
            if (QWidget* w = item->widget())
                w->deleteLater();
            delete item;
        }
    }

    // Rebuilds the rows when their fingerprint differs from the last one. The age is part of the
    // fingerprint, so a source whose age moves from 120 to 180 ms makes the list anew; an absent
    // age counts as -1, which keeps it apart from 0.
    void fillSources(const std::vector<UdpSource>& list)
    {
        QStringList key;
        for (const UdpSource& u : list)
            key << u.ip + QString::number(u.ageMs.value_or(-1)) + QString::number(u.allowed)
                    + QString::number(u.filteredPackets.value_or(0));
        // The flag matters for the first fill. An empty list has an empty key, equal to the
        // initial sourcesKey_, and without the flag the "no sources" view would never be made.
        if (key == sourcesKey_ && sourcesBuilt_)
            return;
        sourcesKey_ = key;
        sourcesBuilt_ = true;
        clear(sources_);
        if (list.empty()) {
            sources_->layout()->addWidget(new EmptyView(QStringLiteral("无数据源"), sources_));
            return;
        }
        for (const UdpSource& u : list) {
            auto* row = new QWidget(sources_);
            row->setObjectName(QStringLiteral("source"));
            auto* h = new QHBoxLayout(row);
            h->setContentsMargins(0, 2, 0, 2);
            const bool ok = u.allowed;
            // Both lambdas are wrapped in Role so that the two branches of the conditional have
            // one type.
            h->addWidget(new Glyph(ok ? QxIcon::check : QxIcon::block, 20,
                             ok ? Glyph::Role([](const QxColors& k) { return k.ok; })
                                : Glyph::Role([](const QxColors& k) { return k.alarm; }),
                             row),
                0, Qt::AlignTop);
            auto* texts = new QVBoxLayout;
            texts->setSpacing(1);
            auto* address = makeLabel(u.ip, { .plainText = true, .wrap = true }, row);
            address->setStyleSheet(QStringLiteral("QLabel { font-size: 14px; }"));
            texts->addWidget(address);
            // For a blocked sender of age 120 with 5 filtered packets the line reads "120ms 前 ·
            // 被白名单过滤 5 包". An allowed sender shows the age alone, or an empty line when the age is
            // absent.
            QString second = u.ageMs ? QString::number(*u.ageMs) + QStringLiteral("ms 前") : QString();
            if (!ok)
                second += QStringLiteral(" · 被白名单过滤 ") + countText(u.filteredPackets) + QStringLiteral(" 包");
            auto* detail = makeLabel(
                second, { .role = ok ? "sourceDetail" : "sourceBlocked", .plainText = true, .wrap = true }, row);
            detail->setObjectName(QStringLiteral("sourceDetail"));
            texts->addWidget(detail);
            h->addLayout(texts, 1);
            sources_->layout()->addWidget(row);
        }
    }

    void fillDevices(const std::vector<OnlineDevice>& list)
    {
        // Taken once, so that the key and the dots judge the devices against the same moment.
        const QDateTime now = QDateTime::currentDateTime();
        QStringList key;
        // The key holds whether the device is recent, not when it was last seen. A new broadcast
        // alone therefore keeps the rows, while crossing the five minutes rebuilds them at the
        // next fill. Seen 299 s ago is recent, exactly 300 s ago is not, and a device without a
        // time is never recent.
        for (const OnlineDevice& d : list)
            key << d.sn.value_or(QString()) + d.idn.value_or(QString()) + d.ver.value_or(QString()) + d.ips.join(u',')
                    + QString::number(d.lastSeen && d.lastSeen->msecsTo(now) < 300000);
        // The same first-fill guard as in fillSources: an empty list must still get its empty
        // view.
        if (key == devicesKey_ && devicesBuilt_)
            return;
        devicesKey_ = key;
        devicesBuilt_ = true;
        clear(devices_);
        if (list.empty()) {
            devices_->layout()->addWidget(new EmptyView(QStringLiteral("无"), devices_));
            return;
        }
        for (const OnlineDevice& d : list) {
            auto* row = new QWidget(devices_);
            row->setObjectName(QStringLiteral("device"));
            auto* h = new QHBoxLayout(row);
            h->setContentsMargins(0, 2, 0, 2);
            const bool recent = d.lastSeen && d.lastSeen->msecsTo(now) < 300000;
            h->addWidget(new Dot(recent, row), 0, Qt::AlignTop);
            auto* texts = new QVBoxLayout;
            texts->setSpacing(1);
            // The choice goes by presence, not by content: a serial number that is present but
            // empty is still used, and idn is not tried.
            const QString name = d.sn ? *d.sn : d.idn ? *d.idn : QStringLiteral("?");
            auto* title = makeLabel(
                name + QStringLiteral(" · ") + d.ver.value_or(QString()), { .plainText = true, .wrap = true }, row);
            title->setStyleSheet(QStringLiteral("QLabel { font-size: 14px; }"));
            texts->addWidget(title);
            texts->addWidget(makeLabel(
                d.ips.join(QStringLiteral(" / ")), { .role = "sourceDetail", .plainText = true, .wrap = true }, row));
            h->addLayout(texts, 1);
            devices_->layout()->addWidget(row);
        }
    }

    // Switches the card between its empty and its loaded form. Absent statistics also fold the
    // text away, so a later arrival starts folded.
    void fillStats(const std::optional<QString>& stats)
    {
        statsEmpty_->setVisible(!stats);
        statsToggle_->setVisible(stats.has_value());
        if (!stats) {
            statsText_->hide();
            return;
        }
        statsToggle_->setText(
            QStringLiteral("点按展开/收起\n") + QString::number(stats->size()) + QStringLiteral(" 字符"));
        // Setting the text resets the cursor and the scroll position, so an unchanged text is left
        // alone while someone is reading it.
        if (statsText_->toPlainText() != *stats) {
            statsText_->setPlainText(*stats);
            QTextBlockFormat f;
            f.setLineHeight(150, QTextBlockFormat::ProportionalHeight);
            QTextCursor c(statsText_->document());
            c.select(QTextCursor::Document);
            c.mergeBlockFormat(f);
        }
    }

    DiagPage* page_;
    QLabel *account_, *expiry_, *version_, *ws_, *broker_;
    KpiCard *wl_, *os_;
    QLabel *heartbeat_, *total_, *compress_, *dropped_;
    QWidget *sources_, *devices_;
    // What the rows on screen were built from; the fill methods compare against these before
    // touching a row.
    QStringList sourcesKey_, devicesKey_;
    bool sourcesBuilt_ = false, devicesBuilt_ = false;
    EmptyView* statsEmpty_;
    QPushButton* statsToggle_;
    QPlainTextEdit* statsText_;
    QPushButton* console_;
    RoleGate* gate_;
};

// Sets up the bar, the slot and the timer but starts no polling. The session depends on the page's
// place in the window, so that waits for showEvent.
DiagPage::DiagPage(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("diagPage"));
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);
    QPushButton* refresh = addTitleBar(v, QStringLiteral("诊断"), QStringLiteral("刷新"), this);
    // Asks the store alone. The statistics text is not requested here and follows its own timer.
    connect(refresh, &QPushButton::clicked, this, [this] {
        if (ActiveSession* s = session())
            s->diagStore().refreshOnce();
    });
    slot_ = new TypedSlot<DiagBody>(QStringLiteral("诊断"), FullscreenFit::flex, [this](bool) {
        auto* body = new DiagBody(this);
        // A new body is filled at once; otherwise it would show placeholders until the next
        // change. The session may still be null at this point, which show accepts.
        body->show(session(), stats_);
        return body;
    });
    v->addWidget(slot_, 1);
    statsTimer_.setInterval(kStatsPeriodMs);
    connect(&statsTimer_, &QTimer::timeout, this, &DiagPage::loadStats);
}

FullscreenSlot* DiagPage::slot() const { return slot_; }

QWidget* DiagPage::content() const { return slot_->content(); }

// Looked up on each call instead of being kept, so the answer follows the page when it is placed
// elsewhere. Callers have to handle null.
ActiveSession* DiagPage::session() const { return ActiveSessionScope::of(this); }

// Binds to the session on the first showing and again when a later showing finds a different one.
// Showing the page again with the same session neither subscribes nor refreshes a second time.
void DiagPage::showEvent(QShowEvent* e)
{
    QWidget::showEvent(e);
    ActiveSession* s = session();
    if (s != bound_) {
        bound_ = s;
        if (s)
            slot_->setListenable(
                Listenable(&s->diagStore(), &DiagStore::changed), [this](QWidget*, bool) { refresh(); });
        refresh();
    }
    // Done once in the page's life. The timer first fires after 15 s, so the first load is started
    // by hand. If there is no session yet, that load does nothing and a later tick tries again.
    if (!started_) {
        started_ = true;
        statsTimer_.start();
        loadStats();
    }
}

// Brings both bodies up to date, since the inline and the fullscreen one are separate widgets with
// the same content. Either pointer may be null and is then passed over.
void DiagPage::refresh()
{
    for (DiagBody* body : { slot_->content(), slot_->fullscreenContent() })
        if (body)
            body->show(session(), stats_);
}

void DiagPage::loadStats()
{
    ActiveSession* s = session();
    if (!s)
        return;
    // The reply comes later, when the page may already be gone; the guarded pointer turns null in
    // that case.
    QPointer<DiagPage> self(this);
    s->dataApi().statsDebug(this, [self](const Result<QString>& r) {
        // A failure keeps the text shown before.
        if (!self || !r.isOk())
            return;
        // Kept in the page and not just in the labels, so that a body built after this reply also
        // gets the text.
        self->stats_ = r.value();
        self->refresh();
    });
}

// Needs both a session and an enclosing page stack, and does nothing when either is missing.
void DiagPage::openConsole()
{
    ActiveSession* s = session();
    PageStack* stack = PageStack::of(this);
    if (s && stack)
        stack->push(new HwConsolePage(s));
}

} // namespace qx::web
