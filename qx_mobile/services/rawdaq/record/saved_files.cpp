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
#include <QThread>
#include <QThreadPool>
#include <algorithm>
#include <array>
#include <atomic>
#ifdef Q_OS_LINUX
#include <sys/resource.h>
#include <sys/syscall.h>
#ifdef __GLIBC__
#include <malloc.h>
#endif
#include <unistd.h>
#endif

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

QString savedNameBase(const QString& prefix, const QDateTime& local)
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
    return base;
}

QString savedName(const QString& base, qint64 sequence, const QString& extension)
{
    QString out = base;
    appendPadded(out, int(sequence), 2);
    return out + u'.' + extension;
}

QString uniqueSavedName(const QString& folder, const QString& prefix, const QString& extension, const QDateTime& local)
{
    const QString base = savedNameBase(prefix, local);
    const QString ending = u'.' + extension;
    qint64 highest = 0;
    const QDir dir(folder);
    if (dir.exists())
        for (const QString& name : dir.entryList({ base + u'*' }, QDir::Files | QDir::Hidden | QDir::System))
            if (auto n = sequenceOf(name, base, ending))
                highest = std::max(highest, *n);
    return savedName(base, highest + 1, extension);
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
        // A file sealed or deleted meanwhile is gone, not a file of the epoch.
        const QFileInfo now(dir.filePath(name));
        if (!now.exists())
            continue;
        // In UTC: comparing local times converts on every comparison, which is slow over a full folder.
        QDateTime modified = now.lastModified().toUTC();
        if (!modified.isValid())
            modified = QDateTime::fromMSecsSinceEpoch(0, Qt::UTC);
        out.push_back({ name, dir.filePath(name), now.size(), modified });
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
    const std::function<std::optional<int>()>& diskUsedPercent, const std::function<bool(const SavedFile&)>& remove)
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
    // Re-asked before each deletion, so the step ends as soon as the share is below the limit.
    const auto shareAtLimit = [&] {
        const std::optional<int> used = diskUsedPercent ? diskUsedPercent() : std::nullopt;
        return used && *used >= job.diskLimit;
    };
    const size_t floor = keepName.isEmpty() ? 1 : 0;
    while (candidates.size() > floor && shareAtLimit() && dropOldest()) { }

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

