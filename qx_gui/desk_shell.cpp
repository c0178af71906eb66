/*
 * Builds the desktop window's content, a sidebar of entries beside a toolbar, a lock banner and
 * one page, and owns the controller and the replay player behind them. A tile click goes through
 * press() to select(), which moves index_, has showBody() build the page and tells the controller
 * which page is active. Changes in the settings store and the configuration library come back
 * through onView() and onConfigs(). Incoming configuration packs are drained one at a time by
 * takeIncoming() and takeNext(). The shared objects may be absent, so most uses test for them
 * first.
 */
#include "qx_gui/desk_shell.h"

#include "qx_gui/appearance_bar.h"
#include "qx_gui/desk_toolbar.h"
#include "qx_gui/device_pane.h"
#include "qx_gui/web_frame.h"
#include "qx_mobile/models/field_view.h"
#include "qx_mobile/pages/help/app_help_page.h"
#include "qx_mobile/pages/raw/raw_config_page.h"
#include "qx_mobile/pages/raw/raw_mode_page.h"
#include "qx_mobile/pages/raw/raw_settings_tab.h"
#include "qx_mobile/pages/raw/raw_tab_views.h"
#include "qx_mobile/pages/raw/source_lock_bar.h"
#include "qx_mobile/pages/shared_objects.h"
#include "qx_mobile/pages/tone_text.h"
#include "qx_mobile/pages/web/dashboard_page.h"
#include "qx_mobile/pages/web/data_page.h"
#include "qx_mobile/pages/web/diag_page.h"
#include "qx_mobile/pages/web/params_page.h"
#include "qx_mobile/pages/web/web_link_page.h"
#include "qx_mobile/platform/channel_names.h"
#include "qx_mobile/platform/messenger.h"
#include "qx_mobile/platform/pref_store.h"
#include "qx_mobile/services/platform/platform_helpers.h"
#include "qx_mobile/services/rawdaq/config/incoming_pack.h"
#include "qx_mobile/services/rawdaq/config/raw_config_library.h"
#include "qx_mobile/services/rawdaq/record/data_recorder.h"
#include "qx_mobile/services/rawdaq/record/save_settings.h"
#include "qx_mobile/services/rawdaq/replay/replay_player.h"
#include "qx_mobile/state/app_controller.h"
#include "qx_mobile/state/app_tag.h"
#include "qx_mobile/state/desk_ports.h"
#include "qx_mobile/state/online_help.h"
#include "qx_mobile/state/settings_store.h"
#include "qx_mobile/utils/local_ip.h"
#include "qx_mobile/utils/log.h"
#include "qx_mobile/widgets/common_views.h"
#include "qx_mobile/widgets/help_button.h"
#include "qx_mobile/widgets/message_bar.h"
#include "qx_mobile/widgets/shown_guard.h"
#include "qx_mobile/widgets/top_bar.h"

#include <QAbstractButton>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QPainter>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

namespace qx {

namespace {

constexpr const char* kTag = "desk_shell";

// Decodes the literals as UTF-8, which the Chinese labels need; keys and routes go through it too.
QString t(const char* s) { return QString::fromUtf8(s); }

// A sidebar tile: the label in 13 px, drawn selected in the accent colours.
class SideTile final : public QAbstractButton {
public:
    SideTile(const QString& label, QWidget* parent)
        : QAbstractButton(parent)
    {
        setText(label);
        setCheckable(false);
        setCursor(Qt::PointingHandCursor);
        setFixedHeight(30);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
    void setSelected(bool on)
    {
        // refreshSidebar() calls this for each tile on each change, so an unchanged tile must not
        // repaint.
        if (on == selected_)
            return;
        selected_ = on;
        update();
    }
    QSize sizeHint() const override { return { DeskShell::kSidebarWidth - 24, 30 }; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QxColors& k = QxColors::of(this);
        // Selection wins over hovering: a selected tile under the pointer keeps the soft primary
        // colour.
        const QColor back = selected_ ? k.primarySoft : (underMouse() ? k.overlay : QColor(Qt::transparent));
        p.setPen(Qt::NoPen);
        p.setBrush(back);
        p.drawRoundedRect(QRectF(rect()), 8, 8);
        QFont f = font();
        f.setPixelSize(13);
        f.setWeight(selected_ ? QFont::DemiBold : QFont::Normal);
        p.setFont(f);
        p.setPen(selected_ ? k.primary : k.text);
        p.drawText(rect().adjusted(12, 0, -8, 0), Qt::AlignLeft | Qt::AlignVCenter, text());
    }

private:
    bool selected_ = false;
};

// A widget filled with one palette colour.
class Fill final : public QWidget {
public:
    using Role = std::function<QColor(const QxColors&)>;
    Fill(Role role, QWidget* parent = nullptr)
        : QWidget(parent)
        , role_(std::move(role))
    { }

protected:
    // The colour is asked for at each paint and not stored, so a repaint after a theme change
    // picks up the new palette.
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), role_(QxColors::of(this))); }

private:
    Role role_;
};

