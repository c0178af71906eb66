#include "qx_mobile/services/ws/qx_ws_client.h"

#include "qx_mobile/models/json_read.h"
#include "qx_mobile/utils/log.h"

#include <QNetworkProxy>
#include <QTimer>
#include <QWebSocket>
#include <algorithm>
#include <exception>

namespace qx {

namespace {

const QString kTag = QStringLiteral("ws");

QByteArray channelMessage(const char* type, const QStringList& channels)
{
    Json list = Json::array();
    for (const QString& c : channels)
        list.push_back(json::fromQString(c));
    Json msg = Json::object();
    msg["type"] = type;
    msg["channels"] = std::move(list);
    return json::dump(msg, -1);
}

} // namespace

namespace ws_state {
QString name(WsState state)
{
    switch (state) {
    case WsState::idle: break;
    case WsState::connecting: return QStringLiteral("connecting");
    case WsState::open: return QStringLiteral("open");
    case WsState::reconnecting: return QStringLiteral("reconnecting");
    case WsState::closed: return QStringLiteral("closed");
    }
    return QStringLiteral("idle");
}
} // namespace ws_state

WsMessage decodeWsMessage(const QString& text, std::optional<qint64> nowUs)
{
    namespace jr = json_read;
    WsMessage out;
    const auto doc = json::parseLenient(text.toUtf8());
    if (!doc || !doc->is_object())
        return out;
    const Json& obj = *doc;
    const QString type = jr::text(obj, "type").value_or(QString());
    if (type == QLatin1String("spectrum")) {
        const Json* data = jr::find(obj, "data");
        if (!data || !data->is_object())
            return out;
        try {
            if (auto frame = SpectrumFrame::fromJson(*data, nowUs)) {
                out.kind = WsMessage::Kind::spectrum;
                out.frame = std::make_shared<const SpectrumFrame>(std::move(*frame));
            }
        } catch (const std::exception&) {
            // A payload the spectrum reader refuses is dropped alone; the channel goes on.
        }
    } else if (type == QLatin1String("ctrl_resp")) {
        const Json* data = jr::find(obj, "data");
        if (data && data->is_object())
            if (const Json* message = jr::find(*data, "message"))
                data = message;
        out.kind = WsMessage::Kind::ctrlResp;
        out.text = data ? jr::text(*data).value_or(QStringLiteral("null")) : QStringLiteral("null");
    } else if (type == QLatin1String("error")) {
        out.kind = WsMessage::Kind::serverError;
        out.text = jr::text(obj, "message").value_or(QStringLiteral("null"));
    }
    return out;
}

QxWsClient::QxWsClient(TokenGetter tokenGetter, AddressGetter addressGetter, QObject* parent)
    : QxWsClient(std::move(tokenGetter), std::move(addressGetter), Options {}, parent)
{ }

QxWsClient::QxWsClient(TokenGetter tokenGetter, AddressGetter addressGetter, const Options& options, QObject* parent)
    : QObject(parent)
    , tokenGetter_(std::move(tokenGetter))
    , addressGetter_(std::move(addressGetter))
    , options_(options)
    , backoff_(options.backoffBase, options.backoffMax, options.random)
    , timer_(new QTimer(this))
    , openTimer_(new QTimer(this))
{
    timer_->setSingleShot(true);
    openTimer_->setSingleShot(true);
    QObject::connect(timer_, &QTimer::timeout, this, &QxWsClient::open);
    QObject::connect(openTimer_, &QTimer::timeout, this, [this] {
        if (socket_ && state_ != WsState::open)
            lost(socket_, QStringLiteral("handshake timed out"));
    });
}

QxWsClient::~QxWsClient()
{
    closed_ = true;
    dropSocket(true);
}

std::optional<std::chrono::milliseconds> QxWsClient::pendingDelay() const
{
    if (!timer_->isActive())
        return std::nullopt;
    return lastDelay_;
}

QUrl QxWsClient::address() const
{
    QUrl url = addressGetter_ ? addressGetter_() : QUrl();
    std::optional<QString> token = tokenGetter_ ? tokenGetter_() : std::nullopt;
    if (token && !token->isEmpty()) {
        // Every byte outside the unreserved set is escaped, so no token can add or end a parameter.
        QByteArray query = url.query(QUrl::FullyEncoded).toLatin1();
        if (!query.isEmpty())
            query += '&';
        query += "token=" + QUrl::toPercentEncoding(*token);
        url.setQuery(QString::fromLatin1(query), QUrl::StrictMode);
    }
    return url;
}

QString QxWsClient::scrub(QString text) const
{
    // The address carries the token; no failure text may repeat it.
    if (const auto token = tokenGetter_ ? tokenGetter_() : std::nullopt; token && !token->isEmpty()) {
        text.replace(*token, QStringLiteral("***"));
        text.replace(QString::fromLatin1(QUrl::toPercentEncoding(*token)), QStringLiteral("***"));
    }
    return text;
}

void QxWsClient::setState(WsState state)
{
    if (state == state_)
        return;
    state_ = state;
    emit stateChanged(state);
}

void QxWsClient::connect()
{
    closed_ = false;
    timer_->stop();
    dropSocket(false);
    backoff_.reset();
    open();
}

void QxWsClient::disconnect()
{
    closed_ = true;
    setState(WsState::closed);
    timer_->stop();
    dropSocket(true);
}

void QxWsClient::dispose()
{
    closed_ = true;
    timer_->stop();
    dropSocket(true);
    listeners_.clear();
}

void QxWsClient::dropSocket(bool graceful)
{
    openTimer_->stop();
    QWebSocket* s = socket_;
    if (!s)
        return;
    socket_ = nullptr;
    QObject::disconnect(s, nullptr, this, nullptr);
    if (graceful)
        s->close();
    else
        s->abort();
    s->deleteLater();
}

void QxWsClient::open()
{
    if (closed_)
        return;
    setState(backoff_.attempt() > 0 ? WsState::reconnecting : WsState::connecting);
    // Only one connection at a time: one still opening is given up, never left to complete beside the new one.
    dropSocket(false);
    auto* s = new QWebSocket(QString(), QWebSocketProtocol::VersionLatest, this);
    // The token is in the address: it goes to the instrument alone.
    s->setProxy(QNetworkProxy::NoProxy);
    s->setMaxAllowedIncomingMessageSize(quint64(std::max<qint64>(options_.maxMessageBytes, 1)));
    s->setMaxAllowedIncomingFrameSize(quint64(std::max<qint64>(options_.maxMessageBytes, 1)));
    socket_ = s;
    QObject::connect(s, &QWebSocket::connected, this, [this, s] { opened(s); });
    QObject::connect(s, &QWebSocket::disconnected, this, [this, s] { lost(s, QStringLiteral("closed")); });
    QObject::connect(s, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), this,
        [this, s](QAbstractSocket::SocketError) { lost(s, s->errorString()); });
    QObject::connect(s, &QWebSocket::textMessageReceived, this, [this, s](const QString& text) {
        if (s == socket_ && state_ == WsState::open)
            handleText(text);
    });
    // Binary messages are not part of the feed; they are not even read.
    openTimer_->start(options_.openTimeout);
    s->open(address());
}

