/*
 * Sends REST calls and turns their outcomes into Results. A public call goes through texted() or
 * decoded() to exchange(), which builds a shared Call; send() issues it, finished() sorts how it
 * ended, and deliver() hands the result back up, where the bytes become text or JSON. A 401 takes
 * a detour through refreshSingleFlight(), after which send() may run a second time for the same
 * Call. The calls share one token renewal, its list of waiters and the set of open replies.
 * Nothing here locks, so the client has to be used from the thread it lives in.
 */
#include "qx_mobile/services/api/api_client.h"

#include "qx_mobile/models/json_read.h"
#include "qx_mobile/utils/log.h"

#include <QMetaObject>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QStringDecoder>
#include <QTimer>
#include <algorithm>

namespace qx {

namespace {

const QString kTag = QStringLiteral("api");
// Dynamic property set on a reply by its timer, so that finished() can tell a timeout from other
// aborts.
const char* const kTimedOut = "qxTimedOut";
// What the network layer may hold unread for one reply.
constexpr qint64 kReadChunk = 256 * 1024;

ApiError networkError(const QString& cause)
{
    ApiError e;
    e.kind = ApiErrorKind::network;
    e.cause = cause;
    return e;
}

// Statuses below 500 other than 401 and 403 become kind http. That includes redirects, which are
// not followed: 302 gives http, 503 gives server. A body that is not a JSON object leaves code and
// message unset.
ApiError statusError(int status, const QByteArray& body)
{
    ApiError e;
    e.kind = status == 401 ? ApiErrorKind::unauthorized
        : status == 403    ? ApiErrorKind::forbidden
        : status < 500     ? ApiErrorKind::http
                           : ApiErrorKind::server;
    e.status = status;
    if (const auto j = json::parseLenient(body); j && j->is_object()) {
        e.code = json_read::text(*j, "code");
        e.message = json_read::text(*j, "message");
        if (!e.message)
            e.message = json_read::text(*j, "error");
    }
    return e;
}

// A status that came with the reply is read as such, whatever error the network layer derived from it.
bool isHttpAnswer(const QNetworkReply& reply)
{
    // Without a status no HTTP answer arrived at all, as when the connection is refused.
    if (!reply.attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid())
        return false;
    // Qt derives content, protocol and server errors from 4xx/5xx statuses (400 is "invalid operation");
    // transport failures and a broken reply stay network failures.
    const int e = int(reply.error());
    return e == QNetworkReply::NoError
        || (e >= QNetworkReply::ContentAccessDenied && e <= QNetworkReply::UnknownContentError)
        || e == QNetworkReply::ProtocolUnknownError || e == QNetworkReply::ProtocolInvalidOperationError
        || (e >= QNetworkReply::InternalServerError && e <= QNetworkReply::UnknownServerError);
}

// Whole units, rounded down: 8388608 gives "8MB", 1572864 gives "1MB" and 262144 gives "256KB".
QString sizeText(qint64 bytes)
{
    return bytes >= 1024 * 1024 ? QString::number(bytes / (1024 * 1024)) + QStringLiteral("MB")
                                : QString::number(bytes / 1024) + QStringLiteral("KB");
}

// seen is a lower bound, since reading stops at the point of refusal; the log text therefore says
// "at least".
ApiError tooLargeError(qint64 limit, qint64 seen)
{
    ApiError e;
    e.kind = ApiErrorKind::parse;
    e.code = ApiClient::kTooLargeCode;
    e.message = QStringLiteral("设备的回复超过 ") + sizeText(limit) + QStringLiteral("，没有读取");
    e.cause = QStringLiteral("reply too large: at least %1 bytes, limit %2").arg(seen).arg(limit);
    return e;
}

// The charset a Content-Type names, lower case; empty when none.
QByteArray charsetOf(const QByteArray& contentType)
{
    for (const QByteArray& part : contentType.split(';')) {
        const QByteArray p = part.trimmed();
        const qsizetype eq = p.indexOf('=');
        if (eq > 0 && p.left(eq).trimmed().toLower() == "charset") {
            // Lower case and without quotes, so that decoded() can compare it directly:
            // charset="UTF-8" gives utf-8.
            QByteArray c = p.mid(eq + 1).trimmed().toLower();
            if (c.size() >= 2 && c.startsWith('"') && c.endsWith('"'))
                c = c.mid(1, c.size() - 2);
            return c;
        }
    }
    return {};
}

QByteArray encodeQuery(const ApiQuery& query)
{
    QByteArray q;
    for (const auto& [key, value] : query) {
        if (!q.isEmpty())
            q += '&';
        // Escaping both sides keeps "&", "=" and "+" inside a value from being read as syntax: "a
        // b+c" becomes "a%20b%2Bc".
        q += QUrl::toPercentEncoding(key) + '=' + QUrl::toPercentEncoding(value);
    }
    return q;
}

} // namespace

RequestBody RequestBody::text(const QString& text)
{
    RequestBody b;
    b.bytes_ = text.toUtf8();
    return b;
}

RequestBody RequestBody::json(const Json& value)
{
    RequestBody b;
    b.bytes_ = json::dump(value, -1);
    return b;
}

QString decodeReplyText(const QByteArray& body, const QByteArray& contentType)
{
    const QList<QByteArray> parts = contentType.split(';');
    const QByteArray mime = parts.value(0).trimmed().toLower();
    QByteArray charset;
    for (qsizetype i = 1; i < parts.size(); ++i) {
        const QByteArray p = parts[i].trimmed();
        const qsizetype eq = p.indexOf('=');
        if (eq > 0 && p.left(eq).trimmed().toLower() == "charset") {
            charset = p.mid(eq + 1).trimmed();
            if (charset.size() >= 2 && charset.startsWith('"') && charset.endsWith('"'))
                charset = charset.mid(1, charset.size() - 2);
        }
    }
    // A byte-order mark is kept, so that a file read and written back stays as it was.
    const auto flags = QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom;
    // A charset name the decoder does not know is not an error; the text then goes through the
    // UTF-8 rule below.
    if (!charset.isEmpty()) {
        QStringDecoder named(charset.constData(), flags);
        if (named.isValid())
            return named.decode(body);
    }
    QStringDecoder utf8(QStringConverter::Utf8, flags);
    // Decoding comes first because hasError() is known only afterwards. The single byte 0xE9 as
    // text/plain without a charset ends up as "é" through Latin-1; as application/json it stays a
    // replacement character.
    QString text = utf8.decode(body);
    if (mime == "application/json" || !utf8.hasError())
        return text;
    return QString::fromLatin1(body);
}

// State of one call, shared by the lambdas attached to its reply and by a pending renewal. It
// outlives a single reply, because the same Call is sent again with the new token.
struct ApiClient::Call {
    QByteArray method;
    QString path;
    QUrl url;
    std::optional<QByteArray> body;
    qint64 limit = kReplyLimit;
    QPointer<QObject> context;
    bool guarded = false;
    bool renewed = false;
    BodyDone done;