// Only the thickness is fixed, at 1 px; the layout stretches the other direction. The line is made
// without a parent and gets one from the layout it is added to.
Fill* divider(Qt::Orientation o)
{
    auto* d = new Fill([](const QxColors& k) { return k.border; });
    if (o == Qt::Vertical)
        d->setFixedWidth(1);
    else
        d->setFixedHeight(1);
    return d;
}

} // namespace

// Each row holds group, label, key and route. A row's position is its entry number, shared by
// tiles_, index_ and the loops below, so moving a row renumbers those after it. Rows of one group
// must stay together, because the sidebar starts a new header wherever the group changes. A row
// without a key does not touch the controller's active page and is not subject to the field view.
// The first row must have a key: start() makes it the active page.
const std::array<DeskSide, DeskShell::kEntries>& DeskShell::sides()
{
    static const std::array<DeskSide, kEntries> list = { {
        { DeskGroup::direct, t("波长"), t("wl"), t("wl") },
        { DeskGroup::direct, t("高速"), t("hs"), t("hs") },
        { DeskGroup::direct, t("光谱"), t("os"), t("os") },
        { DeskGroup::direct, t("回放"), t("play"), t("play") },
        { DeskGroup::direct, t("物理量"), t("pv"), t("pv") },
        { DeskGroup::direct, t("传感器"), t("sensor"), t("sensor") },
        { DeskGroup::direct, t("报警"), t("alert"), t("alert") },
        { DeskGroup::direct, t("原数"), t("raw"), t("raw") },
        { DeskGroup::direct, t("保存"), t("save"), t("save") },
        { DeskGroup::direct, t("数据"), t("data"), t("data") },
        { DeskGroup::direct, t("命令"), t("cmd"), t("cmd") },
        { DeskGroup::direct, t("终端"), t("term"), t("term") },
        { DeskGroup::direct, t("统计"), t("stats"), t("stats") },
        { DeskGroup::direct, t("设置"), t("set"), t("set") },
        { DeskGroup::direct, t("监测配置"), {}, t("config") },
        { DeskGroup::web, t("设备"), {}, t("device") },
        { DeskGroup::web, t("网页地址"), {}, t("weblink") },
        { DeskGroup::web, t("仪表盘"), {}, t("dashboard") },
        { DeskGroup::web, t("网页数据"), {}, t("webdata") },
        { DeskGroup::web, t("参数"), {}, t("params") },
        { DeskGroup::web, t("诊断"), {}, t("diag") },
        { DeskGroup::window, t("帮助"), {}, t("help") },
        { DeskGroup::window, t("在线帮助"), t("online"), t("online") },
    } };
    return list;
}

QString DeskShell::groupText(DeskGroup group)
{
    switch (group) {
    case DeskGroup::direct: return t("直连");
    case DeskGroup::web: return t("网页");
    case DeskGroup::window: return t("窗口");
    }
    return {};
}

// Routes are unique in the list, so the first match is the entry: "stats" gives 12. An unknown
// route gives -1, which select() and press() ignore by their range check.
int DeskShell::entryOf(QStringView route)
{
    const auto& list = sides();
    for (std::size_t i = 0; i < list.size(); ++i)
        if (list[i].route == route)
            return int(i);
    return -1;
}

DeskShell::DeskShell(SharedObjects* shared, QWidget* parent)
    : DeskShell(shared, Options {}, parent)
{ }

