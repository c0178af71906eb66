/*
 * Tests characters and not structure, so "a..b" passes while a colon, slash, blank or empty text
 * is refused.
 */
#include "qx_mobile/utils/host_name.h"

namespace qx {

bool isHostNameText(const QString& host)
{
    if (host.isEmpty())
        return false;
    for (const QChar c : host) {
        // Explicit ASCII ranges are needed because QChar::isLetter would also accept letters such
        // as "é".
        const char16_t u = c.unicode();
        const bool ok
            = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '.' || u == '-';
        if (!ok)
            return false;
    }
    return true;
}

} // namespace qx
