#pragma once
// The frame the shell puts around the device web pages: the session bar on top and, below it, the page
// or the state of the web session (probing, failed, login).
#include <QPointer>
#include <QWidget>

#include <functional>

class QLabel;
class QPushButton;
class QStackedLayout;

namespace qx {

class ActiveSession;
class AppController;
class ElidedLine;

// The strip above the web pages: link dot, device and address, the instrument's mode, 断开.
class SessionBar : public QWidget {
    Q_OBJECT
public:
    SessionBar(ActiveSession* session, AppController* controller, QWidget* parent = nullptr);
    QString text() const;
    // The text as drawn: cut with an ellipsis when the bar is too narrow for it.
    QString shownText() const;
    QString modeText() const;
    QColor dotColor() const;
    QPushButton* disconnectButton() const { return disconnect_; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    void refresh();
    QPointer<ActiveSession> session_;
    QPointer<AppController> controller_;
    ElidedLine* text_;
    QLabel* mode_;
    QPushButton* disconnect_;
};

// A session that could not reach its instrument: its message, 重试 and 换设备.
class SessionError : public QWidget {
    Q_OBJECT
public:
    SessionError(ActiveSession* session, AppController* controller, QWidget* parent = nullptr);
    QLabel* messageLabel() const { return message_; }
    QPushButton* retryButton() const { return retry_; }
    QPushButton* switchButton() const { return switch_; }

private:
    QLabel* message_;
    QPushButton* retry_;
    QPushButton* switch_;
};

class WebFrame : public QWidget {
    Q_OBJECT
public:
    using PageFactory = std::function<QWidget*()>;
    WebFrame(AppController* controller, PageFactory page, QWidget* parent = nullptr);

    // "none", "probing", "error", "login" or "page": what the body shows now.
    QString bodyKind() const { return kind_; }
    QWidget* body() const { return body_; }
    SessionBar* bar() const { return bar_; }

private:
    void rebuild();
    void refreshBody();
    QString kindFor(const ActiveSession* s) const;

    QPointer<AppController> controller_;
    PageFactory page_;
    QPointer<ActiveSession> session_;
    QMetaObject::Connection sessionChanged_;
    QString kind_;
    QWidget* content_ = nullptr; // the whole frame below: hint, or bar + divider + body
    SessionBar* bar_ = nullptr;
    QWidget* bodyHolder_ = nullptr;
    QWidget* body_ = nullptr;
};

} // namespace qx