    // The reply being read: its bytes so far, and the size that made it refused.
    QByteArray received;
    // Negative means not refused, so a refusal is recognised by a value of zero or more.
    qint64 refusedAt = -1;

    // A null QPointer alone is ambiguous: it may mean that no context was given or that the
    // context was destroyed. guarded records which, and a call without a context is never treated
    // as abandoned.
    bool callerGone() const { return guarded && !context; }
};

ApiClient::ApiClient(const DirectTransport& transport, TokenGetter tokenGetter, Refresher refresher, QObject* parent)
    : QObject(parent)
    , baseUri_(transport.baseUri())
    , addressError_(transport.check())
    , tokenGetter_(std::move(tokenGetter))
    , refresher_(std::move(refresher))
    , http_(new QNetworkAccessManager(this))
{
    // The instrument is on the local network, and its token must reach it alone: no proxy, no redirects.
    http_->setProxy(QNetworkProxy::NoProxy);
    http_->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
}

// Replies are aborted and disconnected while the members that finished() uses still exist; QObject
// deletes the network manager only after those members are gone.
ApiClient::~ApiClient() { close(); }

ApiError ApiClient::decodeFailure(const char* what)
{
    ApiError e;
    e.kind = ApiErrorKind::parse;
    e.cause = QString::fromUtf8(what);
    Log::d(kTag, QStringLiteral("decode failed: ") + *e.cause);
    return e;
}

void ApiClient::get(const QString& path, const ApiQuery& query, QObject* context, Callback<Json> done, qint64 limit)
{
    decoded({ QByteArrayLiteral("GET"), path, query, {}, limit }, false, context, std::move(done));
}

void ApiClient::getList(const QString& path, const ApiQuery& query, QObject* context, Callback<Json> done, qint64 limit)
{
    decoded({ QByteArrayLiteral("GET"), path, query, {}, limit }, true, context, std::move(done));
}

void ApiClient::post(const QString& path, const RequestBody& body, const ApiQuery& query, QObject* context,
    Callback<Json> done, qint64 limit)
{
    decoded({ QByteArrayLiteral("POST"), path, query, body, limit }, false, context, std::move(done));
}

void ApiClient::getText(
    const QString& path, const ApiQuery& query, QObject* context, Callback<QString> done, qint64 limit)
{
    texted({ QByteArrayLiteral("GET"), path, query, {}, limit }, context, std::move(done));
}

void ApiClient::putText(const QString& path, const QString& text, const ApiQuery& query, QObject* context,
    Callback<QString> done, qint64 limit)
{
    texted({ QByteArrayLiteral("POST"), path, query, RequestBody::text(text), limit }, context, std::move(done));
}

void ApiClient::texted(const Request& request, QObject* context, Callback<QString> done)
{
    // The result arrives by non-const reference so that the body can be moved out instead of
    // copied.
    exchange(request, context, [done = std::move(done)](Result<Body>& r) {
        if (r.isErr()) {
            done(Result<QString>::err(r.errorPtr()));
            return;
        }
        Body body = std::move(r.value());
        QString text = decodeReplyText(body.bytes, body.contentType);
        body.bytes = QByteArray(); // the text is all that is kept
        done(Result<QString>::ok(std::move(text)));
    });
}

void ApiClient::decoded(const Request& request, bool wantArray, QObject* context, JsonDone done)
{
    exchange(request, context, [wantArray, done = std::move(done)](Result<Body>& r) {
        if (r.isErr()) {
            done(Result<Json>::err(r.errorPtr()));
            return;
        }
        Body body = std::move(r.value());
        // Parsed from the bytes themselves: no text copy of the body. A body in another charset, or one
        // with bytes that are not valid UTF-8 (replaced as the text rule says), goes through its text once.
        const QByteArray charset = charsetOf(body.contentType);
        const bool utf8 = charset.isEmpty() || charset == "utf-8" || charset == "utf8";
        std::optional<Json> j;
        if (utf8)
            j = json::parseLenient(body.bytes);
        const auto nonAscii = [](const QByteArray& b) {
            return std::any_of(b.cbegin(), b.cend(), [](char c) { return quint8(c) >= 0x80; });
        };
        // The second attempt is limited to cases where it can differ. A pure ASCII body that
        // failed as UTF-8 would decode to the same bytes and fail again.
        if (!j && (!utf8 || nonAscii(body.bytes)))
            j = json::parseLenient(decodeReplyText(body.bytes, body.contentType).toUtf8());
        body.bytes = QByteArray();
        // The decoder's own message may quote the body, which can hold a token: keep only the fact.
        if (!j) {
            done(Result<Json>::err(decodeFailure("reply is not valid JSON")));
            return;
        }
        // Valid JSON of the wrong shape is still a failure: "[]" passes getList() but gives get()
        // a parse error with nothing but its kind set.
        if (wantArray ? j->is_array() : j->is_object())
            done(Result<Json>::ok(std::move(*j)));
        else
            done(Result<Json>::err(ApiError { ApiErrorKind::parse, {}, {}, {}, {} }));
    });
}

// Common entry of all calls. It copies what the request needs into a Call, since the caller's
// arguments are gone by the time the reply arrives.
void ApiClient::exchange(const Request& request, QObject* context, BodyDone done)
{
    auto call = std::make_shared<Call>();
    call->method = request.method;
    call->path = request.path;
    call->body = request.body.bytes();
    call->limit = request.limit;
    call->context = context;
    call->guarded = context != nullptr;
    call->done = std::move(done);

    if (closed_ || addressError_) {
        // A bad address is reported in preference to the closed state.
        const ApiError e = addressError_ ? *addressError_ : networkError(QStringLiteral("client closed"));
        // Always later, so that no caller is called back from inside its own call.
        QMetaObject::invokeMethod(
            this, [this, call, e] { deliver(call, Result<Body>::err(e)); }, Qt::QueuedConnection);
        return;
    }
    call->url = baseUri_;
    call->url.setPath(request.path);
    // The query is already percent-encoded, so strict mode is used and QUrl does not try to
    // correct it.
    if (!request.query.empty())
        call->url.setQuery(QString::fromLatin1(encodeQuery(request.query)), QUrl::StrictMode);

    // The token is asked for at each call, not kept here. An empty one counts as none, which sends
    // the request without an Authorization header.
    std::optional<QString> token = tokenGetter_ ? tokenGetter_() : std::nullopt;
    if (token && token->isEmpty())
        token.reset();
    send(call, token);
}

void ApiClient::send(const std::shared_ptr<Call>& call, const std::optional<QString>& token)
{
    // Needed for the second sending above all: while the token was being renewed the caller may
    // have gone. The call then ends without a callback.
    if (call->callerGone() || closed_)
        return;
    QNetworkRequest req(call->url);
    req.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    if (token)
        req.setRawHeader(QByteArrayLiteral("Authorization"), QByteArrayLiteral("Bearer ") + token->toUtf8());
    QNetworkReply* reply = nullptr;
    if (call->body) {
        req.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("text/plain; charset=utf-8"));
        reply = http_->sendCustomRequest(req, call->method, *call->body);
    } else if (call->method == "GET") {
        reply = http_->get(req);
    } else {
        reply = http_->sendCustomRequest(req, call->method);
    }
    replies_.insert(reply);
    // The Call may be on its second sending, so nothing of the first reply may remain.
    call->received = QByteArray();
    call->refusedAt = -1;
    // The network layer holds no more than this unread, so a body is never held twice over.
    reply->setReadBufferSize(std::min<qint64>(call->limit, kReadChunk));

