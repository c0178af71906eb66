#pragma once
// The transport under every call to the instrument's REST interface: one GET or POST, the bearer token,
// a time limit and a size limit on the whole reply, one shared token renewal on 401, and every outcome
// as a Result.
#include "qx_mobile/services/api/direct_transport.h"
#include "qx_mobile/utils/json_util.h"
#include "qx_mobile/utils/result.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QUrl>
#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class QNetworkAccessManager;
class QNetworkReply;

namespace qx {

// Query parameters in the order given; keys and values are percent-encoded in full ("+" too).
using ApiQuery = std::vector<std::pair<QString, QString>>;

// A request body: none, a text sent unchanged, or a JSON value sent as its compact text. Always UTF-8.
class RequestBody {
public:
    RequestBody() = default;
    static RequestBody text(const QString& text);
    static RequestBody json(const Json& value);
    const std::optional<QByteArray>& bytes() const { return bytes_; }

private:
    std::optional<QByteArray> bytes_;
};

// Decodes a reply body by its Content-Type: the named charset when known; without one, UTF-8 when the
// bytes are valid UTF-8 (and always for application/json), ISO-8859-1 otherwise.
QString decodeReplyText(const QByteArray& body, const QByteArray& contentType);

class ApiClient : public QObject {
    Q_OBJECT
public:
    template <class T> using Callback = std::function<void(const Result<T>&)>;
    // Maps a decoded JSON object to a value; none (or a thrown JsonError) fails the call with kind parse.
    template <class T> using Parser = std::function<std::optional<T>(const Json&)>;
    using TokenGetter = std::function<std::optional<QString>()>;
    using TokenCallback = std::function<void(const std::optional<QString>&)>;
    // Renews the token and calls back once with the new token or none.
    using Refresher = std::function<void(TokenCallback)>;

    static constexpr std::chrono::milliseconds kTimeout { 10000 };
    // What one reply may hold. Heartbeats, status, lists and command answers are a few KiB; spectra and
    // configuration files, the largest real replies, a few MiB. A larger reply is refused while it is read,
    // so a faulty instrument costs no more than the limit.
    static constexpr qint64 kReplyLimit = 1024 * 1024;
    static constexpr qint64 kLargeReplyLimit = 8 * 1024 * 1024;
    // The code of the parse error of a reply refused for its size; its message says so for the user.
    static inline const QString kTooLargeCode = QStringLiteral("reply_too_large");
    static inline const QString kRefreshPath = QStringLiteral("/api/auth/refresh");

    // Every callback below runs later on the event loop, never inside the call, and not at all once its
    // context (when one is given) is destroyed or the client is closed while the call is outstanding.
    ApiClient(
        const DirectTransport& transport, TokenGetter tokenGetter, Refresher refresher, QObject* parent = nullptr);
    ~ApiClient() override;

    QUrl baseUri() const { return baseUri_; }
    // For tests; the limit on one whole reply.
    void setTimeout(std::chrono::milliseconds timeout) { timeout_ = timeout; }
    std::chrono::milliseconds timeout() const { return timeout_; }

    // The reply must be a JSON object; it is the value.
    void get(
        const QString& path, const ApiQuery& query, QObject* context, Callback<Json> done, qint64 limit = kReplyLimit);
    template <class T>
    void get(const QString& path, const ApiQuery& query, Parser<T> parser, QObject* context, Callback<T> done,
        qint64 limit = kReplyLimit)
    {
        decoded({ QByteArrayLiteral("GET"), path, query, {}, limit }, false, context,
            parsing<T>(std::move(parser), std::move(done)));
    }
    // The reply must be a JSON array; it is the value.
    void getList(
        const QString& path, const ApiQuery& query, QObject* context, Callback<Json> done, qint64 limit = kReplyLimit);
    void post(const QString& path, const RequestBody& body, const ApiQuery& query, QObject* context,
        Callback<Json> done, qint64 limit = kReplyLimit);
    template <class T>
    void post(const QString& path, const RequestBody& body, const ApiQuery& query, Parser<T> parser, QObject* context,
        Callback<T> done, qint64 limit = kReplyLimit)
    {
        decoded({ QByteArrayLiteral("POST"), path, query, body, limit }, false, context,
            parsing<T>(std::move(parser), std::move(done)));
    }
    // Any 2xx body, decoded as text.
    void getText(const QString& path, const ApiQuery& query, QObject* context, Callback<QString> done,
        qint64 limit = kReplyLimit);
    // A POST of the text as "text/plain; charset=utf-8"; any 2xx body, decoded as text.
    void putText(const QString& path, const QString& text, const ApiQuery& query, QObject* context,
        Callback<QString> done, qint64 limit = kReplyLimit);

    // Joins the renewal in flight or starts one; done gets the new token or none.
    void refreshSingleFlight(QObject* context, TokenCallback done);

    // Aborts every request without calling back; later calls fail with kind network.
    void close();
    bool isClosed() const { return closed_; }

private:
    struct Call;
    struct Request {
        QByteArray method;
        QString path;
        ApiQuery query;
        RequestBody body;
        qint64 limit = kReplyLimit;
    };
    // A reply's bytes as they came, with their Content-Type; decoded once, by what the caller asked for.
    struct Body {
        QByteArray bytes;
        QByteArray contentType;
    };
    using BodyDone = std::function<void(Result<Body>&)>;
    struct Waiter {
        QPointer<QObject> context;
        bool guarded = false;
        TokenCallback done;
    };
    using JsonDone = std::function<void(const Result<Json>&)>;

    template <class T> static JsonDone parsing(Parser<T> parser, Callback<T> done)
    {
        return [parser = std::move(parser), done = std::move(done)](const Result<Json>& r) {
            if (r.isErr()) {
                done(Result<T>::err(r.errorPtr()));
                return;
            }
            std::optional<T> value;
            try {
                value = parser(r.value());
            } catch (const std::exception& e) {
                done(Result<T>::err(decodeFailure(e.what())));
                return;
            }
            done(value ? Result<T>::ok(std::move(*value))
                       : Result<T>::err(ApiError { ApiErrorKind::parse, {}, {}, {}, {} }));
        };
    }
    static ApiError decodeFailure(const char* what);

    void decoded(const Request& request, bool wantArray, QObject* context, JsonDone done);
    void texted(const Request& request, QObject* context, Callback<QString> done);
    void exchange(const Request& request, QObject* context, BodyDone done);
    void send(const std::shared_ptr<Call>& call, const std::optional<QString>& token);
    void finished(const std::shared_ptr<Call>& call, QNetworkReply* reply);
    void finish(const std::shared_ptr<Call>& call, int status, Body body);
    void deliver(const std::shared_ptr<Call>& call, Result<Body> result);
    void completeRefresh(quint64 generation, const std::optional<QString>& token);

    QUrl baseUri_;
    std::optional<ApiError> addressError_;
    TokenGetter tokenGetter_;
    Refresher refresher_;
    QNetworkAccessManager* http_;
    QSet<QNetworkReply*> replies_;
    std::chrono::milliseconds timeout_ = kTimeout;
    bool refreshing_ = false;
    quint64 refreshGeneration_ = 0;
    std::vector<Waiter> waiters_;
    bool closed_ = false;
};

} // namespace qx
