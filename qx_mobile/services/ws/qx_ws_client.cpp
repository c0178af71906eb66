#include "qx_mobile/services/ws/qx_ws_client.h"

#include "qx_mobile/models/json_read.h"
#include "qx_mobile/utils/log.h"

#include <QNetworkProxy>
#include <QTimer>
#include <QWebSocket>
#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstring>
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

namespace {

// The message read from its document; the spectrum as a value, so arrays read apart can be put in.
struct Decoded {
    WsMessage message;
    std::optional<SpectrumFrame> frame;
};

Decoded decodeDocument(const QByteArray& bytes, std::optional<qint64> nowUs)
{
    namespace jr = json_read;
    Decoded out;
    const auto doc = json::parseLenient(bytes);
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
                out.message.kind = WsMessage::Kind::spectrum;
                out.frame = std::move(frame);
            }
        } catch (const std::exception&) {
            // A payload the spectrum reader refuses is dropped alone; the channel goes on.
        }
    } else if (type == QLatin1String("ctrl_resp")) {
        const Json* data = jr::find(obj, "data");
        if (data && data->is_object())
            if (const Json* message = jr::find(*data, "message"))
                data = message;
        out.message.kind = WsMessage::Kind::ctrlResp;
        out.message.text = data ? jr::text(*data).value_or(QStringLiteral("null")) : QStringLiteral("null");
    } else if (type == QLatin1String("error")) {
        out.message.kind = WsMessage::Kind::serverError;
        out.message.text = jr::text(obj, "message").value_or(QStringLiteral("null"));
    }
    return out;
}

WsMessage finish(Decoded d)
{
    if (d.frame)
        d.message.frame = std::make_shared<const SpectrumFrame>(std::move(*d.frame));
    return std::move(d.message);
}

// ---- the two sample arrays of a spectrum, read straight from the text

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

qsizetype skipSpace(const char* s, qsizetype n, qsizetype i)
{
    while (i < n && isSpace(s[i]))
        ++i;
    return i;
}

// One JSON number from s[i] as the document reader gives it as a double: integers through the integer
// types, the rest through the shortest correctly rounded reading. -1 for anything else or out of range.
qsizetype number(const char* s, qsizetype n, qsizetype i, double& out)
{
    const qsizetype begin = i;
    bool integer = true;
    if (i < n && s[i] == '-')
        ++i;
    if (i >= n || !isDigit(s[i]))
        return -1;
    if (s[i] == '0')
        ++i;
    else
        while (i < n && isDigit(s[i]))
            ++i;
    if (i < n && s[i] == '.') {
        integer = false;
        ++i;
        if (i >= n || !isDigit(s[i]))
            return -1;
        while (i < n && isDigit(s[i]))
            ++i;
    }
    if (i < n && (s[i] == 'e' || s[i] == 'E')) {
        integer = false;
        ++i;
        if (i < n && (s[i] == '+' || s[i] == '-'))
            ++i;
        if (i >= n || !isDigit(s[i]))
            return -1;
        while (i < n && isDigit(s[i]))
            ++i;
    }
    if (integer) {
        if (s[begin] == '-') {
            std::int64_t v = 0;
            const auto r = std::from_chars(s + begin, s + i, v);
            if (r.ec == std::errc() && r.ptr == s + i) {
                out = double(v);
                return i;
            }
        } else {
            std::uint64_t v = 0;
            const auto r = std::from_chars(s + begin, s + i, v);
            if (r.ec == std::errc() && r.ptr == s + i) {
                out = double(v);
                return i;
            }
        }
    }
    const auto r = std::from_chars(s + begin, s + i, out);
    return r.ec == std::errc() && r.ptr == s + i ? i : -1;
}