    // The timer is a child of the reply and dies with it. Each sending gets its own, so a call
    // that is renewed can take the full time limit twice, plus the time of the renewal.
    auto* timer = new QTimer(reply);
    timer->setSingleShot(true);
    connect(timer, &QTimer::timeout, reply, [reply] {
        reply->setProperty(kTimedOut, true);
        reply->abort();
    });
    timer->start(timeout_);
    // Refused as soon as it is known to be too large: by its stated length, else while it is read.
    const auto refuse = [call, reply](qint64 seen) {
        if (call->refusedAt >= 0)
            return;
        // Set before abort(), because abort() leads to finished(), which relies on this value to
        // report the size and not a network failure.
        call->refusedAt = seen;
        call->received = QByteArray();
        reply->abort();
    };
    connect(reply, &QNetworkReply::metaDataChanged, reply, [call, reply, refuse] {
        bool known = false;
        // With the default limit of 1048576, a stated length of 5000000 is refused before any of
        // the body is collected. Space is reserved only for a length within the limit, so a stated
        // number alone cannot claim more memory.
        const qint64 stated = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&known);
        if (known && stated > call->limit)
            refuse(stated);
        else if (known && stated > 0 && call->received.isEmpty())
            call->received.reserve(stated);
    });
    connect(reply, &QNetworkReply::readyRead, reply, [call, reply, refuse] {
        if (call->refusedAt >= 0)
            return;
        // Counted before the bytes are taken, so received never grows past the limit: 1000000 held
        // and 100000 waiting make 1100000, which is over 1048576 and is refused.
        const qint64 seen = call->received.size() + reply->bytesAvailable();
        if (seen > call->limit) {
            refuse(seen);
            return;
        }
        call->received += reply->readAll();
    });
    // The receiver here is the client, unlike the connections above; close() uses that to cut off
    // just this one.
    connect(reply, &QNetworkReply::finished, this, [this, call, reply] { finished(call, reply); });
}

