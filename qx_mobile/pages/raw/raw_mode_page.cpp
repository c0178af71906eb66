/*
 * Runs the raw-mode page: it sets up a controller, a replay player and a recorder, and shows them
 * through a title bar, a tab row and one stacked view per tab. The constructor builds the widgets
 * behind a loading view and queues boot(), which loads preferences and the configuration before it
 * opens the UDP port. Controller changes come back through coalesced refreshes, while a tab
 * selection goes to the controller as its active page. A host controller passed as yield gives up
 * its port while this page listens on the same one, and is started again afterwards.
 */
#include "qx_mobile/pages/raw/raw_mode_page.h"

#include "qx_mobile/models/field_view.h"
#include "qx_mobile/pages/raw/listen_port_field.h"
#include "qx_mobile/pages/raw/raw_settings_tab.h"
#include "qx_mobile/pages/raw/raw_tab_views.h"
#include "qx_mobile/pages/raw/source_lock_bar.h"
#include "qx_mobile/pages/shared_objects.h"
#include "qx_mobile/pages/tone_text.h"
#include "qx_mobile/platform/pref_store.h"
#include "qx_mobile/services/rawdaq/config/raw_config_library.h"
#include "qx_mobile/services/rawdaq/record/data_recorder.h"
#include "qx_mobile/services/rawdaq/replay/replay_player.h"
#include "qx_mobile/state/app_tag.h"
#include "qx_mobile/state/settings_store.h"
#include "qx_mobile/theme/qx_colors.h"
#include "qx_mobile/utils/log.h"
#include "qx_mobile/utils/work_mode.h"
#include "qx_mobile/widgets/common_views.h"
#include "qx_mobile/widgets/frame_coalescer.h"
#include "qx_mobile/widgets/help_button.h"
#include "qx_mobile/widgets/icon_button.h"
#include "qx_mobile/widgets/message_bar.h"
#include "qx_mobile/widgets/page_stack.h"
#include "qx_mobile/widgets/shown_guard.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