// Members are initialised in the order the class declares them, not the order written here.
// options_ must therefore be declared before daq_, and both before replay_, which reads them.
DeskShell::DeskShell(SharedObjects* shared, Options options, QWidget* parent)
    : QWidget(parent)
    , shared_(shared)
    , options_(std::move(options))
    , daq_(new RawDaqController(options_.daq, this))
    , replay_(new ReplayPlayer(daq_, ReplayPlayer::Options { {}, options_.daq.localIpv4, true }, this))
{
    setObjectName(QStringLiteral("deskShell"));
    // Every help button and the online help's fallback open the program's manual.
    HelpButton::setOpener(&AppHelpPage::open);

    // The program's window takes this as its least width: narrower, the toolbar would be cut.
    setMinimumWidth(kMinWidth);
    // ---- frame: sidebar | divider | toolbar, lock banner, divider, body
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);

    row->addWidget(buildSidebar());
    row->addWidget(divider(Qt::Vertical));
    row->addWidget(buildWork(), 1);

    // Possible only after buildWork(), which creates toolbar_.
    connect(replay_, &ReplayPlayer::changed, toolbar_, &DeskToolbar::poke);

    // The order matters: start() creates the recorder and dependencies() fills settings_ and
    // configs_. The sidebar's visibility and the first page, which receives these pointers through
    // tabHosts(), depend on both.
    start();
    dependencies();
    refreshSidebar();
    showBody();
}

// The groups' headers and the entries' tiles, scrolling when the window is short.
QWidget* DeskShell::buildSidebar()
{
    auto* sideBack = new Fill([](const QxColors& k) { return k.surface; });
    sideBack->setFixedWidth(kSidebarWidth);
    // scrollingBody() gives back the inner widget that takes the tiles, while sideBack stays the
    // outer one and is what this method returns. The scroll area between them is then looked up as
    // a child of sideBack.
    QWidget* side = scrollingBody(sideBack);
    side->setObjectName(QStringLiteral("deskSidebar"));
    auto* scroll = sideBack->findChild<QScrollArea*>();
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The sidebar's colour, painted behind the scroll area, shows through it and below a short list.
    scroll->viewport()->setAutoFillBackground(false);
    side->setAutoFillBackground(false);
    auto* sideColumn = new QVBoxLayout(side);
    sideColumn->setContentsMargins(8, 10, 14, 10);
    sideColumn->setSpacing(2);
    // Empty at first, so the first entry gets a header without a gap above it. Later a header
    // appears only on a change: entry 14 is still direct and entry 15 is web, so 8 px and a new
    // header come between them.
    std::optional<DeskGroup> group;
    for (int i = 0; i < kEntries; ++i) {
        const DeskSide& s = sides()[std::size_t(i)];
        if (s.group != group) {
            if (group)
                sideColumn->addSpacing(8);
            group = s.group;
            auto* header = new ToneText(
                groupText(s.group), [](const QxColors& k) { return k.textMuted; }, { 11 }, side);
            header->setContentsMargins(12, 2, 0, 2);
            headers_.append(header);
            sideColumn->addWidget(header);
        }
        auto* tile = new SideTile(s.label, side);
        connect(tile, &QAbstractButton::clicked, this, [this, i] { press(i); });
        tiles_[std::size_t(i)] = tile;
        sideColumn->addWidget(tile);
    }
    sideColumn->addStretch(1);
    return sideBack;
}

// The toolbar, the lock banner and the body below them.
QWidget* DeskShell::buildWork()
{
    auto* work = new QWidget(this);
    auto* column = new QVBoxLayout(work);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // The toolbar gets functions, not values, for the player and the addresses. localIps_ is still
    // empty now and is filled later by the timer in start(), so a copy taken here would stay
    // empty.
    toolbar_ = new DeskToolbar(daq_,
        { [this] { listen(); }, [this](const QString& c) { command(c); }, [this] { persist(); },
            [this] { return replay_; }, [this] { return localIps_; } },
        work);
    banner_ = new SourceLockBar(
        daq_, [this] { select(entryOf(u"stats")); }, SourceLockBar::Look::banner, work);
    column->addWidget(toolbar_);
    column->addWidget(banner_);
    column->addWidget(divider(Qt::Horizontal));
    // Left empty here; showBody() puts the current page in and swaps it later. The stretch of 1
    // gives the page the height the bars above do not use.
    bodyBox_ = new QVBoxLayout;
    bodyBox_->setContentsMargins(0, 0, 0, 0);
    column->addLayout(bodyBox_, 1);
    return work;
}

