#include "qx_mobile/pages/web/dashboard_page.h"

#include "qx_mobile/models/heartbeat.h"
#include "qx_mobile/pages/shared_objects.h"
#include "qx_mobile/pages/web/settings_page.h"
#include "qx_mobile/pages/web/web_parts.h"
#include "qx_mobile/services/session/active_session.h"
#include "qx_mobile/services/session/active_session_scope.h"
#include "qx_mobile/state/app_controller.h"
#include "qx_mobile/state/settings_store.h"
#include "qx_mobile/utils/formatters.h"
#include "qx_mobile/utils/number_text.h"
#include "qx_mobile/widgets/common_views.h"
#include "qx_mobile/widgets/fullscreen_pane.h"
#include "qx_mobile/widgets/icon_button.h"
#include "qx_mobile/widgets/kpi_card.h"
#include "qx_mobile/widgets/label_look.h"
#include "qx_mobile/widgets/message_bar.h"
#include "qx_mobile/widgets/page_stack.h"
#include "qx_mobile/widgets/qx_icons.h"
#include "qx_mobile/widgets/section_card.h"
#include "qx_mobile/widgets/stale_data_banner.h"
#include "qx_mobile/widgets/status_badge.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QStackedLayout>
#include <QTimer>
#include <QVBoxLayout>

namespace qx::web {

namespace {

using formatters::formatRate;
using formatters::formatTemp;
using formatters::formatUptime;

const QString kDash = QStringLiteral("—");

qint64 count(const std::optional<qint64>& v) { return v.value_or(0); }

bool hasItems(const Json& list) { return list.is_array() && !list.empty(); }

QString joined(const Json& list)
{
    QStringList parts;
    if (list.is_array())
        for (const Json& e : list)
            parts.append(e.is_string() ? json::toQString(e) : json::scalarText(e));
    return parts.join(QStringLiteral("; "));
}

} // namespace

// The body below the title: a spinner until the first heartbeat, then the overview in place.
class DashboardBody final : public QWidget {
public:
    DashboardBody(DashboardPage* page, QWidget* parent = nullptr)
        : QWidget(parent)
        , page_(page)
    {
        stack_ = new QStackedLayout(this);
        auto* waiting = new QWidget(this);
        auto* w = new QVBoxLayout(waiting);
        w->addStretch(1);
        w->addWidget(new ProgressRing(waiting), 0, Qt::AlignCenter);
        w->addStretch(1);
        stack_->addWidget(waiting);

        auto* scroll = new QScrollArea(this);
        QWidget* list = scrollingBody(scroll);
        auto* column = new QVBoxLayout(list);
        column->setContentsMargins(12, 8, 12, 24);
        column->setSpacing(12);
        stack_->addWidget(scroll);

        stale_ = new StaleDataBanner(QString(), list);
        stale_->setObjectName(QStringLiteral("staleNote"));
        column->addWidget(stale_);

        column->addWidget(overview(list));
        column->addLayout(figures(list));
        column->addWidget(modes(list));
        column->addStretch(1);
    }

    void show(const ActiveSession* s)
    {
        const auto& hb = s ? s->diagStore().heartbeat() : std::nullopt;
        stack_->setCurrentIndex(hb ? 1 : 0);
        if (hb)
            fill(*s, *hb);
        const std::optional<QString> mode = s ? s->diagStore().mode() : std::nullopt;
        const bool busy = page_->switching();
        wl_->setState(mode == QStringLiteral("wl"), busy);
        os_->setState(mode == QStringLiteral("os"), busy);
        modeNote_->setVisible(!mode);
    }

    StatusBadge* badge_ = nullptr;
    ModeButton* wl_ = nullptr;
    ModeButton* os_ = nullptr;

private:
    QWidget* overview(QWidget* parent)
    {
        badge_ = new StatusBadge(QxStatus::unknown, parent);
        auto* box = new QWidget(parent);
        auto* column = new QVBoxLayout(box);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(6);
        auto* top = new QHBoxLayout;
        auto* left = new QVBoxLayout;
        left->addWidget(new FieldLabel(QStringLiteral("身份 / 版本"), box));
        identity_ = makeLabel(QString(), { .plainText = true, .wrap = true }, box);
        left->addWidget(identity_);
        auto* right = new QVBoxLayout;
        right->addWidget(new FieldLabel(QStringLiteral("运行时长"), box));
        uptime_ = makeLabel(QString(), { .plainText = true, .wrap = true }, box);
        uptime_->setAlignment(Qt::AlignRight);
        right->addWidget(uptime_);
        top->addLayout(left, 1);
        top->addLayout(right);
        column->addLayout(top);
        ip_ = addKv(column, QStringLiteral("IP"), box);
        cpu_ = addKv(column, QStringLiteral("CPU"), box);
        temps_ = addKv(column, QStringLiteral("温度"), box);
        memory_ = addKv(column, QStringLiteral("内存"), box);
        errors_ = makeLabel(QString(), { .role = "alarmLine", .plainText = true, .wrap = true }, box);
        warnings_ = makeLabel(QString(), { .role = "warnLine", .plainText = true, .wrap = true }, box);
        column->addWidget(errors_);
        column->addWidget(warnings_);
        return new SectionCard(QStringLiteral("设备总览"), box, badge_, false, parent);
    }

