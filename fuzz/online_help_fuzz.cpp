#include "qx_mobile/state/online_help.h"

#include <QUrl>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString setting = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    const auto address = qx::online_help::address(setting);
    if (address) {
        // Only an http(s) address with a host ever reaches the desktop's URL handler, always the help page.
        const QUrl url(*address);
        if ((url.scheme() != QLatin1String("http") && url.scheme() != QLatin1String("https")) || url.host().isEmpty()
            || url.fragment() != QLatin1String("/qx_gui-beginner"))
            std::abort();
    }
    return 0;
}
