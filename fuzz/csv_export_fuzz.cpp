// Any bytes converted to CSV: as text lines of each kind in memory, and as a file on disk read through the
// archive walk, the gzip stream or the capture reader; a bad file gives a FormatError, never a crash.
#include "qx_mobile/services/rawdaq/formats/format_error.h"
#include "qx_mobile/services/rawdaq/record/csv_export.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstdint>

namespace {

const char* const kNames[] = { "wl_f.qx2dat.zip", "wl_f.qx2dat.gz", "raw_f.pcapng", "raw_f.pcapng.zip" };

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    static QTemporaryDir dir;
    const int mode = data[0] % 6;
    const QByteArray bytes(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
    if (mode < 2) {
        for (qx::QxExportKind kind :
            { qx::QxExportKind::wavelength, qx::QxExportKind::spectrum, qx::QxExportKind::physical }) {
            qx::csv_export::FrameWriter writer(kind);
            std::string out;
            qx::csv_export::LineFeeder feeder(writer, out, [](std::string& o) { o.clear(); });
            feeder.feed(bytes);
            feeder.finish();
        }
        return 0;
    }
    const QString name = QString::fromLatin1(kNames[mode - 2]);
    const QString path = QDir(dir.path()).filePath(name);
    {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly))
            return 0;
        f.write(bytes);
    }
    const qx::QxExportKind kind = mode < 4 ? qx::QxExportKind::physical : qx::QxExportKind::events;
    const QString out = QDir(dir.path()).filePath(QStringLiteral("out"));
    try {
        const qx::QxCsvExport r = qx::exportSavedFilesNow({ { name, path } }, kind, out);
        QFile::remove(r.path);
    } catch (const qx::FormatError&) { }
    return 0;
}
