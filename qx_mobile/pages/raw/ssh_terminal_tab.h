#pragma once
// The terminal page: an SSH shell to the instrument (or any host), with a form, quick commands,
// the output as plain text and a command line.
#include "qx_mobile/services/ssh/ssh_terminal.h"

#include <QPointer>
#include <QWidget>

#include <functional>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QVBoxLayout;

namespace qx {

class FrameCoalescer;
class IconButton;
class PrefStore;
class RawDaqController;

struct SshQuickCommand {
    QString label;
    QString command;
};

class SshTerminalTab : public QWidget {
    Q_OBJECT
public:
    // Answers the trust question; the default opens a dialog.
    using TrustAsk = std::function<void(
        QWidget* page, const QString& host, int port, const QString& fingerprint, std::function<void(bool)> answer)>;
    // Offers to forget the remembered key after a changed one was refused; the default opens a dialog.
    using ForgetAsk
        = std::function<void(QWidget* page, const SshTerminal::KeyChange& change, std::function<void(bool)> answer)>;
    struct Options {
        PrefStore* prefs = nullptr; // the three fields and the trusted host keys
        TrustAsk ask;
        int connectTimeoutMs = 8000;
        ForgetAsk forget;
    };

    static constexpr const char* kHostKey = "qx.raw.sshHost";
    static constexpr const char* kPortKey = "qx.raw.sshPort";
    static constexpr const char* kUserKey = "qx.raw.sshUser";

    SshTerminalTab(RawDaqController* daq, Options options, QWidget* parent = nullptr);
    ~SshTerminalTab() override;

    static const std::array<SshQuickCommand, 3>& quickCommands();
    // The port field's text as a port: optional sign, decimal or 0x hexadecimal digits; none outside 1..65535.
    static std::optional<int> portOf(const QString& text);

    SshTerminal* terminal() const { return terminal_; }
    QLineEdit* hostField() const { return host_; }
    QLineEdit* portField() const { return port_; }
    QLineEdit* userField() const { return user_; }
    QLineEdit* passwordField() const { return password_; }
    QLineEdit* commandField() const { return command_; }
    QPushButton* connectButton() const { return connectButton_; }
    QPushButton* sourceButton() const { return source_; }
    QLabel* statusLabel() const { return status_; }
    QPlainTextEdit* outputArea() const { return output_; }
    const QList<QPushButton*>& quickButtons() const { return quick_; }

    // The connect button's action (also Enter in the password field).
    void connectPressed();
    // Sends the given text, or the command field's.
    void send(const QString& text = {});

private:
    void buildForm(QVBoxLayout* column);
    void buildActions(QVBoxLayout* column);
    void buildQuickCommands(QVBoxLayout* column);
    void buildOutput(QVBoxLayout* column);
    void buildCommandLine(QVBoxLayout* column);
    void load();
    void remember(const QString& host, int port, const QString& user);
    void refresh();
    void offerForget();
    void refreshOutput();
    void scrollToEnd();

    QPointer<RawDaqController> daq_;
    Options options_;
    SshTerminal* terminal_;
    FrameCoalescer* coalescer_;
    QWidget* form_;
    QLineEdit *host_, *port_, *user_, *password_, *command_;
    QPushButton* source_;
    QPushButton* connectButton_;
    QLabel* status_;
    QList<QPushButton*> quick_;
    QPlainTextEdit* output_;
    IconButton* sendButton_;
    QString shown_; // the output text as the area holds it
    int fontPx_ = 0;
    quint64 offered_ = 0; // the attempt whose changed key was last offered to forget
};

} // namespace qx
