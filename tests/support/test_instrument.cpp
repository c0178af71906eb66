/*
 * Plays the measuring instrument for client tests: HTTP and a WebSocket feed behind one listening
 * port. Bytes pass from onReadyRead to processBuffer, which cuts out one request, logs it and has
 * answer pick a canned reply or let route compute one; respond and writeReply send it. A first
 * request asking for a WebSocket leaves that path and goes to wsServer_. Tokens, files, plug-in
 * values and the wavelength window are shared state that requests change and later replies show.
 * It all hangs on signals and timers, so the event loop must run.
 */
#include "tests/support/test_instrument.h"

#include <QRandomGenerator>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QWebSocket>
#include <QWebSocketServer>
#include <cmath>

namespace qx::test {

namespace {

// These bound what a connection may make the instrument hold: 64 KiB without a finished head, and
// 16 MiB of declared body.
constexpr qsizetype kMaxHead = 64 * 1024;
constexpr qsizetype kMaxBody = 16 * 1024 * 1024;

// Codes not listed get the word "Status", so the status line still has its three parts.
QByteArray reason(int status)
{
    switch (status) {
    case 200: return "OK";
    case 204: return "No Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 413: return "Payload Too Large";
    case 500: return "Internal Server Error";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    default: return "Status";
    }
}

// Parses the request line and the header lines; false when they are not HTTP/1.x.
bool parseHead(const QByteArray& head, InstrumentRequest& req)
{
    const QList<QByteArray> lines = head.split('\n');
    if (lines.isEmpty())
        return false;
    // "GET /api/data/wl?x=1 HTTP/1.1" gives exactly three parts. A target with an unescaped space
    // gives four and is refused. Trimming also removes the CR left over from splitting at LF.
    const QList<QByteArray> first = lines[0].trimmed().split(' ');
    if (first.size() != 3 || !first[2].startsWith("HTTP/1."))
        return false;
    req.method = first[0];
    req.target = first[1];
    const QUrl target(QString::fromLatin1(first[1]), QUrl::StrictMode);
    if (!target.isValid())
        return false;
    // The path is decoded and has no query, so canned replies, delays and the request log are all
    // looked up by the plain path.
    req.path = target.path(QUrl::FullyDecoded);
    req.query = QUrlQuery(target);
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        const qsizetype colon = line.indexOf(':');
        // A line without a colon, or with nothing before it, is skipped and does not make the head
        // invalid.
        if (colon <= 0)
            continue;
        // HTTP header names ignore case, so they are stored in lower case.
        req.headers.insert(line.left(colon).trimmed().toLower(), line.mid(colon + 1).trimmed());
    }
    return true;
}

Json error(const char* code, const QString& message)
{
    Json j = Json::object();
    j["code"] = code;
    j["message"] = json::fromQString(message);
    return j;
}

// Gives the text after the seven characters of "Bearer ", or an empty string for a missing header
// or another scheme. An empty token is never issued, so isValidToken turns it down.
QString bearer(const InstrumentRequest& req)
{
    const QByteArray h = req.header("authorization");
    if (!h.startsWith("Bearer "))
        return {};
    return QString::fromUtf8(h.mid(7));
}

// Writes UTC with milliseconds, for example "2026-05-01T08:30:00.000Z".
QString utcIso(const QDateTime& t) { return t.toUTC().toString(Qt::ISODateWithMs); }

} // namespace

// The HTTP state of one socket. It lives in connections_ from the accept until the socket
// disconnects, is handed to the WebSocket server or is dropped by stop.
struct TestInstrument::Connection {
    // Bytes read from the socket that processBuffer has not yet cut into a request.
    QByteArray buffer;
    // Set once the first head is complete, so later requests on a kept connection are not examined
    // for a WebSocket handshake.
    bool firstChecked = false;
    // True from taking a request until its reply is written. Meanwhile further requests wait in
    // buffer, which keeps replies in the order of the requests.
    bool busy = false;
};

// A key that is not in the query gives an empty string, so callers that need a number find out
// through the failed conversion.
QString InstrumentRequest::queryValue(const QString& key) const
{
    return query.queryItemValue(key, QUrl::FullyDecoded);
}

// An empty body and one that cannot be parsed both give a null value, so handlers check is_object
// before they rely on fields.
Json InstrumentRequest::json() const
{
    if (body.isEmpty())
        return nullptr;
    return json::parseLenient(body).value_or(Json());
}

CannedReply CannedReply::json(const Json& body, int status)
{
    CannedReply r;
    r.status = status;
    r.body = json::dump(body, -1);
    return r;
}

CannedReply CannedReply::text(const QByteArray& body, const QByteArray& contentType, int status)
{
    CannedReply r;
    r.status = status;
    r.body = body;
    r.contentType = contentType;
    return r;
}

CannedReply CannedReply::stream(qint64 bytes)
{
    CannedReply r;
    // A count above zero makes writeReply take the streaming path, where body is not used.
    r.streamBytes = bytes;
    return r;
}

// The negative status keeps answer from returning this reply as it is: it calls route and takes
// over just the delay.
CannedReply CannedReply::slow(int delayMs)
{
    CannedReply r;
    r.status = -1; // the instrument's own answer
    r.delayMs = delayMs;
    return r;
}

