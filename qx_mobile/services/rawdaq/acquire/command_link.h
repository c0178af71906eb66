#pragma once
// The text commands to the instrument: sent to the current source's command port from a local
// address in its subnet, with the log of what went out and what the instrument answered.
#include <QObject>
#include <QString>
#include <deque>
#include <functional>
#include <memory>
#include <optional>

namespace qx {

class SourceFilter;
class UdpPort;

struct CmdNote {
    qint64 time = 0; // µs
    bool outgoing = false;
    QString text;
    std::optional<QString> address;
    std::optional<QString> error;
    bool noSource = false; // refused because no data source was known to send to

    QString clock() const; // local "HH:MM:SS"
};

class CommandLink : public QObject {
public:
    // What the link reaches of its controller: the notification, the clock, and the re-arming of the
    // data socket after a failed send.
    struct Hooks {
        std::function<void()> notify;
        std::function<qint64()> now;
        std::function<void()> rearmReceive;
    };

    static constexpr int kCmdLogLimit = 200;

    // The source and this PC's addresses come from the filter.
    CommandLink(SourceFilter& filter, quint16 commandPort, quint16 replyPort, Hooks hooks);
    ~CommandLink() override;

    // done(true) once the datagram left; every outcome is also in the command log.
    void sendCommand(const QString& text, std::function<void(bool)> done = {});
    void clearCmdLog();
    void restoreIssuedMode(const QString& mode);

    const std::deque<CmdNote>& cmdLog() const { return cmdLog_; }
    std::optional<QString> issuedMode() const { return issuedMode_; }
    std::optional<QString> sendIp() const { return sendIp_; }

private:
    friend class RawDaqController;

    void addNote(CmdNote note);
    void openCmdSock();
    // The reply socket and the send socket, as listening stops.
    void closeSockets();
    UdpPort* socketOn(quint32 local);
    void dropSendSocket();
    void failSend(const QString& text, const std::optional<QString>& address, const QString& message);
    void writeCmd(const QByteArray& bytes, quint32 local, quint32 target, const QString& text,
        std::shared_ptr<std::function<void(bool)>> done);
    void finishSend(qint64 sent, quint32 local, quint32 target, const QString& text,
        const std::shared_ptr<std::function<void(bool)>>& done);
    void onCmdReadable();

    SourceFilter& filter_;
    quint16 commandPort_;
    quint16 replyPort_;
    Hooks hooks_;
    std::unique_ptr<UdpPort> cmdSock_;
    std::unique_ptr<UdpPort> sendSock_;
    quint32 sendSockIp_ = 0;
    std::deque<CmdNote> cmdLog_;
    std::optional<QString> issuedMode_;
    std::optional<QString> sendIp_;
    std::optional<quint32> lastCmdTarget_;
    std::optional<quint32> ignoredReplyFrom_;
};

} // namespace qx