namespace qx {

namespace {

constexpr const char* kTag = "raw_mode_page";

QString t(const char* s) { return QString::fromUtf8(s); }

QString listeningText(int port) { return QStringLiteral("监听 UDP :") + QString::number(port) + t("…"); }

// One entry of the tab row: the label in 13 px over a short bar, both in the accent when selected.
class TabEntry final : public QAbstractButton {
public:
    TabEntry(const QString& label, QWidget* parent)
        : QAbstractButton(parent)
    {
        setText(label);
        setCursor(Qt::PointingHandCursor);
        setFixedHeight(RawModePage::kTabRowHeight);
    }
    void setSelected(bool on)
    {
        // refreshTabs() calls this for every entry, so the unchanged ones must not repaint.
        if (on == selected_)
            return;
        selected_ = on;
        update();
    }
    QSize sizeHint() const override
    {
        // The wider of the text and the 28 px bar, plus 24 px of padding: a 20 px label still
        // gives 28 + 24 = 52.
        return { std::max(QFontMetrics(labelFont()).horizontalAdvance(text()), 28) + 24, RawModePage::kTabRowHeight };
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QxColors& k = QxColors::of(this);
        p.setFont(labelFont());
        p.setPen(selected_ ? k.primary : k.textMuted);
        p.drawText(QRect(0, 4, width(), 26), Qt::AlignCenter, text());
        if (selected_) {
            p.setPen(Qt::NoPen);
            p.setBrush(k.primary);
            // The bar starts at y 32, just below the text rectangle, which ends at 30. In an entry
            // 52 px wide it begins at x 12.
            p.drawRoundedRect(QRectF((width() - 28) / 2.0, 32, 28, 3), 1.5, 1.5);
        }
    }

private:
    QFont labelFont() const
    {
        QFont f = font();
        f.setPixelSize(13);
        f.setWeight(selected_ ? QFont::DemiBold : QFont::Normal);
        return f;
    }
    bool selected_ = false;
};

// A compact button that shows the mode glyph.
class GlyphButton final : public QAbstractButton {
public:
    // Adopts the glyph as a child, so the button owns it from here on. The offset of 8 centres the
    // 24 px glyph in the 40 px button.
    GlyphButton(ModeGlyph* glyph, QWidget* parent)
        : QAbstractButton(parent)
    {
        setCursor(Qt::PointingHandCursor);
        setFixedSize(40, 40);
        glyph->setParent(this);
        glyph->setGeometry(8, 8, 24, 24);
        // The glyph covers the middle of the button; with this attribute the mouse events there go
        // to the button itself.
        glyph->setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        if (!underMouse())
            return;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(QxColors::of(this).overlay);
        p.drawEllipse(QRectF(rect()).adjusted(2, 2, -2, -2));
    }
    bool hitButton(const QPoint& pos) const override { return rect().contains(pos); }
};

} // namespace

// ---- ModeGlyph

ModeGlyph::ModeGlyph(bool toSpectrum, QColor color, QWidget* parent)
    : QWidget(parent)
    , toSpectrum_(toSpectrum)
    , color_(color)
{
    setFixedSize(24, 24);
}

void ModeGlyph::setLook(bool toSpectrum, QColor color)
{
    if (toSpectrum == toSpectrum_ && color == color_)
        return;
    toSpectrum_ = toSpectrum;
    color_ = color;
    update();
}

void ModeGlyph::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(width() / 24.0, height() / 24.0);
    // Without a colour of its own the glyph takes the palette's accent at paint time.
    const QColor color = color_.isValid() ? color_ : QxColors::of(this).primary;
    QPen pen(color, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    if (toSpectrum_) {
        QPainterPath path(QPointF(1, 18));
        path.cubicTo({ 5, 18 }, { 6, 4 }, { 10, 4 });
        path.cubicTo({ 14, 4 }, { 13, 16 }, { 16, 16 });
        path.cubicTo({ 19, 16 }, { 18, 9 }, { 21, 9 });
        path.cubicTo({ 23, 9 }, { 22, 18 }, { 23, 18 });
        p.drawPath(path);
        return;
    }
    p.drawLine(QPointF(2, 17), QPointF(22, 17));
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    for (const QPointF& c : { QPointF(6, 11), QPointF(12, 14), QPointF(18, 7) })
        p.drawEllipse(c, 2.2, 2.2);
}

// ---- RawTools

RawTools::RawTools(RawDaqController* daq, std::function<void(const QString&)> onCommand, QWidget* parent)
    : QWidget(parent)
    , daq_(daq)
    , onCommand_(std::move(onCommand))
    , pause_(new IconButton(
          QxIcon::pause, 40, 22, [](const QxColors& k) { return k.text; }, t("暂停"), this))
    , glyph_(new ModeGlyph(true, QColor()))
    , clear_(new IconButton(
          QxIcon::sweep, 40, 22, [](const QxColors& k) { return k.text; }, t("清空"), this))
    , follow_(new FrameCoalescer(this, [this] { refresh(); }))
{
    mode_ = new GlyphButton(glyph_, this);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    row->addWidget(pause_);
    row->addWidget(mode_);
    row->addWidget(clear_);
    connect(pause_, &QAbstractButton::clicked, this, [this] {
        // Toggles from the controller's own counter and not from the icon, which can lag behind
        // until the next coalesced refresh.
        if (daq_)
            daq_->setPaused(!daq_->counters().paused);
    });
    // The command is chosen from the live data at the moment of the click, so a glyph that is not
    // yet refreshed cannot send the wrong one.
    connect(mode_, &QAbstractButton::clicked, this, [this] {
        if (onCommand_)
            onCommand_(QString::fromLatin1(spectrumHeld() ? work_mode::kToWavelength : work_mode::kToSpectrum));
    });
    connect(clear_, &QAbstractButton::clicked, this, [this] {
        if (daq_)
            daq_->clearDisplays();
    });
    if (daq_)
        connect(daq_, &RawDaqController::changed, follow_, &FrameCoalescer::poke);
    refresh();
}

// Any kind other than os counts as not held, and so does a missing controller; the mode button
// then offers the switch to spectrum.
bool RawTools::spectrumHeld() const { return daq_ && daq_->liveData().liveKind.kind == RawFrameKind::os; }

void RawTools::refresh()
{
    // The icon doubles as the memory of the last state drawn: play means paused. Paused with the
    // pause icon still up is therefore a flip.
    const bool paused = daq_ && daq_->counters().paused;
    // The controller notifies on every batch; the button repaints only when its state flips.
    if (paused != (pause_->icon() == QxIcon::play))
        pause_->setLook(
            paused ? QxIcon::play : QxIcon::pause, [](const QxColors& k) { return k.text; },
            paused ? t("启动") : t("暂停"));
    // The glyph and the tooltip show the mode a click leads to, not the current one.
    const bool toSpectrum = !spectrumHeld();
    glyph_->setLook(toSpectrum, QColor());
    // Built once, because refresh() runs again and again while data arrives.
    static const QString toOs = t("切光谱"), toWl = t("切波长");
    const QString& tip = toSpectrum ? toOs : toWl;
    if (mode_->toolTip() != tip)
        mode_->setToolTip(tip);
}

// ---- RawModePage

const std::array<RawTab, RawModePage::kTabs>& RawModePage::tabs()
{
    // The position in this list is the tab's index everywhere: buttons_, slots_ and the pages of
    // views_ are filled in the same order. The three fields are the key, the label and the help
    // section, and two tabs may share a section, as play and data do.
    static const std::array<RawTab, kTabs> list = { {
        { t("wl"), t("波长"), t("wavelength") },
        { t("hs"), t("高速"), t("overview") },
        { t("pv"), t("物理量"), t("physical") },
        { t("os"), t("光谱"), t("spectrum") },
        { t("play"), t("回放"), t("data") },
        { t("raw"), t("原数"), t("raw") },
        { t("stats"), t("统计"), t("stats") },
        { t("term"), t("终端"), t("terminal") },
        { t("sensor"), t("传感器"), t("sensor") },
        { t("alert"), t("报警"), t("alert") },
        { t("save"), t("保存"), t("save") },
        { t("data"), t("数据"), t("data") },
        { t("set"), t("设置"), t("settings") },
        { t("cmd"), t("命令"), t("commands") },
        { t("help"), t("帮助"), t("view") },
    } };
    return list;
}

// Returns -1 for an unknown key. The constructor and settingsTab() use the index of "set" without
// a check, so that key has to stay in the list.
int RawModePage::indexOf(QStringView key)
{
    for (int i = 0; i < kTabs; ++i)
        if (tabs()[std::size_t(i)].key == key)
            return i;
    return -1;
}

// An unknown key falls back to the overview section: "play" gives "data", while "xyz" gives
// "overview".
QString RawModePage::helpSection(const QString& key)
{
    const int i = indexOf(key);
    return i < 0 ? QStringLiteral("overview") : tabs()[std::size_t(i)].help;
}

RawModePage::OpenMode RawModePage::opener(RawDaqController* yield, RawDaqController::Options daq)
{
    // The callback may outlive the host controller, so it holds a QPointer: once the host is
    // destroyed, the new page simply opens without one. The options are held by value for the same
    // reason.
    return [yield = QPointer<RawDaqController>(yield), daq](QWidget* from, const QString& configId) {
        PageStack* stack = PageStack::of(from);
        if (!stack)
            return;
        stack->push(new RawModePage(configId, SharedObjects::of(from), Options { daq, yield.data() }));
    };
}

RawModePage::OpenMode RawModePage::opener(RawDaqController* yield)
{
    return opener(yield, RawDaqController::Options {});
}

RawModePage::RawModePage(const QString& configId, SharedObjects* shared, QWidget* parent)
    : RawModePage(configId, shared, Options {}, parent)
{ }

RawModePage::RawModePage(const QString& configId, SharedObjects* shared, Options options, QWidget* parent)
    : QWidget(parent)
    , configId_(configId)
    , shared_(shared)
    , options_(std::move(options))
    , yield_(options_.yield)
    , daq_(new RawDaqController(options_.daq, this))
    , replay_(new ReplayPlayer(daq_, ReplayPlayer::Options { {}, options_.daq.localIpv4, true }, this))
{
    setObjectName(QStringLiteral("rawModePage"));
    // The page also works without shared objects, so the code below tests prefs_, settings_ and
    // library_ before it calls through them.
    if (shared_) {
        prefs_ = shared_->prefs;
        settings_ = shared_->settings;
        library_ = shared_->library;
    }
    // Made now so the tabs' save controls follow it; bound to the data folder at start-up.
    auto made = std::make_unique<DataRecorder>(
        DataRecorder::Options { {}, shared_ ? shared_->messenger : nullptr, appTag() });
    // The plain pointer is taken before ownership moves to the controller, so recorder_ is good
    // only as long as the controller keeps that recorder.
    recorder_ = made.get();
    daq_->setRecorder(std::move(made));

    // The controller is told directly here, since select() ignores an index that is already
    // current.
    index_ = indexOf(u"set");
    daq_->setActivePage(tabs()[std::size_t(index_)].key);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* bar = new QWidget(this);
    buildTitle(bar);
    column->addWidget(bar);
    column->addWidget(buildTabRow());
    boot_ = new QStackedWidget(this);
    // The order counts: refreshListen() looks for the loading view at index 0, and boot() switches
    // to the body at index 1.
    boot_->addWidget(new LoadingView(listeningText(daq_->settings().listenPort)));
    // buildBody() copies recorder_, prefs_, settings_ and library_ into the tab hosts, so they
    // must be set by now.
    boot_->addWidget(buildBody());
    column->addWidget(boot_, 1);

    listenFollow_ = new FrameCoalescer(this, [this] { refreshListen(); });
    connect(daq_, &RawDaqController::changed, listenFollow_, &FrameCoalescer::poke);
    if (settings_)
        settingsLink_ = connect(settings_, &SettingsStore::changed, this, &RawModePage::onView);
    refreshTabs();
    showSelected();
    // The view mode may hide the settings tab; the first shown tab then takes its place.
    keepVisibleIndex();
    // Queued so that the constructor returns and the caller can push the page first. With the page
    // as the timer's context, one destroyed before then never boots.
    QTimer::singleShot(0, this, [this] { boot(); });
}

RawModePage::~RawModePage()
{
    // Cut first, so that changes emitted while the player and the controller shut down do not
    // reach onLock() and write preferences from a page being destroyed.
    disconnect(lockLink_);
    disconnect(configsLink_);
    disconnect(settingsLink_);
    // The player first: it may end a replay to this PC on the controller.
    replay_->dispose();
    daq_->dispose();
    // Last, because returnHostPort() leaves the host stopped for as long as this page listens on
    // the same port.
    returnHostPort();
}

void RawModePage::buildTitle(QWidget* bar)
{
    bar->setProperty("qxRole", QStringLiteral("topBar"));
    bar->setAttribute(Qt::WA_StyledBackground);
    bar->setFixedHeight(kTitleHeight);
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(6, 0, 8, 0);
    row->setSpacing(4);
    back_ = new IconButton(
        QxIcon::back, 40, 22, [](const QxColors& k) { return k.text; }, t("返回"), bar);
    connect(back_, &QAbstractButton::clicked, this, [this] {
        if (PageStack* stack = PageStack::of(this))
            stack->pop(this);
    });
    title_ = new QLabel(bar);
    title_->setProperty("qxRole", QStringLiteral("topBarTitle"));
    title_->setMinimumWidth(0);
    // An ignored width hint lets a long configuration name be cut off instead of forcing the page
    // wider.
    title_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    tools_ = new RawTools(
        daq_, [this](const QString& c) { sendCmd(c); }, bar);
    // The page opens on the settings tab; the section follows the selection from then on.
    help_ = new HelpButton(QStringLiteral("settings"), false, bar);
    row->addWidget(back_);
    row->addWidget(title_, 1);
    row->addWidget(tools_);
    row->addWidget(help_);
}

QWidget* RawModePage::buildTabRow()
{
    auto* strip = new QWidget;
    auto* row = new QHBoxLayout(strip);
    row->setContentsMargins(8, 0, 8, 0);
    row->setSpacing(0);
    for (int i = 0; i < kTabs; ++i) {
        auto* entry = new TabEntry(tabs()[std::size_t(i)].label, strip);
        connect(entry, &QAbstractButton::clicked, this, [this, i] { select(i); });
        buttons_[std::size_t(i)] = entry;
        row->addWidget(entry);
    }
    row->addStretch(1);
    auto* scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("rawTabRow"));
    scroll->setWidget(strip);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll->setFixedHeight(kTabRowHeight);
    scroll->viewport()->setAutoFillBackground(false);
    // setWidget() turns the strip's background fill on, so this must come after it; otherwise the
    // strip would cover the page's background.
    strip->setAutoFillBackground(false);
    return scroll;
}