    QGridLayout* figures(QWidget* parent)
    {
        auto* grid = new QGridLayout;
        grid->setSpacing(8);
        const auto card = [&](int i, const QString& label, std::optional<QString> unit) {
            auto* c = new KpiCard(KpiCard::Spec { label, kDash, std::move(unit), std::nullopt }, parent);
            grid->addWidget(c, i / 3, i % 3);
            return c;
        };
        wlRate_ = card(0, QStringLiteral("WL 采样率"), QStringLiteral("Hz"));
        osRate_ = card(1, QStringLiteral("OS 采样率"), QStringLiteral("Hz"));
        pvRate_ = card(2, QStringLiteral("PV 采样率"), QStringLiteral("Hz"));
        grid_ = grid;
        parent_ = parent;
        active_ = card(3, QStringLiteral("传感器 活跃"), QStringLiteral("/0"));
        alerts_ = card(4, QStringLiteral("告警通道"), std::nullopt);
        errorCount_ = card(5, QStringLiteral("错误传感器"), std::nullopt);
        return grid;
    }

    QWidget* modes(QWidget* parent)
    {
        auto* box = new QWidget(parent);
        auto* column = new QVBoxLayout(box);
        column->setContentsMargins(0, 0, 0, 0);
        auto* row = new QHBoxLayout;
        wl_ = new ModeButton(
            QxIcon::lineScale, QStringLiteral("波长模式"), [p = page_] { p->switchMode(QStringLiteral("wl")); }, box);
        os_ = new ModeButton(
            QxIcon::lineChart, QStringLiteral("光谱模式"), [p = page_] { p->switchMode(QStringLiteral("os")); }, box);
        row->addWidget(wl_, 1);
        row->addWidget(os_, 1);
        column->addLayout(row);
        modeNote_ = makeLabel(QStringLiteral("本机尚未切换模式。顶栏记录最近一次成功下发，不以光谱帧判断。"),
            { .role = "hint", .plainText = true, .wrap = true }, box);
        modeNote_->setWordWrap(true);
        column->addWidget(modeNote_);
        return new SectionCard(QStringLiteral("工作模式"), box, nullptr, false, parent);
    }