// Sorts a finished reply. Timeout and refusal are tested first, since both end in abort() and
// would otherwise look like network failures.
void ApiClient::finished(const std::shared_ptr<Call>& call, QNetworkReply* reply)
{
    replies_.remove(reply);
    // Deleted later because this runs inside a signal of the reply itself.
    reply->deleteLater();
    if (reply->property(kTimedOut).toBool()) {
        deliver(call, Result<Body>::err(ApiError { ApiErrorKind::timeout, {}, {}, {}, {} }));
        return;
    }
    if (call->refusedAt >= 0) {
        const ApiError e = tooLargeError(call->limit, call->refusedAt);
        Log::d(kTag,
            QString::fromLatin1(call->method) + QLatin1Char(' ') + call->path + QStringLiteral(" failed: ") + *e.cause);
        deliver(call, Result<Body>::err(e));
        return;
    }
    if (!isHttpAnswer(*reply)) {
        const QString cause = reply->errorString();
        Log::d(kTag,
            QString::fromLatin1(call->method) + QLatin1Char(' ') + call->path + QStringLiteral(" failed: ") + cause);
        deliver(call, Result<Body>::err(networkError(cause)));
        return;
    }
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    Body body { std::move(call->received), reply->rawHeader(QByteArrayLiteral("Content-Type")) };
    call->received = QByteArray();
    // Bytes may still be waiting when the reply finishes, so the rest is added and the limit
    // checked once more.
    body.bytes += reply->readAll();
    if (body.bytes.size() > call->limit) {
        deliver(call, Result<Body>::err(tooLargeError(call->limit, body.bytes.size())));
        return;
    }
    // renewed allows one repeat per call, so a token that is refused again ends as an unauthorized
    // error instead of a loop. The refresh path is left out because a renewal sent through this
    // client would otherwise wait for itself.
    if (status == 401 && !call->renewed && call->path != kRefreshPath) {
        Log::d(kTag, QStringLiteral("401 on ") + call->path + QStringLiteral(" → refresh"));
        // No context is passed, as send() and deliver() check the call's own. The body is kept so
        // that a failed renewal reports the original 401 with its code and message.
        refreshSingleFlight(nullptr, [this, call, status, body](const std::optional<QString>& token) {
            if (token) {
                call->renewed = true;
                send(call, token);
            } else {
                finish(call, status, body);
            }
        });
        return;
    }
    finish(call, status, std::move(body));
}