// The request is still logged and announced; then the socket is aborted without a single byte of
// reply.
CannedReply CannedReply::drop()
{
    CannedReply r;
    r.dropConnection = true;
    return r;
}

TestInstrument::TestInstrument(QObject* parent)
    : QObject(parent)
    , server_(new QTcpServer(this))
    , wsServer_(new QWebSocketServer(QStringLiteral("qx-test-instrument"), QWebSocketServer::NonSecureMode, this))
    , pushTimer_(new QTimer(this))
{
    // Only server_ listens. wsServer_ gets its sockets from upgrade, which is how both protocols
    // share a port.
    connect(server_, &QTcpServer::newConnection, this, &TestInstrument::onNewConnection);
    connect(wsServer_, &QWebSocketServer::newConnection, this, &TestInstrument::onWsConnection);
    connect(pushTimer_, &QTimer::timeout, this, &TestInstrument::wsPushSpectra);

    // A configuration file with Chinese text, served as text/plain without a charset.
    setRawFile(QStringLiteral("daq.ini"), QByteArrayLiteral("[daq]\n# 采样设置\nrate=1000\nname=光栅解调仪\n"));
    setRawFile(QStringLiteral("readme.txt"), QByteArrayLiteral("read only\n"), true);
    pluginValues_[QStringLiteral("daq")] = Json { { "rate", 1000 }, { "mode", "wl" }, { "filter", true } };
    pluginValues_[QStringLiteral("net")] = Json { { "ip", "192.168.1.10" }, { "mtu", 1500 } };
}

TestInstrument::~TestInstrument() { stop(); }

bool TestInstrument::start(const QHostAddress& address, quint16 port) { return server_->listen(address, port); }

// The handlers are disconnected before abort because abort can report the disconnection at once,
// and the handler would erase from the map this loop is walking. For the same reason no
// wsDisconnected is emitted here. Tokens, logs, files and canned replies are kept for a later
// start.
void TestInstrument::stop()
{
    pushTimer_->stop();
    server_->close();
    for (auto& [socket, conn] : connections_) {
        disconnect(socket, nullptr, this, nullptr);
        socket->abort();
        socket->deleteLater();
    }
    connections_.clear();
    for (auto& [client, channels] : wsClients_) {
        disconnect(client, nullptr, this, nullptr);
        client->abort();
        client->deleteLater();
    }
    wsClients_.clear();
}

QString TestInstrument::host() const { return server_->serverAddress().toString(); }
quint16 TestInstrument::port() const { return server_->serverPort(); }
DirectTransport TestInstrument::transport() const { return DirectTransport(host(), port()); }

quint16 TestInstrument::unusedPort()
{
    // Listening on port 0 makes the system pick a free port. The number is read while the probe
    // still listens, and closing it leaves the port without a listener.
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const quint16 port = probe.serverPort();
    probe.close();
    return port;
}

// --- tokens

QString TestInstrument::newToken()
{
    // The serial number keeps tokens distinct whatever the random part is. That part is padded to
    // 16 hex digits, so the first token looks like "tk-1-" followed by 16 digits.
    const QString token = QStringLiteral("tk-%1-%2")
                              .arg(++tokenSerial_)
                              .arg(QRandomGenerator::global()->generate64(), 16, 16, QLatin1Char('0'));
    // The lifetime is fixed at the moment of issue; changing tokenLifetime_ afterwards affects
    // later tokens only.
    tokens_.insert(token, Token { QDateTime::currentDateTimeUtc().addSecs(tokenLifetime_.count()), false, false });
    lastToken_ = token;
    return token;
}

QString TestInstrument::issueToken() { return newToken(); }

// A token fails when it is unknown, marked expired, marked revoked or past its time. The two marks
// are kept apart because a refresh still accepts an expired token but not a revoked one.
bool TestInstrument::isValidToken(const QString& token) const
{
    const auto it = tokens_.constFind(token);
    return it != tokens_.constEnd() && !it->expired && !it->revoked && QDateTime::currentDateTimeUtc() < it->expiresAt;
}

// Marks the tokens issued so far; a later login or refresh gives a valid one again.
void TestInstrument::expireTokens()
{
    for (Token& t : tokens_)
        t.expired = true;
}

// Revoked tokens can no longer be refreshed either, so a client has to log in again.
void TestInstrument::revokeTokens()
{
    for (Token& t : tokens_)
        t.revoked = true;
}

// --- replies

void TestInstrument::setReply(const QByteArray& method, const QString& path, const CannedReply& reply)
{
    // Stays in force until it is replaced or clearReplies is called, but queued replies for the
    // same method and path go first.
    fixed_[{ method, path }] = reply;
}

void TestInstrument::queueReply(const QByteArray& method, const QString& path, const CannedReply& reply)
{
    // Each queued reply serves one request, in the order of queueing; after the last one the fixed
    // reply or the instrument's own answer applies again.
    queued_[{ method, path }].push_back(reply);
}

// Delays go as well, so afterwards requests get the instrument's own answers without waiting.
void TestInstrument::clearReplies()
{
    fixed_.clear();
    queued_.clear();
    delays_.clear();
}

// Applies to the path whatever the method, and only when no canned reply is used, since a canned
// reply brings its own delay.
void TestInstrument::setDelay(const QString& path, int delayMs) { delays_.insert(path, delayMs); }

