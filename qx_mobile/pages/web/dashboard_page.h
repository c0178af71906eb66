#pragma once
// The overview of a web session: identity, load, temperatures and memory from the latest heartbeat,
// rates and sensor counts as figure cards, the overall status, and the two work-mode buttons.
#include "qx_mobile/theme/qx_colors.h"
#include "qx_mobile/widgets/qx_icons.h"

#include <QPointer>
#include <QWidget>

#include <functional>

class QPushButton;
class QTimer;

namespace qx {
class ActiveSession;
class AppController;
class FullscreenSlot;
template <class T> class TypedSlot;
class IconButton;
struct Heartbeat;
} // namespace qx

namespace qx::web {

class DashboardBody;

// The first rule that holds: sensor errors or errors alarm, alerts or warnings warn, a stale heartbeat
// unknown, else ok.
QxStatus alertStatus(const Heartbeat& hb, bool stale);

// A full-width work-mode button: accent when selected, a spinner while a switch is under way.
class ModeButton : public QWidget {
    Q_OBJECT
public:
    ModeButton(QxIcon icon, const QString& label, std::function<void()> onPressed, QWidget* parent = nullptr);
    void setState(bool selected, bool busy);
    bool selected() const { return selected_; }
    bool busy() const { return busy_; }
    QString label() const { return label_; }
    void press();
    QSize sizeHint() const override { return { 160, 56 }; }

protected:
    void paintEvent(QPaintEvent*) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

private:
    QxIcon icon_;
    QString label_;
    std::function<void()> onPressed_;
    bool selected_ = false;
    bool busy_ = false;
    int angle_ = 0;
    QTimer* spin_;
};

class DashboardPage : public QWidget {
    Q_OBJECT
public:
    // The session comes from the nearest scope when shown; the controller serves 断开 and may be null.
    explicit DashboardPage(AppController* controller, QWidget* parent = nullptr);

    bool switching() const { return switching_; }
    // "wl" or "os".
    void switchMode(const QString& mode);
    void refreshNow();
    FullscreenSlot* slot() const;
    IconButton* settingsButton() const { return settings_; }
    IconButton* disconnectButton() const { return disconnect_; }

protected:
    void showEvent(QShowEvent* e) override;

private:
    ActiveSession* session() const;
    void bindSession();
    DashboardBody* build(bool fullscreen);
    void refreshContent(DashboardBody* body);
    void openSettings();

    QPointer<AppController> controller_;
    QPointer<ActiveSession> bound_;
    TypedSlot<DashboardBody>* slot_;
    IconButton* settings_;
    IconButton* disconnect_;
    IconButton* refresh_;
    bool switching_ = false;
};

} // namespace qx::web
