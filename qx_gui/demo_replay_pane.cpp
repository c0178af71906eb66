/*
 * Offers the demonstrations as a tick list and plays the ticked ones to the controller's listen
 * port over loopback. Each row carries its demonstration's key, which play() turns back into a
 * source for the player. The player's changed signal drives refresh(), so the buttons and the
 * status text follow the player's state and not the clicks. Controller and player are held by
 * guarded pointers and tested before use, since either may be absent.
 */
#include "qx_gui/demo_replay_pane.h"

#include "qx_mobile/services/rawdaq/acquire/raw_daq_controller.h"
#include "qx_mobile/services/rawdaq/formats/format_error.h"
#include "qx_mobile/services/rawdaq/replay/replay_demo.h"
#include "qx_mobile/services/rawdaq/replay/replay_player.h"
#include "qx_mobile/utils/number_text.h"
#include "qx_mobile/widgets/message_bar.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace qx {

DemoReplayPane::DemoReplayPane(RawDaqController* daq, ReplayPlayer* player, QWidget* parent)
    : QWidget(parent)
    , daq_(daq)
    , player_(player)
    , list_(new QListWidget(this))
    , play_(new QPushButton(QStringLiteral("播放"), this))
    , stop_(new QPushButton(QStringLiteral("停止"), this))
    , status_(new QLabel(this))
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 12, 16, 12);
    column->setSpacing(10);
    auto* hint = new QLabel(QStringLiteral("演示信号发给本机监听端口"), this);
    hint->setProperty("qxRole", QStringLiteral("hint"));
    column->addWidget(hint);
    for (const ReplayDemo demo : replayDemos()) {
        const ReplayDemoInfo& info = replayDemoInfo(demo);
        auto* item = new QListWidgetItem(info.label + QStringLiteral(" · ") + info.kind + QStringLiteral(" · ")
                + num::text(info.hz) + QStringLiteral(" Hz"),
            list_);
        // Rows can be ticked but not selected, so the tick is the only mark play() has to read.
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
        item->setCheckState(Qt::Unchecked);
        item->setData(Qt::UserRole, QString::fromLatin1(info.key));
    }
    // Needs at least one row: item(0) of an empty list is null.
    list_->item(0)->setCheckState(Qt::Checked);
    column->addWidget(list_, 1);
    auto* row = new QHBoxLayout;
    play_->setProperty("qxKind", QStringLiteral("filled"));
    row->addWidget(play_);
    row->addWidget(stop_);
    row->addWidget(status_, 1);
    column->addLayout(row);
    connect(play_, &QPushButton::clicked, this, &DemoReplayPane::play);
    connect(stop_, &QPushButton::clicked, this, [this] {
        if (player_)
            player_->stop(QStringLiteral("已停止"));
    });
    if (player_)
        connect(player_, &ReplayPlayer::changed, this, &DemoReplayPane::refresh);
    // Sets the buttons at once for a player that was already running when the pane was made.
    refresh();
}

void DemoReplayPane::play()
{
    if (!player_ || !daq_)
        return;
    ReplaySources sources;
    for (int i = 0; i < list_->count(); ++i) {
        if (list_->item(i)->checkState() != Qt::Checked)
            continue;
        if (const auto demo = replayDemoFromKey(list_->item(i)->data(Qt::UserRole).toString()))
            sources.push_back(std::make_unique<DemoSource>(*demo));
    }
    // A FormatError from the target or from the player ends in the handler, which closes the
    // sources before showing the message. A plain false return takes its text from the player
    // instead.
    try {
        const ReplaySendTarget self = replaySendTarget(false, QStringLiteral("127.0.0.1"), daq_->listenPort());
        if (!player_->play(sources, self))
            MessageBar::show(this, player_->error());
    } catch (const FormatError& e) {
        closeReplaySources(sources);
        MessageBar::show(this, e.message());
    }
    refresh();
}

void DemoReplayPane::refresh()
{
    if (!player_)
        return;
    const bool playing = player_->playing();
    play_->setEnabled(!playing);
    stop_->setEnabled(playing);
    if (status_->text() != player_->status())
        status_->setText(player_->status());
}

} // namespace qx