// Gives copies in order of arrival, whatever the method or query. Requests answered by canned
// replies or refused for lack of a token are included; WebSocket handshakes are not.
std::vector<InstrumentRequest> TestInstrument::requestsTo(const QString& path) const
{
    std::vector<InstrumentRequest> out;
    for (const auto& r : requests_)
        if (r.path == path)
            out.push_back(r);
    return out;
}

int TestInstrument::count(const QString& path) const { return int(requestsTo(path).size()); }

void TestInstrument::setRawFile(const QString& name, const QByteArray& bytes, bool readOnly)
{
    files_.insert(name, File { bytes, readOnly });
}

// Gives null for an unknown plug-in, and does not create an entry for it.
Json TestInstrument::pluginValues(const QString& id) const
{
    const auto it = pluginValues_.find(id);
    return it == pluginValues_.end() ? Json() : it->second;
}

// --- HTTP

void TestInstrument::onNewConnection()
{
    // One signal may stand for several waiting connections, so the queue is emptied.
    while (QTcpSocket* socket = server_->nextPendingConnection()) {
        connections_[socket] = std::make_unique<Connection>();
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            // The state goes at once, which tells delayed replies that the connection is over. The
            // socket itself is deleted later because it is still emitting this signal.
            connections_.erase(socket);
            socket->deleteLater();
        });
    }
}

void TestInstrument::onReadyRead(QTcpSocket* socket)
{
    const auto it = connections_.find(socket);
    if (it == connections_.end())
        return;
    Connection& conn = *it->second;
    if (!conn.firstChecked) {
        // The first request may be a WebSocket handshake; it must stay unread for the WebSocket server.
        const QByteArray peeked = socket->peek(socket->bytesAvailable());
        const qsizetype end = peeked.indexOf("\r\n\r\n");
        if (end < 0) {
            if (peeked.size() > kMaxHead)
                socket->abort();
            return;
        }
        conn.firstChecked = true;
        InstrumentRequest head;
        if (parseHead(peeked.left(end), head) && head.header("upgrade").toLower() == "websocket") {
            // On success upgrade erases this connection's entry, so conn must not be used after
            // the call.
            upgrade(socket, head);
            return;
        }
    }
    conn.buffer += socket->readAll();
    processBuffer(socket);
}

void TestInstrument::processBuffer(QTcpSocket* socket)
{
    const auto it = connections_.find(socket);
    if (it == connections_.end())
        return;
    Connection& conn = *it->second;
    // Data that arrives during a reply stays in the buffer; replyDone comes back for it.
    if (conn.busy)
        return;
    const qsizetype end = conn.buffer.indexOf("\r\n\r\n");
    if (end < 0) {
        if (conn.buffer.size() > kMaxHead)
            socket->abort();
        return;
    }
    InstrumentRequest req;
    if (!parseHead(conn.buffer.left(end), req)) {
        refuse(socket, 400);
        return;
    }
    // Starts as true because a request without the header counts as one with an empty body.
    bool lengthOk = true;
    const qsizetype length = req.hasHeader("content-length") ? req.header("content-length").toLongLong(&lengthOk) : 0;
    // A length that is not a number, is negative or exceeds 16 MiB is refused before the body is
    // awaited.
    if (!lengthOk || length < 0 || length > kMaxBody) {
        refuse(socket, 413);
        return;
    }
    // The four bytes are the blank line. With the head ending at 120 and a length of 27, the
    // request is complete at 151 bytes. Until then the buffer is left as it is, and the head is
    // parsed again when more arrives.
    if (conn.buffer.size() < end + 4 + length)
        return;
    req.body = conn.buffer.mid(end + 4, length);
    // Bytes beyond this request belong to the next one and stay in the buffer.
    conn.buffer.remove(0, end + 4 + length);
    conn.busy = true;
    // Logged before the signal, so a slot already finds the request, and before answer, so
    // requests that are turned down appear too.
    requests_.push_back(req);
    emit requestReceived(req.path);
    respond(socket, answer(req));
}

// A request that cannot be framed ends the connection: nothing after it can be trusted.
void TestInstrument::refuse(QTcpSocket* socket, int status)
{
    // Emptied first because writeReply schedules processBuffer again, which would otherwise meet
    // the same bad head a second time.
    connections_.at(socket)->buffer.clear();
    writeReply(socket, CannedReply::json(Json { { "error", "bad request" } }, status));
    // disconnectFromHost sends what is still waiting before it closes, so the client gets the
    // error reply.
    socket->disconnectFromHost();
}

void TestInstrument::respond(QTcpSocket* socket, const CannedReply& reply)
{
    if (reply.delayMs <= 0) {
        writeReply(socket, reply);
        return;
    }
    // By the time the delay ends the socket may be deleted, which the guard shows, or disconnected
    // and awaiting deletion, which the missing map entry shows. In both cases the reply is
    // dropped.
    QPointer<QTcpSocket> guard(socket);
    QTimer::singleShot(reply.delayMs, this, [this, guard, reply] {
        if (guard && connections_.count(guard.data()))
            writeReply(guard.data(), reply);
    });
}

