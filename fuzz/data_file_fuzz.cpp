// Any text read as a data file gives frames (or none) and never fails; every kind's line parser is driven.
#include "qx_mobile/services/rawdaq/formats/data_file.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const qx::DataFileContent c = qx::readDataText(bytes);
    size_t n = c.frames.size();
    const QString text = QString::fromUtf8(bytes);
    for (const char* kind : { "wl", "os", "pv", "raw" })
        if (auto f = qx::parseDataLine(QString::fromLatin1(kind), text))
            n += f->peaks.size() + f->points.size();
    (void)n;
    return 0;
}