QWidget* RawModePage::buildBody()
{
    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // The bar's callback jumps to the statistics tab, and select() ignores the jump when the view
    // mode hides that tab.
    column->addWidget(new SourceLockBar(
        daq_, [this] { select(indexOf(u"stats")); }, SourceLockBar::Look::page, body));

    auto* line = new QWidget(body);
    auto* row = new QHBoxLayout(line);
    row->setContentsMargins(12, 4, 12, 4);
    row->setSpacing(8);
    listenText_ = new ToneText(
        {}, [](const QxColors& k) { return k.textSecondary; }, { 12 }, line);
    listenText_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    portField_ = new ListenPortField(
        daq_, [this] { saveRawPrefs(); }, 96, line);
    // Port edits go through movePort(), so a host listening on the wanted port gives way before
    // this page binds it.
    portField_->setMove([this](int port) { return movePort(port); });
    row->addWidget(listenText_, 1);
    row->addWidget(portField_);
    column->addWidget(line);

    RawTabHosts hosts;
    hosts.daq = daq_;
    hosts.player = replay_;
    hosts.recorder = recorder_;
    hosts.settings = settings_;
    hosts.prefs = prefs_;
    hosts.messenger = shared_ ? shared_->messenger : nullptr;
    hosts.library = library_;
    hosts.onPicks = [this] { savePicks(); };
    hosts.onPersist = [this] { saveRawPrefs(); };
    hosts.onSaved = [this] { saveRawPrefs(); };
    hosts.onCommand = [this](const QString& c) { sendCmd(c); };
    // A page opened from one of the tabs gets this page's controller as its host, so it borrows
    // and returns the port in the same way.
    hosts.openMode = opener(daq_, options_.daq);
    views_ = new QStackedWidget(body);
    // View i becomes stack page i, which lets showSelected() use index_ unchanged. slots_ keeps
    // the same pointers for settingsTab().
    for (int i = 0; i < kTabs; ++i) {
        QWidget* view = makeRawTabView(tabs()[std::size_t(i)].key, hosts);
        slots_[std::size_t(i)] = view;
        views_->addWidget(view);
    }
    column->addWidget(views_, 1);
    refreshListen();
    return body;
}

