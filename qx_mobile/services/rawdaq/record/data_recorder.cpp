/*
 * Records four kinds of data into rotating files in one folder: text lines are buffered per kind
 * and committed in blocks, raw datagrams go straight into a capture. Both paths end in closeSlot,
 * which hands a finished file to sealing workers when the job compresses. An index held in memory
 * drives file names and retention, so it must follow each file made, sealed or deleted, while a
 * record file in the folder keeps what is still to be sealed across restarts. A failed write
 * closes the file, and a new one is tried a second later. Workers return results through watchers;
 * bind or retarget must set a folder before anything is recorded.
 */
#include "qx_mobile/services/rawdaq/record/data_recorder.h"

#include "qx_mobile/platform/channel_names.h"
#include "qx_mobile/platform/messenger.h"
#include "qx_mobile/services/rawdaq/formats/data_file.h"
#include "qx_mobile/services/rawdaq/formats/pcapng.h"
#include "qx_mobile/services/rawdaq/formats/qx2_capture.h"
#include "qx_mobile/services/rawdaq/record/data_file_header.h"
#include "qx_mobile/utils/clock.h"
#include "qx_mobile/utils/log.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QSaveFile>
#include <QSet>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>

namespace qx {

namespace {

const QString kTag = QStringLiteral("recorder");
const QString kWriteFailed = QStringLiteral("写入失败");
const QString kSealFailed = QStringLiteral("压缩失败");
const QString kBadSettings = QStringLiteral("已保存的保存配置无效，使用出厂值");

// A text buffer is committed at 32768 characters or 64 lines, whichever comes first: lines of 100
// characters reach 64 lines at 6400. The one-second timer commits smaller remainders.
constexpr qint64 kCommitChars = 32768;
constexpr qint64 kCommitLines = 64;
// Shortest gap between two changed() signals that are not forced.
constexpr qint64 kNotifyMs = 400;
// A raw file without traffic still gets statistics once this much time has passed since the last
// ones.
constexpr qint64 kIdleStatsUs = 30000000;

// A write that did not reach the file, with the reason as the user reads it.
class WriteError : public std::runtime_error {
public:
    explicit WriteError(const QString& reason)
        : std::runtime_error(reason.toStdString())
    { }
};

// Checks for a full disk or an exhausted quota first, then takes the system's text for err, and
// falls back to Qt's own text when err is 0.
QString reasonText(const QFileDevice& f, int err)
{
    if (err == ENOSPC || err == EDQUOT || f.error() == QFileDevice::ResourceError)
        return QStringLiteral("磁盘已满");
    if (err != 0)
        return QString::fromLocal8Bit(std::strerror(err));
    return f.errorString();
}

[[noreturn]] void writeFailed(const QFile& f, int err) { throw WriteError(reasonText(f, err)); }

// A short write (a full disk) is cut back to where the write began, so the file ends at its last whole
// line or block and holds exactly what the counts say.
void writeAll(QFileDevice& f, QByteArrayView bytes, const DataRecorder::WriteFault& fault)
{
    // The hook can stand in for a failing write: a non-zero error number from it is raised before
    // any byte reaches the file.
    if (fault)
        if (const int err = fault(f.fileName(), bytes.size()))
            throw WriteError(reasonText(f, err));
    const qint64 before = f.pos();
    // A successful call need not reset errno, so it is cleared first; otherwise an old value could
    // be reported as the cause.
    errno = 0;
    const qint64 done = f.write(bytes.data(), bytes.size());
    if (done == bytes.size())
        return;
    int err = errno;
    // A write cut short sets no error of its own: the rest, tried once more, fails with the system's reason.
    if (done >= 0) {
        // With 4096 bytes asked and 1000 taken, the other 3096 are tried here; if they all go
        // through, the block is whole and no error is raised.
        errno = 0;
        if (f.write(bytes.data() + done, bytes.size() - done) == bytes.size() - done)
            return;
        err = errno;
    }
    // Put into words before resize and seek, which could replace the error held by the file.
    const QString why = reasonText(f, err);
    if (!f.resize(before))
        Log::w(kTag, QStringLiteral("could not cut a short write back: ") + f.fileName());
    f.seek(before);
    throw WriteError(why);
}

// More closed files than this waiting for the workers: the next ones stay plain (and are sealed at the
// next bind), so the work held for sealing stays bounded however far it falls behind.
int maxPendingSeals() { return 4 * sealingThreads(); }

// Jobs that share a prefix give one head: prefixes a, a, b, a yield "a_" and "b_".
QStringList headsOf(const std::array<SaveJob, 4>& jobs)
{
    QStringList heads;
    for (const SaveJob& j : jobs)
        if (!heads.contains(j.filePre + u'_'))
            heads << j.filePre + u'_';
    return heads;
}

// Appends UTF-8 and gives the number of UTF-16 units; data lines are ASCII, so that is the usual path.
qint64 appendLine(QByteArray& out, const QString& line)
{
    const qsizetype n = line.size();
    const ushort* p = line.utf16();
    bool ascii = true;
    for (qsizetype i = 0; i < n && ascii; ++i)
        ascii = p[i] < 0x80;
    if (ascii) {
        const qsizetype at = out.size();
        // The buffer grows once and is then filled in place, without a temporary UTF-8 copy of the
        // line.
        out.resize(at + n + 1);
        char* d = out.data() + at;
        for (qsizetype i = 0; i < n; ++i)
            d[i] = char(p[i]);
        d[n] = '\n';
    } else {
        out += line.toUtf8();
        out += '\n';
    }
    // Counts the line feed, and counts UTF-16 units even where UTF-8 needs more bytes: "波长" adds 7
    // bytes but gives 3. The size limit of text files is measured in this unit.
    return n + 1;
}

Qx2Severity severityOf(RecorderSink::Severity s)
{
    return s == RecorderSink::Severity::notice ? Qx2Severity::notice : Qx2Severity::info;
}

Qx2LossStage stageOf(RecorderSink::LossStage s)
{
    switch (s) {
    case RecorderSink::LossStage::filter: return Qx2LossStage::filter;
    case RecorderSink::LossStage::kernel: return Qx2LossStage::kernel;
    case RecorderSink::LossStage::ring: return Qx2LossStage::ring;
    case RecorderSink::LossStage::paused: break;
    }
    return Qx2LossStage::paused;
}

// The names of the raw settings that changed, as the capture's reload event lists them.
QStringList changedKeys(const SaveJob& o, const SaveJob& n)
{
    QStringList keys;
    auto add = [&](bool changed, const char* name) {
        if (changed)
            keys << QLatin1String(name);
    };
    add(o.enable != n.enable, "Enable");
    add(o.pause != n.pause, "Pause");
    add(o.compressType != n.compressType, "CompressedType");
    add(o.filePre != n.filePre, "FilePrefix");
    add(o.fileMaxFrame != n.fileMaxFrame, "FileMaxFrame");
    add(o.fileMaxMb != n.fileMaxMb, "FileMaxSize_MB");
    add(o.fileMaxCount != n.fileMaxCount, "FileMaxCount");
    add(o.volumeMaxMb != n.volumeMaxMb, "VolumeMax_MB");
    add(o.batchSeconds != n.batchSeconds, "BatchSeconds");
    return keys;
}

// Settings that lack a kind give its factory job, so callers get a usable job in either case.
SaveJob jobIn(const SaveSettings& s, const QString& kind)
{
    for (const SaveJob& j : s.jobs)
        if (j.name == kind)
            return j;
    return SaveSettings::factoryJob(kind);
}

} // namespace

struct DataRecorder::RawFile {
    std::unique_ptr<Qx2Capture> capture;
    std::vector<std::pair<int, quint32>> ifaces; // listen port, interface id; in the order they were added
    QSet<QString> sources;
    QString lastSource; // the last sender seen, so a steady sender costs no lookup
    int lastSourcePort = -1;
    // Filter losses not yet in the capture; drainFilter writes them as one entry.
    qint64 filterDrops = 0;
    // Counted since the last periodic statistics, not over the whole file; Slot::frames does that.
    qint64 datagrams = 0;
    // Losses noted in this capture, with the carried ones included but the waiting filterDrops
    // left out.
    qint64 drops = 0;
    qint64 carried = 0; // losses of an earlier failed stretch written into this capture
    // Starts at 0, so with an epoch clock the first periodic check of a new file writes statistics
    // at once.
    qint64 statsAtUs = 0;
};

// One open file of a kind. That a kind has a Slot is what marks its file as open throughout the
// recorder, so a slot is moved out of the state before its file is closed or removed.
struct DataRecorder::Slot {
    QString path;
    QString name;
    QFile handle;
    qint64 frames = 0;
    // Compared with the size limit: UTF-16 units for text files, the capture's own byte count for
    // raw ones.
    qint64 bytes = 0;
    bool recorded = false; // named in the folder's record of files still to seal
    // Declared after handle and so destroyed before it: the capture's write callback keeps a
    // pointer to that handle.
    std::unique_ptr<RawFile> raw;
};

DataRecorder::DataRecorder(QObject* parent)
    : DataRecorder(Options {}, parent)
{ }

DataRecorder::DataRecorder(Options options, QObject* parent)
    : RecorderPanel(parent)
    , clockUs_(std::move(options.clockUs))
    , writeFault_(std::move(options.writeFault))
    , messenger_(options.messenger)
    , appTag_(std::move(options.appTag))
    , settings_(SaveSettings::factory())
    , beforeStat_(std::move(options.beforeStat))
{
    // Factory jobs hold until restore or apply brings others. Nothing is written yet, since
    // recording also needs a folder.
    for (Kind k : kKinds) {
        state(k).job = jobIn(settings_, kindName(k));
        // Twice the commit size leaves room for a long last line without growing. commit empties
        // the buffer with resize(0), which keeps this reservation.
        state(k).buffer.reserve(kCommitChars * 2);
    }
    timer_.setInterval(1000);
    connect(&timer_, &QTimer::timeout, this, &DataRecorder::flush);
    // A smaller option is raised to one second, so the folder is not listed more often than that.
    rescan_.setInterval(std::max(1000, options.rescanMs));
    connect(&rescan_, &QTimer::timeout, this, &DataRecorder::rescanFolder);
}

DataRecorder::~DataRecorder()
{
    // Finish the open files so that none is left without its closing blocks; their sealing runs on in
    // the workers and no longer reports here.
    const QSignalBlocker quiet(this);
    // close() also writes out the buffers. If it ran earlier, only slots can be left to close.
    if (!closed_)
        close();
    else
        closeAll();
    // Seals that ended while the program waited for them on its way out leave the record now; their
    // results would otherwise never arrive.
    std::vector<std::pair<QString, SealResult>> ended;
    // Collected first and acted on afterwards: sealed() erases from sealing_, which must not
    // happen during this walk.
    for (auto it = sealing_.cbegin(); it != sealing_.cend(); ++it)
        if (it->watcher && it->watcher->future().isFinished()) {
            SealResult r;
            try {
                r = it->watcher->future().result();
            } catch (...) {
                // result() throws again what the worker threw; a default result stands for that.
                r = SealResult {};
            }
            ended.emplace_back(it.key(), r);
        }
    // closed_ is set on both paths above, so sealed() starts no further seals from here.
    for (const auto& [path, result] : ended)
        sealed(path, result);
    forgetWhenSealed();
    // Cuts the finished signals off, so that none runs into a recorder already being destroyed.
    for (const Sealing& s : sealing_)
        if (s.watcher)
            s.watcher->disconnect(this);
}

// The program waits for running seals only after the recorder is gone (the shell takes it along), so a
// seal that ends then takes its file out of the record in the worker itself; the record's remaining
// lines are kept in one copy that those workers share.
void DataRecorder::forgetWhenSealed()
{
    // The continuations own this copy together and the last one frees it. Several workers can
    // finish at once, so the mutex covers both the change and the writing of the record; without
    // it an older list could overwrite a newer one.
    struct Late {
        std::mutex m;
        QHash<QString, QMap<QString, QString>> unsealed;
    };
    auto late = std::make_shared<Late>();
    late->unsealed = unsealed_;
    for (auto it = sealing_.cbegin(); it != sealing_.cend(); ++it) {
        if (!it->watcher || it->watcher->future().isFinished() || it->deleted)
            continue;
        const QString folder = it->folder;
        const QString name = QFileInfo(it.key()).fileName();
        // Captures values and the shared copy, not this, because the recorder may be gone when it
        // runs.
        it->watcher->future().then([late, folder, name](const SealResult& r) {
            // Any other outcome keeps the file's line in the record, so the next bind tries it
            // again.
            if (r.outcome != SealResult::sealed)
                return;
            const std::lock_guard lock(late->m);
            QMap<QString, QString>& names = late->unsealed[folder];
            if (names.remove(name) > 0)
                writeUnsealedRecord(folder, names);
        });
    }
}

// These words are the job names in the settings and the first field of the record's lines. kindOf
// reads them back, so a changed word would no longer match what was saved earlier.
QString DataRecorder::kindName(Kind kind)
{
    switch (kind) {
    case Kind::wl: return QStringLiteral("wl");
    case Kind::pv: return QStringLiteral("pv");
    case Kind::os: return QStringLiteral("os");
    case Kind::raw: return QStringLiteral("raw");
    }
    return {};
}

std::optional<RecorderSink::Kind> RecorderPanel::kindOf(const QString& name)
{
    for (Kind k : DataRecorder::kKinds)
        if (DataRecorder::kindName(k) == name)
            return k;
    return std::nullopt;
}

qint64 DataRecorder::nowUs() const
{
    if (clockUs_)
        return clockUs_();
    return nowEpochMicros();
}

// A call within 400 ms of the last signal is dropped, not delayed. The timer's flush calls again
// each second while a kind is enabled, so a dropped update shows up soon after.
void DataRecorder::touch(bool force)
{
    const qint64 now = nowMs();
    if (!force && now - lastNotify_ < kNotifyMs)
        return;
    lastNotify_ = now;
    emit changed();
}

void DataRecorder::noteRate(KindState& k, qint64 ms)
{
    // Frames of one millisecond share an entry, so the window never holds more than about 1000 entries.
    if (!k.rates.empty() && k.rates.back().first == ms)
        ++k.rates.back().second;
    else
        k.rates.emplace_back(ms, 1);
    // The bound itself stays in: at 5000 ms an entry of 4000 is kept and one of 3999 goes. rateOf
    // uses the same bound.
    while (!k.rates.empty() && k.rates.front().first < ms - 1000)
        k.rates.pop_front();
}

double DataRecorder::rateOf(Kind kind) const
{
    // Measured from the present, because old entries are thrown away only when a frame arrives. A
    // kind that has gone quiet thus falls to 0 after a second.
    const qint64 from = nowMs() - 1000;
    qint64 n = 0;
    for (const auto& [ms, count] : state(kind).rates)
        if (ms >= from)
            n += count;
    return double(n);
}

// Needs a folder, a recorder that is not closed and no notice. A notice, from unusable settings or
// a missing folder, therefore stops all four kinds until it is cleared.
bool DataRecorder::armedState(const KindState& k) const
{
    // A kind whose write failed stays armed: what comes is counted, and a new file is tried every second.
    if (closed_ || !directory_ || notice_)
        return false;
    return k.job.enable && !k.job.pause;
}

// True only for the second after a failure. After that the next frame tries a new file, while the
// fault itself stays until a write succeeds.
bool DataRecorder::waiting(const KindState& k) const { return k.fault == kWriteFailed && nowMs() < k.retryAtMs; }

bool DataRecorder::armed(Kind kind) const { return armedState(state(kind)); }

// Either limit is enough. A size of 10 means 10485760; the cast comes before the multiplication
// because 2048 * 1048576 no longer fits 32 bits. Checks happen between writes, so a file may pass
// the limit by the last block written.
bool DataRecorder::full(const KindState& k) const
{
    return k.slot && (k.slot->frames >= k.job.fileMaxFrame || k.slot->bytes >= qint64(k.job.fileMaxMb) * 1048576);
}

// ---- text kinds

void DataRecorder::write(Kind kind, const QString& line)
{
    // Raw data comes in through writeRaw and has no text lines.
    if (kind == Kind::raw)
        return;
    KindState& k = state(kind);
    if (!armedState(k))
        return;
    if (waiting(k)) {
        // Within the pause after a failure lines are counted and dropped, so the buffer does not
        // grow while the disk refuses writes.
        ++k.unwritten;
        touch();
        return;
    }
    k.bufferChars += appendLine(k.buffer, line);
    ++k.pending;
    noteRate(k, nowMs());
    if (k.bufferChars >= kCommitChars || k.pending >= kCommitLines)
        commit(kind);
    else
        touch();
}

// Writes the whole buffer as one block, opening a file if there is none, and closes the file once
// it is full. For the raw kind the buffer is empty and nothing happens, which lets flush and
// takeSettings call it for every kind.
void DataRecorder::commit(Kind kind)
{
    KindState& k = state(kind);
    if (k.buffer.isEmpty() || k.pending == 0)
        return;
    const qint64 lines = k.pending;
    const qint64 chars = k.bufferChars;
    // Cleared before the attempt: on failure the same lines are added to unwritten and must not
    // count as pending as well.
    k.pending = 0;
    k.bufferChars = 0;
    try {
        // A file that fills up is closed right after its last block, but lower limits set since
        // then can make the open one full before this block.
        if (full(k))
            closeSlot(kind);
        if (!k.slot)
            open(kind);
        writeAll(k.slot->handle, k.buffer, writeFault_);
        k.buffer.resize(0);
        k.slot->frames += lines;
        k.slot->bytes += chars;
        remember(k, *k.slot);
        if (k.fault == kWriteFailed)
            resumed(kind);
        if (full(k))
            closeSlot(kind);
        touch();
    } catch (const std::exception& e) {
        // The failed block is given up and counted, not kept for the retry, so a long failure
        // costs no memory.
        k.buffer.resize(0);
        k.unwritten += lines;
        fail(kind, QString::fromUtf8(e.what()));
    }
}

// Keeps the figures of a file beyond its slot: status shows them while no file is open, and
// deleteFiles reads the name after closing.
void DataRecorder::remember(KindState& k, const Slot& slot)
{
    k.lastName = slot.name;
    k.lastPath = slot.path;
    k.lastFrames = slot.frames;
    k.lastDrops = slot.raw ? slot.raw->drops : 0;
    k.hasLast = true;
}

// Common end of all failed writes, called from the catch blocks. It sets the fault, starts the
// one-second pause and gets rid of the slot, so that the next attempt begins with a new file. Only
// the first failure in a row is logged; otherwise a full disk would add a line each second.
void DataRecorder::fail(Kind kind, const QString& reason)
{
    KindState& k = state(kind);
    if (k.fault != kWriteFailed)
        Log::w(kTag,
            kindName(kind) + QStringLiteral(" 写入失败：") + reason
                + (k.slot ? QStringLiteral(" (") + k.slot->path + u')' : QString())
                + QStringLiteral("; a new file is tried every second"));
    k.fault = kWriteFailed;
    k.reason = reason;
    k.retryAtMs = nowMs() + 1000;
    if (k.slot && k.slot->frames == 0) {
        // A file the failure left without a frame (one tried again on a full disk) is not kept.
        std::unique_ptr<Slot> slot = std::move(k.slot);
        slot->handle.close();
        QFile::remove(slot->path);
        const QString folder = QFileInfo(slot->path).absolutePath();
        indexChange(folder, slot->name, std::nullopt);
        // open() may have entered the file in the index and the record already, so both must drop
        // it along with the file.
        forgetUnsealed(folder, slot->name);
    } else {
        // A file with whole frames is kept and goes the normal way, sealing included. closeSlot
        // leaves reason and retry time alone, as the fault is already set.
        closeSlot(kind);
    }
    touch(true);
}

// Runs after the first write that succeeds again. unwritten is not reset here: it goes on as the
// total since the kind was last enabled.
void DataRecorder::resumed(Kind kind)
{
    KindState& k = state(kind);
    Log::i(kTag,
        kindName(kind) + QStringLiteral(" writing again; ") + QString::number(k.unwritten)
            + QStringLiteral(" frames could not be written since it was enabled"));
    k.fault.clear();
    k.reason.clear();
    k.retryAtMs = 0;
    // There is room again: the seals that failed meanwhile are tried again.
    sealFailed_.clear();
    // Must follow the clearing, because refillSealing passes over paths in sealFailed_.
    refillSealing();
    touch(true);
}

QString DataRecorder::nextName(const KindState& k) const
{
    // From the index, not a listing of the folder; the few names above the highest known one are looked
    // up directly, for files the index has not seen yet.
    const QDateTime local = QDateTime::fromMSecsSinceEpoch(nowMs());
    const QString base = savedNameBase(k.job.filePre, local);
    const QString extension = fileSuffixOf(k.job.name);
    const QDir dir(*directory_);
    // With 7 the highest known number and 8 on disk only as ".gz", 8 is skipped and 9 returned.
    // Sealed forms count as taken, since a new plain file of that name would later be sealed onto
    // the old one.
    for (qint64 seq = index_.highestSequence(base, extension) + 1;; ++seq) {
        const QString name = savedName(base, seq, extension);
        bool taken = QFileInfo::exists(dir.filePath(name));
        for (const char* suffix : { ".zip", ".gz", ".xz", ".bz2" })
            taken = taken || QFileInfo::exists(dir.filePath(name + QLatin1String(suffix)));
        if (!taken)
            return name;
    }
}

// Makes the file, enters it in the index and the record, then writes its opening. Throws on
// failure, so it must be called inside a try whose catch calls fail(), which also clears up a
// half-made file.
void DataRecorder::open(Kind kind)
{
    KindState& k = state(kind);
    if (!directory_)
        throw std::runtime_error("no data folder");
    auto slot = std::make_unique<Slot>();
    slot->name = nextName(k);
    slot->path = cleanAbsolutePath(QDir(*directory_).filePath(slot->name));
    slot->handle.setFileName(slot->path);
    if (writeFault_)
        if (const int err = writeFault_(slot->path, 0))
            writeFailed(slot->handle, err);
    // Unbuffered: every commit reaches the system at once, and a failing write is seen by the write itself.
    errno = 0;
    if (!slot->handle.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered))
        writeFailed(slot->handle, errno);
    // In the state before the header is written: if that write throws, fail() finds a slot without
    // frames and removes the file.
    k.slot = std::move(slot);
    // Entered with size 0 at once, so nextName and retention know the file while it is being
    // written; closeSlot puts in the real size.
    indexChange(*directory_, k.slot->name, SavedIndex::Entry { 0, nowMs(), true });
    // Named in the record from the start, so a crash leaves it to be sealed at the next bind.
    if (k.job.compress && !compressSuffixOf(k.job.compressType).isEmpty()) {
        // The record is keyed by the cleaned folder path, the form that refillSealing and countDue
        // look up.
        noteUnsealed(cleanAbsolutePath(*directory_), k.slot->name, kind, k.job.compressType);
        k.slot->recorded = true;
    }
    if (kind == Kind::raw) {
        openRaw(k);
    } else {
        const auto now = std::chrono::system_clock::time_point(std::chrono::microseconds(nowUs()));
        const QByteArray header = dataFileHeader(k.job, now);
        writeAll(k.slot->handle, header, writeFault_);
        // Measured in UTF-16 units like the lines added later, so the two can be summed.
        k.slot->bytes = QString::fromUtf8(header).size();
    }
    remember(k, *k.slot);
    // One more file may push the kind past its limits, so retention runs at once for this kind
    // alone.
    prune(kind);
}

