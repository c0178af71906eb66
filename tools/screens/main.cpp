// Renders every screen built so far, in each of the four palettes, to PNG files.
// Usage: qx_screens [output folder]   (run with QT_QPA_PLATFORM=offscreen)
#include "qx_gui/boot.h"
#include "qx_gui/desk_close_dialog.h"
#include "qx_gui/desk_shell.h"
#include "qx_gui/device_pane.h"
#include "qx_gui/qx_gui_app.h"
#include "qx_mobile/pages/help/app_help_page.h"
#include "qx_mobile/pages/raw/hs_page.h"
#include "qx_mobile/pages/raw/hs_plots.h"
#include "qx_mobile/pages/raw/pv_dialogs.h"
#include "qx_mobile/pages/raw/raw_alert_tab.h"
#include "qx_mobile/pages/raw/raw_config_page.h"
#include "qx_mobile/pages/raw/raw_data_tab.h"
#include "qx_mobile/pages/raw/raw_mode_page.h"
#include "qx_mobile/pages/raw/raw_pv_tab.h"
#include "qx_mobile/pages/raw/raw_save_tab.h"
#include "qx_mobile/pages/raw/raw_sensor_tab.h"
#include "qx_mobile/pages/raw/raw_settings_tab.h"
#include "qx_mobile/pages/raw/raw_spectrum_tab.h"
#include "qx_mobile/pages/raw/raw_stats_tab.h"
#include "qx_mobile/pages/raw/raw_stream_tab.h"
#include "qx_mobile/pages/raw/raw_wl_tab.h"
#include "qx_mobile/pages/raw/replay_page.h"
#include "qx_mobile/pages/shared_objects.h"
#include "qx_mobile/pages/web/config_files_page.h"
#include "qx_mobile/pages/web/dashboard_page.h"
#include "qx_mobile/pages/web/data_page.h"
#include "qx_mobile/pages/web/diag_page.h"
#include "qx_mobile/pages/web/login_page.h"
#include "qx_mobile/pages/web/params_page.h"
#include "qx_mobile/pages/web/plugin_page.h"
#include "qx_mobile/pages/web/spectrum_view.h"
#include "qx_mobile/pages/web/wavelength_view.h"
#include "qx_mobile/pages/web/web_link_page.h"
#include "qx_mobile/platform/pref_store.h"
#include "qx_mobile/services/rawdaq/config/raw_config_library.h"
#include "qx_mobile/services/rawdaq/formats/qx2_capture.h"
#include "qx_mobile/services/rawdaq/record/data_recorder.h"
#include "qx_mobile/services/rawdaq/replay/replay_demo.h"
#include "qx_mobile/services/rawdaq/replay/replay_packets.h"
#include "qx_mobile/services/rawdaq/replay/replay_player.h"
#include "qx_mobile/services/session/active_session.h"
#include "qx_mobile/services/session/wavelength_store.h"
#include "qx_mobile/state/app_controller.h"
#include "qx_mobile/state/device_repository.h"
#include "qx_mobile/state/settings_store.h"
#include "qx_mobile/utils/clock.h"
#include "qx_mobile/widgets/common_views.h"
#include "qx_mobile/widgets/field_view_settings.h"
#include "qx_mobile/widgets/fullscreen_pane.h"
#include "qx_mobile/widgets/help_button.h"
#include "qx_mobile/widgets/icon_button.h"
#include "qx_mobile/widgets/kpi_card.h"
#include "qx_mobile/widgets/message_bar.h"
#include "qx_mobile/widgets/page_stack.h"
#include "qx_mobile/widgets/role_gate.h"
#include "qx_mobile/widgets/section_card.h"
#include "qx_mobile/widgets/status_badge.h"
#include "qx_mobile/widgets/trend_chart.h"
#include "tests/support/test_instrument.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QUdpSocket>
#include <QVBoxLayout>
#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>

using namespace qx;