// ---- start-up

void RawModePage::boot()
{
    if (!ShownGuard(this))
        return;
    loadLocal();
    // Asked again after the loading, so no port is opened for a page that the guard no longer
    // passes.
    if (!ShownGuard(this))
        return;
    // Linked only after loadLocal(), so the activation made there does not come back through
    // onConfigs() and apply the configuration twice.
    if (library_)
        configsLink_ = connect(library_, &RawConfigLibrary::changed, this, &RawModePage::onConfigs);
    // A lister given in the options replaces the system lookup.
    const local_ip::Lister lister
        = options_.daq.localIpv4 ? options_.daq.localIpv4 : local_ip::Lister(local_ip::localIpv4);
    localIps_ = lister();
    refreshListen();
    const int port = daq_->settings().listenPort;
    // The host has to let go before start() can bind its port. If start() fails, this page is not
    // listening and returnHostPort() starts the host again at once; if it succeeds on the host's
    // port, the host stays stopped.
    claimHostPort(port);
    const bool ok = daq_->start(port);
    returnHostPort();
    // Read after the hand-back, so it tells whether the host listens beside this page. relisten()
    // needs this earlier state to notice a host that has lost its port since.
    hostListened_ = yield_ && yield_->counters().listening;
    if (!ShownGuard(this))
        return;
    // The body appears even when the port could not be opened, so the user can reach the port
    // field. Clearing the flag also stops refreshListen() from writing to the loading view.
    booting_ = false;
    boot_->setCurrentIndex(1);
    if (!ok)
        MessageBar::show(this, listen_port_field::busyText(port));
}

