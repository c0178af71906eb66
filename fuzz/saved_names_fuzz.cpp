// Names found in the data folder: classifying them and counting their sequence numbers never fails,
// and a new name is always above every sequence already present.
#include "qx_mobile/services/rawdaq/record/saved_files.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString name = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    const QString base = qx::savedFileBase(name);
    // The base must be a leading part of the name, so taking it can only cut characters off the
    // end.
    if (base.size() > name.size() || !name.startsWith(base))
        std::abort();
    (void)qx::savedFileKind(name);
    if (qx::isPcapngName(name) && !qx::isSavedDataName(name))
        std::abort();

    // One folder serves all inputs of the process, so the file made below has to be removed again
    // before the next input.
    static QTemporaryDir dir;
    // A slash would lead to another path, and the dot names are folders. The limit counts UTF-16
    // units, so 200 Chinese characters pass here but take 600 bytes in UTF-8 and may still fail to
    // open, which just ends this input.
    if (!dir.isValid() || name.isEmpty() || name.size() > 200 || name.contains(u'/') || name.contains(QChar(0))
        || name == QLatin1String(".") || name == QLatin1String(".."))
        return 0;
    QFile f(QDir(dir.path()).filePath(name));
    if (!f.open(QIODevice::WriteOnly))
        return 0;
    f.close();
    // A fixed time makes the expected prefix known: noon on 1 January 2024 gives
    // wl_20240101_120000_.
    const QDateTime noon(QDate(2024, 1, 1), QTime(12, 0, 0));
    const QString next = qx::uniqueSavedName(dir.path(), QStringLiteral("wl"), QStringLiteral("qx2dat"), noon);
    if (!next.startsWith(QLatin1String("wl_20240101_120000_")) || !next.endsWith(QLatin1String(".qx2dat"))
        || QFile::exists(QDir(dir.path()).filePath(next)))
        std::abort();
    f.remove();
    return 0;
}