void QxWsClient::opened(QWebSocket* s)
{
    if (s != socket_)
        return;
    openTimer_->stop();
    if (closed_) {
        dropSocket(true);
        return;
    }
    backoff_.reset();
    setState(WsState::open);
    if (!channels_.isEmpty())
        send(channelMessage("subscribe", channels_));
}

void QxWsClient::lost(QWebSocket* s, const QString& why)
{
    if (s != socket_ || closed_)
        return;
    if (state_ != WsState::open)
        Log::d(kTag, QStringLiteral("connect failed: ") + scrub(why));
    scheduleReconnect();
}

void QxWsClient::scheduleReconnect()
{
    if (closed_)
        return;
    dropSocket(false);
    lastDelay_ = backoff_.next();
    Log::d(kTag,
        QStringLiteral("reconnect in ") + QString::number(lastDelay_.count()) + QStringLiteral("ms (attempt ")
            + QString::number(backoff_.attempt()) + QLatin1Char(')'));
    setState(WsState::reconnecting);
    timer_->start(lastDelay_);
}

void QxWsClient::send(const QByteArray& text)
{
    if (!socket_ || state_ != WsState::open)
        return;
    const qint64 sent = socket_->sendTextMessage(QString::fromUtf8(text));
    if (sent < text.size())
        Log::d(kTag, QStringLiteral("send failed: ") + scrub(socket_->errorString()));
}

void QxWsClient::subscribe(const QString& channel)
{
    if (!channels_.contains(channel))
        channels_.append(channel);
    send(channelMessage("subscribe", QStringList { channel }));
}

void QxWsClient::unsubscribe(const QString& channel)
{
    channels_.removeAll(channel);
    send(channelMessage("unsubscribe", QStringList { channel }));
}

void QxWsClient::addDataListener(QxWsDataListener* listener)
{
    if (listener && std::find(listeners_.begin(), listeners_.end(), listener) == listeners_.end())
        listeners_.push_back(listener);
}

void QxWsClient::removeDataListener(QxWsDataListener* listener)
{
    listeners_.erase(std::remove(listeners_.begin(), listeners_.end(), listener), listeners_.end());
}

void QxWsClient::handleText(const QString& text)
{
    const WsMessage m = decodeWsMessage(text);
    if (m.kind == WsMessage::Kind::serverError) {
        Log::w(kTag, QStringLiteral("server error: ") + m.text);
        return;
    }
    if (m.kind == WsMessage::Kind::ignored)
        return;
    // Over a copy, so listeners may add or remove listeners; one removed meanwhile is not called any more,
    // as it may be gone.
    const auto copy = listeners_;
    for (QxWsDataListener* l : copy) {
        if (std::find(listeners_.begin(), listeners_.end(), l) == listeners_.end())
            continue;
        if (m.kind == WsMessage::Kind::spectrum)
            l->onSpectrum(m.frame);
        else
            l->onCtrlResp(m.text);
    }
}

} // namespace qx
