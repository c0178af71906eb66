#pragma once
// Small helpers shared by the file-format tests of this folder.
#include "qx_mobile/services/rawdaq/formats/qx2_items.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QString>
#include <vector>

namespace qx::testing {

inline std::vector<Qx2Item> itemsOf(const QByteArray& bytes)
{
    Qx2Items items = Qx2Items::memory(bytes);
    std::vector<Qx2Item> out;
    while (auto i = items.next())
        out.push_back(std::move(*i));
    return out;
}

// Writes the bytes to dir/name and gives the path.
inline QString saveFile(const QDir& dir, const QString& name, const QByteArray& bytes)
{
    QFile f(dir.filePath(name));
    if (f.open(QIODevice::WriteOnly))
        f.write(bytes);
    return f.fileName();
}

// The bytes packed by the standard xz tool into dir/name; an empty path when the tool is missing.
inline QString saveXz(const QDir& dir, const QString& name, const QByteArray& bytes)
{
    const QString plain = saveFile(dir, name + QStringLiteral(".plain"), bytes);
    if (QProcess::execute(QStringLiteral("xz"), { QStringLiteral("-f"), plain }) != 0
        || !QFile::rename(plain + QStringLiteral(".xz"), dir.filePath(name)))
        return {};
    return dir.filePath(name);
}

} // namespace qx::testing