void DataRecorder::openRaw(KindState& k)
{
    Slot* slot = k.slot.get();
    Json config = Json::object();
    config["FileMaxFrame"] = k.job.fileMaxFrame;
    config["FileMaxSize_MB"] = k.job.fileMaxMb;
    config["CompressedType"] = (k.job.compress ? k.job.compressType : QStringLiteral("none")).toStdString();
    Json top = Json::object();
    top["config"] = config;
    auto raw = std::make_unique<RawFile>();
    // The slot lives on the heap, so this address stays good when closeSlot moves the unique_ptr
    // out of the state and the capture still writes its closing blocks.
    QFile* handle = &slot->handle;
    const WriteFault* fault = &writeFault_;
    raw->capture = std::make_unique<Qx2Capture>(
        top, [handle, fault](QByteArrayView block) { writeAll(*handle, block, *fault); }, appTag_, k.job.batchSeconds);
    slot->frames = 0;
    // Anything the capture wrote while being built counts towards the size limit from the start.
    slot->bytes = raw->capture->bytesWritten();
    slot->raw = std::move(raw);
}

// ---- raw kind

quint32 DataRecorder::rawInterface(RawFile& raw, qint64 timeNs)
{
    // One interface per listen port: after a change of port, later datagrams of the same file go
    // under a new id while earlier ids stay as they are.
    for (const auto& [port, id] : raw.ifaces)
        if (port == listenPort_)
            return id;
    const quint32 id = raw.capture->udpInterface(listenPort_);
    raw.ifaces.emplace_back(listenPort_, id);
    // A file begun while listening is already on gets its own start event, since the real start
    // may lie in an earlier file.
    if (listening_)
        raw.capture->event(timeNs, QStringLiteral("listen_start"),
            QStringLiteral("port=") + QString::number(listenPort_) + QStringLiteral(" addr=0.0.0.0"));
    return id;
}