namespace {

// One palette of the pictures. The name ends up only in the file name, as in "home-dark.png";
// style and mode are what the settings store is given before the root is built.
struct Look {
    const char* name;
    const char* style;
    ThemeMode mode;
};
// Light and dark are the same "basic" style in two theme modes. The other two looks differ by
// style and keep the light mode.
const Look kLooks[] = { { "light", "basic", ThemeMode::light }, { "dark", "basic", ThemeMode::dark },
    { "industrial", "industrial", ThemeMode::light }, { "night", "night", ThemeMode::light } };

// Lays the items out from the left at their own widths; the stretch at the end takes up the rest.
// The items come without a parent, and the layout hands them to the new widget, which then owns
// them.
QWidget* row(std::initializer_list<QWidget*> items)
{
    auto* w = new QWidget;
    auto* box = new QHBoxLayout(w);
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(8);
    for (QWidget* i : items)
        box->addWidget(i);
    box->addStretch(1);
    return w;
}

// Five cards take the status through its whole set of cases: not given, ok, warn, alarm and
// unknown. The dash stands for a reading that is not there. Compact cards use a value size of 16,
// the others 22.
QWidget* kpiRow(bool compact)
{
    auto* w = new QWidget;
    auto* grid = new QHBoxLayout(w);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(8);
    const qreal size = compact ? 16.0 : 22.0;
    grid->addWidget(new KpiCard({ QStringLiteral("通道"), QStringLiteral("16"), {}, {}, {}, size, compact }));
    grid->addWidget(new KpiCard(
        { QStringLiteral("采样率"), QStringLiteral("1000.0"), QStringLiteral("Hz"), QxStatus::ok, {}, size, compact }));
    grid->addWidget(new KpiCard(
        { QStringLiteral("温度"), QStringLiteral("36.5"), QStringLiteral("°C"), QxStatus::warn, {}, size, compact }));
    grid->addWidget(
        new KpiCard({ QStringLiteral("丢包"), QStringLiteral("12"), {}, QxStatus::alarm, {}, size, compact }));
    grid->addWidget(
        new KpiCard({ QStringLiteral("链路"), QStringLiteral("—"), {}, QxStatus::unknown, {}, size, compact }));
    return w;
}

// Every common element on one page.
QWidget* elements(SettingsStore* settings)
{
    auto* page = new QWidget;
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(0, 4, 0, 12);
    column->setSpacing(0);

    // The badge sits in a plain holder with no margins, because the card takes one trailing widget
    // and the badge should keep its own size in it.
    auto* trailing = new QWidget;
    auto* tl = new QHBoxLayout(trailing);
    tl->setContentsMargins(0, 0, 0, 0);
    tl->addWidget(new StatusBadge(QxStatus::ok));
    column->addWidget(new SectionCard(QStringLiteral("关键数值"), kpiRow(false), trailing));
    column->addWidget(new SectionCard(QStringLiteral("紧凑"), kpiRow(true), nullptr, true));
    column->addWidget(new SectionCard(QStringLiteral("状态"),
        row({ new StatusBadge(QxStatus::ok), new StatusBadge(QxStatus::warn), new StatusBadge(QxStatus::alarm),
            new StatusBadge(QxStatus::unknown), new KpiValue(QStringLiteral("1550.123"), 20),
            new HelpButton(QStringLiteral("stats"), true), new HelpButton(QStringLiteral("stats")),
            new FullscreenButton([] {}) })));
    column->addWidget(new FieldViewSettings(settings));

    auto* fields = new QWidget;
    auto* fl = new QGridLayout(fields);
    fl->setContentsMargins(0, 0, 0, 0);
    fl->addWidget(new FieldLabel(QStringLiteral("设备地址")), 0, 0);
    auto* edit = new QLineEdit(QStringLiteral("192.168.1.10"));
    fl->addWidget(edit, 1, 0);
    fl->addWidget(new FieldLabel(QStringLiteral("端口")), 0, 1);
    auto* port = new QLineEdit;
    // The field is left empty on purpose: a placeholder is drawn only while there is no text, so
    // this one shows the hint colour beside the filled address field.
    port->setPlaceholderText(QStringLiteral("8190"));
    fl->addWidget(port, 1, 1);
    auto* filled = new QPushButton(QStringLiteral("保存"));
    filled->setProperty("qxKind", QStringLiteral("filled"));
    auto* text = new QPushButton(QStringLiteral("取消"));
    text->setProperty("qxKind", QStringLiteral("text"));
    auto* ticked = new QCheckBox(QStringLiteral("开机启动"));
    ticked->setChecked(true);
    // Spans both grid columns, so the buttons do not widen the address column above them.
    fl->addWidget(row({ filled, new QPushButton(QStringLiteral("导出")), text, ticked }), 2, 0, 1, 2);
    column->addWidget(new SectionCard(QStringLiteral("表单"), fields));

    auto* views = new QWidget;
    auto* vl = new QHBoxLayout(views);
    vl->setContentsMargins(0, 0, 0, 0);
    vl->addWidget(new LoadingView(QStringLiteral("正在连接…")), 1);
    vl->addWidget(new ErrorView(QStringLiteral("设备不可达"), [] {}), 1);
    vl->addWidget(new EmptyView(QStringLiteral("暂无数据")), 1);
    // Without a minimum height the three placeholder views would shrink to their size hints, since
    // the stretch below takes the spare room.
    views->setMinimumHeight(220);
    column->addWidget(new SectionCard(QStringLiteral("占位"), views));
    column->addStretch(1);

    auto* scroll = new QScrollArea;
    // The scroll area takes ownership of the page. With the resizable flag set, the page follows
    // the width of the viewport and scrolls only when its minimum size does not fit.
    scroll->setWidget(page);
    scroll->setWidgetResizable(true);
    return scroll;
}

// Each control in each of its states, for judging contrast: check boxes, drop-downs, and icons on the
// page and over a scope-look chart.
QWidget* controls()
{
    auto* page = new QWidget;
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(12, 12, 12, 12);
    auto* off = new QCheckBox(QStringLiteral("未勾选"));
    auto* on = new QCheckBox(QStringLiteral("已勾选"));
    on->setChecked(true);
    auto* offDisabled = new QCheckBox(QStringLiteral("不可用"));
    offDisabled->setEnabled(false);
    auto* onDisabled = new QCheckBox(QStringLiteral("不可用已勾选"));
    // Checked and disabled at once is a state of its own in the style, so it gets its own box
    // beside the unchecked disabled one.
    onDisabled->setChecked(true);
    onDisabled->setEnabled(false);
    column->addWidget(new SectionCard(QStringLiteral("勾选"), row({ off, on, offDisabled, onDisabled })));
    auto* combo = new QComboBox;
    combo->addItems({ QStringLiteral("基本"), QStringLiteral("工业蓝"), QStringLiteral("夜晚") });
    auto* disabled = new QComboBox;
    disabled->addItem(QStringLiteral("不可用"));
    disabled->setEnabled(false);
    column->addWidget(new SectionCard(QStringLiteral("下拉"), row({ combo, disabled })));
    column->addWidget(new SectionCard(QStringLiteral("图标"),
        row({ new HelpButton(QStringLiteral("x")), new HelpButton(QStringLiteral("x"), true),
            new FullscreenButton([] {}) })));
    // The slot is given a function that makes its content, not a finished widget. The chart is put
    // into the scope look so that the slot's button can be judged on that background.
    auto* scope = new FullscreenSlot(QStringLiteral("趋势"), FullscreenFit::fill, [](bool) -> QWidget* {
        auto* chart = new QxTrendChart;
        const std::vector<std::vector<double>> curves { { 1, 3, 2, 5, 4 }, { 2, 2, 3, 1, 2 } };
        // One label for each curve, in the same order.
        const int labels[] = { 1, 2 };
        chart->setData(curves, labels, QStringLiteral("scope"));
        chart->setMinimumHeight(140);
        return chart;
    });
    column->addWidget(new SectionCard(QStringLiteral("示波器上的全屏"), scope));
    column->addStretch(1);
    return page;
}

// Shows the full-screen slots in both fit modes and a role gate in two situations. The
// "fullscreen" picture uses this page too and opens the first slot found in it.
QWidget* slotsAndGate()
{
    auto* page = new QWidget;
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(0, 4, 0, 12);
    auto* tabs = new QTabWidget;
    // Returns a builder for a slot. The title is captured by value because the builder is kept by
    // the slot and runs after this function has returned. Its flag changes the text, so a picture
    // shows which of the two forms was built.
    auto content = [](const QString& t) {
        return
            [t](bool fullscreen) -> QWidget* { return new EmptyView(fullscreen ? t + QStringLiteral("（全屏）") : t); };
    };
    auto* flex = new FullscreenSlot(QStringLiteral("波长"), FullscreenFit::flex, content(QStringLiteral("flex 内容")));
    flex->setHelp(new HelpButton(QStringLiteral("wavelength"), true));
    tabs->addTab(flex, QStringLiteral("波长"));
    tabs->addTab(new FullscreenSlot(QStringLiteral("光谱"), FullscreenFit::fill, content(QStringLiteral("fill 内容"))),
        QStringLiteral("光谱"));
    tabs->addTab(new QWidget, QStringLiteral("统计"));
    tabs->setMinimumHeight(180);
    column->addWidget(new SectionCard(QStringLiteral("全屏槽"), tabs));

    auto* gates = new QWidget;
    auto* gl = new QHBoxLayout(gates);
    gl->setContentsMargins(0, 0, 0, 0);
    // No role is provided above this gate, while the second one stands in a box whose scope
    // answers superuser. Both ask for administrator, so the pair compares the case without a role
    // and the case with a higher one.
    auto* guest = new RoleGate(Role::administrator, new EmptyView(QStringLiteral("参数")));
    auto* guestBox = new QWidget;
    (new QVBoxLayout(guestBox))->addWidget(guest);
    gl->addWidget(guestBox, 1);
    auto* adminBox = new QWidget;
    // The role is provided before the gate is added below, so it is in place when the gate becomes
    // part of the box.
    RoleScope::provide(adminBox, [] { return Role::superuser; });
    (new QVBoxLayout(adminBox))
        ->addWidget(new RoleGate(Role::administrator, new EmptyView(QStringLiteral("参数（超级管理员可见）"))));
    gl->addWidget(adminBox, 1);
    column->addWidget(new SectionCard(QStringLiteral("权限"), gates));
    column->addStretch(1);
    return page;
}

// Sensors on 4 channels × 3 peaks graded by the factory record, then 150 frames whose shifts swing
// through the normal, warning and alarm bands; one peak goes missing at the end.
QWidget* pvTab(bool grouped)
{
    auto* holder = new QWidget;
    const qint64 end = nowEpochMicros();
    // The clock starts 151 s back and each of the 151 frames (0 to 150) moves it on by one second,
    // so frame 0 lies at end − 150 s and the last one exactly at end.
    auto t = std::make_shared<qint64>(end - 151 * 1000000LL);
    RawDaqController::Options o;
    // The controller reads simulated time. The lambda shares ownership of the value, so the clock
    // still works after this function has returned and stands at the time of the last frame.
    o.clock = [t] { return *t; };
    auto* daq = new RawDaqController(o, holder);
    daq->sourceFilter().restoreSourceLock(QString(), false);
    daq->setActivePage(QStringLiteral("pv"));
    daq->pageView().setGrouped(grouped, std::nullopt);
    RawDaqController::TrendSettings trend;
    trend.count = 3;
    daq->setTrend(trend);
    const quint32 from = (192u << 24) | (168u << 16) | (1u << 8) | 20u;
    // Builds a frame and feeds it: marker, channel count, one peak count per channel, then the
    // values as 16 bits with the low byte first, counted from 1510000 pm. The captures are
    // references, so the lambda must not leave this function.
    auto frame = [&](int f, bool missing) {
        QByteArray d("\xFF\xFF\x00\x00", 4);
        d += char(4);
        for (int c = 0; c < 4; ++c)
            d += char(missing && c == 3 ? 2 : 3);
        // Runs over the same number of peaks as was announced above. With missing set, channel 4
        // announces two and writes two; if the two conditions differed, the values behind them
        // would be read at the wrong places.
        for (int c = 0; c < 4; ++c)
            for (int p = 0; p < (missing && c == 3 ? 2 : 3); ++p) {
                const int i = c * 3 + p;
                // Frame 0 has no shift and serves as the reference for the sensors. Afterwards
                // peak i swings by 10 + 6i around 40: the first one stays between 30 and 50, the
                // last one (i = 11) between −36 and 116.
                const double shift = f == 0 ? 0 : 40 + (10 + 6 * i) * std::sin(f / (20.0 + i) + i);
                // In frame 0 the third peak of channel 4 gets 30000 + 4800 + 2100 = 36900, which
                // is 1546900 pm. It goes out as the bytes 0x24 0x90.
                const int v = 30000 + 2400 * p + 700 * c + int(std::lround(shift));
                d += char(v & 0xFF);
                d += char(v >> 8);
            }
        *t += 1000000; // one frame a second keeps the rates below the record's limits
        daq->ingest(d, from, 5000);
        // A frame is complete only when the next marker arrives. Sending the marker at once has
        // each frame handled at its own clock time, and lets the sensors be configured straight
        // after frame 0.
        daq->ingest(QByteArray("\xFF\xFF", 2), from, 5000);
    };
    // The order matters here: the unshifted frame first, then the settings for the automatic
    // configuration, then the configuration, which takes the wavelengths received so far. The
    // shifting frames follow, so their values are measured against sensors that already exist.
    frame(0, false);
    AutoConf c;
    c.alertId = 1;
    c.wlMin = 200;
    c.wlMax = 200;
    daq->pageView().setAutoConf(c);
    pv_pages::configureFromWavelengths(*daq);
    for (int f = 1; f < 150; ++f)
        frame(f, false);
    frame(150, true);
    // Three picks, to match the trend count of 3 set above. They are indexes into the 12 peaks and
    // lie on different channels.
    daq->pageView().setPvPick({ 0, 4, 10 });
    auto* box = new QVBoxLayout(holder);
    box->setContentsMargins(0, 0, 0, 0);
    box->addWidget(new RawPvTab(
        daq, [] {}, [] {}));
    return holder;
}

// A controller fed with 150 synthetic wavelength frames (4 channels, the last ending now), so
// the tab shows rows, deviations, rates and trends.
RawDaqController* demoController(QObject* owner, int channels, int peaks)
{
    const qint64 end = nowEpochMicros();
    // 150 frames at 20 ms make 3 s, so starting that far back puts the last frame at the present
    // time.
    auto t = std::make_shared<qint64>(end - 150 * 20000);
    RawDaqController::Options o;
    o.clock = [t] { return *t; };
    auto* daq = new RawDaqController(o, owner);
    // The filter is set before the first frame is fed, because frames are judged by it as they
    // come in.
    daq->sourceFilter().restoreSourceLock(QString(), false);
    for (int f = 0; f < 150; ++f) {
        QByteArray d("\xFF\xFF\x00\x00", 4);
        d += char(channels);
        for (int c = 0; c < channels; ++c)
            d += char(peaks);
        for (int c = 0; c < channels; ++c)
            for (int p = 0; p < peaks; ++p) {
                const int i = c * peaks + p;
                // Each peak swings with its own amplitude and pace, so the curves can be told
                // apart. Every third peak also drifts by 0.4 per frame, which adds about 60 pm by
                // the last frame and gives its trend a slope.
                const double wave = (8 + 6 * i) * std::sin(f / (6.0 + i) + i) + (i % 3 == 2 ? f * 0.4 : 0);
                // The value must fit into 16 bits. In the largest case used here, 4 channels with
                // 12 peaks, the last peak lies at 30000 + 26400 + 2100 = 58500, and its swing of
                // 290 keeps it below 65536.
                const int v = 30000 + 2400 * p + 700 * c + int(std::lround(wave));
                d += char(v & 0xFF);
                d += char(v >> 8);
            }
        *t += 20000;
        daq->ingest(d, (192u << 24) | (168u << 16) | (1u << 8) | 20u, 5000);
    }
    // Within the loop the header of each frame closes the one before it. The last frame has no
    // follower, so a bare marker is sent to close it.
    daq->ingest(QByteArray("\xFF\xFF", 2), (192u << 24) | (168u << 16) | (1u << 8) | 20u, 5000);
    return daq;
}

// Grouping is shown with 12 peaks on each of the four channels, 48 in all, and the flat table with
// 16. The holder owns the controller as well as the tab, so deleting the picture's root frees
// both.
QWidget* wavelengthTab(bool grouped, bool scope)
{
    auto* holder = new QWidget;
    auto* daq = demoController(holder, 4, grouped ? 12 : 4);
    // Of the two optional flags only the second is given here; the page of physical values gives
    // the first.
    daq->pageView().setGrouped(std::nullopt, grouped);
    RawDaqController::TrendSettings trend;
    trend.style = scope ? QStringLiteral("scope") : QStringLiteral("basic");
    trend.count = 3;
    daq->setTrend(trend);
    // Three indexes for the trend count of 3. They stay below 16, so they exist in the ungrouped
    // case too.
    daq->pageView().setWlPick({ 1, 6, 9 });
    auto* box = new QVBoxLayout(holder);
    box->setContentsMargins(0, 0, 0, 0);
    box->addWidget(new RawWlTab(
        daq, [] {}, [] {}));
    return holder;
}

qint64 nowUs() { return nowEpochMicros(); }

constexpr quint32 kInstrument = (192u << 24) | (168u << 16) | (1u << 8) | 20u;

// The spectrum tab over six channels of reflection peaks; channel 6 stopped sending 20 s ago.
QWidget* spectrumTab(bool scope)
{
    auto* holder = new QWidget;
    // Starts 20 s in the past, for the sake of the one channel that is to look stale.
    auto t = std::make_shared<qint64>(nowUs() - 20'000'000);
    RawDaqController::Options o;
    o.clock = [t] { return *t; };
    auto* daq = new RawDaqController(o, holder);
    daq->sourceFilter().restoreSourceLock(QString(), false);
    daq->setActivePage(QStringLiteral("os"));
    daq->pageView().setSpectrumPlot(scope ? QStringLiteral("scope") : QStringLiteral("basic"));
    // Channel 6 has to come first. It is received at the old time, then the clock jumps 20 s to
    // the present, and the other five channels arrive there.
    for (int ch : { 6, 1, 2, 3, 4, 5 }) {
        std::vector<qint64> v;
        for (int i = 0; i < 2500; ++i) {
            // Base level with two ripples of different period, so the floor of the curve looks
            // like noise but is the same in each run.
            double y = 1800 + 120 * std::sin(i * 0.37 + ch) + 60 * std::sin(i * 1.7);
            for (int peak = 0; peak < 4; ++peak) {
                // Four bell-shaped peaks, 560 samples apart and moved by 45 per channel: channel 1
                // has them at 345, 905, 1465 and 2025. The height falls with the channel number,
                // from 8100 for channel 1 to 3600 for channel 6, so overlaid curves stay
                // distinguishable.
                const double c = 300 + peak * 560 + ch * 45;
                y += (9000 - ch * 900) * std::exp(-(i - c) * (i - c) / (60.0 + 10 * peak));
            }
            v.push_back(qint64(y));
        }
        // The closing marker makes the controller handle the spectrum now, before the clock is
        // moved for the next channel.
        daq->ingest(osPacket(ch, v) + QByteArray("\xFF\xFF", 2), kInstrument, 5000);
        if (ch == 6)
            *t += 20'000'000;
    }
    auto* box = new QVBoxLayout(holder);
    box->setContentsMargins(0, 0, 0, 0);
    box->addWidget(new RawSpectrumTab(daq, nullptr));
    return holder;
}

// The raw-stream tab after text replies and binary frames from two senders.
QWidget* rawStreamTab()
{
    auto* holder = new QWidget;
    // Twelve datagrams at 250 ms take up these 3 s, so the newest one has just arrived.
    auto t = std::make_shared<qint64>(nowUs() - 3'000'000);
    RawDaqController::Options o;
    o.clock = [t] { return *t; };
    auto* daq = new RawDaqController(o, holder);
    daq->sourceFilter().restoreSourceLock(QString(), false);
    daq->setActivePage(QStringLiteral("raw"));
    const QByteArray texts[]
        = { QByteArray("*chw!;OK"), QByteArray("{\"sn\":\"QX2-0042\",\"mode\":\"wl\",\"fw\":\"3.1.7\"}"),
              QByteArray("ERR 12: unknown command *chz!;\r\n") };
    for (int i = 0; i < 12; ++i) {
        *t += 250'000;
        QByteArray d;
        // Datagrams 3, 7 and 11 are text. The index i / 4 is then 0, 1 and 2, so each of the three
        // replies appears once.
        if (i % 4 == 3) {
            d = texts[(i / 4) % 3];
        } else {
            d = QByteArray("\xFF\xFF\x00\x00\x02\x03\x02", 7);
            // The binary part grows by 9 bytes per step, from 10 bytes at i = 0 to 100 at i = 10.
            // Short and long entries can thus be compared in the list.
            for (int k = 0; k < 10 + i * 9; ++k)
                d += char((k * 37 + i) & 0xFF);
        }
        // Datagrams 4 and 9 come from the second sender. Both are binary, so the text replies all
        // belong to the first one.
        daq->ingest(d, i % 5 == 4 ? kInstrument + 1 : kInstrument, 5000);
    }
    auto* box = new QVBoxLayout(holder);
    box->setContentsMargins(0, 0, 0, 0);
    box->addWidget(new RawStreamTab(daq));
    return holder;
}

// The statistics tab locked to one of three senders.
QWidget* statsTab()
{
    auto* holder = new QWidget;
    // 400 frames at 20 ms cover 8 of the 9 seconds, so the last frame is one second old when the
    // tab is built.
    auto t = std::make_shared<qint64>(nowUs() - 9'000'000);
    RawDaqController::Options o;
    o.clock = [t] { return *t; };
    auto* daq = new RawDaqController(o, holder);
    daq->sourceFilter().restoreSourceLock(QString(), false);
    daq->setActivePage(QStringLiteral("stats"));
    for (int i = 0; i < 400; ++i) {
        *t += 20'000;
        // One channel with two peaks. The values below are 10000 and 20000, low byte first.
        QByteArray d("\xFF\xFF\x00\x00\x01\x02", 6);
        d += QByteArray("\x10\x27\x20\x4e", 4);
        daq->ingest(d, i < 20 ? kInstrument + 7 : kInstrument, 5000);
        if (i % 50 == 0)
            daq->ingest(QByteArray("OK"), kInstrument + 1, 8193);
    }
    // Locked only after all three senders have been heard, so the statistics hold the others too.
    // The address is the text form of kInstrument.
    daq->sourceFilter().toggleSourceLock(QStringLiteral("192.168.1.20"));
    auto* box = new QVBoxLayout(holder);
    box->setContentsMargins(0, 0, 0, 0);
    box->addWidget(new RawStatsTab(daq));
    return holder;
}

// The high-speed page during a run, fed with 1.2 s of the high-speed demonstration through a controller.
QWidget* highSpeedPage(bool scope)
{
    // Static, so the folder exists as long as the program: the page asks for it through a function
    // that may run after this one has returned. All high-speed pictures share it.
    static QTemporaryDir scratch;
    auto* holder = new QWidget;
    // A fixed start time in microseconds, so the capture has the same times in each run. The
    // controller and the page read this one value and cannot drift apart.
    auto t = std::make_shared<qint64>(1'767'225'600'000'000);
    RawDaqController::Options o;
    o.clock = [t] { return *t; };
    auto* daq = new RawDaqController(o, holder);
    daq->sourceFilter().restoreSourceLock(QString(), false);
    daq->setActivePage(QStringLiteral("hs"));
    if (scope) {
        RawDaqController::TrendSettings trend;
        trend.style = QStringLiteral("scope");
        daq->setTrend(trend);
    }
    HsPage::Options po;
    po.folder = [] { return std::optional<QString>(scratch.path()); };
    po.clock = [t] { return *t; };
    // With the page's own timer off, only the loop below calls tick(), and the result does not
    // depend on how fast the machine runs.
    po.ownTimer = false;
    auto* page = new HsPage(daq, nullptr, po, holder);
    if (scope)
        page->setDb(true);
    // The run has to be started before the first frame is fed, so that it covers all of them.
    page->startCapture();
    for (int n = 0; n < 6000; ++n) {
        *t += 200; // 5000 Hz
        daq->ingest(demoFrame(ReplayDemo::fpFast, n) + QByteArray("\xFF\xFF", 2), kInstrument, 5000);
        // One tick after each 250 frames, which is 50 ms of simulated time and 24 ticks over the
        // run. The last tick falls on the last frame, so nothing fed is left out of the picture.
        if (n % 250 == 249)
            page->tick();
    }
    // Set after the run, when the plot has a spectrum to read a value from under the pointer.
    if (scope)
        page->specView()->setHover(QPointF(180, 60));
    auto* box = new QVBoxLayout(holder);
    box->setContentsMargins(0, 0, 0, 0);
    box->addWidget(page);
    return holder;
}

// The save page over a recorder that has written a few lines and datagrams into a scratch folder.
QWidget* savePage()
{
    static QTemporaryDir scratch;
    // The tab is given the address of these preferences and uses it after this function has
    // returned, hence static.
    static MemoryPrefStore prefs;
    auto* holder = new QWidget;
    auto* daq = new RawDaqController(holder);
    auto made = std::make_unique<DataRecorder>();
    // The pointer is taken before the recorder is moved into the controller, which owns it from
    // then on. It stays valid while the controller exists.
    DataRecorder* rec = made.get();
    daq->setRecorder(std::move(made));
    QDir().mkpath(scratch.filePath(QStringLiteral("qx2data")));
    rec->bind(scratch.filePath(QStringLiteral("qx2data")));
    // A working copy. replace() returns changed settings instead of altering the recorder, so
    // nothing takes effect before apply() hands over the finished set.
    SaveSettings s = rec->settings();
    for (const QString& kind : { QStringLiteral("wl"), QStringLiteral("raw") }) {
        SaveJob::Changes on;
        on.enable = true;
        s = s.replace(s.byId(kind).copy(on));
    }
    // Enabled and paused together, so the page shows this state beside the running jobs wl and
    // raw. The pv job keeps its default.
    SaveJob::Changes paused;
    paused.enable = true;
    paused.pause = true;
    s = s.replace(s.byId(QStringLiteral("os")).copy(paused));
    // Applied before the first write, because the recorder must already have its jobs running when
    // the lines arrive.
    rec->apply(s);
    const qint64 t = 1'767'225'600'000'000;
    for (int i = 0; i < 42; ++i)
        rec->write(RecorderSink::Kind::wl, QStringLiteral("1\t%1").arg(1550000 + i));
    // Seven datagrams, stamped 1 ms apart from a fixed time.
    for (int i = 0; i < 7; ++i)
        rec->writeRaw(QStringLiteral("192.168.1.20"), 5000, QByteArray("\x01\x02\xFF\xFF", 4), t + i * 1000);
    rec->noteRawDrop(RecorderSink::LossStage::filter, 3, t);
    // Flushed before the tab is built, so that it finds the lines and datagrams written rather
    // than still buffered.
    rec->flush();
    auto* box = new QVBoxLayout(holder);
    box->setContentsMargins(0, 0, 0, 0);
    box->addWidget(new RawSaveTab(daq, { &prefs, nullptr }));
    return holder;
}

// A high-speed capture as the high-speed page writes it; cut before its end when asked.
void writeHsCapture(const QString& path, int frames, bool close)
{
    QFile f(path);
    // A file that cannot be opened is skipped without a message; the capture is then simply absent
    // from the pages that list the folder.
    if (!f.open(QIODevice::WriteOnly))
        return;
    // The capture writes through f and is declared after it, so it is destroyed first and never
    // holds a closed or deleted file.
    Qx2Capture cap(Json::object(), writeToDevice(f), QStringLiteral("qx_gui"));
    // Nanoseconds here, where the controller's clock uses microseconds.
    const qint64 t0 = 1'767'225'600'000'000'000;
    const quint32 hs = cap.hsInterface(t0, 1024, 2, 50, 5000, QStringLiteral("hann"));
    for (int i = 0; i < frames; ++i) {
        // Two peaks that jump about in a fixed pattern: the first between 1550000 and 1550199 pm,
        // the second between 1550701 and 1551000 pm. The products are reduced by the remainder, so
        // the range does not grow with the frame count.
        const qint64 pm[2] = { 1550000 + (i * 37) % 200, 1551000 - (i * 53) % 300 };
        // Steps of 200000 ns are 200 µs, which agrees with the 5000 Hz given to the interface
        // above. The multiplication is done in 64 bits, as nanoseconds soon exceed an int.
        cap.hsFrame(hs, t0 + i * 200000LL, quint32(i), pm);
    }
    // Leaving this out is how the cut capture is made: the frames are there, the ending is not.
    if (close)
        cap.close(t0 + frames * 200000LL);
}

// The data page over a folder with text files, a sealed file, captures and one cut capture; two selected.
QWidget* dataPage()
{
    // The folder, the preferences and the flag below are shared by all calls. The page is built
    // anew for each look and also for the replay pictures, but its files are written only once.
    static QTemporaryDir scratch;
    static MemoryPrefStore prefs;
    auto* holder = new QWidget;
    auto* daq = new RawDaqController(holder);
    auto made = std::make_unique<DataRecorder>();
    DataRecorder* rec = made.get();
    daq->setRecorder(std::move(made));
    const QString folder = scratch.filePath(QStringLiteral("qx2data"));
    QDir().mkpath(folder);
    rec->bind(folder);
    static bool written = false;
    if (!written) {
        // Set before the writing starts, so the files are tried once even if one of them cannot be
        // written.
        written = true;
        const QDir dir(folder);
        // Writes a file and dates it a number of minutes before a fixed noon. Dates from the real
        // clock would make the list differ from run to run.
        auto put = [&](const QString& name, const QByteArray& bytes, int minutesAgo) {
            QFile f(dir.filePath(name));
            if (f.open(QIODevice::WriteOnly))
                f.write(bytes);
            // The bytes must be on their way to the file before its time is set; a buffered write
            // at closing would replace that time with the present one.
            f.flush();
            f.setFileTime(QDateTime(QDate(2026, 1, 1), QTime(12, 0)).addSecs(-60 * minutesAgo),
                QFileDevice::FileModificationTime);
        };
        const QByteArray header = "QX_DATA_FILE\nVersion: 1.0\nType: wl\nEndOfHeader\n";
        // The filling depends on the header's length: 47 bytes of header and 1233 ones make
        // exactly 1280 bytes.
        put(QStringLiteral("wl_20260101_115500_01.qx2dat"), header + QByteArray(1280 - header.size(), '1'), 5);
        // Only the name and the size matter for the list. The content is plain filling, not
        // compressed data.
        put(QStringLiteral("wl_20260101_112000_01.qx2dat.gz"), QByteArray(734003, 'x'), 40);
        put(QStringLiteral("pv_20260101_110000_01.qx2dat.xz"), QByteArray(20480, 'x'), 60);
        // One finished capture and one that breaks off after 120 frames, so the page has both
        // cases to show.
        writeHsCapture(dir.filePath(QStringLiteral("QX2-hs-20260101_114500.pcapng")), 250, true);
        writeHsCapture(dir.filePath(QStringLiteral("QX2-hs-20260101_113000.pcapng")), 120, false);
        // writeHsCapture() leaves the files with the present time, so both are dated afterwards,
        // to the same minute.
        for (const char* name : { "QX2-hs-20260101_114500.pcapng", "QX2-hs-20260101_113000.pcapng" }) {
            QFile f(dir.filePath(QString::fromLatin1(name)));
            // Opened for reading as well, because write-only would empty the capture.
            if (f.open(QIODevice::ReadWrite))
                f.setFileTime(QDateTime(QDate(2026, 1, 1), QTime(11, 50)), QFileDevice::FileModificationTime);
        }
    }
    auto* box = new QVBoxLayout(holder);
    box->setContentsMargins(0, 0, 0, 0);
    auto* tab = new RawDataTab(daq, { &prefs, nullptr });
    const std::vector<SavedFile> files = rec->files();
    // Picks the first two in the recorder's order, or fewer if the folder holds fewer.
    for (size_t i = 0; i < files.size() && i < 2; ++i)
        tab->setPicked(files[i].path, true);
    box->addWidget(tab);
    return holder;
}

// The replay page over the data page's folder, with a demonstration and a capture ticked.
QWidget* replayPage(bool rawOnly)
{
    QWidget* data = dataPage(); // writes the folder once
    auto* holder = new QWidget;
    // The controller made by dataPage() is reused with its recorder, which is already bound to the
    // folder.
    auto* daq = data->findChild<RawDaqController*>();
    // Has to happen before data is deleted: the controller is a child of that widget tree and
    // would be destroyed with it. Afterwards the holder owns it, and only the data tab goes.
    daq->setParent(holder);
    delete data;
    auto* player = new ReplayPlayer(daq, holder);
    auto* page = new ReplayPage(daq, player);
    page->setTicked(QStringLiteral("fan"), true);
    // The controller hands out the general recorder type. If it is not a DataRecorder, the cast
    // gives null and just the demonstration stays ticked.
    if (DataRecorder* rec = dynamic_cast<DataRecorder*>(daq->recorder()))
        for (const SavedFile& f : rec->files())
            if (f.name.startsWith(QStringLiteral("QX2-hs-20260101_1145")))
                page->setTicked(f.path, true);
    // One click toggles the chip away from its starting state, which is the one shown when rawOnly
    // is true.
    if (!rawOnly)
        page->rawOnlyChip()->click();
    // Brings the list up to date with the ticks and the chip at once, without waiting for the
    // page's own refresh.
    page->refreshNow();
    auto* box = new QVBoxLayout(holder);
    box->setContentsMargins(0, 0, 0, 0);
    box->addWidget(page);
    return holder;
}

// Lets the page's background counts end so their contents show.
void settleCounts(QxGuiApp* root)
{
    auto* tab = root->findChild<RawDataTab*>();
    // Without a data tab the loop does not run at all. Otherwise it ends after 200 rounds at the
    // latest, so a count that never finishes cannot hold up the program.
    for (int i = 0; tab && i < 200; ++i) {
        QApplication::processEvents(QEventLoop::AllEvents, 10);
        // Zero running counts in the first rounds may only mean that they have not begun, so at
        // least 22 rounds are made before the answer is believed.
        if (tab->countsRunning() == 0 && i > 20)
            break;
    }
    if (tab)
        tab->refreshNow();
}

// The sensor tab over sensors configured from the demonstration controller's peaks, one of them
// renamed, disabled and without unit, and a virtual one.
QWidget* sensorTab(bool selecting)
{
    auto* holder = new QWidget;
    auto* daq = demoController(holder, 4, 3);
    pv_pages::configureFromWavelengths(*daq);
    // The configured sensors are read back from the controller's document, changed as a list and
    // stored again below. The indexes 1 and 2 rely on the 4 × 3 peaks having given at least three
    // sensors.
    auto list = PvSensor::decode(daq->pvDocs().sensorsJson);
    list[1].setField("enable", false);
    list[1].setPv("unit", QString());
    list[2].setField("alertId", 1);
    // A virtual sensor has no peak of its own; its value comes from the function, here the average
    // of sensors 1 and 2.
    Json v = Json::object();
    v["id"] = 40;
    v["name"] = "平均温度";
    v["virtual"] = true;
    v["pv"] = Json::object({ { "fun", "avg(&1,&2)" }, { "unit", "℃" } });
    list.emplace_back(v);
    // Sensors and alerts are stored together, so the present alerts document is passed back
    // unchanged.
    daq->setPvConfig(PvAlert::encode(list), daq->pvDocs().alertsJson);
    auto* box = new QVBoxLayout(holder);
    box->setContentsMargins(0, 0, 0, 0);
    auto* tab = new RawSensorTab(daq, [] {});
    box->addWidget(tab);
    if (selecting) {
        // Selection has to be switched on first. In this mode the taps mark rows 0 and 2; outside
        // it a tap opens the editor, as the "sensor-edit" picture does.
        tab->toggleSelect();
        tab->tap(0);
        tab->tap(2);
    }
    return holder;
}

// Lists the factory alerts and one more. No sensors are configured, since the tab is about the
// alert records alone.
QWidget* alertTab()
{
    auto* holder = new QWidget;
    auto* daq = new RawDaqController(holder);
    auto list = PvAlert::factory();
    PvAlert strain;
    // The ranges join without gaps: −500 to 500 in the middle, then on both sides up to 800, then
    // up to 3000. A value of 650 falls into the second set and −1000 into the third.
    strain.write(2, QStringLiteral("应变上限"), { { -500, 500 } }, { { -800, -500 }, { 500, 800 } },
        { { -3000, -800 }, { 800, 3000 } }, 50, 100, 200.5);
    list.push_back(strain);
    daq->setPvConfig(QStringLiteral("[]"), PvAlert::encode(list));
    auto* box = new QVBoxLayout(holder);
    box->setContentsMargins(0, 0, 0, 0);
    box->addWidget(new RawAlertTab(daq, [] {}));
    return holder;
}

// One picture to take, in all looks. An empty home means the whole application as start-up makes
// it; an empty after means that the screen is shown as it opens.
struct Screen {
    const char* name;
    QSize size;
    std::function<QWidget*(SettingsStore*)> home;
    std::function<void(QxGuiApp*)> after; // opens pages, shows messages
};

bool render(const Screen& s, const Look& look, const QDir& out)
{
    // New preferences for each picture, so nothing that one screen stores can change the next.
    MemoryPrefStore prefs;
    SettingsStore settings(prefs);
    // Both values go through the settings store into prefs before the root is built. That matters
    // when home is empty, because boot() is given only these preferences and not the store.
    settings.setVisualStyle(QString::fromLatin1(look.style));
    settings.setThemeMode(look.mode);
    // Without a home of its own the screen is the application's root as start-up makes it.
    std::unique_ptr<QWidget> root(s.home ? new QxGuiApp(&settings, s.home(&settings)) : boot(AppHost {}, prefs));
    root->resize(s.size);
    root->show();
    // One round of events between showing and the after step, so the widgets are laid out before
    // it looks for them.
    QApplication::processEvents();
    // The root is held as a plain widget because its two makers share one pointer; the after step
    // needs it as the application's root type.
    if (s.after)
        s.after(static_cast<QxGuiApp*>(root.get()));
    // Long enough for the frame coalescers to run once.
    QElapsedTimer settle;
    settle.start();
    while (settle.elapsed() < 60)
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    const QString file
        = out.filePath(QStringLiteral("%1-%2.png").arg(QString::fromLatin1(s.name), QString::fromLatin1(look.name)));
    // Draws the widget tree into the pixmap, which also works without a visible desktop.
    QPixmap shot = root->grab();
    {
        // Dialogs are windows of their own; they are drawn over the screen where they stand.
        QPainter p(&shot);
        // Finds dialogs only if they are children of the root, at any depth. The inner block ends
        // the painter before the pixmap is saved below.
        for (QDialog* d : root->findChildren<QDialog*>()) {
            if (!d->isVisible())
                continue;
            // A light shade over the whole picture before each dialog imitates the dimmed
            // background. With two dialogs open, the second shade also covers the first dialog.
            p.fillRect(shot.rect(), QColor(0, 0, 0, 60));
            // Both positions are taken in desktop coordinates, so their difference is the dialog's
            // place within the picture.
            p.drawPixmap(d->mapToGlobal(QPoint()) - root->mapToGlobal(QPoint()), d->grab());
        }
    }
    if (!shot.save(file)) {
        std::fprintf(stderr, "screens: cannot write %s\n", qUtf8Printable(file));
        // Reported to main(), which goes on with the remaining pictures and ends with exit code 1.
        return false;
    }
    std::printf("%s\n", qUtf8Printable(file));
    return true;
}

// The first widget of this type below root, at any depth, or null. The waits below rely on the
// null: a page that has not been built yet simply does not satisfy the condition.
template <class T> T* find(QWidget* root) { return root->findChild<T*>(); }

// Runs the event loop until the condition holds, for at most ms.
template <class P> bool waitUntil(P pred, int ms = 4000)
{
    QElapsedTimer t;
    t.start();
    // The condition is tested before any waiting, so one that already holds costs nothing. A
    // condition that is always false makes this a plain delay, which many screens use to let
    // timers and painting run.
    while (!pred() && t.elapsed() < ms) {
        // A short inner loop that quits after 10 ms. Sockets and timers are served meanwhile, and
        // the thread sleeps when there is nothing to do.
        QEventLoop loop;
        QTimer::singleShot(10, &loop, &QEventLoop::quit);
        loop.exec();
    }
    // Asked once more, so a condition that came true in the last round still counts.
    return pred();
}

// One test instrument on 127.0.0.1 for all the web screens.
test::TestInstrument& instrument()
{
    // Started when the first web screen needs it and never deleted, so it serves all later screens
    // and looks. Its state, such as queued replies, carries over between them.
    static test::TestInstrument* inst = [] {
        auto* i = new test::TestInstrument;
        i->start();
        // Fixed readings with one warning and no error, and one sensor of 16 in alert, so the
        // dashboard has something to show besides normal values.
        i->setHeartbeat(Json::parse(R"({"hostname":"qx-demo","qx_version":"2.4.1","uptime":93784,"ip":"192.168.1.20",
            "cpu_count":"4","cpu_load":23.5,"cpu_temp":"51.2","gpu_temp":"48.0","memory_temp":"45.5",
            "storage_temp":"40.1","rss_kb":184320,"errors":[],"warnings":["通道 3 光功率偏低"],"daq_wl_rate":1000,
            "daq_os_rate":2,"daq_pv_rate":1000,"daq_sensors_total":16,"daq_sensors_active":15,
            "daq_sensors_alert":1,"daq_sensors_error":0})"));
        return i;
    }();
    return *inst;
}

// Reaches the controller through the shell's shared objects. Null when there are none.
AppController* controllerOf(QxGuiApp* root)
{
    SharedObjects* shared = SharedObjects::of(find<DeskShell>(root));
    return shared ? shared->appController : nullptr;
}

// Goes by the route name instead of a position, so it keeps working when entries are moved. It
// serves non-web entries such as "config" as well. The root must contain a shell.
void showWeb(QxGuiApp* root, const char16_t* route) { find<DeskShell>(root)->select(DeskShell::entryOf(route)); }

// A library of three configurations, the second one active, with two bookmarks on it.
RawConfigLibrary* stockedLibrary(QxGuiApp* root)
{
    SharedObjects* shared = SharedObjects::of(find<DeskShell>(root));
    RawConfigLibrary* library = shared ? shared->library.data() : nullptr;
    if (!library)
        return nullptr;
    // The library already holds one configuration, so these two make three, and index 1 below is
    // the first one added here.
    library->add(QStringLiteral("1号解调仪 · 桥梁北段"));
    library->add(QStringLiteral("实验室 B"));
    // Activated before the links are saved, because the bookmarks belong to the active
    // configuration.
    library->activate(library->configs()[1].id());
    library->saveLink(QStringLiteral("1号解调仪"), QStringLiteral("192.168.3.122"));
    library->saveLink(QStringLiteral("机房监控"), QStringLiteral("https://10.0.0.8:8443/status"));
    return library;
}

// The raw-mode page of a configuration listening on a free loopback port, opened from its tile on
// the configuration page; for any tab but the settings tab with a demonstration started on its replay tab.
RawModePage* rawModePage(QxGuiApp* root, const QString& tab, const QString& view = {})
{
    RawConfigLibrary* library = stockedLibrary(root);
    SharedObjects* shared = SharedObjects::of(find<DeskShell>(root));
    if (!library || !shared || !shared->settings)
        return nullptr;
    if (!view.isEmpty())
        shared->settings->setFieldView(view, true);
    // The system picks a free port for the probe, and the number goes into the configuration
    // before the page exists. The probe is closed again below, so that the page can bind the port
    // itself.
    QUdpSocket probe;
    probe.bind(QHostAddress::AnyIPv4, 0);
    RawSettingsDoc settings;
    settings.listenPort = probe.localPort();
    // The page takes its configuration's style: the one this look shows.
    settings.style = shared->settings->visualStyle();
    probe.close();
    library->merge({ freshConfig(QStringLiteral("2号解调仪 · 隧道")).copyWith({ .settings = settings }) }, false, true);
    showWeb(root, u"config");
    // The page opens whichever configuration is active after the merge, so the merged one has to
    // be active by now.
    if (auto* configs = find<RawConfigPage>(root))
        configs->open(library->activeId());
    // Opening pushes a page on the stack. If the top is something else, the cast gives null and
    // the callers get no page.
    auto* page = qobject_cast<RawModePage*>(root->pages()->top());
    // A page that is still booting when the time is up is returned as it stands and pictured in
    // that state.
    if (!page || !waitUntil([&] { return !page->booting(); }))
        return page;
    // The settings tab needs no data, so the demonstration is not started for it.
    if (tab == u"set")
        return page;
    // The replay tab is selected before its page is looked for, so that it has been built.
    page->select(RawModePage::indexOf(u"play"));
    if (auto* replay = page->findChild<ReplayPage*>()) {
        replay->setTicked(QStringLiteral("fbgMid"), true);
        replay->toggle();
    }
    // More than 200 frames give tables and curves some content. The result is not checked: if they
    // do not arrive in time, the picture is taken anyway.
    waitUntil([&] { return page->daq()->counters().wlFrameCount > 200; });
    page->select(RawModePage::indexOf(tab));
    // The wanted tab gets 1.2 s of running data after it has been selected.
    waitUntil([] { return false; }, 1200);
    return page;
}

// Connects to the instrument and logs in, so the dashboard shows its heartbeat.
void loggedIn(QxGuiApp* root)
{
    test::TestInstrument& inst = instrument();
    AppController* c = controllerOf(root);
    if (!c)
        return;
    // Connected before the dashboard is shown, so that opening it leads to this instrument's
    // login.
    c->connectNew(inst.host(), inst.port(), std::nullopt, QStringLiteral("QX-0421"));
    showWeb(root, u"dashboard");
    // Without a login page the rest is skipped.
    if (!waitUntil([&] { return find<web::LoginPage>(root) != nullptr; }))
        return;
    auto* login = find<web::LoginPage>(root);
    login->userField()->setText(inst.account().username);
    login->passwordField()->setText(inst.account().password);
    login->submit();
    // Waits for the page and for data on it: a dashboard without its first heartbeat would have
    // nothing to show.
    waitUntil([&] { return find<web::DashboardPage>(root) && c->session() && c->session()->diagStore().heartbeat(); });
    c->session()->rememberMode(QStringLiteral("wl"));
    waitUntil([] { return false; }, 150);
}

// Logs in and opens the instrument's configuration-file list from the parameters page.
void openConfigFiles(QxGuiApp* root)
{
    loggedIn(root);
    showWeb(root, u"params");
    // The parameters page loads its entries over the network, and open() below needs the list to
    // be there.
    waitUntil([&] { return find<web::ParamsPage>(root) && find<web::ParamsPage>(root)->state() == u"list"; });
    waitUntil([] { return false; }, 50);
    find<web::ParamsPage>(root)->open(QStringLiteral("原始配置文件"));
    // This is the page in the web namespace, the instrument's file list. It is a different class
    // from the RawConfigPage used for the local configurations.
    waitUntil([&] { return find<web::RawConfigPage>(root) && find<web::RawConfigPage>(root)->loaded(); });
}

// From the list, the editor of daq.ini, loaded.
void openEditor(QxGuiApp* root)
{
    // Needs openConfigFiles() to have run, since the list page must exist and be loaded.
    find<web::RawConfigPage>(root)->open(QStringLiteral("daq.ini"));
    waitUntil([&] { return find<web::RawFileEditor>(root) && !find<web::RawFileEditor>(root)->loading(); });
}

} // namespace

int main(int argc, char** argv)
{
    // Must exist before any widget or pixmap is made.
    QApplication app(argc, argv);
    const QString outDir = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("build/screens");
    QDir out(outDir);
    // Creates the output folder itself together with its missing parents. An existing folder
    // counts as success.
    if (!out.mkpath(QStringLiteral("."))) {
        std::fprintf(stderr, "screens: cannot make %s\n", qUtf8Printable(outDir));
        return 1;
    }
    const QSize window(1280, 720);
    // Each entry gives name, size, content and the steps after showing. Some steps choose the
    // shell's entry by number, which follows the order of the entries, and others by route name,
    // which does not.
    const Screen screens[] = {
        { "home", window, {}, {} },
        { "shell-cmd", window, {}, [](QxGuiApp* root) { find<DeskShell>(root)->select(10); } },
        { "shell-1024", QSize(1024, 720), {}, [](QxGuiApp* root) { find<DeskShell>(root)->select(10); } },
        { "shell-settings", window, {}, [](QxGuiApp* root) { find<DeskShell>(root)->select(13); } },
        { "shell-settings-end", QSize(1280, 900), {},
            [](QxGuiApp* root) {
                find<DeskShell>(root)->select(DeskShell::entryOf(u"set"));
                waitUntil([] { return false; }, 50);
                if (auto* tab = find<RawSettingsTab>(root)) {
                    // The value is applied and the form gets a moment to show the outcome. Then
                    // the tab is scrolled to its lower end, which the height of 900 alone may not
                    // reach.
                    tab->form()->field(raw_settings::Field::trendHeight)->setText(QStringLiteral("20"));
                    tab->form()->apply();
                    waitUntil([] { return false; }, 30);
                    if (QScrollArea* scroll = tab->slot()->content())
                        scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
                }
            } },
        { "shell-config", window, {},
            [](QxGuiApp* root) {
                // The library is filled first, so the page finds the configurations when it is
                // shown.
                stockedLibrary(root);
                showWeb(root, u"config");
            } },
        { "shell-config-add", window, {},
            [](QxGuiApp* root) {
                stockedLibrary(root);
                showWeb(root, u"config");
                if (auto* page = find<RawConfigPage>(root))
                    page->add();
            } },
        { "shell-weblink", window, {},
            [](QxGuiApp* root) {
                stockedLibrary(root);
                showWeb(root, u"weblink");
            } },
        { "shell-weblink-sheet", window, {},
            [](QxGuiApp* root) {
                stockedLibrary(root);
                showWeb(root, u"weblink");
                if (auto* page = find<web::WebLinkPage>(root)) {
                    page->add();
                    if (auto* sheet = qobject_cast<web::BookmarkSheet*>(web::WebLinkPage::openDialog(page))) {
                        sheet->nameField()->setText(QStringLiteral("2号解调仪"));
                        // 70000 is above 65535, the highest port number, so the sheet is submitted
                        // with a port that cannot exist.
                        sheet->addressField()->setText(QStringLiteral("192.168.3.123:70000"));
                        sheet->submit();
                    }
                }
            } },
        { "shell-replay", window, {}, [](QxGuiApp* root) { find<DeskShell>(root)->select(3); } },
        { "raw-mode", window, {}, [](QxGuiApp* root) { rawModePage(root, QStringLiteral("set")); } },
        { "raw-mode-live", window, {}, [](QxGuiApp* root) { rawModePage(root, QStringLiteral("wl")); } },
        { "raw-mode-expert-stats", QSize(1024, 720), {},
            [](QxGuiApp* root) { rawModePage(root, QStringLiteral("stats"), QStringLiteral("expert")); } },
        { "shell-terminal", window, {},
            [](QxGuiApp* root) { find<DeskShell>(root)->select(DeskShell::entryOf(u"term")); } },
        { "elements", QSize(1280, 1100), [](SettingsStore* s) { return elements(s); },
            [](QxGuiApp* root) { MessageBar::show(root, QStringLiteral("已导入 2 份配置")); } },
        { "slots", window, [](SettingsStore*) { return slotsAndGate(); }, {} },
        { "controls", window, [](SettingsStore*) { return controls(); }, {} },
        { "fullscreen", window, [](SettingsStore*) { return slotsAndGate(); },
            [](QxGuiApp* root) { find<FullscreenSlot>(root)->openFullscreen(); } },
        { "wavelength", window, [](SettingsStore*) { return wavelengthTab(false, false); }, {} },
        { "wavelength-scope-grouped", window, [](SettingsStore*) { return wavelengthTab(true, true); }, {} },
        { "wavelength-trend-fullscreen", window, [](SettingsStore*) { return wavelengthTab(false, true); },
            [](QxGuiApp* root) { find<RawWlTab>(root)->trendSlot()->openFullscreen(); } },
        { "highspeed", window, [](SettingsStore*) { return highSpeedPage(false); }, {} },
        { "highspeed-scope", window, [](SettingsStore*) { return highSpeedPage(true); }, {} },
        { "shell-highspeed", window, {},
            [](QxGuiApp* root) { find<DeskShell>(root)->select(DeskShell::entryOf(u"hs")); } },
        { "save", QSize(1280, 1400), [](SettingsStore*) { return savePage(); }, {} },
        { "shell-save", window, {}, [](QxGuiApp* root) { find<DeskShell>(root)->select(8); } },
        { "shell-data", window, {},
            [](QxGuiApp* root) {
                find<DeskShell>(root)->select(9);
                settleCounts(root);
            } },
        { "replay", QSize(1280, 900), [](SettingsStore*) { return replayPage(true); }, {} },
        { "replay-all-files", QSize(900, 900), [](SettingsStore*) { return replayPage(false); }, {} },
        { "shell-data-1024", QSize(1024, 640), {},
            [](QxGuiApp* root) {
                find<DeskShell>(root)->select(9);
                settleCounts(root);
            } },
        { "close-dialog", window, {},
            [](QxGuiApp* root) {
                // Static because the dialog holds on to the preferences after this step has
                // returned, while render() is still drawing it.
                static MemoryPrefStore prefs;
                auto* d = new DeskCloseDialog(prefs, root);
                d->setAttribute(Qt::WA_DeleteOnClose);
                // Shown without waiting for an answer. exec() would block here until someone
                // closed the dialog, and the picture would never be taken.
                d->show();
            } },
        { "data", window, [](SettingsStore*) { return dataPage(); }, settleCounts },
        { "data-narrow", QSize(760, 560), [](SettingsStore*) { return dataPage(); }, settleCounts },
        { "web-devices", window, {},
            [](QxGuiApp* root) {
                test::TestInstrument& inst = instrument();
                AppController* c = controllerOf(root);
                if (c)
                    c->repository().addOrTouch(inst.host(), inst.port(), std::nullopt, QStringLiteral("QX-0421"));
                showWeb(root, u"device");
                waitUntil([] { return false; }, 50);
                if (auto* pane = find<DevicePane>(root)) {
                    pane->scan();
                    // The search has to have its ports open before the answer is sent; a datagram
                    // to a port nobody listens on is lost.
                    waitUntil([&] { return c && !c->discovery().boundPorts().empty(); });
                    QUdpSocket s;
                    const QByteArray a
                        = QStringLiteral("sn:QX-0421|ver:2.4.1|ips:127.0.0.1|port:%1").arg(inst.port()).toLatin1();
                    // Plays the instrument's answer to the search, sent to each bound port, as it
                    // does not matter here which of them is heard.
                    for (quint16 port : c->discovery().boundPorts())
                        s.writeDatagram(a, QHostAddress::LocalHost, port);
                    waitUntil([&] { return !pane->rows().isEmpty() && pane->rows().front().section == u"found"; });
                }
                waitUntil([] { return false; }, 100);
            } },
        { "web-login", window, {},
            [](QxGuiApp* root) {
                test::TestInstrument& inst = instrument();
                if (AppController* c = controllerOf(root))
                    c->connectNew(inst.host(), inst.port(), std::nullopt, QStringLiteral("QX-0421"));
                showWeb(root, u"dashboard");
                // Stops where loggedIn() would go on to fill in the account, so the empty login
                // form is pictured.
                waitUntil([&] { return find<web::LoginPage>(root) != nullptr; });
            } },
        { "web-dashboard", window, {}, [](QxGuiApp* root) { loggedIn(root); } },
        { "web-settings", window, {},
            [](QxGuiApp* root) {
                loggedIn(root);
                if (auto* d = find<web::DashboardPage>(root))
                    d->settingsButton()->click();
                waitUntil([] { return false; }, 100);
            } },
        { "web-data", window, {},
            [](QxGuiApp* root) {
                loggedIn(root);
                showWeb(root, u"webdata");
                // Pausing is useful only once the table has rows, so the view must have reached
                // that state first.
                waitUntil([&] {
                    auto* v = find<web::WavelengthView>(root);
                    return v && v->bodyKind() == web::wavelength_view::Body::Kind::table;
                });
                if (auto* v = find<web::WavelengthView>(root))
                    v->togglePause(); // still frames for the picture
                waitUntil([] { return false; }, 100);
            } },
        { "web-data-spectrum", window, {},
            [](QxGuiApp* root) {
                loggedIn(root);
                showWeb(root, u"webdata");
                waitUntil([&] { return find<web::DataPage>(root) != nullptr; });
                if (auto* page = find<web::DataPage>(root))
                    page->setCurrentTab(web::DataPage::spectrumTab);
                // The page has to have chosen its channels and axis window before spectra are of
                // use to it.
                waitUntil([&] {
                    auto* v = find<web::SpectrumView>(root);
                    return v && !v->selected().empty() && v->window();
                });
                test::TestInstrument& inst = instrument();
                // Spectra pushed before the page has subscribed would reach no one, so the push
                // waits until the instrument has seen the subscription.
                waitUntil([&] { return inst.wsSubscriptions().contains(QStringLiteral("spectrum")); });
                inst.wsPushSpectra();
                waitUntil([] { return false; }, 700);
            } },
        { "sensor", window, [](SettingsStore*) { return sensorTab(false); }, {} },
        { "sensor-select", window, [](SettingsStore*) { return sensorTab(true); }, {} },
        { "sensor-edit", QSize(1280, 900), [](SettingsStore*) { return sensorTab(false); },
            [](QxGuiApp* root) { find<RawSensorTab>(root)->tap(1); } },
        { "sensor-auto-run", window, [](SettingsStore*) { return sensorTab(false); },
            [](QxGuiApp* root) { find<RawSensorTab>(root)->autoConfigure(); } },
        { "sensor-auto-params", QSize(1280, 900), [](SettingsStore*) { return sensorTab(false); },
            [](QxGuiApp* root) {
                find<RawSensorTab>(root)->editParams();
                QApplication::processEvents();
                // The dialog is looked up after one round of events, as the topmost one over the
                // root. After the save attempt, a dialog still open is drawn into the picture by
                // render().
                auto* d = qobject_cast<pv_pages::AutoConfDialog*>(pv_pages::PvDialog::top(root));
                d->field(QStringLiteral("编号起点"))->setText(QStringLiteral("0"));
                d->save();
            } },
        { "alert", window, [](SettingsStore*) { return alertTab(); }, {} },
        { "alert-edit", QSize(1280, 900), [](SettingsStore*) { return alertTab(); },
            [](QxGuiApp* root) {
                find<RawAlertTab>(root)->tap(0);
                QApplication::processEvents();
                auto* d = qobject_cast<AlertDialog*>(pv_pages::PvDialog::top(root));
                // The lower limit is larger than the upper one, so the save is tried with a
                // reversed range.
                d->setField(QStringLiteral("正常范围"), QStringLiteral("60 25"));
                d->button(QStringLiteral("保存"))->click();
            } },
        { "pv", window, [](SettingsStore*) { return pvTab(false); }, {} },
        { "pv-grouped", window, [](SettingsStore*) { return pvTab(true); }, {} },
        { "shell-pv", window, {}, [](QxGuiApp* root) { find<DeskShell>(root)->select(4); } },
        { "shell-sensor", window, {}, [](QxGuiApp* root) { find<DeskShell>(root)->select(5); } },
        { "shell-spectrum", window, {}, [](QxGuiApp* root) { find<DeskShell>(root)->select(2); } },
        { "shell-raw", window, {}, [](QxGuiApp* root) { find<DeskShell>(root)->select(7); } },
        { "shell-stats", window, {}, [](QxGuiApp* root) { find<DeskShell>(root)->select(12); } },
        { "spectrum", window, [](SettingsStore*) { return spectrumTab(false); }, {} },
        { "spectrum-scope", window, [](SettingsStore*) { return spectrumTab(true); }, {} },
        { "raw-stream", window, [](SettingsStore*) { return rawStreamTab(); }, {} },
        { "stats", window, [](SettingsStore*) { return statsTab(); }, {} },
        { "web-diag", window, {},
            [](QxGuiApp* root) {
                loggedIn(root);
                showWeb(root, u"diag");
                // The page exists some time before its statistics do, so both are waited for.
                waitUntil([&] { return find<web::DiagPage>(root) && find<web::DiagPage>(root)->statsText(); });
            } },
        { "web-console", window, {},
            [](QxGuiApp* root) {
                loggedIn(root);
                showWeb(root, u"diag");
                waitUntil([&] { return find<web::DiagPage>(root) != nullptr; });
                find<web::DiagPage>(root)->openConsole();
                waitUntil([] { return false; }, 100);
            } },
        { "web-params", window, {},
            [](QxGuiApp* root) {
                loggedIn(root);
                showWeb(root, u"params");
                waitUntil(
                    [&] { return find<web::ParamsPage>(root) && find<web::ParamsPage>(root)->state() == u"list"; });
            } },
        { "web-plugin", window, {},
            [](QxGuiApp* root) {
                loggedIn(root);
                showWeb(root, u"params");
                waitUntil(
                    [&] { return find<web::ParamsPage>(root) && find<web::ParamsPage>(root)->state() == u"list"; });
                waitUntil([] { return false; }, 50);
                // Entries are opened by their displayed name. The plugin page then fetches its
                // schema, which the next wait covers.
                find<web::ParamsPage>(root)->open(QStringLiteral("采集"));
                waitUntil([&] { return find<web::PluginPage>(root) && find<web::PluginPage>(root)->schema(); });
            } },
        { "web-files", window, {},
            [](QxGuiApp* root) {
                // A file without category and size, and one whose subtitle mixes Latin and Chinese.
                instrument().queueReply("GET", QStringLiteral("/api/system/config/files"),
                    { 200,
                        R"({"files":[{"id":"bare.ini","name":"bare.ini"},)"
                        R"({"id":"x.ini","name":"x.ini","category":"factory","size":120,"read_only":true}]})" });
                // Opened only after the reply has been queued, so the list request is answered
                // with it.
                openConfigFiles(root);
            } },
        { "web-file-checked", window, {},
            [](QxGuiApp* root) {
                openConfigFiles(root);
                openEditor(root);
                find<web::RawFileEditor>(root)->validate();
                // The check runs on the instrument, and its outcome appears in the message bar;
                // the picture waits for that.
                waitUntil([&] { return MessageBar::of(root) && MessageBar::of(root)->isShowing(); });
            } },
        { "web-file", window, {},
            [](QxGuiApp* root) {
                openConfigFiles(root);
                openEditor(root);
            } },
        { "help", window, [](SettingsStore*) { return slotsAndGate(); },
            [](QxGuiApp* root) {
                // Opened from the page beneath the help, with the topic to scroll to.
                AppHelpPage::open(root->pages()->home(), QStringLiteral("alert"));
                waitUntil([] { return false; }, 500); // the reveal scroll
            } },
        { "shell-help", window, {},
            [](QxGuiApp* root) { find<DeskShell>(root)->select(DeskShell::entryOf(u"help")); } },
    };
    // Stays false after the first failure. render() stands before the && and is therefore called
    // for all remaining pictures even then.
    bool ok = true;
    for (const Screen& s : screens)
        for (const Look& look : kLooks)
            ok = render(s, look, out) && ok;
    return ok ? 0 : 1;
}
