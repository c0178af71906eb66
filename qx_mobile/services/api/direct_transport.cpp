#include "qx_mobile/services/api/direct_transport.h"

namespace qx {

namespace {
bool hostChars(const QString& host)
{
    if (host.isEmpty() || host.size() > 253)
        return false;
    for (const QChar c : host) {
        const char16_t u = c.unicode();
        const bool ok
            = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '.' || u == '-';
        if (!ok)
            return false;
    }
    return true;
}
} // namespace

DirectTransport::DirectTransport(QString host, int port)
    : host_(std::move(host))
    , port_(port)
{ }

QString DirectTransport::label() const { return host_ + QLatin1Char(':') + QString::number(port_); }

std::optional<ApiError> DirectTransport::check() const
{
    if (hostChars(host_) && port_ >= 1 && port_ <= 65535)
        return std::nullopt;
    ApiError e;
    e.kind = ApiErrorKind::network;
    e.cause = QStringLiteral("invalid instrument address");
    return e;
}

QUrl DirectTransport::baseUri() const
{
    if (check())
        return {};
    return QUrl(QStringLiteral("http://") + label(), QUrl::StrictMode);
}

QUrl DirectTransport::wsUri() const
{
    if (check())
        return {};
    return QUrl(QStringLiteral("ws://") + label() + QStringLiteral("/ws/data"), QUrl::StrictMode);
}

} // namespace qx
