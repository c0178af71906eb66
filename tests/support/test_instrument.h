#pragma once
// An in-process stand-in for the instrument's HTTP service: the REST interface under "/api/" and the
// live WebSocket "/ws/data" on one port of 127.0.0.1, with controls for accounts, tokens, replies and faults.
#include "qx_mobile/services/api/direct_transport.h"
#include "qx_mobile/utils/json_util.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrlQuery>
#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <vector>

class QTcpServer;
class QTcpSocket;
class QTimer;
class QWebSocket;
class QWebSocketServer;

namespace qx::test {

// One HTTP request as the instrument received it.
struct InstrumentRequest {
    QByteArray method;
    QByteArray target; // as sent: path and percent-encoded query
    QString path;
    QUrlQuery query;
    QMap<QByteArray, QByteArray> headers; // names in lower case
    QByteArray body;

    QString queryValue(const QString& key) const; // fully decoded
    bool hasQuery() const { return !query.isEmpty(); }
    bool hasHeader(const QByteArray& name) const { return headers.contains(name.toLower()); }
    QByteArray header(const QByteArray& name) const { return headers.value(name.toLower()); }
    // The body read as JSON (null when it is none).
    Json json() const;
};

// A reply chosen by a test, replacing what the instrument would answer.
struct CannedReply {
    int status = 200;
    QByteArray body;
    QByteArray contentType = QByteArrayLiteral("application/json"); // empty: no Content-Type header
    QList<QPair<QByteArray, QByteArray>> headers; // extra header lines
    int delayMs = 0; // wait before the reply starts
    int trickleMs = 0; // when > 0, the body goes out one byte per interval
    bool dropConnection = false; // close the connection instead of answering
    // When > 0, a body of this many filler bytes without a Content-Length, written as fast as the peer takes
    // it and ended by closing the connection.
    qint64 streamBytes = 0;

    static CannedReply json(const Json& body, int status = 200);
    static CannedReply text(
        const QByteArray& body, const QByteArray& contentType = QByteArrayLiteral("text/plain"), int status = 200);
    static CannedReply slow(int delayMs); // the instrument's own answer, late
    static CannedReply drop();
    static CannedReply stream(qint64 bytes);
};

struct InstrumentAccount {
    QString username = QStringLiteral("admin");
    QString password = QStringLiteral("qx-test-pass");
    QString role = QStringLiteral("administrator");
    QStringList roles;
};

class TestInstrument : public QObject {
    Q_OBJECT
public:
    explicit TestInstrument(QObject* parent = nullptr);
    ~TestInstrument() override;

    // Listens on an ephemeral port of 127.0.0.1 unless told otherwise.
    bool start(const QHostAddress& address = QHostAddress::LocalHost, quint16 port = 0);
    void stop();
    QString host() const;
    quint16 port() const;
    DirectTransport transport() const;
    // A port of 127.0.0.1 on which nothing listens (for refused connections).
    static quint16 unusedPort();

    // --- account and tokens
    void setAccount(const InstrumentAccount& account) { account_ = account; }
    const InstrumentAccount& account() const { return account_; }
    void setTokenLifetime(std::chrono::seconds lifetime) { tokenLifetime_ = lifetime; }
    // A valid token as if someone had logged in.
    QString issueToken();
    QString lastIssuedToken() const { return lastToken_; }
    bool isValidToken(const QString& token) const;
    // Every token issued so far is refused with 401; a renewal with one still succeeds.
    void expireTokens();
    // Every token issued so far is refused, renewal included.
    void revokeTokens();
    // When off, "/api/auth/refresh" answers 401.
    void setRefreshEnabled(bool enabled) { refreshEnabled_ = enabled; }

    // --- replies and faults
    // Every request of method and path gets this reply until cleared.
    void setReply(const QByteArray& method, const QString& path, const CannedReply& reply);
    // The next request of method and path gets this reply (queued in order).
    void queueReply(const QByteArray& method, const QString& path, const CannedReply& reply);
    void clearReplies();
    // The instrument's own answers to this path start after the delay.
    void setDelay(const QString& path, int delayMs);

    // --- what was received
    const std::vector<InstrumentRequest>& requests() const { return requests_; }
    std::vector<InstrumentRequest> requestsTo(const QString& path) const;
    int count(const QString& path) const;
    // Body bytes of streamed replies handed to the sockets so far.
    qint64 streamedBytes() const { return streamed_; }
    void clearRequests() { requests_.clear(); }

