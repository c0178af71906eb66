#pragma once
// The row above every page of the desktop shell: title, version, where the program listens,
// the listen port, the locked source, the replay chip and the listening and display controls.
#include <QPointer>
#include <QStringList>
#include <QWidget>
#include <functional>

class QPushButton;

namespace qx {

class FrameCoalescer;
class IconButton;
class ListenPortField;
class RawDaqController;
class ReplayPlayer;
class ToneText;

class DeskToolbar : public QWidget {
    Q_OBJECT
public:
    static inline const QString kVersion = QStringLiteral("1.0.0.10");

    struct Steps {
        std::function<void()> listen;
        std::function<void(const QString& command)> command;
        std::function<void()> persist;
        std::function<ReplayPlayer*()> replay; // none while no player exists
        std::function<QStringList()> localIps;
    };
    DeskToolbar(RawDaqController* daq, Steps steps, QWidget* parent = nullptr);

    // Reads the controller and the player now instead of at the next frame.
    void refresh();
    // Asks for a refresh at the next frame.
    void poke();
    int refreshes() const;

    ToneText* listenText() const { return listenText_; }
    ListenPortField* portField() const { return port_; }
    ToneText* lockText() const { return lockText_; }
    QPushButton* replayChip() const { return chip_; }
    IconButton* pauseButton() const { return pause_; }
    IconButton* modeButton() const { return mode_; }
    IconButton* clearButton() const { return clear_; }
    QPushButton* listenButton() const { return listen_; }
    // The command the work-mode button sends now.
    QString modeCommand() const;

private:
    QPointer<RawDaqController> daq_;
    Steps steps_;
    FrameCoalescer* frame_;
    ToneText* listenText_;
    ListenPortField* port_;
    ToneText* lockText_;
    QPushButton* chip_;
    IconButton* pause_;
    IconButton* mode_;
    IconButton* clear_;
    QPushButton* listen_;
};

} // namespace qx