void ApiClient::finish(const std::shared_ptr<Call>& call, int status, Body body)
{
    if (status >= 200 && status <= 299)
        deliver(call, Result<Body>::ok(std::move(body)));
    else
        deliver(call, Result<Body>::err(statusError(status, body.bytes)));
}

// Last step of a call. The callback is taken out of the Call before it runs, so it can run only
// once, and a caller whose context is gone is skipped.
void ApiClient::deliver(const std::shared_ptr<Call>& call, Result<Body> result)
{
    if (call->callerGone() || !call->done)
        return;
    const auto done = std::move(call->done);
    call->done = nullptr;
    done(result);
}

// The caller joins the list before the check, so the one that starts the renewal is answered in
// the same way as those that join it. Three calls that get a 401 together cause one renewal and
// are then each sent again.
void ApiClient::refreshSingleFlight(QObject* context, TokenCallback done)
{
    waiters_.push_back({ QPointer<QObject>(context), context != nullptr, std::move(done) });
    if (refreshing_)
        return;
    refreshing_ = true;
    const quint64 generation = ++refreshGeneration_;
    QPointer<ApiClient> self(this);
    auto answered = std::make_shared<bool>(false);
    // Given to the refresher, which may answer at once, late or twice. Later answers are dropped,
    // an answer after the client is destroyed does nothing, and the first is queued, so no waiter
    // runs inside refreshSingleFlight().
    TokenCallback complete = [self, generation, answered](const std::optional<QString>& token) {
        if (*answered || !self)
            return;
        *answered = true;
        QMetaObject::invokeMethod(
            self.data(),
            [self, generation, token] {
                if (self)
                    self->completeRefresh(generation, token);
            },
            Qt::QueuedConnection);
    };
    // Without a way to renew, the waiters still get their answer, none, by the same queued path.
    if (closed_ || !refresher_) {
        complete(std::nullopt);
        return;
    }
    refresher_(complete);
}

void ApiClient::completeRefresh(quint64 generation, const std::optional<QString>& token)
{
    // An answer that belongs to a renewal ended by close() carries an old generation and is
    // ignored.
    if (!refreshing_ || generation != refreshGeneration_)
        return;
    refreshing_ = false;
    const std::optional<QString> renewed = token && !token->isEmpty() ? token : std::nullopt;
    // The flag is cleared and the list emptied before any waiter runs, because a waiter may ask
    // for another renewal; it then starts a new one instead of joining the finished one.
    const auto waiters = std::move(waiters_);
    waiters_.clear();
    for (const Waiter& w : waiters)
        if (!w.guarded || w.context)
            w.done(renewed);
}

void ApiClient::close()
{
    if (closed_)
        return;
    // Set first, so that whatever runs during the shutdown below already sees a closed client and
    // sends nothing.
    closed_ = true;
    // A copy is walked, so the set can be emptied before the replies are aborted.
    const auto replies = replies_;
    replies_.clear();
    for (QNetworkReply* r : replies) {
        // Disconnected before abort(), otherwise finished() would run and call the caller back.
        disconnect(r, nullptr, this, nullptr);
        r->abort();
        r->deleteLater();
    }
    // Calls waiting for a token are dropped without a callback, and the raised generation makes an
    // answer still on its way count as outdated.
    waiters_.clear();
    refreshing_ = false;
    ++refreshGeneration_;
}

} // namespace qx