void TestInstrument::writeReply(QTcpSocket* socket, const CannedReply& reply)
{
    if (reply.dropConnection) {
        socket->abort();
        return;
    }
    QByteArray head = "HTTP/1.1 " + QByteArray::number(reply.status) + ' ' + reason(reply.status) + "\r\n";
    if (!reply.contentType.isEmpty())
        head += "Content-Type: " + reply.contentType + "\r\n";
    for (const auto& [name, value] : reply.headers)
        head += name + ": " + value + "\r\n";
    if (reply.streamBytes > 0) {
        // No length is announced here, so the end of the connection marks the end of the body. The
        // connection therefore stays busy and replyDone is not called.
        writeStream(socket, head + "Connection: close\r\n\r\n", reply.streamBytes);
        return;
    }
    head += "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\nConnection: keep-alive\r\n\r\n";
    if (reply.trickleMs <= 0 || reply.body.isEmpty()) {
        socket->write(head + reply.body);
        replyDone(socket);
        return;
    }
    socket->write(head);
    // The timer is a child of the socket, so a connection that ends midway takes it along. The
    // count is shared because the handler needs it to survive from one tick to the next.
    auto* timer = new QTimer(socket);
    auto sent = std::make_shared<qsizetype>(0);
    connect(timer, &QTimer::timeout, socket, [this, socket, timer, sent, body = reply.body] {
        // One byte goes out per tick: a body of 20 bytes at 50 ms takes about a second. The
        // announced length is that of the whole body, so the client keeps waiting for the rest.
        socket->write(body.mid(*sent, 1));
        if (++*sent >= body.size()) {
            timer->deleteLater();
            replyDone(socket);
        }
    });
    timer->start(reply.trickleMs);
}

void TestInstrument::writeStream(QTcpSocket* socket, const QByteArray& head, qint64 bytes)
{
    // Topped up whenever the socket has sent what it held, so only what the peer reads is ever written.
    static const QByteArray chunk(64 * 1024, ' ');
    // Held by shared pointer because topUp is copied into the connection and also called directly;
    // both copies must count down the same number.
    auto left = std::make_shared<qint64>(bytes);
    auto topUp = [this, socket, left] {
        // Writing goes on while less than 256 KiB is waiting in the socket. For 100000 bytes the
        // first chunk is 65536 and the second 34464.
        while (*left > 0 && socket->bytesToWrite() < 4 * chunk.size()) {
            const qint64 n = std::min<qint64>(*left, chunk.size());
            socket->write(chunk.constData(), n);
            *left -= n;
            streamed_ += n;
        }
        // The value -1 marks the stream as finished, so further bytesWritten signals neither write
        // nor close again.
        if (*left == 0) {
            *left = -1;
            socket->disconnectFromHost();
        }
    };
    // This opening is sent on top of the requested count, and streamed_ does not include it.
    socket->write(head + "{\"pad\":\"");
    connect(socket, &QTcpSocket::bytesWritten, socket, topUp);
    // The first call fills the socket; from then on bytesWritten keeps it going.
    topUp();
}

void TestInstrument::replyDone(QTcpSocket* socket)
{
    const auto it = connections_.find(socket);
    if (it == connections_.end())
        return;
    // A request that was already buffered causes no further readyRead, so processBuffer has to be
    // called from here. The zero timer does it from the event loop, which keeps a row of buffered
    // requests from nesting calls.
    it->second->busy = false;
    QPointer<QTcpSocket> guard(socket);
    QTimer::singleShot(0, this, [this, guard] {
        if (guard)
            processBuffer(guard.data());
    });
}

// Queued replies come first, then the fixed one, then route. A canned reply with a status of zero
// or more replaces route completely, so the request has no effect on the instrument's state and
// needs no token.
CannedReply TestInstrument::answer(const InstrumentRequest& req)
{
    const QPair<QByteArray, QString> key { req.method, req.path };
    CannedReply reply;
    bool canned = false;
    if (auto q = queued_.find(key); q != queued_.end() && !q->second.empty()) {
        reply = q->second.front();
        q->second.pop_front();
        canned = true;
    } else if (auto f = fixed_.find(key); f != fixed_.end()) {
        reply = f->second;
        canned = true;
    }
    if (canned && reply.status >= 0)
        return reply;
    // A canned reply that gets this far has a negative status and lends only its delay.
    const int delay = canned ? reply.delayMs : delays_.value(req.path, 0);
    // route runs at once and only the sending waits, so changes made by the request show to other
    // requests during the delay.
    CannedReply own = route(req);
    own.delayMs = delay;
    return own;
}

// Gives the refusal to send, or nothing when the request may go on. The token is checked first, so
// a bad one yields 401 even where a valid token without the role would yield 403.
std::optional<CannedReply> TestInstrument::authorise(const InstrumentRequest& req, bool adminOnly) const
{
    if (!isValidToken(bearer(req)))
        return CannedReply::json(error("unauthorized", QStringLiteral("token invalid or expired")), 401);
    if (adminOnly && account_.role != QLatin1String("administrator") && account_.role != QLatin1String("superuser"))
        return CannedReply::json(error("forbidden", QStringLiteral("administrator required")), 403);
    return std::nullopt;
}

Json TestInstrument::loginReply(const QString& token) const
{
    // The shape of the instrument's login reply: the token in "data", the account in "user".
    Json data = Json::object();
    data["token"] = json::fromQString(token);
    data["expires_at"] = json::fromQString(utcIso(tokens_.value(token).expiresAt));
    // The list is left out when empty, so a client must also manage with the single role in
    // "user".
    if (!account_.roles.isEmpty()) {
        Json roles = Json::array();
        for (const QString& r : account_.roles)
            roles.push_back(json::fromQString(r));
        data["roles"] = roles;
    }
    Json reply = Json::object();
    reply["data"] = data;
    reply["user"] = Json { { "role", account_.role.toStdString() }, { "username", account_.username.toStdString() } };
    return reply;
}