void DataRecorder::drainFilter(RawFile& raw, quint32 iface, qint64 timeNs)
{
    if (raw.filterDrops <= 0)
        return;
    raw.capture->noteDrop(timeNs, iface, Qx2LossStage::filter, raw.filterDrops);
    raw.drops += raw.filterDrops;
    // Reset only after noteDrop has returned, so a failing write does not wipe the count
    // beforehand.
    raw.filterDrops = 0;
}

// Must run before closeSlot, as it writes into the file that is ending. The name is looked up but
// not reserved; open() looks it up again.
void DataRecorder::rotateEvent(KindState& k)
{
    RawFile& raw = *k.slot->raw;
    raw.capture->event(dateTimeToNs(std::chrono::system_clock::time_point(std::chrono::microseconds(nowUs()))),
        QStringLiteral("rotate"), QStringLiteral("next=") + nextName(k));
}

void DataRecorder::writeRaw(const QString& address, quint16 port, QByteArrayView bytes, qint64 timeUs)
{
    KindState& k = state(Kind::raw);
    if (!armedState(k))
        return;
    if (waiting(k)) {
        ++k.unwritten;
        // Counted twice on purpose: unwritten is the total shown to the user, lossDue is what the
        // next capture must still note as a loss.
        ++k.lossDue;
        touch();
        return;
    }
    noteRate(k, nowMs());
    // Decides in the catch below who counts this datagram.
    bool taken = false; // the datagram is in the capture (written, or lost with its batch and counted so)
    try {
        if (full(k)) {
            rotateEvent(k);
            closeSlot(Kind::raw);
        }
        if (!k.slot)
            open(Kind::raw);
        Slot& slot = *k.slot;
        RawFile& raw = *slot.raw;
        // Microseconds come in, the capture takes nanoseconds: 5 becomes 5000.
        const qint64 timeNs = timeUs * 1000;
        const quint32 iface = rawInterface(raw, timeNs);
        // Waiting filter losses go in ahead of the datagram, so the capture shows them before what
        // came next.
        drainFilter(raw, iface, timeNs);
        if (port != raw.lastSourcePort || address != raw.lastSource) {
            const QString key = address + u':' + QString::number(port);
            // A sender is described once per file. When two senders alternate, each change costs a
            // set lookup but adds no second description.
            if (!raw.sources.contains(key)) {
                raw.sources.insert(key);
                raw.capture->source(timeNs, address, port);
            }
            raw.lastSource = address;
            raw.lastSourcePort = port;
        }
        // What a failed stretch could not write goes in first, in the batch of this datagram.
        if (k.lossDue > 0) {
            raw.capture->noteDrop(timeNs, iface, Qx2LossStage::ring, k.lossDue);
            raw.drops += k.lossDue;
            raw.carried += k.lossDue;
            k.lossDue = 0;
        }
        raw.capture->datagram(iface, timeNs, address, port, bytes);
        taken = true;
        ++slot.frames;
        slot.bytes = raw.capture->bytesWritten();
        ++raw.datagrams;
        if (k.fault == kWriteFailed)
            resumed(Kind::raw);
        if (full(k)) {
            rotateEvent(k);
            closeSlot(Kind::raw);
        }
        touch();
    } catch (const std::exception& e) {
        // A failure after the datagram was taken, in the rotate event for instance, adds nothing
        // here: closeSlot compares the frame count with what the capture wrote and finds it if it
        // was lost.
        if (!taken) {
            ++k.unwritten;
            ++k.lossDue;
        }
        fail(Kind::raw, QString::fromUtf8(e.what()));
    }
}