DeskShell::~DeskShell()
{
    // The store and library links are cut first, so a change signalled during teardown cannot
    // reach onView() or onConfigs(). The empty handler likewise ends pack notices for this shell.
    disconnect(settingsLink_);
    disconnect(configsLink_);
    if (shared_ && shared_->messenger)
        shared_->messenger->setHandler(channel::kIncomingPack, {});
    // The player first: it may end a replay to this PC on the controller.
    replay_->dispose();
    daq_->dispose();
}

void DeskShell::start()
{
    // Back in the foreground: packs handed in meanwhile are shown.
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState s) {
        if (s == Qt::ApplicationActive)
            takeIncoming();
    });
    // The controller gets its active page here because the constructor shows the first page
    // through showBody(), not through select(), which would otherwise set it.
    daq_->setSyncData(true);
    daq_->setActivePage(sides()[0].key);
    bindSave();
    if (shared_ && shared_->messenger) {
        // The handler is kept with the messenger, which does not belong to the shell, so it holds
        // a guarded pointer and does nothing once the shell is gone.
        IncomingPack::listen(*shared_->messenger, [guard = QPointer<DeskShell>(this)] {
            if (guard)
                guard->takeIncoming();
        });
    }
    // Fetches packs that were waiting before the shell existed. The zero timer puts this off until
    // the event loop runs, after the constructor is done.
    QTimer::singleShot(0, this, [this] { takeIncoming(); });
    const local_ip::Lister lister
        = options_.daq.localIpv4 ? options_.daq.localIpv4 : local_ip::Lister(local_ip::localIpv4);
    // The address list is read after construction too, and the toolbar is poked because it was
    // built with an empty list. The lister is copied into the lambda, as the local one is gone by
    // then.
    QTimer::singleShot(0, this, [this, lister] {
        if (!ShownGuard(this))
            return;
        localIps_ = lister();
        toolbar_->poke();
    });
}

void DeskShell::showEvent(QShowEvent* e)
{
    QWidget::showEvent(e);
    // The first showing checks the stores once more. onView() drops changes while ShownGuard
    // refuses, so a field view changed before that point would otherwise leave a hidden entry
    // selected.
    if (!started_) {
        started_ = true;
        dependencies();
    }
}

// Can be called repeatedly: a link is renewed only when the shared pointer differs from the one in
// use, and the old link is cut first so that one change does not call a slot twice.
void DeskShell::dependencies()
{
    SettingsStore* settings = shared_ ? shared_->settings.data() : nullptr;
    if (settings != settings_) {
        disconnect(settingsLink_);
        settings_ = settings;
        if (settings_)
            settingsLink_ = connect(settings_, &SettingsStore::changed, this, &DeskShell::onView);
    }
    ConfigLibraryPort* configs = shared_ ? shared_->configs.data() : nullptr;
    if (configs != configs_) {
        disconnect(configsLink_);
        configs_ = configs;
        if (configs_)
            configsLink_ = connect(configs_, &ConfigLibraryPort::changed, this, &DeskShell::onConfigs);
    }
    // Done once in the shell's life, as soon as a library is there; later changes go through
    // onConfigs(). The revision is noted before applying, so a changed signal that still carries
    // it is ignored there.
    if (!configApplied_ && configs_) {
        configApplied_ = true;
        seenRevision_ = configs_->revision();
        configs_->applyActiveTo(*daq_);
    }
    // The current entry may be hidden by the field view. The move is put off because the
    // constructor calls this before a page exists, and the test is repeated since the view may
    // have changed again meanwhile.
    if (visibleIndex() != index_) {
        QTimer::singleShot(0, this, [this] {
            if (ShownGuard(this) && visibleIndex() != index_)
                select(visibleIndex());
        });
    }
}