void RawModePage::claimHostPort(int port)
{
    // One port, one socket: the host's listener on this very port gives way; on another it stays.
    if (!yield_ || !yield_->counters().listening || yield_->settings().listenPort != port)
        return;
    yield_->stop();
    // Only a host marked here or in relisten() is started again, so one that was stopped for other
    // reasons stays stopped.
    hostYielded_ = true;
}

void RawModePage::returnHostPort()
{
    if (!hostYielded_ || !yield_ || yield_->counters().listening)
        return;
    // The flag stays set here, so a later call tries again. With the host on 7000, a page that
    // moves from 7000 to 7001 passes this test and the host restarts on 7000.
    if (daq_->counters().listening && daq_->settings().listenPort == yield_->settings().listenPort)
        return;
    // Cleared before the attempt: a start that fails is logged and not repeated by the next call.
    hostYielded_ = false;
    // The host's configured port, which a configuration activated meanwhile may have moved.
    if (!yield_->start(yield_->settings().listenPort))
        Log::w(kTag, QStringLiteral("host could not listen again on :%1").arg(yield_->settings().listenPort));
}

// Claim, bind and hand-back always run in this order, and the hand-back runs whether or not the
// bind worked. It covers both ends of a move: the host may have to leave the new port, or may get
// back the one this page has just left.
bool RawModePage::movePort(int port)
{
    claimHostPort(port);
    const bool ok = daq_->applyListenPort(port);
    returnHostPort();
    hostListened_ = yield_ && yield_->counters().listening;
    return ok;
}

