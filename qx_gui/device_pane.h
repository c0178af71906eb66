#pragma once
// The shell's 设备 entry: finds instruments by their broadcasts, connects to a typed address or an
// announcement, lists the devices connected before and the web pages recorded in the active configuration.
#include "qx_mobile/models/discovery.h"

#include <QPointer>
#include <QWidget>

class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace qx {

class AppController;
class DeviceRepository;
class FrameCoalescer;
class Messenger;
class RawConfigLibrary;

namespace device_pane {
// "http://" host ":" port "/" with 8080 for a port outside 1..65535; empty for a blank host.
QString subtitle(const DiscoveryPacket& packet);
// The name a recorded management page gets: the serial number, else the display text.
QString bookmarkName(const DiscoveryPacket& packet);
// The typed port: a decimal integer, else 8080.
int typedPort(const QString& text);
} // namespace device_pane

class DevicePane : public QWidget {
    Q_OBJECT
public:
    DevicePane(AppController* controller, DeviceRepository* devices, RawConfigLibrary* library, Messenger* messenger,
        QWidget* parent = nullptr);
    ~DevicePane() override;

    QPushButton* scanButton() const { return scan_; }
    QLineEdit* addressField() const { return address_; }
    QLineEdit* portField() const { return port_; }
    QPushButton* connectButton() const { return connect_; }
    QLabel* noBroadcastHint() const { return noBroadcast_; }
    // The rows shown now: each row's title, subtitle and its buttons' labels.
    struct Row {
        QString section; // "found", "profiles" or "links"
        QString title;
        QString subtitle;
        QList<QPushButton*> buttons;
    };
    const QList<Row>& rows() const { return rows_; }

    void scan();
    void connectTyped();
    // Records the address in the active configuration, then opens it in the browser.
    void browser(const QString& name, const QString& url);

private:
    void rebuild();
    void addRow(const QString& section, const QString& title, const QString& subtitle,
        QList<QPair<QString, std::function<void()>>> actions);
    void addHeading(const QString& text);

    QPointer<AppController> controller_;
    QPointer<DeviceRepository> devices_;
    QPointer<RawConfigLibrary> library_;
    Messenger* messenger_;
    FrameCoalescer* coalescer_;
    bool scanning_ = false;
    QMetaObject::Connection found_;
    QPushButton* scan_;
    QLineEdit* address_;
    QLineEdit* port_;
    QPushButton* connect_;
    QLabel* noBroadcast_;
    QWidget* list_;
    QVBoxLayout* listBox_;
    QList<Row> rows_;
};

} // namespace qx
