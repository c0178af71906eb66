#include "qx_mobile/services/rawdaq/record/saved_files.h"

#include "qx_mobile/platform/pref_store.h"
#include "qx_mobile/platform/shutdown_hooks.h"
#include "qx_mobile/services/rawdaq/formats/codecs.h"
#include "qx_mobile/services/rawdaq/formats/pcapng.h"
#include "qx_mobile/services/rawdaq/formats/xz_encoder.h"
#include "qx_mobile/services/rawdaq/formats/zip_store.h"
#include "qx_mobile/utils/log.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>
#include <QThreadPool>
#include <algorithm>
#include <array>

namespace qx {

namespace {

const QString kTag = QStringLiteral("saved_files");

constexpr std::array<QStringView, 4> kCompressSuffixes
    = { u".zip", u".gz", u".xz", u".bz2" }; // the order in which they are tried everywhere
constexpr std::array<QStringView, 2> kDataExtensions = { u".qx2dat", u".pcapng" };

std::optional<QString> made(const QString& path)
{
    if (path.isEmpty() || !QDir().mkpath(path) || !QFileInfo(path).isDir())
        return std::nullopt;
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

void appendPadded(QString& out, int value, int width)
{
    QString digits;
    do {
        digits.prepend(QChar(u'0' + value % 10));
        value /= 10;
    } while (value > 0);
    while (digits.size() < width)
        digits.prepend(u'0');
    out += digits;
}

// The sequence of a name of the base and extension, or none.
std::optional<qint64> sequenceOf(const QString& name, const QString& base, const QString& ending)
{
    if (!name.startsWith(base))
        return std::nullopt;
    QStringView rest = QStringView(name).mid(base.size());
    qsizetype end = -1;
    if (rest.endsWith(ending))
        end = rest.size() - ending.size();
    else
        for (QStringView s : kCompressSuffixes)
            if (rest.endsWith(s) && rest.chopped(s.size()).endsWith(ending)) {
                end = rest.size() - s.size() - ending.size();
                break;
            }
    if (end <= 0)
        return std::nullopt;
    const QStringView digits = rest.left(end);
    if (digits.size() > 9 || !std::all_of(digits.begin(), digits.end(), [](QChar c) { return c >= u'0' && c <= u'9'; }))
        return std::nullopt;
    return digits.toLongLong();
}

bool olderFirst(const SavedFile& a, const SavedFile& b)
{
    const qint64 ta = a.modified.toMSecsSinceEpoch();
    const qint64 tb = b.modified.toMSecsSinceEpoch();
    return ta != tb ? ta < tb : a.name < b.name;
}

QString canonicalOf(const QString& path)
{
    // The file itself need not exist; its folder must, and that is where links and ".." are resolved.
    const QFileInfo info(QDir::cleanPath(QFileInfo(path).absoluteFilePath()));
    const QString dir = QFileInfo(info.absolutePath()).canonicalFilePath();
    if (dir.isEmpty())
        return {};
    return QDir::toNativeSeparators(QDir(dir).filePath(info.fileName()));
}

} // namespace

// ---- folders

std::optional<QString> defaultSaveRoot()
{
    const QString path = QDir(QDir::tempPath()).filePath(QStringLiteral("qx2data"));
    if (auto dir = made(path))
        return dir;
    return made(path);
}

std::optional<QString> platformSaveRoot()
{
    const QString appData = qEnvironmentVariable("APPDATA").trimmed();
    if (!appData.isEmpty())
        if (auto dir = made(QDir(appData).filePath(QStringLiteral("QX2/qx2data"))))
            return dir;
    const QString local = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    if (!local.isEmpty())
        if (auto dir = made(QDir(local).filePath(QStringLiteral("qx2data"))))
            return dir;
    Log::w(kTag, QStringLiteral("no per-user data folder could be made; recording into the temporary folder"));
    return made(QDir(QDir::tempPath()).filePath(QStringLiteral("QX2/qx2data")));
}

std::optional<QString> resolveSaveDirectory(const PrefStore& prefs)
{
    const QString stored = prefs.getString(QStringLiteral("qx.raw.saveDir")).value_or(QString()).trimmed();
    if (!stored.isEmpty()) {
        const QFileInfo info(stored);
        if (!info.exists() || info.isDir())
            if (auto dir = made(stored))
                return dir;
    }
    return platformSaveRoot();
}

// ---- names

QString compressSuffixOf(const QString& type)
{
    for (QStringView s : kCompressSuffixes)
        if (type == s.mid(1))
            return s.toString();
    return {};
}

bool hasSavedSuffix(const QString& name, QStringView extension)
{
    if (name.endsWith(extension))
        return true;
    for (QStringView s : kCompressSuffixes)
        if (name.endsWith(s) && QStringView(name).chopped(s.size()).endsWith(extension))
            return true;
    return false;
}

bool isSavedDataName(const QString& name)
{
    return std::any_of(
        kDataExtensions.begin(), kDataExtensions.end(), [&](QStringView ext) { return hasSavedSuffix(name, ext); });
}

bool isPcapngName(const QString& name) { return hasSavedSuffix(name, u".pcapng"); }

QString savedFileBase(const QString& name)
{
    QString base = name;
    for (QStringView s : kCompressSuffixes)
        if (base.endsWith(s))
            base.chop(s.size());
    const QString lower = base.toLower();
    for (QStringView ext : { QStringView(u".pcapng"), QStringView(u".hs2"), QStringView(u".qx2dat") })
        if (lower.endsWith(ext)) {
            base.chop(ext.size());
            break;
        }
    return base;
}

QString savedFileKind(const QString& name)
{
    const QString base = savedFileBase(name);
    if (base.startsWith(QLatin1String("QX2-hs-")))
        return QStringLiteral("高速");
    if (base.contains(QLatin1String("-raw_")))
        return QStringLiteral("原数");
    const QString head = base.section(u'_', 0, 0);
    if (head == QLatin1String("wl"))
        return QStringLiteral("波长");
    if (head == QLatin1String("pv"))
        return QStringLiteral("物理量");
    if (head == QLatin1String("os"))
        return QStringLiteral("光谱");
    if (head == QLatin1String("raw"))
        return QStringLiteral("原数");
    return QStringLiteral("数据");
}

QString uniqueSavedName(const QString& folder, const QString& prefix, const QString& extension, const QDateTime& local)
{
    const QDate d = local.date();
    const QTime t = local.time();
    QString base = prefix + u'_';
    appendPadded(base, d.year(), 4);
    appendPadded(base, d.month(), 2);
    appendPadded(base, d.day(), 2);
    base += u'_';
    appendPadded(base, t.hour(), 2);
    appendPadded(base, t.minute(), 2);
    appendPadded(base, t.second(), 2);
    base += u'_';
    const QString ending = u'.' + extension;

    qint64 highest = 0;
    const QDir dir(folder);
    if (dir.exists())
        for (const QString& name : dir.entryList({ base + u'*' }, QDir::Files | QDir::Hidden | QDir::System))
            if (auto n = sequenceOf(name, base, ending))
                highest = std::max(highest, *n);
    QString out = base;
    appendPadded(out, int(highest + 1), 2);
    return out + ending;
}

// ---- listing and containment

std::vector<SavedFile> listSavedFiles(const QString& folder)
{
    std::vector<SavedFile> out;
    if (folder.isEmpty())
        return out;
    const QDir dir(folder);
    if (!dir.exists())
        return out;
    const QFileInfoList entries = dir.entryInfoList(QDir::Files | QDir::Hidden | QDir::System, QDir::NoSort);
    out.reserve(size_t(entries.size()));
    for (const QFileInfo& info : entries) {
        const QString name = info.fileName();
        if (!isSavedDataName(name))
            continue;
        // In UTC: comparing local times converts on every comparison, which is slow over a full folder.
        QDateTime modified = info.lastModified().toUTC();
        if (!modified.isValid())
            modified = QDateTime::fromMSecsSinceEpoch(0, Qt::UTC);
        out.push_back({ name, dir.filePath(name), info.size(), modified });
    }
    std::sort(out.begin(), out.end(), [](const SavedFile& a, const SavedFile& b) { return olderFirst(b, a); });
    return out;
}

bool isInsideFolder(const QString& folder, const QString& path)
{
    if (folder.isEmpty() || path.isEmpty())
        return false;
    const QString root = QFileInfo(folder).canonicalFilePath();
    const QString target = canonicalOf(path);
    if (root.isEmpty() || target.isEmpty())
        return false;
    QString prefix = QDir::toNativeSeparators(root);
    if (!prefix.endsWith(QDir::separator()))
        prefix += QDir::separator();
    return target.startsWith(prefix);
}

QString cleanAbsolutePath(const QString& path) { return QDir::cleanPath(QFileInfo(path).absoluteFilePath()); }

// ---- retention

void pruneSavedFiles(std::vector<SavedFile>& listing, const SaveJob& job, const QString& keepName,
    std::optional<int> diskUsedPercent, const std::function<bool(const SavedFile&)>& remove)
{
    const QString head = job.filePre + u'_';
    std::vector<size_t> candidates; // indices into listing, oldest first
    for (size_t i = 0; i < listing.size(); ++i)
        if (listing[i].name.startsWith(head) && isSavedDataName(listing[i].name))
            candidates.push_back(i);
    std::sort(
        candidates.begin(), candidates.end(), [&](size_t a, size_t b) { return olderFirst(listing[a], listing[b]); });

    std::vector<size_t> gone;
    qint64 total = 0;
    for (size_t i : candidates)
        total += std::max<qint64>(0, listing[i].size);

    // Deletes the oldest candidate that is not the kept file; false when there is none or it stays.
    auto dropOldest = [&]() -> bool {
        for (auto it = candidates.begin(); it != candidates.end(); ++it) {
            const SavedFile& f = listing[*it];
            if (!keepName.isEmpty() && f.name == keepName)
                continue;
            if (!remove(f))
                return false;
            total -= std::max<qint64>(0, f.size);
            gone.push_back(*it);
            candidates.erase(it);
            return true;
        }
        return false;
    };

    while (qint64(candidates.size()) > job.fileMaxCount && dropOldest()) { }
    while (total > qint64(job.volumeMaxMb) * 1048576 && dropOldest()) { }
    if (diskUsedPercent && *diskUsedPercent >= job.diskLimit) {
        const size_t floor = keepName.isEmpty() ? 1 : 0;
        while (candidates.size() > floor && dropOldest()) { }
    }

    std::sort(gone.begin(), gone.end(), std::greater<>());
    for (size_t i : gone)
        listing.erase(listing.begin() + qsizetype(i));
}

// ---- sealing

QByteArray compressSaved(QByteArrayView bytes, const QString& type, const QString& entryName)
{
    if (type == QLatin1String("gz"))
        return codecs::gzipCompress(bytes);
    if (type == QLatin1String("xz"))
        return xzCompress(bytes);
    if (type == QLatin1String("bz2"))
        return codecs::bzip2Compress(bytes);
    if (type == QLatin1String("zip")) {
        ZipEntries entries;
        entries.set(entryName, bytes.toByteArray());
        return ZipStore::write(entries, true);
    }
    return bytes.toByteArray();
}

std::optional<QString> compressFileOffThread(const QString& path, const QString& type, const QString& name)
{
    const QString suffix = compressSuffixOf(type);
    if (suffix.isEmpty())
        return std::nullopt;
    const QString target = path + suffix;
    try {
        QFile plain(path);
        if (!plain.open(QIODevice::ReadOnly))
            return std::nullopt;
        if (plain.size() > saved::kSealLimit) {
            Log::w(kTag, QStringLiteral("left unsealed, too large to verify: ") + name);
            return std::nullopt;
        }
        const QByteArray bytes = plain.read(saved::kSealLimit + 1);
        plain.close();
        if (bytes.size() > saved::kSealLimit)
            return std::nullopt;

        // Written under a temporary name and renamed when complete, so no half-written sealed file is ever
        // listed, and a failure leaves nothing behind.
        QSaveFile out(target);
        if (!out.open(QIODevice::WriteOnly))
            return std::nullopt;
        const QByteArray packed = compressSaved(bytes, type, name);
        if (out.write(packed) != packed.size() || !out.commit())
            return std::nullopt;

        bool same = false;
        try {
            same = inflatePcapng(target) == bytes;
        } catch (const std::exception&) {
            same = false;
        }
        if (!same) {
            Log::w(kTag, QStringLiteral("sealed file did not decode to its plain file: ") + name);
            QFile::remove(target);
            return std::nullopt;
        }
        if (!QFile::remove(path) && QFile::exists(path))
            Log::w(kTag, QStringLiteral("plain file kept next to its sealed form: ") + name);
        return QFileInfo(target).fileName();
    } catch (const std::exception&) {
        QFile::remove(target);
        return std::nullopt;
    }
}

QThreadPool& sealingPool()
{
    // Two at a time: each job holds a whole file and its compressed form in memory.
    static QThreadPool pool;
    static const bool sized = [] {
        pool.setMaxThreadCount(2);
        return true;
    }();
    Q_UNUSED(sized);
    return pool;
}

void waitForSealing() { sealingPool().waitForDone(); }

void registerSealingWait(ShutdownHooks* hooks)
{
    if (hooks)
        hooks->add([] { waitForSealing(); });
}

// ---- packing

QByteArray packSavedFiles(const std::vector<SavedFile>& files)
{
    if (files.empty())
        throw FormatError(QStringLiteral("没有选择文件"));
    ZipEntries entries;
    qint64 total = 0;
    for (const SavedFile& f : files) {
        QFile file(f.path);
        if (!file.open(QIODevice::ReadOnly))
            throw FormatError(QStringLiteral("打不开文件：") + f.name);
        // Never read more than the pack may hold: one byte over is enough to refuse.
        QByteArray bytes = file.read(saved::kPackLimit - total + 1);
        total += bytes.size();
        if (total > saved::kPackLimit)
            throw FormatError(QStringLiteral("所选文件合计超过 48MB"));
        QString entry = f.name;
        for (int n = 2; entries.contains(entry); ++n) {
            entry.clear();
            appendPadded(entry, n, 1);
            entry += u'_' + f.name;
        }
        entries.set(entry, std::move(bytes));
    }
    return ZipStore::write(entries, false);
}

} // namespace qx