namespace {

constexpr qint64 kSealChunk = 1048576; // read size of the plain file and of the verification
constexpr qint64 kXzChunk = 2097152; // plain bytes per xz stream; the streams are concatenated

std::atomic<bool> stopRequested { false };

struct Stopped { };

void checkStop()
{
    if (stopRequested.load(std::memory_order_relaxed))
        throw Stopped {};
}

void putAll(QIODevice& out, QByteArrayView bytes)
{
    if (out.write(bytes.data(), bytes.size()) != bytes.size())
        throw std::runtime_error("sealed file write failed");
}

// Reads the next chunk of the plain file; a read error is an error, not the end.
QByteArray readChunk(QFile& file, qint64 size)
{
    QByteArray chunk = file.read(size);
    if (chunk.isEmpty() && !file.atEnd())
        throw std::runtime_error("plain file read failed");
    return chunk;
}

// Hands the plain file to `write` in chunks of `size` up to its end; gives the number of plain bytes.
template <class Write> qint64 feedChunks(QFile& plain, qint64 size, Write write)
{
    qint64 total = 0;
    for (;;) {
        checkStop();
        const QByteArray chunk = readChunk(plain, size);
        if (chunk.isEmpty())
            return total;
        total += chunk.size();
        write(chunk);
    }
}

// Compresses the plain file into `out` chunk by chunk; gives the number of plain bytes.
qint64 encodeFile(QFile& plain, QIODevice& out, const QString& type, const QString& name)
{
    auto sink = [&out](QByteArrayView b) { putAll(out, b); };
    if (type == QLatin1String("xz")) {
        // Complete streams one after another: every xz decoder reads the concatenation as one file.
        const qint64 total = feedChunks(plain, kXzChunk, [&out](const QByteArray& c) { putAll(out, xzCompress(c)); });
        // An empty file is still one (empty) stream.
        if (total == 0)
            putAll(out, xzCompress(QByteArray()));
        return total;
    }
    if (type == QLatin1String("zip")) {
        ZipStreamWriter zip(out, name);
        const qint64 total = feedChunks(plain, kSealChunk, [&zip](const QByteArray& c) { zip.write(c); });
        zip.finish();
        return total;
    }
    codecs::StreamEncoder enc(type == QLatin1String("gz") ? Codec::gzip : Codec::bzip2);
    const qint64 total = feedChunks(plain, kSealChunk, [&](const QByteArray& c) { enc.write(c, sink); });
    enc.finish(sink);
    return total;
}

// Compares decoded output with the plain file as it comes.
struct PlainComparer {
    QFile& plain;
    qint64 seen = 0;
    void operator()(QByteArrayView decoded)
    {
        const QByteArray expected = plain.read(decoded.size());
        if (expected.size() != decoded.size() || QByteArrayView(expected) != decoded)
            throw std::runtime_error("sealed file differs from its plain file");
        seen += decoded.size();
    }
};

quint32 le16(const QByteArray& b, qsizetype at) { return quint32(quint8(b[at])) | quint32(quint8(b[at + 1])) << 8; }
quint32 le32(const QByteArray& b, qsizetype at) { return le16(b, at) | le16(b, at + 2) << 16; }

// Decodes the sealed file again in chunks, the ZIP by its local header as the readers walk it, and
// compares it with the plain file: equal bytes, equal length, and for the ZIP equal CRC and sizes.
bool verifySealed(const QString& target, const QString& type, const QString& path, qint64 plainSize)
{
    QFile sealed(target);
    QFile plain(path);
    if (!sealed.open(QIODevice::ReadOnly) || !plain.open(QIODevice::ReadOnly))
        return false;
    PlainComparer compare { plain };
    auto sink = [&compare](QByteArrayView b) { compare(b); };
    qint64 packedLeft = -1;
    quint32 crc = 0;
    quint32 wantCrc = 0;
    Codec codec = Codec::gzip;
    if (type == QLatin1String("zip")) {
        const QByteArray head = sealed.read(30);
        if (head.size() != 30 || le32(head, 0) != 0x04034B50 || le16(head, 8) != 8 || (le16(head, 6) & 0x8))
            return false;
        wantCrc = le32(head, 14);
        packedLeft = le32(head, 18);
        if (qint64(le32(head, 22)) != plainSize || !sealed.seek(30 + le16(head, 26) + le16(head, 28)))
            return false;
        codec = Codec::deflate;
    } else {
        codec = type == QLatin1String("xz") ? Codec::xz : type == QLatin1String("bz2") ? Codec::bzip2 : Codec::gzip;
    }
    codecs::StreamDecoder dec(codec, saved::kSealLimit);
    auto zipSink = [&](QByteArrayView b) {
        crc = ZipStore::crc32(b, crc);
        compare(b);
    };
    for (;;) {
        checkStop();
        const qint64 want = packedLeft < 0 ? kSealChunk : std::min(kSealChunk, packedLeft);
        if (want == 0)
            break;
        const QByteArray chunk = readChunk(sealed, want);
        if (chunk.isEmpty())
            break;
        if (packedLeft >= 0) {
            packedLeft -= chunk.size();
            dec.write(chunk, zipSink);
        } else {
            dec.write(chunk, sink);
        }
    }
    if (packedLeft > 0)
        return false;
    if (packedLeft == 0)
        dec.finish(zipSink);
    else
        dec.finish(sink);
    if (codec == Codec::deflate && crc != wantCrc)
        return false;
    return compare.seen == plainSize && plain.atEnd() && plain.read(1).isEmpty();
}

} // namespace