    void fill(const ActiveSession& s, const Heartbeat& hb)
    {
        const bool stale = hb.isStale();
        stale_->setVisible(stale);
        if (stale)
            stale_->setText(QStringLiteral("心跳数据过期（")
                + formatters::formatDeviceTime(Json(hb.receivedAt.toSecsSinceEpoch())) + QStringLiteral(" 后无更新）"));
        badge_->setStatus(alertStatus(hb, stale));

        const DeviceProfile* profile = s.profile().get();
        const QString name = hb.hostname.value_or(profile ? profile->name : QString());
        const QString version = hb.softwareVersion.value_or(profile && profile->ver ? *profile->ver : QString());
        identity_->setText(name + QStringLiteral(" · ") + version);
        uptime_->setText(formatUptime(hb.uptime));
        ip_->setText(hb.ip.value_or(kDash));
        cpu_->setText(hb.cpuCount.value_or(kDash) + QStringLiteral(" 核 · ")
            + (hb.cpuLoad ? num::text(*hb.cpuLoad) : kDash) + QStringLiteral("% · ") + formatTemp(hb.cpuTemp));
        setKvShown(temps_, hb.gpuTemp.has_value());
        if (hb.gpuTemp)
            temps_->setText(QStringLiteral("GPU ") + formatTemp(hb.gpuTemp) + QStringLiteral(" · 内存 ")
                + formatTemp(hb.memoryTemp) + QStringLiteral(" · 存储 ") + formatTemp(hb.storageTemp));
        memory_->setText(hb.rssKb ? num::fixed(double(*hb.rssKb) / 1024.0, 0) + QStringLiteral(" MB") : kDash);
        errors_->setVisible(hasItems(hb.errors));
        errors_->setText(QStringLiteral("错误：") + joined(hb.errors));
        warnings_->setVisible(hasItems(hb.warnings));
        warnings_->setText(QStringLiteral("警告：") + joined(hb.warnings));

        wlRate_->setValue(formatRate(hb.daqWlRate));
        osRate_->setValue(formatRate(hb.daqOsRate));
        pvRate_->setValue(formatRate(hb.daqPvRate));
        const qint64 active = count(hb.daqSensorsActive);
        const QString unit = QStringLiteral("/") + QString::number(count(hb.daqSensorsTotal));
        if (active_->spec().unit != unit) {
            // The unit is part of the card's look; a new total makes a new card in the same place.
            auto* fresh = new KpiCard(KpiCard::Spec { active_->spec().label, kDash, unit, std::nullopt }, parent_);
            delete grid_->replaceWidget(active_, fresh); // the layout hands back the old item
            active_->deleteLater();
            active_ = fresh;
        }
        active_->setValue(QString::number(active));
        active_->setStatus(active < 1 ? QxStatus::unknown : QxStatus::ok);
        const qint64 alerts = count(hb.daqSensorsAlert);
        alerts_->setValue(QString::number(alerts));
        alerts_->setStatus(alerts < 1 ? QxStatus::ok : QxStatus::alarm);
        const qint64 errorsCount = count(hb.daqSensorsError);
        errorCount_->setValue(QString::number(errorsCount));
        errorCount_->setStatus(errorsCount < 1 ? QxStatus::ok : QxStatus::alarm);
    }

    DashboardPage* page_;
    QStackedLayout* stack_;
    StaleDataBanner* stale_;
    QLabel *identity_, *uptime_, *ip_, *cpu_, *temps_, *memory_, *errors_, *warnings_;
    QGridLayout* grid_ = nullptr;
    QWidget* parent_ = nullptr;
    KpiCard *wlRate_, *osRate_, *pvRate_, *active_, *alerts_, *errorCount_;
    QLabel* modeNote_;
};

QxStatus alertStatus(const Heartbeat& hb, bool stale)
{
    if (count(hb.daqSensorsError) >= 1 || hasItems(hb.errors))
        return QxStatus::alarm;
    if (count(hb.daqSensorsAlert) >= 1 || hasItems(hb.warnings))
        return QxStatus::warn;
    if (stale)
        return QxStatus::unknown;
    return QxStatus::ok;
}

// ---- mode button

ModeButton::ModeButton(QxIcon icon, const QString& label, std::function<void()> onPressed, QWidget* parent)
    : QWidget(parent)
    , icon_(icon)
    , label_(label)
    , onPressed_(std::move(onPressed))
    , spin_(new QTimer(this))
{
    setFixedHeight(56);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setCursor(Qt::PointingHandCursor);
    spin_->setInterval(40);
    connect(spin_, &QTimer::timeout, this, [this] {
        angle_ = (angle_ + 30) % 360;
        update();
    });
}

void ModeButton::setState(bool selected, bool busy)
{
    if (selected == selected_ && busy == busy_)
        return;
    selected_ = selected;
    busy_ = busy;
    setEnabled(!busy);
    if (busy)
        spin_->start();
    else
        spin_->stop();
    update();
}

void ModeButton::press()
{
    if (!busy_ && onPressed_)
        onPressed_();
}

void ModeButton::mouseReleaseEvent(QMouseEvent* e)
{
    if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()))
        press();
}

void ModeButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QxColors& k = QxColors::of(this);
    p.setPen(Qt::NoPen);
    p.setBrush(selected_ ? k.primary : k.surfaceAlt);
    p.drawRoundedRect(QRectF(rect()), 12, 12);
    if (busy_) {
        QPen pen(QColor(Qt::white), 2);
        pen.setCapStyle(Qt::RoundCap);
        p.setPen(pen);
        const QRectF ring(width() / 2.0 - 9, height() / 2.0 - 9, 18, 18);
        p.drawArc(ring, -angle_ * 16, 270 * 16);
        return;
    }
    const QColor fg = selected_ ? QColor(Qt::white) : k.textSecondary;
    QFont f = font();
    f.setPixelSize(16);
    f.setWeight(QFont::DemiBold);
    p.setFont(f);
    const int textW = QFontMetrics(f).horizontalAdvance(label_);
    const int total = 20 + 8 + textW;
    const double x = (width() - total) / 2.0;
    qx_icons::paint(p, icon_, QRectF(x, height() / 2.0 - 10, 20, 20), fg);
    p.setPen(fg);
    p.drawText(QRectF(x + 28, 0, textW + 2, height()), Qt::AlignVCenter | Qt::AlignLeft, label_);
}

