/*
 * Builds the bar's row of labels and buttons and redraws it from current state. A click changes no
 * widget here: it goes to the controller, to the replay player or to a callback in Steps, and the
 * new state comes back through refresh(). The controller's changed signal reaches refresh() by way
 * of the frame coalescer. The player and the local addresses have no signal linked here, so a
 * change in them shows at the next controller change, poke() or direct refresh().
 */
#include "qx_gui/desk_toolbar.h"

#include "qx_mobile/pages/raw/listen_port_field.h"
#include "qx_mobile/pages/tone_text.h"
#include "qx_mobile/services/rawdaq/acquire/daq_settings.h"
#include "qx_mobile/services/rawdaq/acquire/raw_daq_controller.h"
#include "qx_mobile/services/rawdaq/replay/replay_player.h"
#include "qx_mobile/utils/work_mode.h"
#include "qx_mobile/widgets/frame_coalescer.h"
#include "qx_mobile/widgets/icon_button.h"
#include "qx_mobile/widgets/qx_icons.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QPushButton>
#include <cmath>

namespace qx {

namespace {

bool sendingSpectra(const RawDaqController& daq) { return daq.liveData().liveKind.kind == RawFrameKind::os; }

} // namespace

// Members are initialised in the header's order. port_ takes steps_.persist, so steps_ has to stay
// declared before it; the parameter has been moved from by then.
DeskToolbar::DeskToolbar(RawDaqController* daq, Steps steps, QWidget* parent)
    : QWidget(parent)
    , daq_(daq)
    , steps_(std::move(steps))
    , frame_(new FrameCoalescer(this, [this] { refresh(); }))
    , listenText_(new ToneText(
          {}, [](const QxColors& k) { return k.textSecondary; }, { 13 }, this))
    , port_(new ListenPortField(daq, steps_.persist, 96, this))
    , lockText_(new ToneText(
          {}, [](const QxColors& k) { return k.primary; }, { 13 }, this))
    , chip_(new QPushButton(this))
    , pause_(new IconButton(
          QxIcon::pause, 32, 20, [](const QxColors& k) { return k.text; }, {}, this))
    , mode_(new IconButton(
          QxIcon::chart, 32, 20, [](const QxColors& k) { return k.text; }, {}, this))
    , clear_(new IconButton(
          QxIcon::sweep, 32, 20, [](const QxColors& k) { return k.text; }, QStringLiteral("清空显示"), this))
    , listen_(new QPushButton(this))
{
    setObjectName(QStringLiteral("deskToolbar"));
    setFixedHeight(56);
    auto* row = new QHBoxLayout(this);
    // Tight enough that the busiest bar still fits a window 1024 wide; the window keeps at least that.
    row->setContentsMargins(12, 0, 8, 0);
    row->setSpacing(6);
    auto* title = new ToneText(
        QStringLiteral("QX2"), [](const QxColors& k) { return k.text; }, { 18, QFont::DemiBold }, this);
    auto* version = new ToneText(
        kVersion, [](const QxColors& k) { return k.textMuted; }, { 13 }, this);
    // Only the listening text gives way, and never below its first address.
    for (ToneText* t : { title, version, lockText_ })
        t->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    row->addWidget(title);
    row->addWidget(version);
    // Ignored drops the text's own width hint, so this label takes whatever the row has left. Its
    // lower bound is the minimum width that refresh() sets from the text.
    listenText_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    row->addWidget(listenText_, 1);
    row->addWidget(port_);
    row->addWidget(lockText_);
    chip_->setToolTip(QStringLiteral("回放正在发。离开回放页也不会停，点这里停。"));
    chip_->setStyleSheet(QStringLiteral("QPushButton { min-height: 28px; max-height: 28px; min-width: 0;"
                                        " padding: 0 8px; border-radius: 14px; font-size: 12px; }"));
    chip_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    row->addWidget(chip_);
    row->addWidget(pause_);
    row->addWidget(mode_);
    row->addWidget(clear_);
    listen_->setProperty("qxKind", QStringLiteral("filled"));
    listen_->setStyleSheet(QStringLiteral(
        "QPushButton { min-height: 36px; max-height: 36px; min-width: 56px; padding: 0 12px; font-size: 14px; }"));
    row->addWidget(listen_);

    // The player is asked for at each click and not kept, because the callback may be unset or
    // return none.
    connect(chip_, &QPushButton::clicked, this, [this] {
        if (ReplayPlayer* r = steps_.replay ? steps_.replay() : nullptr)
            r->stop(QStringLiteral("已停止"));
    });
    // The toggle starts from the controller's current state, not from the icon shown, which may be
    // a frame behind.
    connect(pause_, &QAbstractButton::clicked, this, [this] {
        if (daq_)
            daq_->setPaused(!daq_->counters().paused);
    });
    connect(mode_, &QAbstractButton::clicked, this, [this] {
        if (steps_.command)
            steps_.command(modeCommand());
    });
    connect(clear_, &QAbstractButton::clicked, this, [this] {
        if (daq_)
            daq_->clearDisplays();
    });
    // The same callback serves both labels, 停止 and 监听, so it has to tell for itself which of the
    // two is meant.
    connect(listen_, &QPushButton::clicked, this, [this] {
        if (steps_.listen)
            steps_.listen();
    });
    if (daq_)
        connect(daq_, &RawDaqController::changed, frame_, &FrameCoalescer::poke);
    // The first fill is made directly, so texts, icons and visibility are set before the bar is
    // first shown.
    refresh();
}

void DeskToolbar::poke() { frame_->poke(); }

int DeskToolbar::refreshes() const { return frame_->runs(); }

// Worked out at the moment of the call: while spectra arrive it is the switch to wavelength,
// otherwise, or with the controller gone, the switch to spectrum.
QString DeskToolbar::modeCommand() const
{
    return QLatin1String(daq_ && sendingSpectra(*daq_) ? work_mode::kToWavelength : work_mode::kToSpectrum);
}

void DeskToolbar::refresh()
{
    if (!daq_)
        return;
    const RawDaqController& d = *daq_;
    const bool listening = d.counters().listening;
    const QString listenText = listen_port_field::localListenText(
        steps_.localIps ? steps_.localIps() : QStringList(), d.settings().listenPort);
    if (listenText != listenText_->text()) {
        listenText_->setText(listenText);
        QFont f = listenText_->font();
        f.setPixelSize(13);
        // The part before the first double space sets the minimum width, with 2 pixels to spare; a
        // text without a double space counts whole. The font is measured at 13 pixels, the size
        // the label was made with.
        const qsizetype cut = listenText.indexOf(QStringLiteral("  "));
        listenText_->setMinimumWidth(
            QFontMetrics(f).horizontalAdvance(cut < 0 ? listenText : listenText.left(cut)) + 2);
    }

    const auto locked = d.sourceFilter().lockedIp();
    // The lock needs both the switch and a known address; with either one absent the label is
    // emptied and hidden, so it takes no room in the row.
    const bool showLock = d.sourceFilter().sourceLocked() && locked.has_value();
    lockText_->setText(showLock ? QStringLiteral("锁定 ") + *locked : QString());
    lockText_->setVisible(showLock);

    ReplayPlayer* replay = steps_.replay ? steps_.replay() : nullptr;
    const bool playing = replay && replay->playing();
    if (playing) {
        const bool paused = replay->paused();
        // The rate is rounded to a whole number, so 99.6 reads "回放 100 Hz" and small swings leave
        // the chip untouched. Pausing or resuming always changes the text, which is why comparing
        // the text is enough to keep the icon right as well.
        const QString text = paused
            ? QStringLiteral("回放暂停")
            : QStringLiteral("回放 ") + QString::number(std::llround(replay->measuredHz())) + QStringLiteral(" Hz");
        if (chip_->text() != text) {
            chip_->setText(text);
            chip_->setIcon(qx_icons::make(paused ? QxIcon::pause : QxIcon::play, QxColors::of(this).primaryText, 32));
            // Its sheet's "min-width" would let the bar squeeze it: it keeps its whole text.
            chip_->setMinimumWidth(chip_->sizeHint().width());
        }
    }
    chip_->setVisible(playing);

    // The tooltip doubles as the record of which look is set. It starts out empty, so the first
    // refresh always applies one.
    const QString pauseTip = d.counters().paused ? QStringLiteral("继续") : QStringLiteral("暂停显示");
    if (pause_->toolTip() != pauseTip)
        pause_->setLook(
            d.counters().paused ? QxIcon::play : QxIcon::pause, [](const QxColors& k) { return k.text; }, pauseTip);
    pause_->setEnabled(listening);

    // Icon and tooltip name the mode a click would switch to, not the present one, using the same
    // test as modeCommand().
    const bool os = sendingSpectra(d);
    mode_->setIcon(os ? QxIcon::lineScale : QxIcon::chart);
    mode_->setToolTip(os ? QStringLiteral("切到波长") : QStringLiteral("切到光谱"));
    mode_->setEnabled(listening);

    // The port is spelled out when it differs from the default: if 9000 is not the default, the
    // button reads "监听 :9000". While listening it reads 停止 whatever the port.
    const QString listenLabel = listening ? QStringLiteral("停止")
        : d.settings().listenPort == DaqSettings::kDefaultListenPort
        ? QStringLiteral("监听")
        : QStringLiteral("监听 :") + QString::number(d.settings().listenPort);
    if (listen_->text() != listenLabel)
        listen_->setText(listenLabel);
}

} // namespace qx
