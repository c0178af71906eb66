#include "qx_mobile/services/platform/platform_helpers.h"

#include <QUrl>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    const auto address = qx::PlatformHelpers::browserAddress(text);
    if (address) {
        // What goes to the browser is always an http(s) address with a host, and stays so when read again.
        const QUrl again(*address);
        if ((again.scheme() != QLatin1String("http") && again.scheme() != QLatin1String("https"))
            || again.host().isEmpty())
            std::abort();
    }
    return 0;
}