// ---- page

DashboardPage::DashboardPage(AppController* controller, QWidget* parent)
    : QWidget(parent)
    , controller_(controller)
{
    setObjectName(QStringLiteral("dashboardPage"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* bar = new QWidget(this);
    bar->setProperty("qxRole", QStringLiteral("topBar"));
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(16, 6, 8, 6);
    auto* title = new QLabel(QStringLiteral("仪表盘"), bar);
    title->setProperty("qxRole", QStringLiteral("topBarTitle"));
    row->addWidget(title, 1);
    const auto tint = [](const QxColors& k) { return k.textSecondary; };
    refresh_ = new IconButton(QxIcon::refresh, 36, 20, tint, QStringLiteral("刷新"), bar);
    settings_ = new IconButton(QxIcon::settings, 36, 20, tint, QStringLiteral("设置"), bar);
    disconnect_ = new IconButton(QxIcon::logout, 36, 20, tint, QStringLiteral("断开"), bar);
    row->addWidget(refresh_);
    row->addWidget(settings_);
    row->addWidget(disconnect_);
    column->addWidget(bar);
    connect(refresh_, &IconButton::clicked, this, &DashboardPage::refreshNow);
    connect(settings_, &IconButton::clicked, this, &DashboardPage::openSettings);
    connect(disconnect_, &IconButton::clicked, this, [this] {
        if (controller_)
            controller_->disconnect();
    });

    slot_ = new TypedSlot<DashboardBody>(
        QStringLiteral("仪表盘"), FullscreenFit::flex, [this](bool fullscreen) { return build(fullscreen); });
    column->addWidget(slot_, 1);
}

ActiveSession* DashboardPage::session() const { return ActiveSessionScope::of(this); }

void DashboardPage::showEvent(QShowEvent* e)
{
    QWidget::showEvent(e);
    bindSession();
}

// The session is found from the place in the window, so the store is listened to once the page is placed.
void DashboardPage::bindSession()
{
    ActiveSession* s = session();
    if (s == bound_)
        return;
    bound_ = s;
    if (s)
        slot_->setListenable(Listenable(&s->diagStore(), &DiagStore::changed),
            [this](DashboardBody* body, bool) { refreshContent(body); });
    refreshContent(slot_->content());
}

FullscreenSlot* DashboardPage::slot() const { return slot_; }

DashboardBody* DashboardPage::build(bool)
{
    auto* body = new DashboardBody(this);
    body->show(session());
    return body;
}

void DashboardPage::refreshContent(DashboardBody* body)
{
    if (body)
        body->show(session());
}

void DashboardPage::refreshNow()
{
    if (ActiveSession* s = session())
        s->diagStore().refreshOnce();
}

void DashboardPage::openSettings()
{
    ActiveSession* s = session();
    PageStack* stack = PageStack::of(this);
    if (!s || !stack)
        return;
    SharedObjects* shared = SharedObjects::of(this);
    // The application's settings: the controller's, which every session of it also uses.
    SettingsStore* settings = controller_ ? &controller_->settings() : (shared ? shared->settings.data() : nullptr);
    stack->push(new SettingsPage(settings, shared ? shared->messenger : nullptr));
}

void DashboardPage::switchMode(const QString& mode)
{
    ActiveSession* s = session();
    if (!s || switching_)
        return;
    switching_ = true;
    refreshContent(slot_->content());
    QPointer<DashboardPage> self(this);
    QPointer<ActiveSession> session(s);
    // The reply belongs to the session, not to this page: the instrument has switched even when
    // the user left the page meanwhile, so only the page's own texts depend on it still being here.
    auto done = [self, session, mode](const Result<void>& r) {
        if (r.isOk() && session)
            session->rememberMode(mode);
        if (!self)
            return;
        if (!r.isOk())
            MessageBar::show(self, QStringLiteral("切换失败：") + r.error().userMessage());
        self->switching_ = false;
        self->refreshContent(self->slot_->content());
    };
    if (mode == QLatin1String("os"))
        s->systemApi().setOpticalSpectrumMode(s, done);
    else
        s->systemApi().setWavelengthMode(s, done);
}

} // namespace qx::web