void RawModePage::loadLocal()
{
    if (prefs_)
        raw_mode_prefs::restoreModeAndLock(*daq_, *prefs_);
    // The baseline is taken after the restore and before the link, so a restored lock is not
    // written straight back. A lock changed by the configuration below can still reach onLock()
    // and be saved.
    lockSig_ = raw_mode_prefs::lockSig(*daq_);
    lockLink_ = connect(daq_, &RawDaqController::changed, this, &RawModePage::onLock);
    const bool haveConfig = library_ && !library_->configs().empty();
    if (haveConfig) {
        library_->activate(configId_);
        // Noted after activate(), so that onConfigs() does not take this activation for a new
        // revision.
        configRev_ = library_->revision();
        library_->active().applyTo(*daq_);
    }
    // Runs after applyTo(), so the stored grouping has the last word where both set it.
    if (prefs_)
        raw_mode_prefs::restoreGrouping(*daq_, *prefs_);
    if (haveConfig && settings_)
        settings_->setVisualStyle(library_->active().settings().style);
    bindRecorder();
    bool changed = raw_mode_prefs::adoptListFont(*daq_);
    if (prefs_) {
        // The calls stand to the left of || so that they run even when changed is already true.
        changed = raw_mode_prefs::adoptPickMax(*daq_, *prefs_) || changed;
        changed = raw_mode_prefs::adoptPvWithSensors(*daq_, *prefs_) || changed;
    }
    reloadSettingsFields();
    refreshTabs();
    if (changed)
        saveRawPrefs();
}