// Notes an event in the raw file that is open and does not open one for it, so without a file the
// event is dropped. Without a time the present is used. A failed write ends the file like any
// other.
void DataRecorder::rawEvent(const QString& name, const QString& detail, std::optional<qint64> timeUs, Severity severity)
{
    KindState& k = state(Kind::raw);
    if (!k.slot)
        return;
    try {
        RawFile& raw = *k.slot->raw;
        const qint64 timeNs = timeUs.value_or(nowUs()) * 1000;
        const quint32 iface = rawInterface(raw, timeNs);
        drainFilter(raw, iface, timeNs);
        raw.capture->event(timeNs, name, detail, severityOf(severity));
        k.slot->bytes = raw.capture->bytesWritten();
        touch();
    } catch (const std::exception& e) {
        fail(Kind::raw, QString::fromUtf8(e.what()));
    }
}

// Notes losses in the open capture; without one, or with a count below 1, nothing is kept.
void DataRecorder::noteRawDrop(LossStage stage, qint64 count, std::optional<qint64> timeUs)
{
    KindState& k = state(Kind::raw);
    if (!k.slot || count <= 0)
        return;
    RawFile& raw = *k.slot->raw;
    // Filter losses are only added up here and written with the next datagram, event or
    // statistics: 50 single calls become one entry of 50.
    if (stage == LossStage::filter) {
        raw.filterDrops += count;
        return;
    }
    // Guarded like every other write into the capture.
    try {
        const qint64 timeNs = timeUs.value_or(nowUs()) * 1000;
        raw.capture->noteDrop(timeNs, rawInterface(raw, timeNs), stageOf(stage), count);
        raw.drops += count;
        k.slot->bytes = raw.capture->bytesWritten();
    } catch (const std::exception& e) {
        fail(Kind::raw, QString::fromUtf8(e.what()));
    }
}

void DataRecorder::writeStats(RawFile& raw, qint64 timeNs)
{
    std::map<QString, qint64> extra;
    if (counters_) {
        const QMap<QString, qint64> c = counters_();
        for (auto it = c.begin(); it != c.end(); ++it)
            extra.emplace(it.key(), it.value());
    }
    // Set after the copied counters, so the recorder's own figure wins over one of the same name.
    extra[QStringLiteral("write_drop")] = state(Kind::raw).unwritten;
    // Adds an interface for the current port if the file has none, so even a file without traffic
    // gets statistics below.
    const quint32 iface = rawInterface(raw, timeNs);
    drainFilter(raw, iface, timeNs);
    // The same counters are written for every interface of the file, those of earlier ports
    // included.
    for (const auto& [port, id] : raw.ifaces) {
        Q_UNUSED(port);
        raw.capture->stats(timeNs, id, extra);
    }
}

void DataRecorder::rawStats(Slot& slot, qint64 timeUs)
{
    RawFile& raw = *slot.raw;
    // Skipped only when nothing came in and the last statistics are younger than 30 s: after some
    // at 100 s, a quiet file is passed over at 129 s and written at 130 s.
    if (raw.datagrams == 0 && raw.filterDrops == 0 && timeUs - raw.statsAtUs < kIdleStatsUs)
        return;
    writeStats(raw, timeUs * 1000);
    raw.datagrams = 0;
    raw.statsAtUs = timeUs;
    slot.bytes = raw.capture->bytesWritten();
}

// ---- closing

