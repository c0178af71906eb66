#include "qx_mobile/services/api/direct_transport.h"

#include "qx_mobile/utils/host_name.h"

namespace qx {

namespace {
// The longest name DNS can carry.
constexpr qsizetype kMaxHostLength = 253;
} // namespace

DirectTransport::DirectTransport(QString host, int port)
    : host_(std::move(host))
    , port_(port)
{ }

QString DirectTransport::label() const { return host_ + QLatin1Char(':') + QString::number(port_); }

std::optional<ApiError> DirectTransport::check() const
{
    if (host_.size() <= kMaxHostLength && isHostNameText(host_) && port_ >= 1 && port_ <= 65535)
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
