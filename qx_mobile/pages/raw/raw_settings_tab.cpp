/*
 * Lays out the settings form as one column of cards and moves values between it and the
 * controller, settings store, configuration library and close choice. Text fields wait for
 * apply(), which checks them all before storing, then opens the port and renames the
 * configuration. Switches, font steps and plain chips act at once, while rate chips run apply().
 * Change signals come back through refresh_ into refresh(), which leaves typed text alone except
 * for a changed port; reloadFields() overwrites it. build() must run before fill() and refresh(),
 * which walk the widgets it registers. The tab can hold a second form for full screen.
 */
#include "qx_mobile/pages/raw/raw_settings_tab.h"

#include "qx_mobile/models/field_view.h"
#include "qx_mobile/pages/raw/listen_port_field.h"
#include "qx_mobile/pages/raw/raw_config_page.h"
#include "qx_mobile/services/platform/desk_close.h"
#include "qx_mobile/services/rawdaq/acquire/raw_daq_controller.h"
#include "qx_mobile/services/rawdaq/config/raw_config_library.h"
#include "qx_mobile/services/rawdaq/config/raw_config_pack.h"
#include "qx_mobile/services/rawdaq/config/settings_file_io.h"
#include "qx_mobile/state/settings_store.h"
#include "qx_mobile/utils/log.h"
#include "qx_mobile/utils/number_text.h"
#include "qx_mobile/widgets/field_view_settings.h"
#include "qx_mobile/widgets/frame_coalescer.h"
#include "qx_mobile/widgets/fullscreen_pane.h"
#include "qx_mobile/widgets/help_button.h"
#include "qx_mobile/widgets/label_look.h"
#include "qx_mobile/widgets/message_bar.h"
#include "qx_mobile/widgets/page_stack.h"
#include "qx_mobile/widgets/section_card.h"
#include "qx_mobile/widgets/shown_guard.h"
#include "qx_mobile/widgets/switch_button.h"
#include "qx_mobile/widgets/top_bar.h"
#include "qx_mobile/widgets/view_choice.h"

#include <QAbstractButton>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>
#include <cmath>