void RawModePage::bindRecorder()
{
    // Without preferences nothing is bound, and the recorder shows the same fault as after a
    // failed bind.
    if (!prefs_) {
        recorder_->noteFault();
        return;
    }
    try {
        raw_mode_prefs::bindRecorder(*recorder_, *prefs_);
    } catch (const std::exception&) {
        // Start-up goes on without recording; the save page shows the fault.
        recorder_->noteFault();
    }
}

// ---- preferences

void RawModePage::saveRawPrefs()
{
    if (!prefs_)
        return;
    raw_mode_prefs::saveRawPrefs(*daq_, *prefs_);
    // The preferences above are written even when the guard refuses the page; the configuration is
    // captured only when it passes and there is one to capture into. Without a settings store the
    // style is recorded as "basic".
    if (ShownGuard(this) && library_ && !library_->configs().empty())
        library_->capture(*daq_, settings_ ? settings_->visualStyle() : QStringLiteral("basic"));
}

void RawModePage::savePicks()
{
    if (prefs_)
        raw_mode_prefs::savePicks(*daq_, *prefs_);
}

void RawModePage::onLock()
{
    // A replay to this PC locks onto its own address for a while; that lock is not the user's.
    if (daq_->sourceFilter().selfReplayIp())
        return;
    // The controller signals on every batch, so the lock is reduced to a signature and written
    // only when that differs. During a replay to this PC lockSig_ keeps the user's lock, so
    // getting the same lock back afterwards writes nothing.
    raw_mode_prefs::LockSig sig = raw_mode_prefs::lockSig(*daq_);
    if (sig == lockSig_)
        return;
    lockSig_ = std::move(sig);
    if (prefs_)
        raw_mode_prefs::saveLock(*prefs_, lockSig_);
}

// ---- selection and view mode

QString RawModePage::viewMode() const { return settings_ ? settings_->fieldView() : QString(); }

QList<int> RawModePage::shownTabs() const
{
    QList<int> shown;
    const QString view = viewMode();
    for (int i = 0; i < kTabs; ++i)
        if (FieldView::shows(view, tabs()[std::size_t(i)].key))
            shown.append(i);
    return shown;
}

void RawModePage::select(int index)
{
    if (index < 0 || index >= kTabs || index == index_)
        return;
    const QString& key = tabs()[std::size_t(index)].key;
    // Hidden tabs have no button to click, but code can still ask for one, as the lock bar does.
    if (!FieldView::shows(viewMode(), key))
        return;
    index_ = index;
    refreshTabs();
    showSelected();
    daq_->setActivePage(key);
}

void RawModePage::keepVisibleIndex()
{
    const QString view = viewMode();
    if (FieldView::shows(view, tabs()[std::size_t(index_)].key))
        return;
    const QList<int> shown = shownTabs();
    // A view mode that shows no tab at all leaves the selection as it is.
    if (shown.isEmpty())
        return;
    index_ = shown.front();
    refreshTabs();
    showSelected();
    // This method runs inside the constructor and inside the settings signal, so the controller is
    // told only after that call has unwound, and not at all if the guard refuses the page by then.
    QTimer::singleShot(0, this, [this, key = tabs()[std::size_t(index_)].key] {
        if (ShownGuard(this))
            daq_->setActivePage(key);
    });
}

void RawModePage::onView()
{
    if (!ShownGuard(this))
        return;
    keepVisibleIndex();
    // Needed even when the selection stays, because the set of shown tabs may have changed around
    // it.
    refreshTabs();
}

void RawModePage::showSelected()
{
    if (views_)
        views_->setCurrentIndex(index_);
    help_->setSection(helpSection(tabs()[std::size_t(index_)].key));
}

void RawModePage::refreshTabs()
{
    title_->setText(title());
    const QString view = viewMode();
    for (int i = 0; i < kTabs; ++i) {
        // The cast holds because buildTabRow() puts nothing but TabEntry objects into buttons_.
        auto* entry = static_cast<TabEntry*>(buttons_[std::size_t(i)]);
        entry->setSelected(i == index_);
        const bool shown = FieldView::shows(view, tabs()[std::size_t(i)].key);
        // isHidden() is the entry's own flag, whereas isVisible() is also false while the page is
        // off screen. The two values are equal exactly when the entry is in the wrong state:
        // hidden and wanted, or not hidden and unwanted.
        if (entry->isHidden() == shown)
            entry->setVisible(shown);
    }
}