void DataRecorder::closeSlot(Kind kind)
{
    KindState& k = state(kind);
    // Taken out of the state first, so isOpen and isProtected no longer see the file, and a second
    // call finds nothing and returns.
    std::unique_ptr<Slot> slot = std::move(k.slot);
    if (!slot)
        return;
    if (slot->raw) {
        RawFile& raw = *slot->raw;
        try {
            const qint64 timeNs = nowUs() * 1000;
            writeStats(raw, timeNs);
            raw.capture->close(timeNs);
            slot->bytes = raw.capture->bytesWritten();
        } catch (const std::exception& e) {
            // The capture ends without its closing blocks; it is still a readable file and is sealed.
            Log::w(kTag, QStringLiteral("raw close failed: ") + QString::fromUtf8(e.what()));
            // When this close follows a failed write, the first reason and its retry time are
            // kept.
            if (k.fault != kWriteFailed) {
                k.fault = kWriteFailed;
                k.reason = QString::fromUtf8(e.what());
                k.retryAtMs = nowMs() + 1000;
            }
        }
        // Datagrams in batches that never reached the file are counted as lost and written as a loss into
        // the next capture, and so is a loss carried into this one that did not reach it.
        const qint64 lost = slot->frames - qint64(raw.capture->datagramsWritten());
        // With 500 frames taken and 480 datagrams written, 20 are lost: both loss counters rise by
        // 20 and the file is shown with 480.
        if (lost > 0) {
            k.unwritten += lost;
            k.lossDue += lost;
            slot->frames -= lost;
        }
        // With 30 carried in, 40 losses noted and 25 written, 15 are missing and go back to
        // lossDue. The minimum keeps this at or below what was carried, so no other loss is passed
        // on.
        const qint64 back = std::min(raw.carried, raw.drops - qint64(raw.capture->dropsWritten()));
        if (back > 0) {
            k.lossDue += back;
            raw.drops -= back;
        }
    }
    // After the corrections above, so the figures kept match what the file holds.
    remember(k, *slot);
    if (!slot->handle.flush() && k.fault != kWriteFailed) {
        k.fault = kWriteFailed;
        k.reason = slot->handle.errorString();
        k.retryAtMs = nowMs() + 1000;
    }
    slot->handle.close();
    const QString folder = QFileInfo(slot->path).absolutePath();
    // Read from the disk after closing for the true size. If the file has vanished this is empty,
    // and the index drops the name.
    const auto entry = SavedIndex::stat(slot->path);
    indexChange(folder, slot->name, entry);
    // Goes by the job in force now, so new settings may be stored only after this call. A file
    // that is not handed to sealing must lose its line in the record.
    if (k.job.compress && entry)
        seal(kind, slot->path, k.job.compressType);
    else if (slot->recorded)
        forgetUnsealed(folder, slot->name);
}

bool DataRecorder::isOpen(const QString& path) const
{
    // Compares text exactly, so the path must be in the cleaned form that open() stores.
    return std::any_of(
        kinds_.begin(), kinds_.end(), [&](const KindState& k) { return k.slot && k.slot->path == path; });
}

void DataRecorder::closeAll()
{
    for (Kind k : kKinds)
        closeSlot(k);
}

// ---- flush, folder, settings

void DataRecorder::flush()
{
    if (closed_)
        return;
    for (Kind k : kKinds)
        commit(k);
    KindState& raw = state(Kind::raw);
    if (raw.slot) {
        try {
            // The periodic statistics of the raw file hang on this timer, as raw data has no
            // buffer to commit.
            rawStats(*raw.slot, nowUs());
        } catch (const std::exception& e) {
            fail(Kind::raw, QString::fromUtf8(e.what()));
        }
    }
    bool anyEnabled = false;
    for (const KindState& k : kinds_)
        anyEnabled = anyEnabled || k.job.enable;
    if (anyEnabled)
        touch();
    // Also carries the periodic retention: prune runs when the answer arrives, or directly when
    // there is no messenger.
    pollDisk();
}

// Ends the open files but leaves timers and settings running, so the next frame opens a new file.
void DataRecorder::suspend()
{
    flush();
    closeAll();
    touch(true);
}

// Stops recording until bind is called again; retarget changes the folder but leaves the recorder
// closed.
void DataRecorder::close()
{
    timer_.stop();
    rescan_.stop();
    // What is still buffered is written before the recorder counts as closed, which stops flushing.
    flush();
    closed_ = true;
    closeAll();
    touch(true);
}

// Takes the folder as given, without the checks of retarget, and makes a closed recorder ready
// again.
void DataRecorder::bind(const QString& folder)
{
    directory_ = folder;
    notice_.reset();
    closed_ = false;
    timer_.start();
    // Must come before sealLeftovers, which reads the cleaned folder path set here.
    buildIndex();
    sealLeftovers();
    pollDisk();
}

// Returns nothing on success, else the message for the user. All checks come before the first
// change, so a refused folder leaves the recording in the old one untouched.
std::optional<QString> DataRecorder::retarget(const QString& folder)
{
    const QString trimmed = folder.trimmed();
    if (trimmed.isEmpty())
        return QStringLiteral("请填写目录");
    const QString path = cleanAbsolutePath(trimmed);
    const QFileInfo info(path);
    if (info.exists() && !info.isDir())
        return QStringLiteral("这是文件，不是目录");
    if (!QDir().mkpath(path))
        return QStringLiteral("目录不可写");
    // Tries a real write and a real delete instead of asking for permissions; retention and
    // sealing need the delete as much as recording needs the write.
    QFile probe(QDir(path).filePath(QStringLiteral(".qx2-write-test")));
    const bool writable = probe.open(QIODevice::WriteOnly | QIODevice::Truncate) && probe.write("1", 1) == 1;
    probe.close();
    const bool removed = probe.remove();
    if (!writable || !removed)
        return QStringLiteral("目录不可写");

    // Before directory_ changes, so buffered lines still go into the old folder.
    flush();
    closeAll();
    directory_ = path;
    notice_.reset();
    if (!timer_.isActive() && !closed_)
        timer_.start();
    buildIndex();
    sealLeftovers();
    touch(true);
    pollDisk();
    return std::nullopt;
}

void DataRecorder::noteFault()
{
    notice_ = QStringLiteral("无法建立保存目录");
    // Marks the notice as one about the folder, so that apply, which clears only notices of
    // restore, leaves it standing.
    noticeOfRestore_ = false;
    touch(true);
}

// Empty text changes nothing, not even a notice. Text that cannot be parsed brings the factory
// settings with a notice, and that notice keeps recording off until apply, a valid restore or a
// new folder clears it.
void DataRecorder::restore(const std::optional<QString>& text)
{
    if (!text || text->trimmed().isEmpty())
        return;
    try {
        takeSettings(SaveSettings::parse(*text), false);
        notice_.reset();
    } catch (const std::exception&) {
        takeSettings(SaveSettings::factory(), false);
        notice_ = kBadSettings;
        noticeOfRestore_ = true;
    }
    touch(true);
}

// Unlike restore, also clears the faults of enabled kinds, so their next frame is tried at once
// instead of after the pause.
void DataRecorder::apply(const SaveSettings& settings)
{
    takeSettings(settings, true);
    if (notice_ && noticeOfRestore_)
        notice_.reset();
    touch(true);
}

void DataRecorder::takeSettings(const SaveSettings& next, bool clearFaults)
{
    for (Kind kind : kKinds) {
        KindState& k = state(kind);
        const SaveJob& o = k.job;
        const SaveJob n = jobIn(next, kindName(kind));
        // Buffered lines were taken under the old job and go into its file first.
        commit(kind);
        if (kind == Kind::raw && k.slot) {
            // Written before the file may be closed below, so the event lands in the capture it
            // concerns.
            const QStringList keys = changedKeys(o, n);
            if (!keys.isEmpty())
                rawEvent(QStringLiteral("config_reload"), QStringLiteral("keys=") + keys.join(u','));
        }
        // Prefix and compression are fixed in the file's name, header or record line, so a change
        // ends the file. New limits leave it open, and full() applies them from the next check on.
        if (!n.enable || o.filePre != n.filePre || o.compress != n.compress || o.compressType != n.compressType)
            closeSlot(kind);
        if (clearFaults && n.enable) {
            k.fault.clear();
            k.reason.clear();
            k.retryAtMs = 0;
        }
        // The count starts again only when a kind goes from off to on, not with each new set of
        // settings.
        if (n.enable && !o.enable)
            k.unwritten = 0;
        // Stored last: o refers to this very object, and closeSlot above must still seal the old
        // file by the old compression.
        k.job = n;
    }
    settings_ = next;
    prune(std::nullopt);
}

