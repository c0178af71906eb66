#pragma once
// The listen port field of the top bars: validates the number, moves the controller to the new
// port, reports a busy port and stores the port. Follows the controller's port while not typed in.
#include <QPointer>
#include <QStringList>
#include <QWidget>
#include <functional>

class QLineEdit;

namespace qx {

class FrameCoalescer;
class IconButton;
class RawDaqController;
class ToneText;

namespace listen_port_field {
// "本机 :8190" without addresses, else "本机 a:8190  b:8190".
QString localListenText(const QStringList& addresses, int port);
// "无法监听 UDP :8190（端口被占用？）"
QString busyText(int port);
} // namespace listen_port_field

class ListenPortField : public QWidget {
    Q_OBJECT
public:
    static inline const QString kPortKey = QStringLiteral("qx.raw.listenPort");

    ListenPortField(RawDaqController* daq, std::function<void()> onApplied, int width = 96, QWidget* parent = nullptr);

    // Moves the listener to another controller and follows it at once.
    void setController(RawDaqController* daq);
    // How the controller moves to a port (true when it listens there); a host that shares its
    // port with another listener puts its own step here. Unset: the controller's own move.
    void setMove(std::function<bool(int port)> move) { move_ = std::move(move); }

    QLineEdit* edit() const { return edit_; }
    // Empty while no error is shown.
    QString errorText() const;

    void apply();

private:
    void sync();
    QPointer<RawDaqController> daq_;
    std::function<void()> onApplied_;
    std::function<bool(int port)> move_;
    QLineEdit* edit_;
    IconButton* apply_;
    ToneText* error_;
    FrameCoalescer* follow_;
    QMetaObject::Connection listening_;
};

} // namespace qx