QString RawModePage::title() const
{
    const bool named = library_ && !library_->configs().empty();
    return t("原始 · ") + (named ? library_->active().name() : QString());
}

void RawModePage::refreshListen()
{
    const QString text = listen_port_field::localListenText(localIps_, daq_->settings().listenPort);
    if (listenText_ && listenText_->text() != text)
        listenText_->setText(text);
    // The configuration applied during start-up may move the port, so the loading text has to
    // follow it until the body is shown.
    if (booting_ && boot_)
        if (auto* loading = qobject_cast<LoadingView*>(boot_->widget(0)))
            loading->label()->setText(listeningText(daq_->settings().listenPort));
}

RawSettingsTab* RawModePage::settingsTab() const
{
    return qobject_cast<RawSettingsTab*>(slots_[std::size_t(indexOf(u"set"))]);
}

void RawModePage::reloadSettingsFields()
{
    if (RawSettingsTab* tab = settingsTab())
        tab->reloadFields();
}

// ---- configurations

void RawModePage::onConfigs()
{
    if (!ShownGuard(this) || !library_)
        return;
    // A rename shows in the title; only a new revision is applied to the controller.
    if (library_->revision() == configRev_) {
        refreshTabs();
        return;
    }
    // Stored before the steps below, so a library signal they raise with this same revision takes
    // the short path above instead of applying everything again.
    configRev_ = library_->revision();
    daq_->clearDisplays();
    // Read before the configuration is applied. A page that was not listening is not made to
    // listen by a change of configuration.
    const bool wasListening = daq_->counters().listening;
    if (!library_->configs().empty())
        library_->active().applyTo(*daq_);
    if (wasListening)
        relisten();
    if (settings_ && !library_->configs().empty())
        settings_->setVisualStyle(library_->active().settings().style);
    if (raw_mode_prefs::adoptListFont(*daq_))
        saveRawPrefs();
    reloadSettingsFields();
    refreshTabs();
}

void RawModePage::relisten()
{
    // Say this page listens on 7001 and the host on 7000, and a configuration with port 7001
    // arrives. The host tries 7001 first, fails and stops; it is then marked as having given way,
    // and the destructor starts it on 7001. hostListened_ must be read before movePort(), which
    // overwrites it.
    const int port = daq_->settings().listenPort;
    // The host applied the same configuration first and lost its re-bind to this page, which held
    // that port already: it has given way as on its own port, and takes the port when the page closes.
    if (hostListened_ && yield_ && !yield_->counters().listening && yield_->settings().listenPort == port)
        hostYielded_ = true;
    // A port that cannot be bound is said, not left to look as if the page listened on it.
    if (!movePort(port) && ShownGuard(this))
        MessageBar::show(this, listen_port_field::busyText(port));
}

// ---- commands

void RawModePage::sendCmd(const QString& command)
{
    // The command is captured by value, since the answer may arrive after this method has
    // returned.
    daq_->commandLink().sendCommand(command, whileShown(this, [this, command](bool ok) {
        if (ok) {
            // The last mode is stored only once the command has gone out, and commands that carry
            // no mode token leave it alone.
            if (const auto token = work_mode::modeTokenFromCommand(command); token && prefs_)
                prefs_->setString(raw_mode_prefs::kLastMode, *token);
            MessageBar::show(this, commandSentText(*daq_, command));
            return;
        }
        const QString why = lastCommandError(*daq_);
        // A failure without a reason is reported like a missing data source; any other failure
        // shows the link's own reason.
        if (why.isEmpty() || lastCommandLackedSource(*daq_))
            MessageBar::show(this, t("无数据源（还没收到任何硬件数据包）"));
        else
            MessageBar::show(this, QStringLiteral("命令没有发出：") + why);
    }));
}

} // namespace qx