    // --- instrument state (defaults are a plausible two-channel instrument)
    QString mode() const { return mode_; } // "wl" after a wavelength-mode switch, "os" after a spectrum one
    qint64 windowMin() const { return windowMin_; }
    qint64 windowMax() const { return windowMax_; }
    QStringList daqCommands() const { return daqCommands_; }
    void setChannels(const QList<int>& channels) { channels_ = channels; }
    QByteArray rawFile(const QString& name) const { return files_.value(name).bytes; }
    void setRawFile(const QString& name, const QByteArray& bytes, bool readOnly = false);
    Json pluginValues(const QString& id) const;
    void setHeartbeat(const Json& heartbeat) { heartbeat_ = heartbeat; }

    // --- live channel "/ws/data"
    // When off, a connection without a valid "token" query is accepted too.
    void setWsTokenRequired(bool required) { wsTokenRequired_ = required; }
    int wsClientCount() const;
    // The "token" query of every WebSocket handshake, in order ("" when none was given).
    QStringList wsTokens() const { return wsTokens_; }
    // Every text message received from clients, decoded (null when not JSON).
    const std::vector<Json>& wsReceived() const { return wsReceived_; }
    // The channels some open client is subscribed to.
    QStringList wsSubscriptions() const;
    void wsSendText(const QByteArray& text);
    void wsSendBinary(const QByteArray& bytes);
    // {"type":"spectrum","data":{…}} of each channel to the clients subscribed to "spectrum".
    void wsPushSpectra();
    // {"type":"ctrl_resp","data":data} to the clients subscribed to "ctrl_resp".
    void wsSendCtrlResp(const Json& data);
    // {"type":"error","message":message} to every client.
    void wsSendError(const QString& message);
    // Pushes spectra periodically while some client is subscribed (0: never).
    void setSpectrumPushInterval(int ms);
    void wsCloseAll();
    // The payload of a spectrum message and of a REST spectrum entry for a channel.
    Json spectrumJson(int channel) const;

signals:
    void requestReceived(const QString& path);
    void wsConnected();
    void wsDisconnected();
    void wsMessage(const Json& message);

private:
    struct Connection;
    struct File {
        QByteArray bytes;
        bool readOnly = false;
    };
    struct Token {
        QDateTime expiresAt;
        bool expired = false;
        bool revoked = false;
    };

    void onNewConnection();
    void onReadyRead(QTcpSocket* socket);
    void processBuffer(QTcpSocket* socket);
    void upgrade(QTcpSocket* socket, const InstrumentRequest& head);
    void refuse(QTcpSocket* socket, int status);
    void respond(QTcpSocket* socket, const CannedReply& reply);
    void writeReply(QTcpSocket* socket, const CannedReply& reply);
    void writeStream(QTcpSocket* socket, const QByteArray& head, qint64 bytes);
    void replyDone(QTcpSocket* socket);
    CannedReply answer(const InstrumentRequest& req);
    CannedReply route(const InstrumentRequest& req);
    std::optional<CannedReply> authorise(const InstrumentRequest& req, bool adminOnly) const;
    QString newToken();
    Json loginReply(const QString& token) const;
    Json heartbeatJson();
    Json pluginSchema(const QString& id) const;
    void onWsConnection();
    void onWsText(QWebSocket* client, const QString& text);

    QTcpServer* server_ = nullptr;
    QWebSocketServer* wsServer_ = nullptr;
    QTimer* pushTimer_ = nullptr;
    std::map<QTcpSocket*, std::unique_ptr<Connection>> connections_;
    std::map<QWebSocket*, QStringList> wsClients_;

    InstrumentAccount account_;
    std::chrono::seconds tokenLifetime_ { 86400 };
    QHash<QString, Token> tokens_;
    QString lastToken_;
    quint64 tokenSerial_ = 0;
    bool refreshEnabled_ = true;
    bool wsTokenRequired_ = true;

    std::map<QPair<QByteArray, QString>, CannedReply> fixed_;
    std::map<QPair<QByteArray, QString>, std::deque<CannedReply>> queued_;
    QHash<QString, int> delays_;
    std::vector<InstrumentRequest> requests_;
    qint64 streamed_ = 0;
    QStringList wsTokens_;
    std::vector<Json> wsReceived_;

    QString mode_;
    qint64 windowMin_ = 1510000;
    qint64 windowMax_ = 1590000;
    QStringList daqCommands_;
    QList<int> channels_ { 1, 2 };
    qint64 heartbeatCounter_ = 0;
    qint64 wlCounter_ = 0;
    mutable qint64 spectrumCounter_ = 0;
    Json heartbeat_;
    QMap<QString, File> files_;
    std::map<QString, Json> pluginValues_;
};

} // namespace qx::test
