/*
 * Translates a switching command into its short mode token; after trimming, the match is exact and
 * case-sensitive, and other text gives none.
 */
#include "qx_mobile/utils/work_mode.h"

namespace qx::work_mode {

std::optional<QString> modeTokenFromCommand(const QString& command)
{
    const QString t = command.trimmed();
    if (t == QLatin1String(kToWavelength))
        return QStringLiteral("wl");
    if (t == QLatin1String(kToSpectrum))
        return QStringLiteral("os");
    return std::nullopt;
}

} // namespace qx::work_mode