SealResult sealFile(const QString& path, const QString& type, const QString& name)
{
    SealResult result;
    const QString suffix = compressSuffixOf(type);
    if (suffix.isEmpty())
        return result;
    const QString target = path + suffix;
    bool created = false;
    try {
        checkStop();
        QFile plain(path);
        if (!plain.open(QIODevice::ReadOnly))
            return result;
        const qint64 size = plain.size();
        if (size > saved::kSealLimit) {
            Log::w(kTag, QStringLiteral("left unsealed, too large to verify: ") + name);
            return result;
        }
        // Written under a temporary name and renamed when complete, so no half-written sealed file is ever
        // listed, and a failure leaves nothing behind.
        QSaveFile out(target);
        if (!out.open(QIODevice::WriteOnly))
            return result;
        const qint64 total = encodeFile(plain, out, type, name);
        plain.close();
        if (total != size || total > saved::kSealLimit || !out.commit())
            return result;
        created = true;

        bool same = false;
        try {
            same = verifySealed(target, type, path, total);
        } catch (const Stopped&) {
            throw;
        } catch (const std::exception&) {
            same = false;
        }
        if (!same) {
            Log::w(kTag, QStringLiteral("sealed file did not decode to its plain file: ") + name);
            QFile::remove(target);
            return result;
        }
        if (!QFile::remove(path) && QFile::exists(path))
            Log::w(kTag, QStringLiteral("plain file kept next to its sealed form: ") + name);
        const QFileInfo info(target);
        result.outcome = SealResult::sealed;
        result.name = info.fileName();
        result.size = info.size();
        result.modifiedMs = info.lastModified().toMSecsSinceEpoch();
        return result;
    } catch (const Stopped&) {
        if (created)
            QFile::remove(target);
        result.outcome = SealResult::stopped;
        return result;
    } catch (const std::exception&) {
        QFile::remove(target);
        return result;
    }
}

std::optional<QString> compressFileOffThread(const QString& path, const QString& type, const QString& name)
{
    SealResult r = sealFile(path, type, name);
    if (r.outcome != SealResult::sealed)
        return std::nullopt;
    return r.name;
}

int sealingThreads()
{
    // Every core but the one the event loop needs, and at least two.
    return std::max(2, QThread::idealThreadCount() - 1);
}

QThreadPool& sealingPool()
{
    static QThreadPool pool;
    static const bool sized = [] {
        pool.setMaxThreadCount(sealingThreads());
        return true;
    }();
    Q_UNUSED(sized);
    return pool;
}

void lowerSealingPriority()
{
    thread_local bool lowered = false;
    if (lowered)
        return;
    lowered = true;
#ifdef Q_OS_LINUX
    // Qt's thread priorities do nothing under the normal Linux scheduler; a thread's nice value does.
    if (setpriority(PRIO_PROCESS, id_t(syscall(SYS_gettid)), 10) != 0)
        Log::w(QStringLiteral("recorder"), QStringLiteral("could not lower the priority of a sealing worker"));
#else
    QThread::currentThread()->setPriority(QThread::LowPriority);
#endif
}

void releaseFreeMemory()
{
#ifdef __GLIBC__
    // Each worker's buffers come from its own heap arena, and glibc keeps what they freed: after a
    // backlog the process would stay at the size of its busiest moment.
    malloc_trim(0);
#endif
}

void waitForSealing() { sealingPool().waitForDone(); }

void requestSealingStop() { stopRequested = true; }

void resumeSealing() { stopRequested = false; }

bool stopSealing(int waitMs)
{
    // The files closed on the way out are mostly small: most of the wait goes to finishing them, and only
    // what is still running after that is stopped.
    const int finishMs = waitMs * 2 / 3;
    if (sealingPool().waitForDone(finishMs))
        return true;
    requestSealingStop();
    const bool done = sealingPool().waitForDone(waitMs - finishMs);
    // Jobs that outlived the wait still see the request and end at their next chunk.
    if (done)
        resumeSealing();
    return done;
}

void registerSealingWait(ShutdownHooks* hooks)
{
    if (hooks)
        hooks->add([] { stopSealing(kSealingQuitWaitMs); });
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
