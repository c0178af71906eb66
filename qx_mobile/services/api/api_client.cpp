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

namespace qx {

namespace {

const QString kTag = QStringLiteral("api");
const char* const kTimedOut = "qxTimedOut";
const char* const kTooLarge = "qxTooLarge";

ApiError networkError(const QString& cause)
{
    ApiError e;
    e.kind = ApiErrorKind::network;
    e.cause = cause;
    return e;
}

ApiError statusError(int status, const QString& body)
{
    ApiError e;
    e.kind = status == 401 ? ApiErrorKind::unauthorized
        : status == 403    ? ApiErrorKind::forbidden
        : status < 500     ? ApiErrorKind::http
                           : ApiErrorKind::server;
    e.status = status;
    if (const auto j = json::parseLenient(body.toUtf8()); j && j->is_object()) {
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

QByteArray encodeQuery(const ApiQuery& query)
{
    QByteArray q;
    for (const auto& [key, value] : query) {
        if (!q.isEmpty())
            q += '&';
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
    if (!charset.isEmpty()) {
        QStringDecoder named(charset.constData(), flags);
        if (named.isValid())
            return named.decode(body);
    }
    QStringDecoder utf8(QStringConverter::Utf8, flags);
    QString text = utf8.decode(body);
    if (mime == "application/json" || !utf8.hasError())
        return text;
    return QString::fromLatin1(body);
}

struct ApiClient::Call {
    QByteArray method;
    QString path;
    QUrl url;
    std::optional<QByteArray> body;
    QPointer<QObject> context;
    bool guarded = false;
    bool renewed = false;
    std::function<void(const Result<QString>&)> done;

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

ApiClient::~ApiClient() { close(); }

ApiError ApiClient::decodeFailure(const char* what)
{
    ApiError e;
    e.kind = ApiErrorKind::parse;
    e.cause = QString::fromUtf8(what);
    Log::d(kTag, QStringLiteral("decode failed: ") + *e.cause);
    return e;
}

void ApiClient::get(const QString& path, const ApiQuery& query, QObject* context, Callback<Json> done)
{
    decoded(QByteArrayLiteral("GET"), path, query, {}, false, context, std::move(done));
}

void ApiClient::getList(const QString& path, const ApiQuery& query, QObject* context, Callback<Json> done)
{
    decoded(QByteArrayLiteral("GET"), path, query, {}, true, context, std::move(done));
}

void ApiClient::post(
    const QString& path, const RequestBody& body, const ApiQuery& query, QObject* context, Callback<Json> done)
{
    decoded(QByteArrayLiteral("POST"), path, query, body, false, context, std::move(done));
}

void ApiClient::getText(const QString& path, const ApiQuery& query, QObject* context, Callback<QString> done)
{
    exchange(QByteArrayLiteral("GET"), path, query, {}, context, std::move(done));
}

void ApiClient::putText(
    const QString& path, const QString& text, const ApiQuery& query, QObject* context, Callback<QString> done)
{
    exchange(QByteArrayLiteral("POST"), path, query, RequestBody::text(text), context, std::move(done));
}

void ApiClient::decoded(const QByteArray& method, const QString& path, const ApiQuery& query, const RequestBody& body,
    bool wantArray, QObject* context, JsonDone done)
{
    exchange(method, path, query, body, context, [wantArray, done = std::move(done)](const Result<QString>& r) {
        if (r.isErr()) {
            done(Result<Json>::err(r.errorPtr()));
            return;
        }
        // The decoder's own message may quote the body, which can hold a token: keep only the fact.
        auto j = json::parseLenient(r.value().toUtf8());
        if (!j) {
            done(Result<Json>::err(decodeFailure("reply is not valid JSON")));
            return;
        }
        if (wantArray ? j->is_array() : j->is_object())
            done(Result<Json>::ok(std::move(*j)));
        else
            done(Result<Json>::err(ApiError { ApiErrorKind::parse, {}, {}, {}, {} }));
    });
}

void ApiClient::exchange(const QByteArray& method, const QString& path, const ApiQuery& query, const RequestBody& body,
    QObject* context, std::function<void(const Result<QString>&)> done)
{
    auto call = std::make_shared<Call>();
    call->method = method;
    call->path = path;
    call->body = body.bytes();
    call->context = context;
    call->guarded = context != nullptr;
    call->done = std::move(done);

    if (closed_ || addressError_) {
        const ApiError e = addressError_ ? *addressError_ : networkError(QStringLiteral("client closed"));
        // Always later, so that no caller is called back from inside its own call.
        QMetaObject::invokeMethod(
            this, [this, call, e] { deliver(call, Result<QString>::err(e)); }, Qt::QueuedConnection);
        return;
    }
    call->url = baseUri_;
    call->url.setPath(path);
    if (!query.empty())
        call->url.setQuery(QString::fromLatin1(encodeQuery(query)), QUrl::StrictMode);

    std::optional<QString> token = tokenGetter_ ? tokenGetter_() : std::nullopt;
    if (token && token->isEmpty())
        token.reset();
    send(call, token);
}

void ApiClient::send(const std::shared_ptr<Call>& call, const std::optional<QString>& token)
{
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

    auto* timer = new QTimer(reply);
    timer->setSingleShot(true);
    connect(timer, &QTimer::timeout, reply, [reply] {
        reply->setProperty(kTimedOut, true);
        reply->abort();
    });
    timer->start(timeout_);
    connect(reply, &QNetworkReply::downloadProgress, reply, [reply](qint64 received, qint64) {
        if (received > kMaxReplyBytes && !reply->property(kTooLarge).toBool()) {
            reply->setProperty(kTooLarge, true);
            reply->abort();
        }
    });
    connect(reply, &QNetworkReply::finished, this, [this, call, reply] { finished(call, reply); });
}

void ApiClient::finished(const std::shared_ptr<Call>& call, QNetworkReply* reply)
{
    replies_.remove(reply);
    reply->deleteLater();
    if (reply->property(kTimedOut).toBool()) {
        deliver(call, Result<QString>::err(ApiError { ApiErrorKind::timeout, {}, {}, {}, {} }));
        return;
    }
    if (reply->property(kTooLarge).toBool() || !isHttpAnswer(*reply)) {
        const QString cause
            = reply->property(kTooLarge).toBool() ? QStringLiteral("reply too large") : reply->errorString();
        Log::d(kTag,
            QString::fromLatin1(call->method) + QLatin1Char(' ') + call->path + QStringLiteral(" failed: ") + cause);
        deliver(call, Result<QString>::err(networkError(cause)));
        return;
    }
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QString body = decodeReplyText(reply->readAll(), reply->rawHeader(QByteArrayLiteral("Content-Type")));
    if (status == 401 && !call->renewed && call->path != kRefreshPath) {
        Log::d(kTag, QStringLiteral("401 on ") + call->path + QStringLiteral(" → refresh"));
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
    finish(call, status, body);
}

void ApiClient::finish(const std::shared_ptr<Call>& call, int status, const QString& body)
{
    if (status >= 200 && status <= 299)
        deliver(call, Result<QString>::ok(body));
    else
        deliver(call, Result<QString>::err(statusError(status, body)));
}

void ApiClient::deliver(const std::shared_ptr<Call>& call, const Result<QString>& result)
{
    if (call->callerGone() || !call->done)
        return;
    const auto done = std::move(call->done);
    call->done = nullptr;
    done(result);
}

void ApiClient::refreshSingleFlight(QObject* context, TokenCallback done)
{
    waiters_.push_back({ QPointer<QObject>(context), context != nullptr, std::move(done) });
    if (refreshing_)
        return;
    refreshing_ = true;
    const quint64 generation = ++refreshGeneration_;
    QPointer<ApiClient> self(this);
    auto answered = std::make_shared<bool>(false);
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
    if (closed_ || !refresher_) {
        complete(std::nullopt);
        return;
    }
    refresher_(complete);
}

void ApiClient::completeRefresh(quint64 generation, const std::optional<QString>& token)
{
    if (!refreshing_ || generation != refreshGeneration_)
        return;
    refreshing_ = false;
    const std::optional<QString> renewed = token && !token->isEmpty() ? token : std::nullopt;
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
    closed_ = true;
    const auto replies = replies_;
    replies_.clear();
    for (QNetworkReply* r : replies) {
        disconnect(r, nullptr, this, nullptr);
        r->abort();
        r->deleteLater();
    }
    waiters_.clear();
    refreshing_ = false;
    ++refreshGeneration_;
}

} // namespace qx