void DeskShell::onConfigs()
{
    if (!ShownGuard(this) || !configs_)
        return;
    const qint64 revision = configs_->revision();
    // The library may signal a change without a new revision. Stopping here keeps such a signal
    // from clearing the displays and applying the configuration again.
    if (revision == seenRevision_)
        return;
    seenRevision_ = revision;
    // Read before the configuration is applied, to know the state from before the change. The port
    // is applied again only if the controller was listening, and by then settings() holds the new
    // configuration's port. An idle controller is not started.
    const bool wasListening = daq_->counters().listening;
    daq_->clearDisplays();
    configs_->applyActiveTo(*daq_);
    if (wasListening)
        daq_->applyListenPort(daq_->settings().listenPort);
    toolbar_->poke();
    // The settings form shows what the newly applied configuration holds.
    if (body_)
        if (auto* tab = body_->findChild<RawSettingsTab*>())
            tab->reloadFields();
}

void DeskShell::onView()
{
    if (!ShownGuard(this))
        return;
    // While the current entry stays visible, only the tiles are updated and the page keeps its
    // state. Otherwise the first visible entry is selected.
    const int shown = visibleIndex();
    if (shown == index_)
        refreshSidebar();
    else
        select(shown);
}

bool DeskShell::itemVisible(int entry) const
{
    if (entry < 0 || entry >= kEntries)
        return false;
    const DeskSide& s = sides()[std::size_t(entry)];
    // The field view filters only direct entries that have a key. The monitoring configuration is
    // in the direct group but has no key, so it stays visible under any view, as do the web and
    // window entries.
    if (s.group != DeskGroup::direct || s.key.isEmpty())
        return true;
    const QString view = settings_ ? settings_->fieldView() : QString();
    // No settings store or no chosen view means no filter.
    if (view.isEmpty())
        return true;
    return FieldView::shows(view, s.key);
}

// Keeps the current entry if it may be shown, else takes the first visible one from the top. With
// "pv" (4) hidden and "wl" (0) shown, the result is 0. The loop finds at least entry 14, which has
// no key and so cannot be hidden.
int DeskShell::visibleIndex() const
{
    if (index_ >= 0 && index_ < kEntries && itemVisible(index_))
        return index_;
    for (int i = 0; i < kEntries; ++i)
        if (itemVisible(i))
            return i;
    return index_;
}

void DeskShell::press(int entry)
{
    if (entry < 0 || entry >= kEntries)
        return;
    // Online help is an action and not a page: the selection, the body and the active page stay as
    // they are.
    if (sides()[std::size_t(entry)].route == QLatin1String("online")) {
        openOnlineHelp();
        return;
    }
    select(entry);
}

void DeskShell::select(int entry)
{
    if (entry < 0 || entry >= kEntries)
        return;
    // Selecting the current entry again must not rebuild its page, which would lose what the user
    // has entered or scrolled to. A missing body forces the build.
    const bool changed = entry != index_ || !body_;
    index_ = entry;
    refreshSidebar();
    if (changed)
        showBody();
    const QString& key = sides()[std::size_t(entry)].key;
    // Entries without a key leave the controller on the last page that had one.
    if (!key.isEmpty())
        daq_->setActivePage(key);
}

void DeskShell::refreshSidebar()
{
    for (int i = 0; i < kEntries; ++i) {
        auto* tile = static_cast<SideTile*>(tiles_[std::size_t(i)]);
        tile->setSelected(i == index_);
        const bool visible = itemVisible(i);
        // Equality means the tile is in the wrong state: hidden though it should show, or the
        // reverse. isHidden() is used because isVisible() is also false while the window itself is
        // not shown, as during construction.
        if (tile->isHidden() == visible)
            tile->setVisible(visible);
    }
}

void DeskShell::showBody()
{
    // Leaving a page drops its screen state; the controller and the player keep running.
    if (body_) {
        bodyBox_->removeWidget(body_);
        body_->hide();
        // Deleted later and not at once, because the call may come from an event the old page is
        // still handling. It is hidden first so that it does not linger on screen until then.
        body_->deleteLater();
    }
    body_ = makeBody(index_);
    bodyBox_->addWidget(body_);
}