Json TestInstrument::heartbeatJson()
{
    // A heartbeat set by the test is sent unchanged, and the counter does not advance meanwhile.
    if (!heartbeat_.is_null())
        return heartbeat_;
    Json h = Json::object();
    h["counter"] = ++heartbeatCounter_;
    h["hostname"] = "qx-test";
    h["qx_version"] = "2.3.1";
    // This rate is text with a unit while the next two are plain numbers, so a client has to read
    // both forms.
    h["daq_wl_rate"] = "12.5 Hz";
    h["daq_os_rate"] = 2.0;
    h["daq_pv_rate"] = 12.5;
    h["daq_raw_dropped"] = 0;
    h["daq_sensors_total"] = 8;
    h["daq_sensors_active"] = 7;
    h["daq_sensors_error"] = 1;
    h["daq_sensors_alert"] = 0;
    h["daq_total_wavelengths"] = 16;
    h["daq_compress_ok"] = 3;
    h["daq_compress_fail"] = 0;
    h["rss_kb"] = 20480;
    h["cpu_load"] = 0.42;
    h["cpu_count"] = 4;
    h["cpu_temp"] = "48.5 C";
    h["gpu_temp"] = "45.0 C";
    h["memory_temp"] = "40.0 C";
    h["storage_temp"] = "38.0 C";
    h["uptime"] = 3600.5;
    h["ip"] = "127.0.0.1";
    h["warnings"] = Json::array();
    h["errors"] = Json::array();
    return h;
}

Json TestInstrument::spectrumJson(int channel) const
{
    constexpr int kPoints = 64;
    Json wl = Json::array();
    Json in = Json::array();
    // The peak moves by 20000 per channel: channel 1 has it at 1550000, channel 2 at 1570000. A
    // window that leaves it out yields a nearly flat curve.
    const double centre = 1530000.0 + 20000.0 * channel;
    for (int i = 0; i < kPoints; ++i) {
        // Dividing by kPoints - 1 puts the last point exactly on windowMax_. A window from 1520000
        // to 1583000 gives steps of 1000.
        const double x = double(windowMin_) + double(windowMax_ - windowMin_) * i / (kPoints - 1);
        wl.push_back(x);
        // A bell curve rounded to two decimals: 1000 at the centre and 367.88 at a distance of
        // 2000.
        in.push_back(std::round(1000.0 * std::exp(-std::pow((x - centre) / 2000.0, 2)) * 100.0) / 100.0);
    }
    Json s = Json::object();
    s["channel"] = channel;
    s["timestamp"] = QDateTime::currentMSecsSinceEpoch();
    // One counter serves all channels, so a request for two channels uses up two numbers.
    s["counter"] = ++spectrumCounter_;
    s["wavelength"] = wl;
    s["intensity"] = in;
    return s;
}

// The schema comes in two shapes: "daq" nests the groups inside "schema", while other ids get them
// at the top level. The current values stand beside it in both. route checks that the id exists
// before calling this.
Json TestInstrument::pluginSchema(const QString& id) const
{
    if (id == QLatin1String("daq")) {
        // The schema wrapped in "schema", the values beside it.
        Json params = Json::array();
        params.push_back(Json { { "id", "rate" }, { "name", "采样率" }, { "type", "int" }, { "min", 1 },
            { "max", 5000 }, { "unit", "Hz" }, { "default", 1000 }, { "after_save", "restart" } });
        params.push_back(Json {
            { "id", "mode" }, { "type", "enum" }, { "options", Json::array({ "wl", "os" }) }, { "default", "wl" } });
        params.push_back(Json { { "id", "filter" }, { "name", "滤波" }, { "type", "bool" }, { "readonly", false } });
        Json groups = Json::array();
        groups.push_back(Json { { "id", "g1" }, { "name", "采集" }, { "parameters", params } });
        groups.push_back(Json { { "name", "高级" }, { "advanced", true }, { "parameters", Json::array() } });
        return Json { { "schema", Json { { "groups", groups } } }, { "values", pluginValues(id) } };
    }
    Json params = Json::array();
    params.push_back(Json { { "id", "ip" }, { "name", "地址" }, { "type", "string" } });
    // The lower limit is text and the upper one a number, so a client's parser has to accept both.
    params.push_back(Json { { "id", "mtu" }, { "type", "int" }, { "min", "576" }, { "max", 9000 }, { "step", 1 } });
    Json groups = Json::array();
    groups.push_back(Json { { "name", "网络" }, { "parameters", params } });
    return Json { { "groups", groups }, { "values", pluginValues(id) } };
}

