#pragma once
// One SSH shell session for the terminal page: connect, send a line, keep the output and a status
// line. libssh runs on a thread of the session's own; results come back on the event loop.
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace qx {

class PrefStore;

// The text without terminal escape sequences (control sequences, operating-system commands, and
// any ESC left over).
QString stripAnsi(const QString& text);
// An error's text for the status line: white space folded, at most 160 characters and "…".
QString sshSafeError(const QString& text);

// The host keys the user trusted, by host and port, kept in the preferences as one JSON object.
class SshKnownHosts {
public:
    static constexpr const char* kKey = "qx.raw.sshKnownHosts";
    explicit SshKnownHosts(PrefStore* prefs)
        : prefs_(prefs)
    { }
    // The fingerprint remembered for host and port; empty when none.
    QString find(const QString& host, int port) const;
    bool remember(const QString& host, int port, const QString& fingerprint);
    // The next connection to host and port asks again, as a first one does.
    bool forget(const QString& host, int port);

private:
    PrefStore* prefs_;
};

class SshTerminal : public QObject {
    Q_OBJECT
public:
    static constexpr int kOutputLimit = 24000;
    // Asked when the host's key is unknown; answer(true) trusts and remembers it.
    using TrustAsk = std::function<void(
        const QString& host, int port, const QString& fingerprint, std::function<void(bool)> answer)>;
    // A key refused because it differs from the one remembered for that host and port.
    struct KeyChange {
        QString host;
        int port = 0;
        QString remembered;
        QString offered;
    };
    struct Options {
        int connectTimeoutMs = 8000;
        PrefStore* knownHosts = nullptr; // none: every key is unknown and nothing is remembered
    };

    explicit SshTerminal(QObject* parent = nullptr);
    explicit SshTerminal(Options options, QObject* parent = nullptr);
    ~SshTerminal() override;

    QString status() const { return status_; }
    bool connected() const { return connected_; }
    bool connecting() const { return connecting_; }
    QString fingerprint() const { return fingerprint_; }
    QString output() const { return output_; }
    quint64 generation() const { return generation_; }
    // The changed key that ended the last attempt; none once a new attempt starts or it disconnects.
    const std::optional<KeyChange>& keyChange() const { return keyChange_; }

    void connect(const QString& host, int port, const QString& user, const QString& password, TrustAsk ask);
    void run(const QString& line);
    void disconnect();
    // Closes the session without waiting; the object stays usable only for reading.
    void dispose();
    // Forgets the remembered key of the last change, so the next connection asks about the new one.
    bool forgetChangedKey();

    struct Worker; // the session's thread side

signals:
    void changed();

private:
    struct Link;
    void close();
    void onHostKey(quint64 gen, const QString& fingerprint, std::function<void(bool)> answer);
    void onOpened(quint64 gen);
    void onFailed(quint64 gen, const QString& error);
    void onData(quint64 gen, const QByteArray& bytes, bool stderrStream);
    void onStreamError(quint64 gen);
    void onEnded(quint64 gen);
    void append(const QString& text);
    QString target() const;

    Options options_;
    QString status_ = QStringLiteral("未连接");
    bool connected_ = false;
    bool connecting_ = false;
    QString fingerprint_;
    std::optional<KeyChange> keyChange_;
    QString output_;
    quint64 generation_ = 0;
    bool disposed_ = false;

    QString host_, user_;
    int port_ = 0;
    TrustAsk ask_;
    std::shared_ptr<Link> link_; // the present session, none while idle
};

} // namespace qx
