#pragma once
// The data folder around the recorder: where it is, how new files are named, how a closed file is
// sealed (compressed and verified off the event loop), which old files retention removes, and the
// helpers that list, classify and pack saved files.
#include "qx_mobile/services/rawdaq/record/save_settings.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <functional>
#include <optional>
#include <vector>

class QThreadPool;

namespace qx {

class PrefStore;
class ShutdownHooks;

// One data file of the data folder.
struct SavedFile {
    QString name;
    QString path;
    qint64 size = 0;
    QDateTime modified; // in UTC (show it with toLocalTime); the epoch when it cannot be read
};

namespace saved {
// A plain file above this size is never sealed: its compressed form could not be verified by decoding.
constexpr qint64 kSealLimit = 268435456;
constexpr qint64 kPackLimit = 50331648; // 48 MiB
} // namespace saved

// ---- folders

// "qx2data" in the temporary folder, created with its parents (tried twice); none when it cannot be made.
std::optional<QString> defaultSaveRoot();
// "QX2/qx2data" under APPDATA where that variable is set, else "qx2data" in the per-user application-data
// folder, else "QX2/qx2data" in the temporary folder; the first that can be created. None when none can.
std::optional<QString> platformSaveRoot();
// The folder stored under "qx.raw.saveDir" when it is set and is a folder or does not exist yet (it is
// created), else platformSaveRoot().
std::optional<QString> resolveSaveDirectory(const PrefStore& prefs);

// ---- names

// ".zip", ".gz", ".xz", ".bz2" for the compression types; empty for any other text.
QString compressSuffixOf(const QString& type);
// The name ends with the extension (with its dot), optionally followed by one compression suffix.
bool hasSavedSuffix(const QString& name, QStringView extension);
// A ".qx2dat" or ".pcapng" name, compressed or not.
bool isSavedDataName(const QString& name);
bool isPcapngName(const QString& name);
// The name without its compression suffixes and its data extension.
QString savedFileBase(const QString& name);
// "高速", "原数", "波长", "物理量", "光谱" or "数据".
QString savedFileKind(const QString& name);
// prefix_YYYYMMDD_HHMMSS_NN.extension for the local time given, NN one above the highest sequence of that
// prefix and second already in the folder (sealed files count too).
QString uniqueSavedName(const QString& folder, const QString& prefix, const QString& extension, const QDateTime& local);
// prefix_YYYYMMDD_HHMMSS_ for the local time.
QString savedNameBase(const QString& prefix, const QDateTime& local);
// base, the sequence with at least two digits, ".", the extension.
QString savedName(const QString& base, qint64 sequence, const QString& extension);

// ---- listing and containment

// The data files directly in the folder, newest first (equal times: names descending). A file gone by the
// time its size and time are read is left out.
std::vector<SavedFile> listSavedFiles(const QString& folder);
// True when the path lies in the folder, judged on canonical paths (links and ".." resolved).
bool isInsideFolder(const QString& folder, const QString& path);
// The absolute path with "." and ".." segments resolved, for comparing paths built in different ways.
QString cleanAbsolutePath(const QString& path);

// ---- retention

// Deletes the oldest files of the job's prefix from `listing` (the folder's files) while there are more than
// fileMaxCount, while they hold more than volumeMaxMb, and while the disk share (asked again before each
// deletion; nullopt when unknown) is at least diskLimit, sparing the kept one (or the newest). `remove`
// deletes one file and gives false when it could not; the step then ends. Deleted entries leave `listing`.
void pruneSavedFiles(std::vector<SavedFile>& listing, const SaveJob& job, const QString& keepName,
    const std::function<std::optional<int>()>& diskUsedPercent, const std::function<bool(const SavedFile&)>& remove);

// ---- sealing

// The whole file compressed: gzip member, xz stream, bzip2 stream, or a ZIP with one deflated entry named
// entryName; a copy for any other type. Fails only when memory runs out.
QByteArray compressSaved(QByteArrayView bytes, const QString& type, const QString& entryName);
// What a sealing job did. Stopped: the program is quitting; the plain file stays as it was.
struct SealResult {
    enum Outcome { failed, sealed, stopped } outcome = failed;
    QString name; // the sealed file's name
    qint64 size = 0;
    qint64 modifiedMs = 0;
};
// The sealing job: compresses the plain file next to itself chunk by chunk (xz as a concatenation of
// streams of 2 MiB of plain bytes each), decodes the result again the same way and deletes the plain file
// only when the decoded bytes equal it. Its memory stays a few MiB whatever the file's size. Touches
// nothing but the two files, so it runs in a worker; a failure leaves the plain file and no sealed file.
SealResult sealFile(const QString& path, const QString& type, const QString& name);
// sealFile's name, or none.
std::optional<QString> compressFileOffThread(const QString& path, const QString& type, const QString& name);
// Every core but one, at least two.
int sealingThreads();
// The workers of sealing, shared by every recorder.
QThreadPool& sealingPool();
// Called by a sealing job in its worker: the worker runs below normal priority from then on, so that on a
// busy machine sealing waits and the thread receiving datagrams does not.
void lowerSealingPriority();
// Called by a sealing job when it ends: the free memory of the heap goes back to the system.
void releaseFreeMemory();
// Blocks until every running and waiting sealing job has finished.
void waitForSealing();
// For the program's way out: lets the jobs finish for two thirds of waitMs, then asks those still
// running to stop at their next chunk (plain files stay plain and complete); waits at most waitMs in
// all; false when some job was still running then.
bool stopSealing(int waitMs);
// The two halves of stopSealing: jobs stop at their next chunk until sealing is resumed.
void requestSealingStop();
void resumeSealing();
constexpr int kSealingQuitWaitMs = 3000;
// Makes the program stop sealing before it unloads the application; nothing for null.
void registerSealingWait(ShutdownHooks* hooks);

// ---- packing

// One stored ZIP of the files, entries named after them ("2_" + name and so on for repeated names).
// Throws FormatError "没有选择文件" or "所选文件合计超过 48MB", and FormatError when a file cannot be read.
QByteArray packSavedFiles(const std::vector<SavedFile>& files);

} // namespace qx