namespace qx {

using raw_settings::Field;

namespace raw_settings {

// Zero is a real setting, no limit on the rate, so it gets a word instead of "0 Hz"; 100 gives
// "100 Hz".
QString rateChipLabel(int hz) { return hz == 0 ? QStringLiteral("不限") : QString::number(hz) + QStringLiteral(" Hz"); }

} // namespace raw_settings

namespace {

constexpr const char* kTag = "raw_settings";
// Compared with QString::size() of the trimmed name, so it counts UTF-16 units. The number is
// repeated in the message of checkName() and has to change together with it.
constexpr int kNameMax = 40;

// The expanding width lets the chips of one segment row share the row evenly; fontRow() sets its
// step buttons back to a fixed size.
QPushButton* chip(const QString& label, QWidget* parent)
{
    QPushButton* b = viewChoice(label, parent);
    b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    return b;
}

// Stacks the parts under a new widget that has no parent yet. The layout makes the parts its
// children, so the caller only has to give the returned column an owner.
QWidget* columnOf(std::initializer_list<QWidget*> parts)
{
    auto* w = new QWidget;
    auto* box = new QVBoxLayout(w);
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(8);
    for (QWidget* p : parts)
        box->addWidget(p);
    return w;
}

using num::intText;

} // namespace

// The order matters: build() creates the fields, fill() writes into them, and only then are the
// signals connected and the first refresh() run. Controller, store and library may each be null,
// and the form still builds.
RawSettingsForm::RawSettingsForm(
    RawDaqController* daq, std::function<void()> onSaved, RawSettingsServices services, QWidget* parent)
    : QWidget(parent)
    , daq_(daq)
    , onSaved_(std::move(onSaved))
    , services_(std::move(services))
    , library_(services_.library)
    , settings_(services_.settings)
    , refresh_(new FrameCoalescer(this, [this] { refresh(); }))
{
    setObjectName(QStringLiteral("rawSettingsForm"));
    build();
    fill();
    // active() is asked for only when the library holds at least one configuration; otherwise the
    // name field stays empty for the user to fill.
    if (library_ && !library_->configs().empty())
        field(Field::configName)->setText(library_->active().name());
    if (daq_) {
        // Remembered together with the text fill() just wrote, so the first onDaqPort() sees no
        // change and does not write the field again.
        seenPort_ = daq_->settings().listenPort;
        connect(daq_, &RawDaqController::changed, refresh_, &FrameCoalescer::poke);
    }
    if (settings_)
        connect(settings_, &SettingsStore::changed, refresh_, &FrameCoalescer::poke);
    if (library_)
        connect(library_, &RawConfigLibrary::changed, refresh_, &FrameCoalescer::poke);
    // The close choice has a signal of its own: changing it reaches neither the controller's nor
    // the store's changed signal, and without this connection its chips would keep the old mark.
    connect(&DeskCloseChoice::listenable(), &CloseChoiceValue::changed, refresh_, &FrameCoalescer::poke);
    refresh();
    // Runs once control is back in the event loop, when the caller has had the chance to place the
    // form, and reads the values again. With this as the context object, the call is dropped if
    // the form is destroyed first.
    QTimer::singleShot(0, this, [this] {
        if (attached())
            reloadFields();
    });
}

RawSettingsForm::~RawSettingsForm() = default;

// Asked before late callbacks touch the form: the deferred reload, the end of an import and the
// return from the configuration page can all arrive after the user has left.
bool RawSettingsForm::attached() const { return ShownGuard(this).stillShown(); }

// ---- building

void RawSettingsForm::build()
{
    // The order of the show() calls is the order on screen, and their keys are what refresh()
    // passes to FieldView::settingsVisible(). Groups the view hides are built as well, because
    // fill() writes to the number fields without asking whether they are shown.
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(0, 0, 4, 12);
    column_->setSpacing(10);

    // The slot's help and full-screen buttons sit over the first card's right end.
    auto* first = new QWidget(this);
    auto* firstBox = new QHBoxLayout(first);
    firstBox->setContentsMargins(0, 0, 64, 0);
    firstBox->addWidget(nameCard(), 1);
    show(QStringLiteral("name"), first);

    show(QString(), groupTitle(QStringLiteral("通用")));
    show(QStringLiteral("mode"), new FieldViewSettings(settings_, this));
    auto* portBox = new QWidget(this);
    num(Field::port, QStringLiteral("端口"), portBox);
    show(QStringLiteral("listen"), new SectionCard(QStringLiteral("接收端口"), portBox, nullptr, true, this));
    show(QStringLiteral("close"), closeCard());

    auto* syncSwitch = switchRow(QStringLiteral("sync"), this);
    show(QStringLiteral("sync"), new SectionCard(QStringLiteral("数据同步"), nullptr, syncSwitch, true, this));
    auto* pvSwitch = switchRow(QStringLiteral("pv"), this);
    show(QStringLiteral("pv"), new SectionCard(QStringLiteral("物理量计算"), nullptr, pvSwitch, true, this));
    show(QStringLiteral("rate"), rateCard());
    show(QStringLiteral("style"), styleCard());
    show(QStringLiteral("trend"), trendCard());

    auto* wl = columnOf({ groupTitle(QStringLiteral("波长")),
        new SectionCard(QStringLiteral("列表字号"), fontRow(QStringLiteral("wl"), QStringLiteral("波长与物理量")),
            nullptr, true) });
    wl->setParent(this);
    show(QStringLiteral("wlFont"), wl);
    show(QStringLiteral("wlStats"), statsCard());
    show(QStringLiteral("spectrum"), spectrumCards());
    show(QStringLiteral("raw"), rawCard());
    show(QStringLiteral("term"), termCard());
    show(QStringLiteral("configPack"), packCard());

    auto* apply = new QPushButton(QStringLiteral("应用"), this);
    apply->setProperty("qxKind", QStringLiteral("filled"));
    // The explicit this-> is needed because the local button is also called apply and hides the
    // method's name inside this function.
    connect(apply, &QPushButton::clicked, this, [this] { this->apply(); });
    show(QStringLiteral("apply"), apply);

    error_ = makeLabel(QString(), { .role = "alarmLine" }, this);
    error_->setObjectName(QStringLiteral("settingsError"));
    error_->setWordWrap(true);
    // The error line is added to the column directly and not through show(), so a change of view
    // never shows or hides it; only setError() does.
    error_->hide();
    column_->addWidget(error_);
    column_->addStretch(1);
}

// Adds an element at the bottom of the column and registers it under its key. One without a key,
// such as a group title, is not registered, so refresh() leaves its visibility alone.
void RawSettingsForm::show(const QString& key, QWidget* element)
{
    column_->addWidget(element);
    if (!key.isEmpty())
        elements_.emplace_back(key, element);
}

QWidget* RawSettingsForm::groupTitle(const QString& text)
{
    auto* l = makeLabel(text, { .role = "sectionTitle" }, this);
    l->setContentsMargins(4, 6, 0, 0);
    return l;
}

// Builds label, edit and optional unit as one cell and registers the edit under f, which is how
// field(f) finds it. Each Field should be built once, as a second call would replace the
// registered edit. The parent gets a layout on first use, so several fields can be stacked in one
// parent.
QLineEdit* RawSettingsForm::num(Field f, const QString& text, QWidget* parent, bool number, const QString& suffix)
{
    if (!parent->layout())
        (new QVBoxLayout(parent))->setContentsMargins(0, 0, 0, 0);
    auto* cell = new QWidget(parent);
    auto* cellBox = new QVBoxLayout(cell);
    cellBox->setContentsMargins(0, 0, 0, 0);
    cellBox->setSpacing(4);
    cellBox->addWidget(makeLabel(text, { .role = "fieldLabel" }, cell));
    auto* line = new QHBoxLayout;
    line->setSpacing(6);
    auto* edit = new QLineEdit(cell);
    edit->setObjectName(text);
    edit->setAccessibleName(text);
    // This is only a hint for on-screen keyboards and does not restrict what can be typed or
    // pasted; the real check is in optionalInt().
    if (number)
        edit->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    edit->setStyleSheet(QStringLiteral("QLineEdit { padding: 6px 10px; font-size: 14px; }"
                                       " QLineEdit:focus { padding: 5px 9px; }"));
    line->addWidget(edit, 1);
    if (!suffix.isEmpty())
        line->addWidget(makeLabel(suffix, { .role = "hint" }, cell));
    cellBox->addLayout(line);
    // Enter in any field applies the whole form, the same as the button at the bottom.
    connect(edit, &QLineEdit::returnPressed, this, [this] { apply(); });
    fields_[std::size_t(f)] = edit;
    parent->layout()->addWidget(cell);
    return edit;
}

QWidget* RawSettingsForm::pair(QWidget* a, QWidget* b)
{
    auto* w = new QWidget;
    auto* row = new QHBoxLayout(w);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    row->addWidget(a, 1);
    row->addWidget(b, 1);
    return w;
}

// Makes a row of chips that share the group name row. A tap only reports its key through onTap;
// the mark is set by refresh() from the stored value, so a refused choice does not stay marked.
// Several calls may use the same group name, as the two rate rows do.
QWidget* RawSettingsForm::segments(const QString& row, const std::vector<std::pair<QString, QString>>& items,
    std::function<void(const QString&)> onTap)
{
    auto* w = new QWidget;
    auto* box = new QHBoxLayout(w);
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(8);
    for (const auto& [key, text] : items) {
        QPushButton* b = chip(text, w);
        box->addWidget(b, 1);
        chips_.push_back({ row, key, b });
        // key is a structured binding, so it is copied into a named capture; the copy also has to
        // outlive the loop, since the slot runs much later. onTap is copied into each chip's slot
        // for the same reason.
        connect(b, &QPushButton::clicked, this, [onTap, key = key] { onTap(key); });
    }
    return w;
}

// which selects the setting: "sync", "pv", and anything else means the trend's automatic mode. A
// new switch therefore needs its own branch here, in refresh() and in the controller call, or it
// will flip the trend setting.
QAbstractButton* RawSettingsForm::switchRow(const QString& which, QWidget* parent)
{
    auto* s = new SwitchButton(parent);
    s->setFollowsOwner(true);
    s->setObjectName(which);
    toggles_.emplace_back(which, s);
    connect(s, &QAbstractButton::clicked, this, [this, which] {
        if (!daq_)
            return;
        if (which == QLatin1String("sync")) {
            // The new state is the inverse of the stored value and not of what the switch shows,
            // so a switch that lags behind the controller still flips the real setting. refresh()
            // then brings the switch in line.
            const bool on = !daq_->settings().syncData;
            bump([on](RawDaqController& d) { d.setSyncData(on); });
        } else if (which == QLatin1String("pv")) {
            const bool on = !daq_->settings().pvEnabled;
            bump([on](RawDaqController& d) { d.setPvEnabled(on); });
        } else {
            const bool on = !daq_->settings().trendAuto;
            // Only autoOn is named; the other members of the argument keep their defaults, so the
            // texts typed in the trend fields are not read here.
            bump([on](RawDaqController& d) { d.setTrend({ .autoOn = on }); });
        }
    });
    return s;
}

// One row with minus, the current size and plus. The size label starts empty and is filled by
// refresh(), which also limits the steps.
QWidget* RawSettingsForm::fontRow(const QString& which, const QString& text)
{
    auto* w = new QWidget;
    auto* row = new QHBoxLayout(w);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    row->addWidget(makeLabel(text, { .role = "fieldLabel" }, w), 1);
    const auto stepButton = [&](const QString& sign, int step) {
        QPushButton* b = chip(sign, w);
        b->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        b->setFixedWidth(36);
        connect(b, &QPushButton::clicked, this, [this, which, step] {
            if (!daq_)
                return;
            // Counted from the stored size at the time of the click, so quick clicks add up: 14
            // with two clicks on plus gives 15, then 16. There is no range check here; refresh()
            // disables the button at either end.
            const int size = fontOf(which) + step;
            bump([which, size](RawDaqController& d) {
                // Just the one member that belongs to this row is set; the other fonts stay at
                // their defaults in f. An unknown name falls through to the terminal font,
                // matching fontOf().
                RawDaqController::PageFonts f;
                if (which == QLatin1String("wl"))
                    f.wl = size;
                else if (which == QLatin1String("os"))
                    f.os = size;
                else if (which == QLatin1String("raw"))
                    f.raw = size;
                else
                    f.term = size;
                d.pageView().setPageFont(f);
            });
        });
        return b;
    };
    QPushButton* minus = stepButton(QStringLiteral("−"), -1);
    auto* size = makeLabel(QString(), { .role = "kvValue" }, w);
    size->setAlignment(Qt::AlignCenter);
    size->setMinimumWidth(28);
    QPushButton* plus = stepButton(QStringLiteral("+"), 1);
    row->addWidget(minus);
    row->addWidget(size);
    row->addWidget(plus);
    fonts_.push_back({ which, minus, size, plus });
    return w;
}

QWidget* RawSettingsForm::nameCard()
{
    auto* body = new QWidget;
    auto* box = new QVBoxLayout(body);
    box->setContentsMargins(0, 0, 0, 0);
    auto* inner = new QWidget(body);
    // A name is free text, so the numeric input hint is turned off for this field.
    num(Field::configName, QStringLiteral("名称"), inner, false);
    box->addWidget(inner);
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    auto* manage = new QPushButton(QStringLiteral("管理配置"), body);
    manage->setProperty("qxKind", QStringLiteral("text"));
    connect(manage, &QPushButton::clicked, this, &RawSettingsForm::manageConfigs);
    row->addWidget(manage);
    box->addLayout(row);
    return new SectionCard(QStringLiteral("配置"), body, nullptr, true);
}

QWidget* RawSettingsForm::closeCard()
{
    QWidget* row = segments(QStringLiteral("close"),
        { { QStringLiteral("ask"), QStringLiteral("每次询问") }, { QStringLiteral("quit"), QStringLiteral("退出") },
            { QStringLiteral("tray"), QStringLiteral("放到托盘") } },
        [this](const QString& key) {
            // With a preference store the choice is saved through it, and a failure is only
            // logged. Without one the choice lives in the listenable value alone and lasts as long
            // as the process; it is normalized first because no save step handles it.
            if (services_.prefs) {
                if (!DeskCloseChoice::save(*services_.prefs, key))
                    Log::w(kTag, QStringLiteral("close choice not stored"));
            } else {
                DeskCloseChoice::listenable().set(DeskCloseChoice::normalize(key));
            }
        });
    return new SectionCard(QStringLiteral("关闭窗口"), row, nullptr, true, this);
}

QWidget* RawSettingsForm::rateCard()
{
    auto* body = new QWidget;
    auto* box = new QVBoxLayout(body);
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(8);
    auto* fieldBox = new QWidget(body);
    num(Field::hz, QStringLiteral("采样率"), fieldBox, true, QStringLiteral("Hz"));
    box->addWidget(fieldBox);
    for (int r = 0; r < 2; ++r) {
        std::vector<std::pair<QString, QString>> items;
        for (int i = 0; i < 3; ++i) {
            // Two rows of three: r = 1 and i = 2 reads entry 5, so the table needs at least six
            // rates. The key is the rate in decimal digits, which both the tap and refresh() turn
            // back with toInt().
            const int hz = raw_settings::kRateChips[std::size_t(r * 3 + i)];
            items.emplace_back(QString::number(hz), raw_settings::rateChipLabel(hz));
        }
        box->addWidget(segments(QStringLiteral("rate"), items, [this](const QString& key) { setHz(key.toInt()); }));
    }
    return new SectionCard(QStringLiteral("接收采样率"), body, nullptr, true, this);
}

QWidget* RawSettingsForm::styleCard()
{
    QWidget* row = segments(QStringLiteral("style"),
        { { QStringLiteral("basic"), QStringLiteral("基本") },
            { QStringLiteral("industrial"), QStringLiteral("工业蓝") },
            { QStringLiteral("night"), QStringLiteral("夜晚") } },
        [this](const QString& key) {
            if (settings_)
                settings_->setVisualStyle(key);
        });
    return new SectionCard(QStringLiteral("风格"), row, nullptr, true, this);
}

// This card mixes both ways of saving: the four numbers wait for apply(), while the automatic
// switch and the style chips reach the controller at the tap.
QWidget* RawSettingsForm::trendCard()
{
    auto* body = new QWidget;
    auto* box = new QVBoxLayout(body);
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(10);
    auto* count = new QWidget;
    num(Field::trendCount, QStringLiteral("最多选中"), count, true, QStringLiteral("条"));
    auto* len = new QWidget;
    num(Field::trendLen, QStringLiteral("长度"), len, true, QStringLiteral("点"));
    box->addWidget(pair(count, len));
    auto* autoRow = new QHBoxLayout;
    autoRow->addWidget(makeLabel(QStringLiteral("自动调节"), { .role = "fieldLabel" }, body), 1);
    autoRow->addWidget(switchRow(QStringLiteral("trendAuto"), body));
    box->addLayout(autoRow);
    auto* ratio = new QWidget;
    num(Field::trendRatio, QStringLiteral("高度比例"), ratio, true, QStringLiteral("%"));
    auto* height = new QWidget;
    num(Field::trendHeight, QStringLiteral("高度"), height, true, QStringLiteral("px"));
    box->addWidget(pair(ratio, height));
    box->addWidget(segments(QStringLiteral("trendStyle"),
        { { QStringLiteral("basic"), QStringLiteral("当前") }, { QStringLiteral("scope"), QStringLiteral("示波器") } },
        [this](const QString& key) { bump([key](RawDaqController& d) { d.setTrend({ .style = key }); }); }));
    auto* w = columnOf(
        { groupTitle(QStringLiteral("趋势")), new SectionCard(QStringLiteral("波长和物理量"), body, nullptr, true) });
    w->setParent(this);
    return w;
}

QWidget* RawSettingsForm::statsCard()
{
    auto* body = new QWidget;
    auto* box = new QVBoxLayout(body);
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(10);
    auto* len = new QWidget(body);
    // The yellow and red pairs below are checked against each other in readWlStats(), where red
    // has to be larger than yellow.
    num(Field::statLen, QStringLiteral("取数长度"), len, true, QStringLiteral("个"));
    box->addWidget(len);
    auto* devY = new QWidget;
    num(Field::devYellow, QStringLiteral("偏差变黄"), devY);
    auto* devR = new QWidget;
    num(Field::devRed, QStringLiteral("偏差变红"), devR);
    box->addWidget(pair(devY, devR));
    auto* rateY = new QWidget;
    num(Field::rateYellow, QStringLiteral("变化率变黄"), rateY);
    auto* rateR = new QWidget;
    num(Field::rateRed, QStringLiteral("变化率变红"), rateR);
    box->addWidget(pair(rateY, rateR));
    return new SectionCard(QStringLiteral("统计"), body, nullptr, true, this);
}

QWidget* RawSettingsForm::spectrumCards()
{
    auto* plot = segments(QStringLiteral("spectrumPlot"),
        { { QStringLiteral("basic"), QStringLiteral("当前") }, { QStringLiteral("scope"), QStringLiteral("示波器") } },
        [this](const QString& key) { bump([key](RawDaqController& d) { d.pageView().setSpectrumPlot(key); }); });
    auto* start = new QWidget;
    // Both ends are whole picometres, 1000 to the nanometre, so 1550 nm is entered as 1550000.
    num(Field::osMin, QStringLiteral("起点"), start, true, QStringLiteral("pm"));
    auto* end = new QWidget;
    num(Field::osMax, QStringLiteral("终点"), end, true, QStringLiteral("pm"));
    auto* w = columnOf({ groupTitle(QStringLiteral("光谱")),
        new SectionCard(
            QStringLiteral("显示"), fontRow(QStringLiteral("os"), QStringLiteral("坐标和通道字号")), nullptr, true),
        new SectionCard(QStringLiteral("图形"), plot, nullptr, true),
        new SectionCard(QStringLiteral("波长范围"), pair(start, end), nullptr, true) });
    w->setParent(this);
    return w;
}

QWidget* RawSettingsForm::rawCard()
{
    auto* body = new QWidget;
    auto* box = new QVBoxLayout(body);
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(10);
    auto* limit = new QWidget(body);
    num(Field::limit, QStringLiteral("条数"), limit, true, QStringLiteral("条"));
    box->addWidget(limit);
    box->addWidget(fontRow(QStringLiteral("raw"), QStringLiteral("字号")));
    auto* w = columnOf(
        { groupTitle(QStringLiteral("原始数据")), new SectionCard(QStringLiteral("保留与字号"), body, nullptr, true) });
    w->setParent(this);
    return w;
}

QWidget* RawSettingsForm::termCard()
{
    auto* w = columnOf({ groupTitle(QStringLiteral("命令终端")),
        new SectionCard(
            QStringLiteral("显示"), fontRow(QStringLiteral("term"), QStringLiteral("字号")), nullptr, true) });
    w->setParent(this);
    return w;
}

QWidget* RawSettingsForm::packCard()
{
    auto* row = new QWidget;
    auto* box = new QHBoxLayout(row);
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(10);
    auto* out = new QPushButton(QStringLiteral("导出此配置"), row);
    auto* in = new QPushButton(QStringLiteral("导入"), row);
    out->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    in->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    box->addWidget(out, 1);
    box->addWidget(in, 1);
    connect(out, &QPushButton::clicked, this, &RawSettingsForm::exportPack);
    connect(in, &QPushButton::clicked, this, &RawSettingsForm::importPack);
    auto* w = columnOf(
        { groupTitle(QStringLiteral("配置")), new SectionCard(QStringLiteral("导入导出"), row, nullptr, true) });
    w->setParent(this);
    return w;
}

// ---- state

void RawSettingsForm::fill()
{
    // Overwrites every number field with the controller's value, including text not yet applied.
    // It is therefore not part of refresh(), and the configuration name, which belongs to the
    // library, is left to the callers.
    if (!daq_)
        return;
    const RawDaqController& d = *daq_;
    const auto put = [this](Field f, qint64 v) { field(f)->setText(intText(v)); };
    put(Field::port, d.settings().listenPort);
    put(Field::limit, d.settings().rawLimit);
    put(Field::hz, d.settings().sampleHz);
    put(Field::statLen, d.settings().wlStatLen);
    put(Field::devYellow, d.settings().wlDevYellow);
    put(Field::devRed, d.settings().wlDevRed);
    put(Field::rateYellow, d.settings().wlRateYellow);
    put(Field::rateRed, d.settings().wlRateRed);
    // The window's ends are rounded to whole picometres because optionalInt() accepts integers
    // only; a fraction in the text would make an untouched field fail its check.
    put(Field::osMin, std::llround(d.settings().osWindow.startPm));
    put(Field::osMax, std::llround(d.settings().osWindow.endPm));
    put(Field::trendLen, d.settings().trendLen);
    put(Field::trendCount, d.settings().trendCount);
    put(Field::trendHeight, d.settings().trendHeight);
    put(Field::trendRatio, d.settings().trendRatio);
}

// Throws away unsaved typing and shows the stored values, for use when the active configuration
// may have changed. The remembered port moves along with the text, so the next refresh() does not
// take it for a new change.
void RawSettingsForm::reloadFields()
{
    fill();
    if (library_ && !library_->configs().empty())
        field(Field::configName)->setText(library_->active().name());
    if (daq_)
        seenPort_ = daq_->settings().listenPort;
    if (attached()) {
        setError(std::nullopt);
        refresh();
    }
}

// Gives 0 without a controller, which lies below the smallest size offered. A name other than the
// first three means the terminal.
int RawSettingsForm::fontOf(const QString& which) const
{
    if (!daq_)
        return 0;
    if (which == QLatin1String("wl"))
        return daq_->settings().wlFont;
    if (which == QLatin1String("os"))
        return daq_->settings().osFont;
    if (which == QLatin1String("raw"))
        return daq_->settings().rawFont;
    return daq_->settings().termFont;
}

// Compares with the last port seen from the controller, not with the text. With 5000 seen and 6000
// typed, a change of some other setting leaves 6000 in place; if the controller itself moves to
// 7000, the field shows 7000.
void RawSettingsForm::onDaqPort()
{
    if (!daq_ || daq_->settings().listenPort == seenPort_)
        return;
    seenPort_ = daq_->settings().listenPort;
    if (attached())
        field(Field::port)->setText(intText(seenPort_));
}

// Switches, chips, font sizes and visibility only: the text fields keep what the user typed.
void RawSettingsForm::refresh()
{
    onDaqPort();
    const QString view = settings_ ? settings_->fieldView() : QString();
    for (const auto& [key, w] : elements_) {
        const bool visible = FieldView::settingsVisible(view, key);
        // isHidden() reads the element's own flag, while isVisible() would also be false whenever
        // the form or its tab is out of sight. Equal values mean that the flag disagrees with the
        // wish, so setVisible() runs only on a real change.
        if (w->isHidden() == visible)
            w->setVisible(visible);
    }
    // Visibility above depends on the store alone; the marks, switches and sizes below are skipped
    // without a controller.
    if (!daq_)
        return;
    const QString close = DeskCloseChoice::listenable().value();
    const QString style = settings_ ? settings_->visualStyle() : QStringLiteral("basic");
    for (const Chip& c : chips_) {
        // Stays false when no row matches. A sample rate that none of the chips offers, entered by
        // hand, leaves the whole rate group unmarked.
        bool on = false;
        if (c.row == QLatin1String("close"))
            on = c.key == close;
        else if (c.row == QLatin1String("style"))
            on = c.key == style;
        else if (c.row == QLatin1String("trendStyle"))
            on = c.key == daq_->settings().trendStyle;
        else if (c.row == QLatin1String("spectrumPlot"))
            on = c.key == daq_->settings().spectrumPlot;
        else if (c.row == QLatin1String("rate"))
            on = c.key.toInt() == daq_->settings().sampleHz;
        markSelected(c.button, on);
    }
    for (const auto& [which, s] : toggles_) {
        const bool on = which == QLatin1String("sync") ? daq_->settings().syncData
            : which == QLatin1String("pv")             ? daq_->settings().pvEnabled
                                                       : daq_->settings().trendAuto;
        // setChecked() does not emit clicked, so following the controller here cannot run the
        // switch's own handler and flip the setting back.
        if (s->isChecked() != on) {
            s->setChecked(on);
            s->update();
        }
    }
    for (const FontRow& f : fonts_) {
        const int size = fontOf(f.which);
        const QString text = intText(size);
        if (f.size->text() != text)
            f.size->setText(text);
        // These two lines keep the sizes within 10 to 32, because the step handler does not check:
        // at 11 minus still works and gives 10, where it is disabled; at 32 plus is.
        f.minus->setEnabled(size > 10);
        f.plus->setEnabled(size < 32);
    }
}

// A new style sheet calls for the marks to be set again; this goes through refresh_ like the
// signals do, not straight from inside the event.
void RawSettingsForm::changeEvent(QEvent* e)
{
    QWidget::changeEvent(e);
    if (e->type() == QEvent::StyleChange)
        refresh_->poke();
}

// No text means no error: the line is emptied and hidden, so it takes no room in the column.
void RawSettingsForm::setError(const std::optional<QString>& text)
{
    error_->setText(text.value_or(QString()));
    error_->setVisible(text.has_value());
}

// Returns false so that a check can report and leave in one statement.
bool RawSettingsForm::fail(const QString& message)
{
    setError(message);
    return false;
}

// Uses the line's own hidden flag, so an error is still reported while the form itself is out of
// sight.
QString RawSettingsForm::errorText() const { return error_->isHidden() ? QString() : error_->text(); }

// Reads one integer field. A disabled one gives current without looking at the text or running the
// test, so a hidden field cannot block the saving. On failure the message is shown and nothing is
// returned; reset then decides whether the text goes back to current or stays for correction. A
// port typed as 70000 over a stored 5000 turns back into 5000, while a trend length of 5 stays as
// typed.
std::optional<qint64> RawSettingsForm::optionalInt(
    const QString& message, qint64 current, const std::function<bool(qint64)>& test, Field f, bool enabled, bool reset)
{
    if (!enabled)
        return current;
    const auto v = num::parseInt(field(f)->text().trimmed());
    if (v && test(*v))
        return v;
    setError(message);
    if (reset)
        field(f)->setText(intText(current));
    return std::nullopt;
}

// What the fields hold once each shown one passed its check; a field the view hides holds the controller's
// value and is not stored.
struct RawSettingsForm::Entries {
    // Set once at the start of readEntries() and used again by store(), so checking and storing
    // work from the same view.
    bool raw = false, rate = false, stats = false, range = false, trend = false; // the groups shown
    qint64 port = 0, limit = 0, hz = 0;
    qint64 statLen = 0, devYellow = 0, devRed = 0, rateYellow = 0, rateRed = 0;
    qint64 osMin = 0, osMax = 0;
    qint64 trendLen = 0, trendCount = 0, trendHeight = 0, trendRatio = 0;
};

namespace {

std::function<bool(qint64)> within(IntRange r)
{
    return [r](qint64 v) { return r.contains(v); };
}

// Keeps a value that passed its check; false for one that did not.
bool take(qint64& into, const std::optional<qint64>& value)
{
    // On failure the target keeps its earlier value, and the false ends the && chain of the
    // caller.
    if (value)
        into = *value;
    return value.has_value();
}

} // namespace

// Runs in stages: the name, then all fields, then the setters, then the port and the rename.
// Nothing is written until name and fields have passed, so a typing mistake leaves the controller
// as it was. The port comes after the setters, so when it cannot be opened the other values are
// already stored. Returns true only if all stages succeeded.
bool RawSettingsForm::apply()
{
    if (!daq_)
        return false;
    const QString name = field(Field::configName)->text().trimmed();
    // Decides whether there is a configuration to rename; without one the name must still pass the
    // length check.
    const bool haveConfig = library_ && !library_->configs().empty();
    if (!checkName(name, haveConfig))
        return false;
    Entries e;
    if (!readEntries(e))
        return false;
    store(e);
    return listenAndSave(int(e.port), name, haveConfig);
}

bool RawSettingsForm::checkName(const QString& name, bool haveConfig)
{
    if (name.isEmpty() || name.size() > kNameMax)
        return fail(QStringLiteral("配置名称请填 1–40 个字"));
    if (haveConfig) {
        // The active configuration is left out of the comparison, otherwise saving under an
        // unchanged name would be refused as a duplicate. The comparison is exact and
        // case-sensitive.
        const QString activeId = library_->active().id();
        for (const RawConfig& c : library_->configs())
            if (c.id() != activeId && c.name() == name)
                return fail(QStringLiteral("已经有同名配置"));
    }
    return true;
}

// The fields in the form's order; the first that fails its check says why and ends the reading.
bool RawSettingsForm::readEntries(Entries& e)
{
    RawDaqController& d = *daq_;
    const QString view = settings_ ? settings_->fieldView() : QString();
    const auto shown = [&view](const char* group) { return FieldView::settingsVisible(view, QLatin1String(group)); };
    e.raw = shown("raw");
    e.rate = shown("rate");
    e.stats = shown("wlStats");
    e.range = shown("osRange");
    e.trend = shown("trend");
    // && stops at the first failure, so one message is shown and later fields are not read. The
    // port has no group flag and is checked whatever the view shows, because apply() always
    // listens on it.
    return take(e.port,
               optionalInt(QStringLiteral("接收端口请填 1–65535"), d.settings().listenPort,
                   within(DaqSettings::kListenPort), Field::port, true, true))
        && take(e.limit,
            optionalInt(QStringLiteral("原始数据条数请填 1–500"), d.settings().rawLimit, within(DaqSettings::kRawLimit),
                Field::limit, e.raw, true))
        && take(e.hz,
            optionalInt(QStringLiteral("采样率请填 0，或 1–1000"), d.settings().sampleHz,
                within(DaqSettings::kSampleHz), Field::hz, e.rate, true))
        && readWlStats(e) && readOsRange(e) && readTrend(e);
}

// Each yellow value must be taken before its red one: the red test reads it from e through the
// captured reference, and the && chain guarantees that order. Red must be strictly larger, so
// yellow 10 with red 10 fails and with red 11 passes. Failed texts stay as typed, since the wrong
// half of a pair may be the other field.
bool RawSettingsForm::readWlStats(Entries& e)
{
    RawDaqController& d = *daq_;
    const QString devMessage = QStringLiteral("偏差阈值须为非负整数，红色要大于黄色");
    const QString rateMessage = QStringLiteral("变化率阈值须为非负整数，红色要大于黄色");
    return take(e.statLen,
               optionalInt(QStringLiteral("波长统计长度请填 2–2000"), d.settings().wlStatLen,
                   within(DaqSettings::kWlStatLen), Field::statLen, e.stats, true))
        && take(e.devYellow,
            optionalInt(
                devMessage, d.settings().wlDevYellow, [](qint64 v) { return v >= 0; }, Field::devYellow, e.stats,
                false))
        && take(e.devRed,
            optionalInt(
                devMessage, d.settings().wlDevRed, [&](qint64 v) { return v > e.devYellow; }, Field::devRed, e.stats,
                false))
        && take(e.rateYellow,
            optionalInt(
                rateMessage, d.settings().wlRateYellow, [](qint64 v) { return v >= 0; }, Field::rateYellow, e.stats,
                false))
        && take(e.rateRed,
            optionalInt(
                rateMessage, d.settings().wlRateRed, [&](qint64 v) { return v > e.rateYellow; }, Field::rateRed,
                e.stats, false));
}

// The start is tested against the lower limit only; its upper limit follows from the end, which
// may not exceed the maximum and must be larger than the start. A start of 1800000 passes alone,
// but then no end up to 1700000 can pass, so the pair is refused.
bool RawSettingsForm::readOsRange(Entries& e)
{
    RawDaqController& d = *daq_;
    const QString osMessage = QStringLiteral("光谱波长范围须为整数，1400000–1700000，且终点大于起点");
    return take(e.osMin,
               optionalInt(
                   osMessage, std::llround(d.settings().osWindow.startPm),
                   [](qint64 v) { return v >= OsWavelengthWindow::kMinPm; }, Field::osMin, e.range, false))
        && take(e.osMax,
            optionalInt(
                osMessage, std::llround(d.settings().osWindow.endPm),
                [&](qint64 v) { return v <= OsWavelengthWindow::kMaxPm && v > e.osMin; }, Field::osMax, e.range,
                false));
}

bool RawSettingsForm::readTrend(Entries& e)
{
    RawDaqController& d = *daq_;
    return take(e.trendLen,
               optionalInt(QStringLiteral("趋势长度请填 10–2000"), d.settings().trendLen,
                   within(DaqSettings::kTrendLen), Field::trendLen, e.trend, false))
        && take(e.trendCount,
            optionalInt(QStringLiteral("最多选中请填 1–8"), d.settings().trendCount, within(DaqSettings::kTrendCount),
                Field::trendCount, e.trend, false))
        && take(e.trendHeight,
            optionalInt(QStringLiteral("趋势高度请填 80–480"), d.settings().trendHeight,
                within(DaqSettings::kTrendHeight), Field::trendHeight, e.trend, false))
        && take(e.trendRatio,
            optionalInt(QStringLiteral("高度比例请填 5–90"), d.settings().trendRatio, within(DaqSettings::kTrendRatio),
                Field::trendRatio, e.trend, false));
}

// Calls setters only for groups that were shown, so settings the user could not see are not
// written. Expects entries that passed readEntries(), as it checks nothing itself.
void RawSettingsForm::store(const Entries& e)
{
    RawDaqController& d = *daq_;
    if (e.raw)
        d.setRawLimit(int(e.limit));
    if (e.rate)
        d.setSampleHz(int(e.hz));
    // The values go in by position: length, deviation yellow and red, change rate yellow and red.
    // All are int, so the compiler would not notice a swap.
    if (e.stats)
        d.setWlStats({ int(e.statLen), int(e.devYellow), int(e.devRed), int(e.rateYellow), int(e.rateRed) });
    if (e.range)
        d.setOsRange(e.osMin, e.osMax);
    if (e.trend)
        d.setTrend({ .count = int(e.trendCount),
            .height = int(e.trendHeight),
            .len = int(e.trendLen),
            .ratio = int(e.trendRatio) });
}

// Listens on the port, then takes the configuration's new name.
bool RawSettingsForm::listenAndSave(int port, const QString& name, bool haveConfig)
{
    // Code that runs during applyListenPort() may destroy the form or the controller. self has to
    // be tested before daq_, because daq_ is a member and cannot be read once the form is gone.
    QPointer<RawSettingsForm> self(this);
    const bool listened = daq_->applyListenPort(port);
    if (!self || !daq_)
        return false;
    if (!listened) {
        setError(listen_port_field::busyText(port));
        // The refused port is replaced by the one in the controller's settings; the message above
        // still names the port that was tried.
        field(Field::port)->setText(intText(daq_->settings().listenPort));
        return false;
    }
    // Replaces the typed texts with what the controller now holds, fields of hidden groups
    // included.
    fill();
    // Cleared before the rename, so that a message from the rename is not wiped out.
    setError(std::nullopt);
    if (haveConfig && library_) {
        // rename() returns a message only when it fails. The port and the other settings are
        // already in force by then and are not taken back.
        if (const auto e = library_->rename(library_->active().id(), name)) {
            setError(*e);
            return false;
        }
    }
    if (onSaved_)
        onSaved_();
    return true;
}

// A rate chip acts as if the rate had been typed and applied, so the other edited fields are saved
// with it. If one of them fails its check, the new rate stays in the field while the mark remains
// on the stored rate.
void RawSettingsForm::setHz(int hz)
{
    field(Field::hz)->setText(intText(hz));
    apply();
}

// The direct way to the controller for controls that need no check. The text fields are neither
// read nor changed, and onSaved_ is told afterwards, as at the end of a successful apply().
void RawSettingsForm::bump(const std::function<void(RawDaqController&)>& action)
{
    if (!daq_)
        return;
    action(*daq_);
    if (onSaved_)
        onSaved_();
}

void RawSettingsForm::exportPack()
{
    // Applying first puts what the form shows into the pack. The order also matters because
    // apply() returns false when the form was destroyed on the way, and || then stops before any
    // member is touched.
    if (!apply() || !attached() || !library_ || library_->configs().empty())
        return;
    // A copy, so the pack's content, its active id and the file name below all come from the same
    // configuration.
    const RawConfig config = library_->active();
    QByteArray bytes;
    try {
        bytes = buildConfigPack({ config }, config.id());
    } catch (const std::exception& e) {
        MessageBar::show(this, QStringLiteral("导出失败：") + QString::fromUtf8(e.what()));
        return;
    }
    if (!services_.messenger)
        return; // no file service: nothing to hand the pack to
    const QString name = safeFileStem(config.name()) + QLatin1Char('.') + QString::fromLatin1(config_pack::kSuffix);
    SettingsFileIo(*services_.messenger)
        .exportFile(name, bytes,
            whileShown(this,
                [this](bool ok) {
                    // Only success is announced here; a false result passes without a message.
                    if (ok)
                        MessageBar::show(this, QStringLiteral("已导出这份配置"));
                }),
            QString::fromLatin1(config_pack::kMime));
}

void RawSettingsForm::importPack()
{
    if (!services_.messenger || !library_)
        return;
    SettingsFileIo(*services_.messenger)
        .importFileOrReason(
            [self = QPointer<RawSettingsForm>(this)](const Result<std::optional<QByteArray>>& r) {
                // The answer comes after the user has dealt with the file picker, when the form
                // may be destroyed or out of sight, so it is checked before anything else.
                if (!self || !self->attached() || !self->library_)
                    return;
                if (r.isErr()) {
                    self->setError(QStringLiteral("无法打开文件：") + r.error().message.value_or(QString()));
                    return;
                }
                // The request succeeded but delivered no bytes, so there is nothing to import and
                // no error to show.
                if (!r.value())
                    return;
                // The final callback can run much later than this one and therefore checks the
                // form again before reloading it.
                raw_config_page::showPackImport(self, *self->library_, *r.value(), {}, [self] {
                    if (self && self->attached())
                        self->reloadFields();
                });
            },
            QStringLiteral("pack"));
}

void RawSettingsForm::manageConfigs()
{
    // A handler supplied by the host takes precedence; otherwise the form pushes its own page, and
    // does nothing if it does not sit inside a PageStack.
    if (services_.manageConfigs) {
        services_.manageConfigs(this);
        return;
    }
    PageStack* stack = PageStack::of(this);
    if (!stack)
        return;
    auto* back = new IconButton(
        QxIcon::back, 40, 22, [](const QxColors& k) { return k.text; }, QStringLiteral("返回"));
    auto* page = new RawConfigPage(library_, services_.messenger, services_.openMode);
    QWidget* shown = makeBarPage(QStringLiteral("监测配置"), back, page);
    // Back on the form: the active configuration may have changed meanwhile.
    connect(shown, &QObject::destroyed, this, [self = QPointer<RawSettingsForm>(this)] {
        if (self && self->attached())
            self->reloadFields();
    });
    stack->push(shown);
}

// Finds a card by the key given to show(); an unknown key gives null. The value may also be a
// whole group with its title, since some groups are registered as one column.
QWidget* RawSettingsForm::element(const QString& key) const
{
    for (const auto& [k, w] : elements_)
        if (k == key)
            return w;
    return nullptr;
}

QAbstractButton* RawSettingsForm::choice(const QString& row, const QString& key) const
{
    for (const Chip& c : chips_)
        if (c.row == row && c.key == key)
            return c.button;
    return nullptr;
}

QAbstractButton* RawSettingsForm::toggle(const QString& which) const
{
    for (const auto& [w, s] : toggles_)
        if (w == which)
            return s;
    return nullptr;
}

// Only the sign of step counts: negative gives minus, zero or positive gives plus.
QAbstractButton* RawSettingsForm::fontButton(const QString& which, int step) const
{
    for (const FontRow& f : fonts_)
        if (f.which == which)
            return step < 0 ? f.minus : f.plus;
    return nullptr;
}

QLabel* RawSettingsForm::fontSize(const QString& which) const
{
    for (const FontRow& f : fonts_)
        if (f.which == which)
            return f.size;
    return nullptr;
}

// Returns the first button with this text, searched through all levels. Texts such as "当前" or "+"
// occur several times in the form; choice() and fontButton() tell those apart.
QPushButton* RawSettingsForm::button(const QString& text) const
{
    for (QPushButton* b : findChildren<QPushButton*>())
        if (b->text() == text)
            return b;
    return nullptr;
}

// ---- the tab

RawSettingsTab::RawSettingsTab(
    RawDaqController* daq, std::function<void()> onSaved, RawSettingsServices services, QWidget* parent)
    : QWidget(parent)
    , slot_(new TypedSlot<QScrollArea>(
          QStringLiteral("设置"), FullscreenFit::fill,
          [daq = QPointer<RawDaqController>(daq), onSaved, services](bool) -> QScrollArea* {
              // Runs each time the slot needs a copy of the content, so all it needs is captured
              // by value. The controller is held in a QPointer: if it is gone by then, the new
              // form gets null and shows its fields empty.
              auto* scroll = new QScrollArea;
              scroll->setWidgetResizable(true);
              scroll->setFrameShape(QFrame::NoFrame);
              scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
              // The scroll area takes ownership of the form, and form() gets it back through
              // widget().
              scroll->setWidget(new RawSettingsForm(daq, onSaved, services));
              return scroll;
          },
          this))
{
    setObjectName(QStringLiteral("rawSettingsTab"));
    auto* box = new QVBoxLayout(this);
    box->setContentsMargins(12, 8, 12, 8);
    box->addWidget(slot_);
    slot_->setHelp(new HelpButton(QStringLiteral("settings"), true));
}

// Gives the form of the inline copy, or null while the slot has no content; the full-screen copy
// is not considered.
RawSettingsForm* RawSettingsTab::form() const
{
    QScrollArea* scroll = slot_->content();
    return scroll ? qobject_cast<RawSettingsForm*>(scroll->widget()) : nullptr;
}

// The inline and the full-screen copy each have their own text fields, so both are reloaded;
// either one may be absent.
void RawSettingsTab::reloadFields()
{
    if (RawSettingsForm* f = form())
        f->reloadFields();
    if (QScrollArea* scroll = slot_->fullscreenContent())
        if (auto* f = qobject_cast<RawSettingsForm*>(scroll->widget()))
            f->reloadFields();
}

} // namespace qx