// Login, refresh and heartbeat are handled before the token check. After it, other paths under
// /api/ need a valid token, so an unknown one gives 401 without a token and 404 with one. A known
// path with the wrong method falls through to the 404 at the end.
CannedReply TestInstrument::route(const InstrumentRequest& req)
{
    const QString& p = req.path;
    const bool get = req.method == "GET";
    const bool post = req.method == "POST";
    const auto ok = [](const Json& j) { return CannedReply::json(j); };

    if (post && p == QLatin1String("/api/auth/login")) {
        const Json body = req.json();
        if (!body.is_object())
            return CannedReply::json(Json { { "error", "bad request" } }, 400);
        if (json::lenientString(body, "username") != account_.username
            || json::lenientString(body, "password") != account_.password)
            return CannedReply::json(error("bad_credentials", QStringLiteral("用户名或密码错误")), 401);
        return ok(loginReply(newToken()));
    }
    if (post && p == QLatin1String("/api/auth/refresh")) {
        const QString old = json::lenientString(req.json(), "token");
        const auto it = tokens_.find(old);
        // An expired token may be refreshed, a revoked one may not.
        if (!refreshEnabled_ || it == tokens_.end() || it->revoked)
            return CannedReply::json(error("unauthorized", QStringLiteral("refresh refused")), 401);
        // The old token works for one refresh only. It is marked before newToken adds to the same
        // container, so the iterator is not used after the insertion.
        it->revoked = true;
        const QString token = newToken();
        return ok(Json {
            { "token", token.toStdString() }, { "expires_at", utcIso(tokens_.value(token).expiresAt).toStdString() } });
    }
    if (get && p == QLatin1String("/api/system/heartbeat"))
        return ok(heartbeatJson());

    // Only these two writes need the administrator role; reading the same settings takes any valid
    // token.
    const bool adminOnly = post
        && (p == QLatin1String("/api/system/config/plugin") || p == QLatin1String("/api/system/config/raw/update"));
    if (p.startsWith(QLatin1String("/api/")))
        if (auto refused = authorise(req, adminOnly))
            return *refused;

    if (get && p == QLatin1String("/api/system/info"))
        return ok(Json { { "model", "QX-2000" }, { "sn", "QX2000-0001" }, { "version", "2.3.1" } });
    if (get && p == QLatin1String("/api/spectrum/wavelength/config"))
        return ok(Json { { "config", Json { { "min_wavelength", windowMin_ }, { "max_wavelength", windowMax_ } } } });
    if (post && p == QLatin1String("/api/daq/cmd")) {
        const Json body = req.json();
        if (!body.is_object() || !body.contains("data"))
            return CannedReply::json(Json { { "error", "data missing" } }, 400);
        daqCommands_.append(json::lenientString(body, "data"));
        // Subscribers are sent this message before the HTTP reply is written, so a client may see
        // the two in either order.
        wsSendCtrlResp(Json { { "message", "OK" } });
        return ok(Json { { "ok", true } });
    }
    if (post
        && (p == QLatin1String("/api/system/wavelength-mode")
            || p == QLatin1String("/api/system/optical-spectrum-mode"))) {
        const Json body = req.json();
        if (json::lenientString(body, "message") != QLatin1String("0.0.0.0")
            || json::lenientString(body, "timestamp").isEmpty())
            return CannedReply::json(Json { { "error", "bad request" } }, 400);
        // The suffix tells the two paths apart, since "optical-spectrum-mode" does not end in
        // "wavelength-mode".
        mode_ = p.endsWith(QLatin1String("wavelength-mode")) ? QStringLiteral("wl") : QStringLiteral("os");
        return ok(Json { { "ok", true }, { "mode", mode_.toStdString() } });
    }
    if (post && p == QLatin1String("/api/spectrum/wavelength/update")) {
        bool a = false;
        bool b = false;
        const qint64 min = req.queryValue(QStringLiteral("min")).toLongLong(&a);
        const qint64 max = req.queryValue(QStringLiteral("max")).toLongLong(&b);
        // Equal limits are refused too. A refused request leaves the window as it was, and an
        // accepted one shapes the spectra from then on.
        if (!a || !b || min >= max)
            return CannedReply::json(Json { { "error", "invalid range" } }, 400);
        windowMin_ = min;
        windowMax_ = max;
        return ok(Json { { "ok", true } });
    }
    if (get && p == QLatin1String("/api/data/wl")) {
        Json data = Json::array();
        for (int ch : channels_) {
            data.push_back(Json { { "channel", ch }, { "wavelength", 1530000.25 + 20000.0 * ch } });
            data.push_back(Json { { "channel", ch }, { "wavelength", 1520000.5 + 20000.0 * ch } });
        }
        // Reversing puts the last channel first and the lower wavelength first within it. Channels
        // 1 and 2 give 1560000.5 and 1570000.25 for channel 2, then 1540000.5 and 1550000.25 for
        // channel 1.
        std::reverse(data.begin(), data.end());
        return ok(Json { { "timestamp", QDateTime::currentMSecsSinceEpoch() }, { "counter", ++wlCounter_ },
            { "ip", "127.0.0.1" }, { "data", data }, { "error", false }, { "waiting", false } });
    }
    if (get && p == QLatin1String("/api/data/stats-debug"))
        return CannedReply::text(QByteArrayLiteral("rx_frames=1200\ndropped=0\n状态=正常\n"));
    if (get && p == QLatin1String("/api/spectrum/channels")) {
        Json list = Json::array();
        for (int ch : channels_)
            list.push_back(ch);
        return ok(Json { { "channels", list } });
    }
    if (get && p == QLatin1String("/api/spectrum/multiple")) {
        Json data = Json::object();
        for (const QString& part :
            req.queryValue(QStringLiteral("channels")).split(QLatin1Char(','), Qt::SkipEmptyParts)) {
            // Parts that are not numbers or name no present channel are left out without an error:
            // if only channel 1 exists, "1,,x,9" returns just the key "1".
            bool isNumber = false;
            const int ch = part.toInt(&isNumber);
            if (isNumber && channels_.contains(ch))
                data[QString::number(ch).toStdString()] = spectrumJson(ch);
        }
        return ok(Json { { "data", data } });
    }
    if (get && p == QLatin1String("/api/broker/status"))
        return ok(Json { { "enabled", true }, { "reachable", false }, { "listen", "0.0.0.0:1883" } });
    if (get && p == QLatin1String("/api/online-devices/list")) {
        Json devices = Json::array();
        devices.push_back(Json { { "IDN", "QX-2000" }, { "SN", "QX2000-0001" }, { "VER", "2.3.1" },
            { "IPs", "192.168.1.10, 10.0.0.5" }, { "LastSeen", "2026-05-01T08:30:00Z" } });
        devices.push_back(Json { { "IDN", "QX-1000" }, { "SN", 42 }, { "IPs", Json::array({ "192.168.1.11" }) } });
        return ok(Json { { "devices", devices } });
    }
    if (get && p == QLatin1String("/api/udp/sources")) {
        Json sources = Json::array();
        sources.push_back(
            Json { { "ip", "192.168.1.50" }, { "age_ms", 120 }, { "allowed", true }, { "filtered_packets", 0 } });
        sources.push_back(
            Json { { "ip", "192.168.1.51" }, { "age_ms", 3500.7 }, { "allowed", false }, { "filtered_packets", 17 } });
        return ok(Json { { "sources", sources } });
    }
    if (get && p == QLatin1String("/api/system/config/plugins")) {
        Json plugins = Json::array();
        plugins.push_back(Json { { "id", "daq" }, { "name", "采集" }, { "enable", true }, { "icon", "tune" },
            { "view", "form" }, { "memo", "采集参数" }, { "help_url", "/help/daq" } });
        plugins.push_back(Json { { "id", "net" }, { "enable", false }, { "group", "system" } });
        return ok(Json { { "plugins", plugins } });
    }
    if (get && p == QLatin1String("/api/system/config/plugin")) {
        const QString id = req.queryValue(QStringLiteral("id"));
        if (!pluginValues_.count(id))
            return CannedReply::json(Json { { "error", "plugin not found" } }, 404);
        return ok(pluginSchema(id));
    }
    if (post && p == QLatin1String("/api/system/config/plugin")) {
        const Json body = req.json();
        const QString id = json::lenientString(body, "id");
        if (!pluginValues_.count(id) || !body.contains("values") || !body["values"].is_object())
            return CannedReply::json(Json { { "error", "plugin not found" } }, 404);
        // The posted values are merged: keys that are not sent keep their value, and new keys are
        // added. Nothing is compared with the limits in the schema.
        for (auto it = body["values"].begin(); it != body["values"].end(); ++it)
            pluginValues_[id][it.key()] = *it;
        return ok(Json { { "ok", true }, { "restart_required", id == QLatin1String("daq") } });
    }
    if (get && p == QLatin1String("/api/system/config/files")) {
        Json files = Json::array();
        for (auto it = files_.cbegin(); it != files_.cend(); ++it) {
            Json f = Json::object();
            // This file is listed without an id, so a client has to fall back on its name.
            if (it.key() != QLatin1String("readme.txt"))
                f["id"] = it.key().toStdString();
            f["name"] = it.key().toStdString();
            f["category"] = it.key().endsWith(QLatin1String(".ini")) ? "daq" : "doc";
            // Counts bytes, which for Chinese text are more than the characters.
            f["size"] = it->bytes.size();
            f["read_only"] = it->readOnly;
            f["ext"] = it.key().section(QLatin1Char('.'), -1).toStdString();
            f["modified"] = "2026-05-01T08:30:00";
            files.push_back(f);
        }
        return ok(Json { { "files", files } });
    }
    if (p == QLatin1String("/api/system/config/raw") || p == QLatin1String("/api/system/config/raw/update")
        || p == QLatin1String("/api/system/config/raw/validate")) {
        // The three paths share this look-up, so an unknown name gives 404 before the method or
        // the body matters.
        const QString name = req.queryValue(QStringLiteral("name"));
        const auto file = files_.find(name);
        if (file == files_.end())
            return CannedReply::json(Json { { "error", "file not found" } }, 404);
        if (get && p.endsWith(QLatin1String("/raw")))
            return CannedReply::text(file->bytes); // no charset: the bytes are UTF-8
        if (post && p.endsWith(QLatin1String("/update"))) {
            if (file->readOnly)
                return CannedReply::json(error("read_only", QStringLiteral("文件只读")), 403);
            // The body is stored byte for byte, and a later read returns exactly that.
            file->bytes = req.body;
            return CannedReply::text(QByteArrayLiteral("OK"));
        }
        // A rejected text still has status 200; the verdict is in the body. Only a blank text is
        // rejected.
        if (post && p.endsWith(QLatin1String("/validate")))
            return CannedReply::text(
                req.body.trimmed().isEmpty() ? QByteArrayLiteral("ERROR: empty") : QByteArrayLiteral("OK"));
    }
    return CannedReply::json(Json { { "error", "not found" } }, 404);
}

