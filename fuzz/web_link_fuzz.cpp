#include "qx_mobile/utils/web_link.h"

#include <cstdint>

// The first line as a typed name, the rest as a typed address; the whole input as a stored bookmark.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    const qsizetype nl = text.indexOf(QLatin1Char('\n'));
    const qx::BookmarkInput in = qx::readBookmarkInput(text.left(nl < 0 ? 0 : nl), text.mid(nl + 1));
    if (!in.error
        && (!qx::WebBookmark::fromJson(
            qx::Json { { "name", in.name.toStdString() }, { "url", in.url.toStdString() } })))
        __builtin_trap();
    if (const auto doc = qx::json::parseLenient(text.toUtf8()))
        (void)qx::WebBookmark::fromJson(*doc);
    return 0;
}