// Makes a new page without a parent, which the body layout then adopts. The tests run in order:
// entries with a key become tab views, and the rest are matched by route. "online" has a key as
// well and must be excluded by name.
QWidget* DeskShell::makeBody(int entry)
{
    const DeskSide& s = sides()[std::size_t(entry)];
    // The pages of the other entries come with their own screens; until then each is named.
    const QString& r = s.route;
    if (!s.key.isEmpty() && r != u"online") {
        QWidget* view = makeRawTabView(r, tabHosts());
        if (r != u"set")
            return view;
        // The appearance row above the settings tab.
        auto* column = new QWidget;
        auto* box = new QVBoxLayout(column);
        box->setContentsMargins(0, 0, 0, 0);
        box->setSpacing(0);
        box->addWidget(new AppearanceBar(settings_, shared_ ? shared_->messenger : nullptr, column));
        box->addWidget(divider(Qt::Horizontal));
        box->addWidget(view, 1);
        return column;
    }
    if (r == u"config")
        return makeBarPage(s.label, nullptr,
            new RawConfigPage(shared_ ? shared_->library.data() : nullptr, shared_ ? shared_->messenger : nullptr,
                RawModePage::opener(daq_, options_.daq)));
    if (r == u"weblink")
        return makeBarPage(s.label, nullptr,
            new web::WebLinkPage(shared_ ? shared_->library.data() : nullptr, shared_ ? shared_->messenger : nullptr));
    if (r == u"device")
        return new DevicePane(shared_ ? shared_->appController : nullptr, shared_ ? shared_->devices : nullptr,
            shared_ ? shared_->library.data() : nullptr, shared_ ? shared_->messenger : nullptr);
    if (r == u"dashboard" || r == u"webdata" || r == u"params" || r == u"diag") {
        // The factories capture the controller, the stores or the label and not the shell, as it
        // is up to WebFrame when they run.
        AppController* controller = shared_ ? shared_->appController : nullptr;
        WebFrame::PageFactory page;
        if (r == u"dashboard")
            page = [controller] { return new web::DashboardPage(controller); };
        else if (r == u"webdata")
            page = [settings = settings_, prefs = shared_ ? shared_->prefs : nullptr] {
                return new web::DataPage(settings, prefs);
            };
        else if (r == u"diag")
            page = [] { return new web::DiagPage; };
        else if (r == u"params")
            page = [] { return new web::ParamsPage; };
        else
            page = [label = s.label] { return new EmptyView(label); };
        return new WebFrame(controller, page);
    }
    if (r == u"help")
        return makeRawTabView(r, tabHosts());
    if (r == u"online") // never selected
        return new QWidget;
    return new EmptyView(s.label);
}

// Filled anew for each tab view, so a page gets the pointers current at that time. recorder_ must
// already be set by bindSave(). The picks, persist and saved callbacks all end in persist().
RawTabHosts DeskShell::tabHosts()
{
    RawTabHosts h;
    h.daq = daq_;
    h.player = replay_;
    h.recorder = recorder_;
    h.settings = settings_;
    h.prefs = shared_ ? shared_->prefs : nullptr;
    h.messenger = shared_ ? shared_->messenger : nullptr;
    h.library = shared_ ? shared_->library.data() : nullptr;
    h.onPicks = [this] { persist(); };
    h.onPersist = [this] { persist(); };
    h.onSaved = [this] { persist(); };
    h.onCommand = [this](const QString& c) { command(c); };
    h.openMode = RawModePage::opener(daq_, options_.daq);
    return h;
}

// Stores the controller's present state in the configuration library together with the visual
// style, "basic" when there is no settings store. Without a library nothing is kept.
void DeskShell::persist()
{
    if (!configs_)
        return;
    configs_->capture(*daq_, settings_ ? settings_->visualStyle() : QStringLiteral("basic"), {});
}

void DeskShell::command(const QString& text)
{
    // The result arrives by callback, so the text is captured by copy, and whileShown() ties the
    // callback to this widget, which it uses for the message.
    daq_->commandLink().sendCommand(text, whileShown(this, [this, text](bool ok) {
        if (ok) {
            MessageBar::show(this, commandSentText(*daq_, text));
            return;
        }
        MessageBar::show(this, QStringLiteral("命令没有发出：") + lastCommandError(*daq_));
    }));
}

void DeskShell::listen()
{
    // One button does both: a listening controller is stopped, an idle one is started on the port
    // from its settings.
    if (daq_->counters().listening) {
        daq_->stop();
        toolbar_->refresh();
        return;
    }
    const bool ok = daq_->start(daq_->settings().listenPort);
    // Tested again after start() and before the toolbar or a message is touched.
    if (!ShownGuard(this))
        return;
    toolbar_->refresh();
    if (!ok)
        MessageBar::show(this, QStringLiteral("无法监听 UDP :") + QString::number(daq_->settings().listenPort));
}

