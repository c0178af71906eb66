#pragma once
// Asks for the instrument account while a web session has no valid login; the shell replaces it by the
// device pages once the session is ready.
#include <QPointer>
#include <QWidget>

class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace qx {
class ActiveSession;
class AppController;
class ProgressRing;
} // namespace qx

namespace qx::web {

class LoginPage : public QWidget {
    Q_OBJECT
public:
    // The controller is asked for 换设备; it may be null.
    LoginPage(ActiveSession* session, AppController* controller, QWidget* parent = nullptr);

    QLineEdit* userField() const { return user_; }
    QLineEdit* passwordField() const { return password_; }
    QPushButton* loginButton() const { return login_; }
    QPushButton* switchButton() const { return switch_; }
    QLabel* errorLabel() const { return error_; }
    QLabel* hintLabel() const { return hint_; }
    bool busy() const { return busy_; }

    void submit();

private:
    void buildHeading(QVBoxLayout* column, QWidget* panel);
    void buildFields(QVBoxLayout* column, QWidget* panel);
    void buildButton(QVBoxLayout* column, QWidget* panel);
    void buildFooter(QVBoxLayout* column, QWidget* panel);
    void refresh();
    QPointer<ActiveSession> session_;
    QPointer<AppController> controller_;
    QLineEdit* user_;
    QLineEdit* password_;
    QPushButton* login_;
    ProgressRing* spinner_;
    QPushButton* switch_;
    QLabel* error_;
    QLabel* hint_;
    bool busy_ = false;
};

} // namespace qx::web