void DataRecorder::pollDisk()
{
    if (closed_ || !directory_)
        return;
    if (!messenger_) {
        // With nobody to ask, the share stays unknown and retention works with the other limits
        // alone.
        diskUsedPercent_.reset();
        prune(std::nullopt);
        return;
    }
    // One question at a time; an answer that is lost (it never should be) holds the next one back 5 s.
    if (pollingSinceMs_ && nowMs() - *pollingSinceMs_ < 5000)
        return;
    pollingSinceMs_ = nowMs();
    // The answer may come after the recorder is gone; the pointer is then null and the answer is
    // dropped.
    QPointer<DataRecorder> self(this);
    // prune raises shareGen_ with each deletion made for the disk share, so a number that differs
    // later shows that the answer is older than a deletion.
    const quint64 asked = shareGen_;
    messenger_->invoke(channel::kDisk, QStringLiteral("usage"), QVariantMap { { QStringLiteral("path"), *directory_ } },
        [self, asked](const MethodReply& reply) {
            if (!self)
                return;
            self->pollingSinceMs_.reset();
            std::optional<int> share;
            if (reply.ok()) {
                // Whole and floating numbers are both taken, the latter cut, so 89.9 counts as 89.
                // Any other type, or a failed call, leaves the share unknown and so switches the
                // share step off.
                const QVariant& v = reply.value;
                const int type = v.typeId();
                if (type == QMetaType::Int || type == QMetaType::LongLong || type == QMetaType::UInt
                    || type == QMetaType::ULongLong)
                    share = int(v.toLongLong());
                else if (type == QMetaType::Double || type == QMetaType::Float)
                    share = int(v.toDouble());
            }
            self->diskUsedPercent_ = share;
            // An answer asked before the last deletion by share is already out of date: ask again.
            self->shareFresh_ = asked == self->shareGen_;
            if (self->closed_)
                return;
            // An outdated answer deletes nothing and leads to a new question; otherwise files
            // would go for space that has been freed already.
            if (self->shareFresh_)
                self->prune(std::nullopt);
            else
                self->pollDisk();
        });
}

void DataRecorder::prune(std::optional<Kind> only)
{
    // Retention works on the index: its cost on the event loop is the files it deletes, not the folder.
    if (!directory_ || !indexReady_)
        return;
    const QDir dir(*directory_);
    // The disk-share step deletes one file per answer, then asks again: it ends once the share is below
    // the limit, instead of emptying the folder on one answer.
    const auto shareAtLeast
        = [this](int limit) { return shareFresh_ && diskUsedPercent_ && *diskUsedPercent_ >= limit; };
    bool freed = false;
    for (Kind kind : kKinds) {
        if (only && *only != kind)
            continue;
        const KindState& k = state(kind);
        // The callbacks in turn guard files in use, delete a file, and report a deletion made
        // because of the disk share. The last one makes the share stale, so shareAtLeast is false
        // from then on, for the remaining kinds too.
        index_.prune(
            k.job, shareAtLeast, !k.slot, [this](const QString& name) { return isProtected(name); },
            [this, &dir](const QString& name) {
                // A file deleted before its seal was done has nothing left to seal.
                const bool gone = removeSaved(dir.filePath(name));
                if (gone)
                    forgetUnsealed(folderClean_, name);
                return gone;
            },
            [this, &freed](const QString& name, qint64 size) {
                ++shareGen_;
                shareFresh_ = false;
                freed = true;
                Log::i(kTag,
                    QStringLiteral("disk %1 % used: deleted %2 (%3 bytes)")
                        .arg(diskUsedPercent_.value_or(-1))
                        .arg(name)
                        .arg(size));
            });
    }
    // If a question is still out this returns at once; its answer then carries an old number and
    // asks again.
    if (freed)
        pollDisk();
}

bool DataRecorder::isProtected(const QString& name) const
{
    // A file being written, waiting for sealing or being sealed, and the sealed form of the latter.
    for (const KindState& k : kinds_)
        if (k.slot && k.slot->name == name)
            return true;
    if (sealing_.isEmpty())
        return false;
    // For "x.qx2dat.gz" the suffix is cut and "x.qx2dat" looked up: while that file is being
    // sealed, its compressed form is protected as well.
    QString plain = name;
    for (const char* suffix : { ".zip", ".gz", ".xz", ".bz2" })
        if (plain.endsWith(QLatin1String(suffix))) {
            plain.chop(qsizetype(qstrlen(suffix)));
            break;
        }
    return sealing_.contains(folderClean_ + u'/' + name) || sealing_.contains(folderClean_ + u'/' + plain);
}

// The plain comparison comes first and spares the cleaning in the usual case.
bool DataRecorder::inFolder(const QString& folder) const
{
    return directory_ && (folder == folderClean_ || cleanAbsolutePath(folder) == folderClean_);
}

// Without an entry the name is removed. Changes in another folder, such as a seal that ends after
// the folder was switched, do not concern this index and are ignored.
void DataRecorder::indexChange(const QString& folder, const QString& name, std::optional<SavedIndex::Entry> entry)
{
    if (!inFolder(folder))
        return;
    if (!indexReady_) {
        // While the worker builds the index, changes wait here in order and are replayed over its
        // result.
        journal_.push_back({ name, entry });
        return;
    }
    if (entry)
        index_.put(name, *entry);
    else
        index_.remove(name);
}

void DataRecorder::buildIndex()
{
    folderClean_ = directory_ ? cleanAbsolutePath(*directory_) : QString();
    // A build still running for an earlier folder finds another number when it ends, and its
    // result is thrown away.
    const quint64 gen = ++folderGen_;
    indexReady_ = false;
    // The last disk share was of the old folder's volume.
    shareFresh_ = false;
    ++shareGen_;
    index_ = SavedIndex();
    journal_.clear();
    rescan_.stop();
    if (!directory_)
        return;
    // Copied for the worker, which must not read the recorder's state.
    std::array<SaveJob, 4> jobs;
    for (Kind k : kKinds)
        jobs[size_t(k)] = state(k).job;
    auto* watcher = new QFutureWatcher<SavedIndex>(this);
    connect(watcher, &QFutureWatcher<SavedIndex>::finished, this, [this, watcher, gen] {
        watcher->deleteLater();
        if (gen != folderGen_ || watcher->future().resultCount() == 0)
            return;
        index_ = watcher->future().takeResult();
        // The worker may have listed the folder before or after any of these changes. Replaying
        // all of them in order brings each name to its latest state in both cases.
        for (IndexChange& c : journal_) {
            if (c.entry)
                index_.put(c.name, *c.entry);
            else
                index_.remove(c.name);
        }
        journal_.clear();
        indexReady_ = true;
        if (!closed_)
            rescan_.start();
        // Calls to prune during the build returned without effect, so it is made up for here.
        prune(std::nullopt);
    });
    watcher->setFuture(QtConcurrent::run(
        QThreadPool::globalInstance(), [folder = *directory_, heads = headsOf(jobs), hook = beforeStat_] {
            return SavedIndex::build(folder, heads, hook);
        }));
}

// Finds files that others added to or took from the folder. One scan runs at a time, and known
// names are checked for presence only, not for a new size.
void DataRecorder::rescanFolder()
{
    if (!directory_ || !indexReady_ || rescanning_ || closed_)
        return;
    rescanning_ = true;
    const quint64 gen = folderGen_;
    struct Found {
        QStringList gone;
        std::vector<std::pair<QString, SavedIndex::Entry>> added;
    };
    auto* watcher = new QFutureWatcher<Found>(this);
    connect(watcher, &QFutureWatcher<Found>::finished, this, [this, watcher, gen] {
        watcher->deleteLater();
        rescanning_ = false;
        if (gen != folderGen_ || watcher->future().resultCount() == 0)
            return;
        const Found found = watcher->future().takeResult();
        const QDir dir(*directory_);
        // The listing is a moment old: each change is checked once more before it is taken.
        for (const QString& name : found.gone)
            if (index_.find(name) && !QFileInfo::exists(dir.filePath(name)))
                index_.remove(name);
        for (const auto& [name, entry] : found.added)
            if (!index_.find(name))
                if (const auto now = SavedIndex::stat(dir.filePath(name)))
                    index_.put(name, *now);
    });
    // Works on copies and only reports differences: with a and b known and b and c on disk, a is
    // gone and c is added.
    watcher->setFuture(QtConcurrent::run(QThreadPool::globalInstance(), [folder = *directory_, known = index_.names()] {
        Found found;
        QSet<QString> onDisk;
        QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System);
        while (it.hasNext()) {
            it.next();
            if (isSavedDataName(it.fileName()))
                onDisk.insert(it.fileName());
        }
        const QSet<QString> knownSet(known.begin(), known.end());
        for (const QString& name : known)
            if (!onDisk.contains(name))
                found.gone << name;
        const QDir dir(folder);
        for (const QString& name : onDisk)
            if (!knownSet.contains(name))
                if (const auto e = SavedIndex::stat(dir.filePath(name)))
                    found.added.emplace_back(name, *e);
        return found;
    }));
}

