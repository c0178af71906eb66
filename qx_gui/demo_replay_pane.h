#pragma once
// The shell's replay entry until the full replay page takes its place: the eight demonstrations,
// sent to this computer's listen port, with play and stop and the player's status.
#include <QPointer>
#include <QWidget>

class QLabel;
class QListWidget;
class QPushButton;

namespace qx {

class RawDaqController;
class ReplayPlayer;

class DemoReplayPane : public QWidget {
    Q_OBJECT
public:
    DemoReplayPane(RawDaqController* daq, ReplayPlayer* player, QWidget* parent = nullptr);

    QListWidget* demos() const { return list_; }
    QPushButton* playButton() const { return play_; }
    QPushButton* stopButton() const { return stop_; }
    QLabel* statusText() const { return status_; }

    // Sends the ticked demonstrations to the controller's own listen port.
    void play();
    void refresh();

private:
    QPointer<RawDaqController> daq_;
    QPointer<ReplayPlayer> player_;
    QListWidget* list_;
    QPushButton* play_;
    QPushButton* stop_;
    QLabel* status_;
};

} // namespace qx
