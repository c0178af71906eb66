// The preferences file is read at every start and may have been edited or cut short.
#include "qx_mobile/platform/ini_pref_store.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("qx2.ini"));
    QFile::remove(path + QStringLiteral(".broken"));
    {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return 0;
        f.write(reinterpret_cast<const char*>(data), qint64(size));
    }
    qx::IniPrefStore store(path);
    for (const QString& k : store.keys()) {
        (void)store.getString(k);
        (void)store.getInt(k);
        (void)store.getBool(k);
        (void)store.getDouble(k);
        (void)store.getStringList(k);
    }
    // Whatever was in the file, a new value must be kept.
    if (!store.setInt(QStringLiteral("qx.fuzz"), 7) || store.getInt(QStringLiteral("qx.fuzz")) != 7)
        __builtin_trap();
    return 0;
}