// ---- sealing

void DataRecorder::seal(Kind kind, const QString& path, const QString& type)
{
    // A path already in work must not get a second worker, and a type without a suffix means there
    // is nothing to seal to.
    if (sealing_.contains(path) || compressSuffixOf(type).isEmpty())
        return;
    KindState& k = state(kind);
    const QFileInfo info(path);
    const QString folder = info.absolutePath();
    // Noted before the work starts: a quit or a crash leaves the record, and the next bind seals the file.
    noteUnsealed(folder, info.fileName(), kind, type);
    // With 2 sealing threads the bound is 8. The file's line stays in the record, so refillSealing
    // can take it up once a worker is free.
    if (sealing_.size() >= maxPendingSeals()) {
        k.leftPlain = true;
        Log::w(kTag, QStringLiteral("sealing falls behind; left plain until the folder is bound again: ") + path);
        return;
    }
    auto* watcher = new QFutureWatcher<SealResult>(this);
    sealing_.insert(path, Sealing { kind, type, folder, false, watcher });
    // Connected before setFuture, so that a worker that ends at once is not missed.
    connect(watcher, &QFutureWatcher<SealResult>::finished, this, [this, watcher, path] {
        SealResult result;
        try {
            result = watcher->result();
        } catch (...) {
            result = SealResult {};
        }
        watcher->deleteLater();
        sealed(path, result);
    });
    watcher->setFuture(QtConcurrent::run(&sealingPool(), [path, type, name = info.fileName()] {
        lowerSealingPriority();
        const SealResult result = sealFile(path, type, name);
        releaseFreeMemory();
        return result;
    }));
}

void DataRecorder::sealed(const QString& path, const SealResult& result)
{
    const auto it = sealing_.constFind(path);
    if (it == sealing_.constEnd())
        return;
    // Copied because erase destroys the entry, and erased early so that refillSealing below finds
    // the place free.
    const Sealing job = *it;
    sealing_.erase(it);
    KindState& k = state(job.kind);
    const QString plainName = QFileInfo(path).fileName();
    const QString target = path + compressSuffixOf(job.type);
    // A seal that failed on a file it could seal (a full disk, most likely) stays due: it is tried again
    // when writing resumes and at the next bind.
    const QFileInfo plain(path);
    // Only a plain file that still exists, was not deleted by the user or retention, and is within
    // the size limit is worth another try.
    const bool again
        = result.outcome == SealResult::failed && !job.deleted && plain.isFile() && plain.size() <= saved::kSealLimit;
    // Its line stays in the record. A stopped seal keeps its line too but does not enter this set;
    // all other outcomes remove the line.
    if (again)
        sealFailed_.insert(path, job.kind);
    else if (result.outcome != SealResult::stopped)
        forgetUnsealed(job.folder, plainName);
    if (job.deleted) {
        // Deleted while it was being sealed: neither form may come back.
        for (const QString& p : { target, path })
            if (QFileInfo::exists(p) && isInsideFolder(job.folder, p))
                QFile::remove(p);
        indexChange(job.folder, plainName, std::nullopt);
        indexChange(job.folder, QFileInfo(target).fileName(), std::nullopt);
    } else if (result.outcome == SealResult::sealed) {
        // The index swaps the plain name for the sealed one with its new size, so retention goes
        // on with the file that now exists.
        indexChange(job.folder, plainName, std::nullopt);
        indexChange(job.folder, result.name, SavedIndex::Entry { result.size, result.modifiedMs, true });
        // The file last shown to the user has a new name now; without this, status would name one
        // that no longer exists.
        if (k.lastPath == path) {
            k.lastName = result.name;
            k.lastPath = QDir(job.folder).filePath(result.name);
        }
        if (sealing_.size() <= sealingThreads())
            k.leftPlain = false;
    } else if (result.outcome == SealResult::failed && QFileInfo::exists(path)) {
        // A write fault is not replaced, as it matters more to recording. This fault alone does
        // not stop writing: waiting() looks at write faults only.
        if (k.fault.isEmpty())
            k.fault = kSealFailed;
        Log::w(kTag, QStringLiteral("sealing failed, the plain file stays: ") + path);
    }
    // A worker is free: files left plain while the queue was full come next.
    if (result.outcome != SealResult::stopped && !closed_)
        refillSealing();
    if (!closed_)
        touch(true);
}

void DataRecorder::refillSealing()
{
    const auto it = unsealed_.constFind(folderClean_);
    if (!directory_ || it == unsealed_.constEnd())
        return;
    // Gathered first, because seal() goes back into unsealed_ through noteUnsealed while the map
    // would still be walked.
    std::vector<std::tuple<Kind, QString, QString>> next;
    // Counts those already chosen: with a bound of 8 and 6 in work, at most two are taken.
    for (auto e = it->begin(); e != it->end() && sealing_.size() + qsizetype(next.size()) < maxPendingSeals(); ++e) {
        const QString path = folderClean_ + u'/' + e.key();
        const QStringList parts = e.value().split(u'\t');
        const auto kind = kindOf(parts.value(0));
        // Left out are files in work, files still being written, those whose seal has failed, and
        // names with no file behind them.
        if (kind && !sealing_.contains(path) && !isOpen(path) && !sealFailed_.contains(path)
            && QFileInfo(path).isFile())
            next.emplace_back(*kind, path, parts.value(1));
    }
    for (const auto& [kind, path, type] : next)
        seal(kind, path, type);
}

void DataRecorder::noteUnsealed(const QString& folder, const QString& name, Kind kind, const QString& type)
{
    QMap<QString, QString>& m = unsealed_[folder];
    const QString line = kindName(kind) + u'\t' + type;
    // open() notes a file and seal() notes it again; the same line twice does not cost a second
    // write of the record.
    if (m.value(name) == line)
        return;
    m.insert(name, line);
    writeUnsealed(folder);
}

void DataRecorder::forgetUnsealed(const QString& folder, const QString& name)
{
    auto it = unsealed_.find(folder);
    if (it != unsealed_.end() && it->remove(name) > 0)
        writeUnsealed(folder);
}

void DataRecorder::writeUnsealed(const QString& folder)
{
    // due_ counts the data folder only, so records of earlier folders leave it as it is.
    if (folder == folderClean_)
        countDue();
    writeUnsealedRecord(folder, unsealed_.value(folder));
}

// Also called from sealing workers once the recorder is gone, so it must work from its arguments
// alone and not touch any member.
void DataRecorder::writeUnsealedRecord(const QString& folder, const QMap<QString, QString>& names)
{
    const QString path = QDir(folder).filePath(unsealedRecordName());
    // Nothing left to seal means no record file, rather than an empty one.
    if (names.isEmpty()) {
        QFile::remove(path);
        return;
    }
    std::vector<Unsealed> entries;
    entries.reserve(size_t(names.size()));
    for (auto it = names.begin(); it != names.end(); ++it) {
        const QStringList parts = it.value().split(u'\t');
        if (const auto kind = kindOf(parts.value(0)))
            entries.push_back({ *kind, parts.value(1), it.key() });
    }
    const QByteArray text = unsealedRecordText(entries);
    // QSaveFile replaces the record only on commit, so a crash in between leaves the old list
    // whole.
    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly) || out.write(text) != text.size() || !out.commit())
        Log::w(kTag, QStringLiteral("could not keep the list of files still to seal in ") + folder);
}

// Counted anew from the whole record on each change, so the numbers cannot drift from it.
void DataRecorder::countDue()
{
    due_.fill(0);
    const auto it = unsealed_.constFind(folderClean_);
    if (it == unsealed_.constEnd())
        return;
    for (const QString& line : *it)
        if (const auto kind = kindOf(line.section(u'\t', 0, 0)))
            ++due_[size_t(*kind)];
}

// One line per file: kind, tab, type, tab, name. parseUnsealedRecord reads exactly this form, so
// the two must change together.
QByteArray DataRecorder::unsealedRecordText(const std::vector<Unsealed>& entries)
{
    QByteArray text;
    for (const Unsealed& e : entries)
        text += (kindName(e.kind) + u'\t' + e.type + u'\t' + e.name + u'\n').toUtf8();
    return text;
}