// --- WebSocket

void TestInstrument::upgrade(QTcpSocket* socket, const InstrumentRequest& head)
{
    const QString token = head.queryValue(QStringLiteral("token"));
    // Recorded before the checks, so the tokens of refused handshakes are listed too.
    wsTokens_.append(token);
    // A wrong path gives 404 whatever the token. The token matters only when wsTokenRequired_ is
    // set.
    if (head.path != QLatin1String("/ws/data") || (wsTokenRequired_ && !isValidToken(token))) {
        const int status = head.path != QLatin1String("/ws/data") ? 404 : 401;
        socket->write("HTTP/1.1 " + QByteArray::number(status) + ' ' + reason(status)
            + "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        socket->disconnectFromHost();
        return;
    }
    // From here the WebSocket server works with the socket. Without the disconnect, onReadyRead
    // would go on competing for its bytes and the HTTP handler would react to its end.
    disconnect(socket, nullptr, this, nullptr);
    connections_.erase(socket);
    wsServer_->handleConnection(socket);
}

void TestInstrument::onWsConnection()
{
    while (QWebSocket* client = wsServer_->nextPendingConnection()) {
        // A new client starts without channels, so it gets no spectra until it subscribes.
        wsClients_[client] = {};
        connect(client, &QWebSocket::textMessageReceived, this,
            [this, client](const QString& text) { onWsText(client, text); });
        connect(client, &QWebSocket::disconnected, this, [this, client] {
            wsClients_.erase(client);
            client->deleteLater();
            emit wsDisconnected();
        });
        emit wsConnected();
    }
}

void TestInstrument::onWsText(QWebSocket* client, const QString& text)
{
    const Json msg = json::parseLenient(text.toUtf8()).value_or(Json());
    // Logged whatever it holds; text that cannot be parsed appears as null.
    wsReceived_.push_back(msg);
    const auto it = wsClients_.find(client);
    if (it != wsClients_.end() && msg.is_object()) {
        const QString type = json::lenientString(msg, "type");
        const Json channels = msg.value("channels", Json::array());
        if (channels.is_array())
            for (const Json& c : channels) {
                const QString name = json::toQString(c);
                // Subscribing twice keeps a single entry, so one unsubscribe is enough to end it.
                // Other types change nothing.
                if (type == QLatin1String("subscribe") && !it->second.contains(name))
                    it->second.append(name);
                else if (type == QLatin1String("unsubscribe"))
                    it->second.removeAll(name);
            }
    }
    // Emitted after the update, so a slot that calls wsSubscriptions sees the new state.
    emit wsMessage(msg);
}

int TestInstrument::wsClientCount() const { return int(wsClients_.size()); }

// Merges the channels of all clients and lists a channel once even when several clients share it.
QStringList TestInstrument::wsSubscriptions() const
{
    QStringList all;
    for (const auto& [client, channels] : wsClients_)
        for (const QString& c : channels)
            if (!all.contains(c))
                all.append(c);
    return all;
}

// Goes to each client whatever it subscribed to, unlike the spectra and control responses below.
void TestInstrument::wsSendText(const QByteArray& text)
{
    for (const auto& [client, channels] : wsClients_)
        client->sendTextMessage(QString::fromUtf8(text));
}

void TestInstrument::wsSendBinary(const QByteArray& bytes)
{
    for (const auto& [client, channels] : wsClients_)
        client->sendBinaryMessage(bytes);
}

// Called by the timer or directly by a test. A subscribed client gets one message per channel, and
// each message is computed afresh, so two clients see different counters.
void TestInstrument::wsPushSpectra()
{
    for (const auto& [client, channels] : wsClients_) {
        if (!channels.contains(QStringLiteral("spectrum")))
            continue;
        for (int ch : channels_)
            client->sendTextMessage(json::dumpText(Json { { "type", "spectrum" }, { "data", spectrumJson(ch) } }, -1));
    }
}

void TestInstrument::wsSendCtrlResp(const Json& data)
{
    const QString text = json::dumpText(Json { { "type", "ctrl_resp" }, { "data", data } }, -1);
    for (const auto& [client, channels] : wsClients_)
        if (channels.contains(QStringLiteral("ctrl_resp")))
            client->sendTextMessage(text);
}

void TestInstrument::wsSendError(const QString& message)
{
    wsSendText(json::dump(Json { { "type", "error" }, { "message", message.toStdString() } }, -1));
}

// A new positive value restarts the timer with that period; zero or a negative value ends the
// pushing.
void TestInstrument::setSpectrumPushInterval(int ms)
{
    if (ms > 0)
        pushTimer_->start(ms);
    else
        pushTimer_->stop();
}

// Unlike stop, this sends a regular close with the "going away" code, keeps the handlers connected
// so that wsDisconnected is emitted, and leaves the server listening for a reconnect.
void TestInstrument::wsCloseAll()
{
    // close() can report the disconnection at once, and its handler erases the client from the map.
    std::vector<QWebSocket*> clients;
    for (const auto& [client, channels] : wsClients_)
        clients.push_back(client);
    for (QWebSocket* client : clients)
        client->close(QWebSocketProtocol::CloseCodeGoingAway);
}

} // namespace qx::test