// A flat array of numbers and nulls from s[i] == '['; nulls are left out, as the spectrum reader does.
// The index after ']', or -1 when the array holds anything else (the document reader then decides).
qsizetype numberArray(const char* s, qsizetype n, qsizetype i, std::vector<double>& out)
{
    out.clear();
    i = skipSpace(s, n, i + 1);
    if (i < n && s[i] == ']')
        return i + 1;
    while (i < n) {
        if (n - i >= 4 && std::memcmp(s + i, "null", 4) == 0) {
            i += 4;
        } else {
            double v = 0;
            i = number(s, n, i, v);
            if (i < 0)
                return -1;
            out.push_back(v);
        }
        i = skipSpace(s, n, i);
        if (i >= n)
            return -1;
        if (s[i] == ']')
            return i + 1;
        if (s[i] != ',')
            return -1;
        i = skipSpace(s, n, i + 1);
    }
    return -1;
}

// The sample arrays of the top-level "data" object, cut out of the text: the rest, with "[]" in their place,
// is read as a document, which still judges everything else. Large spectra are nearly all samples.
struct CutArrays {
    QByteArray rest;
    std::optional<std::vector<double>> wavelengths;
    std::optional<std::vector<double>> intensities;
};

std::optional<CutArrays> cutSampleArrays(const QByteArray& bytes)
{
    const char* s = bytes.constData();
    const qsizetype n = bytes.size();
    CutArrays cut;
    std::vector<bool> stack; // per open container: is it the top-level "data" object
    bool sawData = false;
    qsizetype copied = 0;
    qsizetype i = 0;
    while (i < n) {
        const char c = s[i];
        if (c == '"') {
            const qsizetype begin = i + 1;
            ++i;
            while (i < n && s[i] != '"')
                i += s[i] == '\\' ? 2 : 1;
            if (i >= n)
                return std::nullopt;
            const QByteArrayView key(s + begin, i - begin);
            ++i;
            qsizetype j = skipSpace(s, n, i);
            if (j >= n || s[j] != ':')
                continue;
            j = skipSpace(s, n, j + 1);
            if (j >= n)
                return std::nullopt;
            if (s[j] == '{' && stack.size() == 1 && key == "data") {
                if (sawData) // a repeated member: the document reader's rule decides
                    return std::nullopt;
                sawData = true;
                stack.push_back(true);
                i = j + 1;
                continue;
            }
            const bool inData = !stack.empty() && stack.back() && stack.size() == 2;
            if (s[j] == '[' && inData && (key == "wavelength" || key == "intensity")) {
                auto& slot = key == "wavelength" ? cut.wavelengths : cut.intensities;
                if (slot) // a repeated member: the document reader's rule decides
                    return std::nullopt;
                std::vector<double> values;
                const qsizetype end = numberArray(s, n, j, values);
                if (end < 0)
                    return std::nullopt;
                slot = std::move(values);
                cut.rest.append(s + copied, j - copied);
                cut.rest.append("[]", 2);
                copied = end;
                i = end;
                continue;
            }
            i = j;
            continue;
        }
        if (c == '{' || c == '[')
            stack.push_back(false);
        else if (c == '}' || c == ']') {
            if (stack.empty())
                return std::nullopt;
            stack.pop_back();
        }
        ++i;
    }
    if (!cut.wavelengths && !cut.intensities)
        return std::nullopt;
    cut.rest.append(s + copied, n - copied);
    return cut;
}

} // namespace

WsMessage decodeWsMessageByDocument(const QString& text, std::optional<qint64> nowUs)
{
    return finish(decodeDocument(text.toUtf8(), nowUs));
}

WsMessage decodeWsMessage(const QString& text, std::optional<qint64> nowUs)
{
    const QByteArray bytes = text.toUtf8();
    // Without an array there is nothing to cut (a command reply): no pre-scan.
    if (!bytes.contains('['))
        return finish(decodeDocument(bytes, nowUs));
    if (auto cut = cutSampleArrays(bytes)) {
        Decoded d = decodeDocument(cut->rest, nowUs);
        if (d.frame) {
            if (cut->wavelengths)
                d.frame->wavelengths = std::move(*cut->wavelengths);
            if (cut->intensities)
                d.frame->intensities = std::move(*cut->intensities);
            return finish(std::move(d));
        }
        // Whatever else it is, it is read whole.
    }
    return finish(decodeDocument(bytes, nowUs));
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