// Reads the record with suspicion, since anyone can edit it: a line that fails any check is
// skipped and the others still count.
std::vector<DataRecorder::Unsealed> DataRecorder::parseUnsealedRecord(QByteArrayView text)
{
    std::vector<Unsealed> out;
    QSet<QString> seen;
    qsizetype from = 0;
    while (from < text.size()) {
        // A last line without a line feed is read as well.
        qsizetype end = text.indexOf('\n', from);
        if (end < 0)
            end = text.size();
        const QByteArrayView line = text.sliced(from, end - from);
        from = end + 1;
        const qsizetype a = line.indexOf('\t');
        const qsizetype b = a < 0 ? -1 : line.indexOf('\t', a + 1);
        // Exactly two tabs are accepted, neither fewer nor more.
        if (b < 0 || line.indexOf('\t', b + 1) >= 0)
            continue;
        const auto kind = kindOf(QString::fromUtf8(line.first(a)));
        const QString type = QString::fromUtf8(line.sliced(a + 1, b - a - 1));
        const QString name = QString::fromUtf8(line.sliced(b + 1));
        // The name must be the plain form with the kind's own extension, so a name that is already
        // compressed or belongs to another kind is refused.
        if (!kind || compressSuffixOf(type).isEmpty() || !isSavedDataName(name)
            || savedFileBase(name) + u'.' + fileSuffixOf(kindName(*kind)) != name)
            continue;
        // Our own names are plain ASCII words; anything that could reach another folder is not ours.
        const bool bare = std::none_of(name.begin(), name.end(),
            [](QChar c) { return c == u'/' || c == u'\\' || c == u':' || c.unicode() < 0x20 || c.unicode() == 0x7F; });
        // Of two lines with the same name the first one counts.
        if (!bare || name.startsWith(u'.') || seen.contains(name))
            continue;
        seen.insert(name);
        out.push_back({ *kind, type, name });
    }
    return out;
}

void DataRecorder::sealLeftovers()
{
    // Seals the files a quit or a crash left plain in this folder, and only those: a kind recorded
    // plain is never in the record.
    countDue();
    if (!directory_)
        return;
    const QString folder = folderClean_;
    QFile record(QDir(folder).filePath(unsealedRecordName()));
    if (!record.open(QIODevice::ReadOnly))
        return;
    // At most 1048576 bytes are read, so the size of the file on disk does not decide how much
    // memory is used.
    const QByteArray text = record.read(1 << 20);
    record.close();
    std::vector<std::tuple<Kind, QString, QString>> due;
    QMap<QString, QString>& m = unsealed_[folder];
    // The record on disk replaces what was remembered of this folder.
    m.clear();
    for (const Unsealed& e : parseUnsealedRecord(text)) {
        const QString path = QDir(folder).filePath(e.name);
        // A link in the folder may point anywhere: only a file that really lies in the folder is sealed.
        const QFileInfo info(path);
        if (!info.isFile() || info.isSymLink() || !isInsideFolder(folder, path))
            continue;
        m.insert(e.name, kindName(e.kind) + u'\t' + e.type);
        // A file being written stays in the list but is not sealed now; closeSlot does that when
        // it ends.
        if (!isOpen(cleanAbsolutePath(path)))
            due.emplace_back(e.kind, path, e.type);
    }
    // Written back before sealing starts, so lines refused above are gone from the file too.
    writeUnsealed(folder);
    for (const auto& [kind, path, type] : due)
        seal(kind, path, type);
}

bool DataRecorder::isSealing(const QString& path) const { return sealing_.contains(cleanAbsolutePath(path)); }

// A running seal is not called off. The mark makes sealed() remove both forms when the worker is
// done, and on a path not being sealed it does nothing.
void DataRecorder::markDeleted(const QString& path)
{
    auto it = sealing_.find(cleanAbsolutePath(path));
    if (it != sealing_.end())
        it->deleted = true;
}

// True also when the file was gone before, since what counts is that it no longer exists.
bool DataRecorder::removeSaved(const QString& path)
{
    markDeleted(path);
    return QFile::remove(path) || !QFileInfo::exists(path);
}

// Without the qualification this member would call itself.
void DataRecorder::waitForSealing() { qx::waitForSealing(); }

// ---- saved files

std::vector<SavedFile> DataRecorder::files() const
{
    if (!directory_)
        return {};
    // Lists the folder itself, so it works before the index is ready.
    return listSavedFiles(*directory_);
}

QString DataRecorder::openPath(Kind kind) const
{
    const KindState& k = state(kind);
    return k.slot ? k.slot->path : QString();
}

// Paths outside the data folder are skipped without a message. The result is true when at least
// one file was removed.
bool DataRecorder::deleteFiles(const QStringList& paths)
{
    bool any = false;
    for (const QString& given : paths) {
        if (!directory_ || !isInsideFolder(*directory_, given))
            continue;
        const QString path = cleanAbsolutePath(given);
        std::optional<QString> taken;
        for (Kind kind : kKinds) {
            KindState& k = state(kind);
            if (k.slot && k.slot->path == path) {
                // A file being written is closed first, which can hand it straight to the sealing
                // workers.
                closeSlot(kind);
                taken = k.lastName;
            }
        }
        // After closeSlot, as the seal it may have started is the entry to be marked; the other
        // way round the compressed form would be left behind.
        markDeleted(path);
        if (QFileInfo::exists(path) && QFile::remove(path))
            any = true;
        indexChange(QFileInfo(path).absolutePath(), QFileInfo(path).fileName(), std::nullopt);
        if (taken) {
            const QString other = QDir(*directory_).filePath(*taken);
            if (cleanAbsolutePath(other) != path && QFileInfo::exists(other) && isInsideFolder(*directory_, other)
                && QFile::remove(other))
                any = true;
            indexChange(*directory_, *taken, std::nullopt);
        }
    }
    if (any)
        touch(true);
    return any;
}

// Closes the open files first so that they are listed and deleted as well. Kinds that are armed go
// on into new files.
void DataRecorder::clearFiles()
{
    suspend();
    QStringList paths;
    for (const SavedFile& f : files())
        paths << f.path;
    deleteFiles(paths);
}

SaveStatus DataRecorder::status(Kind kind) const
{
    const KindState& k = state(kind);
    SaveStatus s;
    if (k.slot) {
        s.file = k.slot->name;
        // Lines still in the buffer are included, so the count does not wait for the next commit.
        s.frames = k.slot->frames + k.pending;
        s.drops = k.slot->raw ? k.slot->raw->drops : 0;
    } else {
        if (k.hasLast)
            s.file = k.lastName;
        // Buffered lines may already be waiting for a file that commit has yet to open.
        s.frames = k.lastFrames + k.pending;
        s.drops = k.lastDrops;
    }
    if (!k.fault.isEmpty())
        s.fault = k.fault;
    // A reason belongs to a write fault only, so a failed seal is shown without one.
    if (k.fault == kWriteFailed && !k.reason.isEmpty())
        s.reason = k.reason;
    s.unwritten = k.unwritten;
    int here = 0; // of those, the ones in the data folder's record
    for (const Sealing& job : sealing_)
        if (job.kind == kind) {
            ++s.sealPending;
            here += job.folder == folderClean_ ? 1 : 0;
        }
    // The open file is in the record too, but it is not behind.
    const int open = k.slot && k.slot->recorded && inFolder(QFileInfo(k.slot->path).absolutePath()) ? 1 : 0;
    int failed = 0; // due again later, not behind
    for (auto it = sealFailed_.cbegin(); it != sealFailed_.cend(); ++it)
        failed += it.value() == kind && it.key().startsWith(folderClean_ + u'/') ? 1 : 0;
    // With 9 in the record, 4 of them in work, 1 open and 1 failed, 3 are left. A file deleted
    // while it is being sealed can leave the record before it leaves sealing_, hence the floor at
    // 0.
    s.sealLeft = std::max(0, due_[size_t(kind)] - here - open - failed);
    // sealing_ holds all kinds, so a long queue of one kind marks the others as behind too.
    s.sealBehind = k.leftPlain || s.sealLeft > 0 || sealing_.size() > sealingThreads();
    return s;
}

} // namespace qx