std::optional<QString> DeskShell::onlineHelpAddress(const QString& setting) { return online_help::address(setting); }

void DeskShell::openOnlineHelp()
{
    const PrefStore* prefs = shared_ ? shared_->prefs : nullptr;
    // A missing store and a missing entry both count as empty text. Whether that yields an address
    // is decided by onlineHelpAddress().
    const auto address = onlineHelpAddress(prefs ? prefs->getString(kHelpUrlKey).value_or(QString()) : QString());
    if (!address) {
        // No help server: the program's own manual.
        HelpButton::open(this, QStringLiteral("overview"));
        return;
    }
    // Through the desktop's URL handler; the address never passes a command interpreter.
    PlatformHelpers(shared_->messenger).openWebPage(*address, [](bool opened) {
        if (!opened)
            Log::w(kTag, QStringLiteral("online help did not open"));
    });
}

void DeskShell::takeIncoming()
{
    // Activation, a pack notice and the start timer can each call this, even while a pack is being
    // imported. The flag lets one drain run; the other calls return, as the running drain goes on
    // until no pack is left.
    if (takingIncoming_ || !ShownGuard(this))
        return;
    takingIncoming_ = true;
    takeNext();
}

// Takes one pack, has it imported and is called again when the import reports done. With two packs
// waiting there are three takes, the last finding none and clearing the flag. packImport must call
// its done function, or takingIncoming_ stays set and later packs are not taken.
void DeskShell::takeNext()
{
    Messenger* messenger = shared_ ? shared_->messenger : nullptr;
    if (!messenger || !ShownGuard(this)) {
        takingIncoming_ = false;
        return;
    }
    // The reply may come after the shell is deleted, so it checks the guarded pointer before
    // touching any member.
    IncomingPack::take(*messenger, [guard = QPointer<DeskShell>(this)](Result<std::optional<IncomingPack>> r) {
        if (!guard)
            return;
        DeskShell* self = guard.data();
        // A pack the program could not read is reported by name; the drain goes on.
        if (r.isOk() && r.value() && !r.value()->error.isEmpty() && ShownGuard(self)) {
            const IncomingPack& bad = *r.value();
            MessageBar::show(self, QStringLiteral("打不开配置包「") + bad.name + QStringLiteral("」：") + bad.error);
            self->takeNext();
            return;
        }
        // A failing call (the channel unserved) or no pack ends the drain.
        if (r.isErr() || !r.value() || !ShownGuard(self) || !self->options_.packImport) {
            // Logged only when a readable pack was there but no import function is set; an empty
            // queue or a failed call ends quietly.
            if (r.isOk() && r.value() && !self->options_.packImport)
                Log::w(kTag, QStringLiteral("incoming pack left: no import flow"));
            self->takingIncoming_ = false;
            return;
        }
        const IncomingPack pack = *r.value();
        self->options_.packImport(self, pack.bytes, pack.name, [guard] {
            if (guard)
                guard->takeNext();
        });
    });
}

// The raw pointer is read before the move, which hands the recorder to the controller. recorder_
// is then only a view of it and must not be deleted here. The folder is settled first, and a fault
// noted if there is none, before the saved settings are restored.
void DeskShell::bindSave()
{
    auto made = std::make_unique<DataRecorder>(
        DataRecorder::Options { {}, shared_ ? shared_->messenger : nullptr, appTag() });
    recorder_ = made.get();
    daq_->setRecorder(std::move(made));
    // The data folder, else the default one, else the recorder reports that none could be made.
    std::optional<QString> folder
        = shared_ && shared_->prefs ? resolveSaveDirectory(*shared_->prefs) : std::optional<QString>();
    if (!folder)
        folder = defaultSaveRoot();
    if (folder)
        recorder_->bind(*folder);
    else
        recorder_->noteFault();
    // The save settings of the last run; a damaged text gives factory settings and a notice.
    if (shared_ && shared_->prefs)
        recorder_->restore(shared_->prefs->getString(SaveSettings::kPrefKey));
}

} // namespace qx
