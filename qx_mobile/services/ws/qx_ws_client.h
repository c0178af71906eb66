#pragma once
// The instrument's live WebSocket "/ws/data": kept open with a jittered exponential back-off, channel
// subscriptions replayed after every reconnect, spectra and command replies handed to the data listeners.
#include "qx_mobile/models/spectrum_frame.h"
#include "qx_mobile/services/ws/exponential_backoff.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <chrono>
#include <functional>
#include <optional>
#include <vector>

class QTimer;
class QWebSocket;

namespace qx {

enum class WsState { idle, connecting, open, reconnecting, closed };

namespace ws_state {
// "idle", "connecting", "open", "reconnecting", "closed".
QString name(WsState state);
} // namespace ws_state

class QxWsDataListener {
public:
    virtual ~QxWsDataListener() = default;
    virtual void onSpectrum(const SpectrumFramePtr& frame) = 0;
    virtual void onCtrlResp(const QString& text) = 0;
};

// What one incoming text message means; anything unreadable is ignored, never thrown.
struct WsMessage {
    enum class Kind { ignored, spectrum, ctrlResp, serverError };
    Kind kind = Kind::ignored;
    SpectrumFramePtr frame; // spectrum
    QString text; // the command reply, or the server's error message
};
WsMessage decodeWsMessage(const QString& text, std::optional<qint64> nowUs = std::nullopt);
// The same reading through the whole document, without the quick path for sample arrays (tests and fuzzing
// hold the two to the same results).
WsMessage decodeWsMessageByDocument(const QString& text, std::optional<qint64> nowUs = std::nullopt);

class QxWsClient : public QObject {
    Q_OBJECT
public:
    using TokenGetter = std::function<std::optional<QString>()>;
    using AddressGetter = std::function<QUrl()>;

    struct Options {
        std::chrono::milliseconds backoffBase { 1000 };
        std::chrono::milliseconds backoffMax { 30000 };
        // A handshake that has not completed by then counts as a failed open.
        std::chrono::milliseconds openTimeout { 10000 };
        ExponentialBackoff::Random random;
        // Larger messages end the connection (and a reconnect follows).
        qint64 maxMessageBytes = 16 * 1024 * 1024;
    };

    QxWsClient(TokenGetter tokenGetter, AddressGetter addressGetter, QObject* parent = nullptr);
    QxWsClient(TokenGetter tokenGetter, AddressGetter addressGetter, const Options& options, QObject* parent = nullptr);
    ~QxWsClient() override;

    WsState state() const { return state_; }
    bool isClosed() const { return closed_; }
    const QStringList& channels() const { return channels_; }
    const ExponentialBackoff& backoff() const { return backoff_; }
    // The delay of the pending reconnect, or none.
    std::optional<std::chrono::milliseconds> pendingDelay() const;

    // Opens afresh: any connection, opening or open, and any pending reconnect are dropped first.
    void connect();
    // No reconnect after this until the next connect.
    void disconnect();
    // Ends the client: closed, no listeners; the state is left as it is.
    void dispose();

    void subscribe(const QString& channel);
    void unsubscribe(const QString& channel);
    void addDataListener(QxWsDataListener* listener);
    void removeDataListener(QxWsDataListener* listener);

    // The handler of one incoming text message (public for the fuzz target and tests).
    void handleText(const QString& text);

    // The address opened: the address getter's, with the token as the query parameter "token".
    QUrl address() const;

signals:
    void stateChanged(WsState state);

private:
    void open();
    void opened(QWebSocket* socket);
    void lost(QWebSocket* socket, const QString& why);
    void scheduleReconnect();
    void dropSocket(bool graceful);
    void setState(WsState state);
    void send(const QByteArray& text);
    QString scrub(QString text) const;

    TokenGetter tokenGetter_;
    AddressGetter addressGetter_;
    Options options_;
    WsState state_ = WsState::idle;
    bool closed_ = false;
    ExponentialBackoff backoff_;
    std::vector<QxWsDataListener*> listeners_;
    QStringList channels_;
    QWebSocket* socket_ = nullptr; // the one connection, opening or open
    QTimer* timer_;
    QTimer* openTimer_;
    std::chrono::milliseconds lastDelay_ { 0 };
};

} // namespace qx
