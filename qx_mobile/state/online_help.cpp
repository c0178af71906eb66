#include "qx_mobile/state/online_help.h"

#include "qx_mobile/services/platform/platform_helpers.h"

namespace qx::online_help {

std::optional<QString> address(const QString& setting)
{
    QString base = setting.trimmed();
    if (base.isEmpty())
        return std::nullopt;
    if (!base.contains(QLatin1String("://")))
        base.prepend(QStringLiteral("http://"));
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    // The setting names a server (and maybe a folder on it); a query or fragment there would swallow the page.
    if (base.contains(QLatin1Char('?')) || base.contains(QLatin1Char('#')))
        return std::nullopt;
    return PlatformHelpers::browserAddress(base + kPath);
}

} // namespace qx::online_help
