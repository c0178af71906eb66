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
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QSet>
#include <QtConcurrent/QtConcurrentRun>
#include <chrono>
#include <map>
#include <stdexcept>

namespace qx {

namespace {

const QString kTag = QStringLiteral("recorder");
const QString kWriteFailed = QStringLiteral("写入失败");
const QString kSealFailed = QStringLiteral("压缩失败");
const QString kBadSettings = QStringLiteral("已保存的保存配置无效，使用出厂值");

constexpr qint64 kCommitChars = 32768;
constexpr qint64 kCommitLines = 64;
constexpr qint64 kNotifyMs = 400;
constexpr qint64 kIdleStatsUs = 30000000;

[[noreturn]] void writeFailed(const QFile& f) { throw std::runtime_error(f.errorString().toStdString()); }

void writeAll(QFile& f, QByteArrayView bytes)
{
    if (f.write(bytes.data(), bytes.size()) != bytes.size())
        writeFailed(f);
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
        out.resize(at + n + 1);
        char* d = out.data() + at;
        for (qsizetype i = 0; i < n; ++i)
            d[i] = char(p[i]);
        d[n] = '\n';
    } else {
        out += line.toUtf8();
        out += '\n';
    }
    return n + 1;
}

Qx2Severity severityOf(RecorderSink::Severity s)
{
    return s == RecorderSink::Severity::notice ? Qx2Severity::notice : Qx2Severity::info;
}

Qx2LossStage stageOf(RecorderSink::LossStage s)
{
    return s == RecorderSink::LossStage::filter ? Qx2LossStage::filter : Qx2LossStage::paused;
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
    qint64 filterDrops = 0;
    qint64 datagrams = 0;
    qint64 drops = 0;
    qint64 statsAtUs = 0;
};

struct DataRecorder::Slot {
    QString path;
    QString name;
    QFile handle;
    qint64 frames = 0;
    qint64 bytes = 0;
    std::unique_ptr<RawFile> raw;
};

DataRecorder::DataRecorder(QObject* parent)
    : DataRecorder(Options {}, parent)
{ }

DataRecorder::DataRecorder(Options options, QObject* parent)
    : QObject(parent)
    , clockUs_(std::move(options.clockUs))
    , messenger_(options.messenger)
    , appTag_(std::move(options.appTag))
    , settings_(SaveSettings::factory())
{
    for (Kind k : kKinds) {
        state(k).job = jobIn(settings_, kindName(k));
        state(k).buffer.reserve(kCommitChars * 2);
    }
    timer_.setInterval(1000);
    connect(&timer_, &QTimer::timeout, this, &DataRecorder::flush);
}

DataRecorder::~DataRecorder()
{
    // Finish the open files so that none is left without its closing blocks; their sealing runs on in
    // the workers and no longer reports here.
    const QSignalBlocker quiet(this);
    if (!closed_)
        close();
    else
        closeAll();
    for (const Sealing& s : sealing_)
        if (s.watcher)
            s.watcher->disconnect(this);
}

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

std::optional<RecorderSink::Kind> DataRecorder::kindOf(const QString& name)
{
    for (Kind k : kKinds)
        if (kindName(k) == name)
            return k;
    return std::nullopt;
}

qint64 DataRecorder::nowUs() const
{
    if (clockUs_)
        return clockUs_();
    return nowEpochMicros();
}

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
    while (!k.rates.empty() && k.rates.front().first < ms - 1000)
        k.rates.pop_front();
}

double DataRecorder::rateOf(Kind kind) const
{
    const qint64 from = nowMs() - 1000;
    qint64 n = 0;
    for (const auto& [ms, count] : state(kind).rates)
        if (ms >= from)
            n += count;
    return double(n);
}

bool DataRecorder::armedState(const KindState& k) const
{
    // A file that could not be sealed stays readable as it is; only a failed write stops recording.
    if (closed_ || !directory_ || notice_ || k.fault == kWriteFailed)
        return false;
    return k.job.enable && !k.job.pause;
}

bool DataRecorder::armed(Kind kind) const { return armedState(state(kind)); }

bool DataRecorder::full(const KindState& k) const
{
    return k.slot && (k.slot->frames >= k.job.fileMaxFrame || k.slot->bytes >= qint64(k.job.fileMaxMb) * 1048576);
}

// ---- text kinds

void DataRecorder::write(Kind kind, const QString& line)
{
    if (kind == Kind::raw)
        return;
    KindState& k = state(kind);
    if (!armedState(k))
        return;
    k.bufferChars += appendLine(k.buffer, line);
    ++k.pending;
    noteRate(k, nowMs());
    if (k.bufferChars >= kCommitChars || k.pending >= kCommitLines)
        commit(kind);
    else
        touch();
}

void DataRecorder::commit(Kind kind)
{
    KindState& k = state(kind);
    if (k.buffer.isEmpty() || k.pending == 0)
        return;
    const qint64 lines = k.pending;
    const qint64 chars = k.bufferChars;
    k.pending = 0;
    k.bufferChars = 0;
    try {
        if (full(k))
            closeSlot(kind);
        if (!k.slot)
            open(kind);
        writeAll(k.slot->handle, k.buffer);
        k.buffer.resize(0);
        k.slot->frames += lines;
        k.slot->bytes += chars;
        remember(k, *k.slot);
        if (full(k))
            closeSlot(kind);
        touch();
    } catch (const std::exception& e) {
        k.buffer.resize(0);
        Log::w(kTag, kindName(kind) + QStringLiteral(" write failed: ") + QString::fromUtf8(e.what()));
        fail(kind);
    }
}

void DataRecorder::remember(KindState& k, const Slot& slot)
{
    k.lastName = slot.name;
    k.lastPath = slot.path;
    k.lastFrames = slot.frames;
    k.lastDrops = slot.raw ? slot.raw->drops : 0;
    k.hasLast = true;
}

void DataRecorder::fail(Kind kind)
{
    state(kind).fault = kWriteFailed;
    closeSlot(kind);
    touch(true);
}

QString DataRecorder::nextName(const KindState& k) const
{
    const QDateTime local = QDateTime::fromMSecsSinceEpoch(nowMs());
    return uniqueSavedName(*directory_, k.job.filePre, fileSuffixOf(k.job.name), local);
}

void DataRecorder::open(Kind kind)
{
    KindState& k = state(kind);
    if (!directory_)
        throw std::runtime_error("no data folder");
    auto slot = std::make_unique<Slot>();
    slot->name = nextName(k);
    slot->path = cleanAbsolutePath(QDir(*directory_).filePath(slot->name));
    slot->handle.setFileName(slot->path);
    // Unbuffered: every commit reaches the system at once, and a failing write is seen by the write itself.
    if (!slot->handle.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered))
        writeFailed(slot->handle);
    k.slot = std::move(slot);
    if (kind == Kind::raw) {
        openRaw(k);
    } else {
        const auto now = std::chrono::system_clock::time_point(std::chrono::microseconds(nowUs()));
        const QByteArray header = dataFileHeader(k.job, now);
        writeAll(k.slot->handle, header);
        k.slot->bytes = QString::fromUtf8(header).size();
    }
    remember(k, *k.slot);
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
    raw->capture = std::make_unique<Qx2Capture>(top, writeToDevice(slot->handle), appTag_, k.job.batchSeconds);
    slot->frames = 0;
    slot->bytes = raw->capture->bytesWritten();
    slot->raw = std::move(raw);
}

// ---- raw kind

quint32 DataRecorder::rawInterface(RawFile& raw, qint64 timeNs)
{
    for (const auto& [port, id] : raw.ifaces)
        if (port == listenPort_)
            return id;
    const quint32 id = raw.capture->udpInterface(listenPort_);
    raw.ifaces.emplace_back(listenPort_, id);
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
    raw.filterDrops = 0;
}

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
    noteRate(k, nowMs());
    try {
        if (full(k)) {
            rotateEvent(k);
            closeSlot(Kind::raw);
        }
        if (!k.slot)
            open(Kind::raw);
        Slot& slot = *k.slot;
        RawFile& raw = *slot.raw;
        const qint64 timeNs = timeUs * 1000;
        const quint32 iface = rawInterface(raw, timeNs);
        drainFilter(raw, iface, timeNs);
        if (port != raw.lastSourcePort || address != raw.lastSource) {
            const QString key = address + u':' + QString::number(port);
            if (!raw.sources.contains(key)) {
                raw.sources.insert(key);
                raw.capture->source(timeNs, address, port);
            }
            raw.lastSource = address;
            raw.lastSourcePort = port;
        }
        raw.capture->datagram(iface, timeNs, address, port, bytes);
        ++slot.frames;
        slot.bytes = raw.capture->bytesWritten();
        ++raw.datagrams;
        if (full(k)) {
            rotateEvent(k);
            closeSlot(Kind::raw);
        }
        touch();
    } catch (const std::exception& e) {
        Log::w(kTag, QStringLiteral("raw write failed: ") + QString::fromUtf8(e.what()));
        fail(Kind::raw);
    }
}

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
        Log::w(kTag, QStringLiteral("raw event failed: ") + QString::fromUtf8(e.what()));
        fail(Kind::raw);
    }
}

void DataRecorder::noteRawDrop(LossStage stage, qint64 count, std::optional<qint64> timeUs)
{
    KindState& k = state(Kind::raw);
    if (!k.slot || count <= 0)
        return;
    RawFile& raw = *k.slot->raw;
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
        Log::w(kTag, QStringLiteral("raw loss record failed: ") + QString::fromUtf8(e.what()));
        fail(Kind::raw);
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
    const quint32 iface = rawInterface(raw, timeNs);
    drainFilter(raw, iface, timeNs);
    for (const auto& [port, id] : raw.ifaces) {
        Q_UNUSED(port);
        raw.capture->stats(timeNs, id, extra);
    }
}

void DataRecorder::rawStats(Slot& slot, qint64 timeUs)
{
    RawFile& raw = *slot.raw;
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
            k.fault = kWriteFailed;
        }
    }
    remember(k, *slot);
    if (!slot->handle.flush())
        k.fault = kWriteFailed;
    slot->handle.close();
    if (k.job.compress && QFileInfo::exists(slot->path))
        seal(kind, slot->path);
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
            rawStats(*raw.slot, nowUs());
        } catch (const std::exception& e) {
            Log::w(kTag, QStringLiteral("raw statistics failed: ") + QString::fromUtf8(e.what()));
            fail(Kind::raw);
        }
    }
    bool anyEnabled = false;
    for (const KindState& k : kinds_)
        anyEnabled = anyEnabled || k.job.enable;
    if (anyEnabled)
        touch();
    pollDisk();
}

void DataRecorder::suspend()
{
    flush();
    closeAll();
    touch(true);
}

void DataRecorder::close()
{
    timer_.stop();
    closed_ = true;
    suspend();
}

void DataRecorder::bind(const QString& folder)
{
    directory_ = folder;
    notice_.reset();
    closed_ = false;
    timer_.start();
    pollDisk();
}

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
    QFile probe(QDir(path).filePath(QStringLiteral(".qx2-write-test")));
    const bool writable = probe.open(QIODevice::WriteOnly | QIODevice::Truncate) && probe.write("1", 1) == 1;
    probe.close();
    const bool removed = probe.remove();
    if (!writable || !removed)
        return QStringLiteral("目录不可写");

    flush();
    closeAll();
    directory_ = path;
    notice_.reset();
    if (!timer_.isActive() && !closed_)
        timer_.start();
    touch(true);
    pollDisk();
    return std::nullopt;
}

void DataRecorder::noteFault()
{
    notice_ = QStringLiteral("无法建立保存目录");
    touch(true);
}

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
    }
    touch(true);
}

void DataRecorder::apply(const SaveSettings& settings)
{
    takeSettings(settings, true);
    if (notice_ && notice_->contains(QStringLiteral("无效")))
        notice_.reset();
    touch(true);
}

void DataRecorder::takeSettings(const SaveSettings& next, bool clearFaults)
{
    for (Kind kind : kKinds) {
        KindState& k = state(kind);
        const SaveJob& o = k.job;
        const SaveJob n = jobIn(next, kindName(kind));
        commit(kind);
        if (kind == Kind::raw && k.slot) {
            const QStringList keys = changedKeys(o, n);
            if (!keys.isEmpty())
                rawEvent(QStringLiteral("config_reload"), QStringLiteral("keys=") + keys.join(u','));
        }
        if (!n.enable || o.filePre != n.filePre || o.compress != n.compress || o.compressType != n.compressType)
            closeSlot(kind);
        if (clearFaults && n.enable)
            k.fault.clear();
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
        diskUsedPercent_.reset();
        prune(std::nullopt);
        return;
    }
    QPointer<DataRecorder> self(this);
    messenger_->invoke(channel::kDisk, QStringLiteral("usage"), QVariantMap { { QStringLiteral("path"), *directory_ } },
        [self](const MethodReply& reply) {
            if (!self)
                return;
            std::optional<int> share;
            if (reply.ok()) {
                const QVariant& v = reply.value;
                const int type = v.typeId();
                if (type == QMetaType::Int || type == QMetaType::LongLong || type == QMetaType::UInt
                    || type == QMetaType::ULongLong)
                    share = int(v.toLongLong());
                else if (type == QMetaType::Double || type == QMetaType::Float)
                    share = int(v.toDouble());
            }
            self->diskUsedPercent_ = share;
            if (!self->closed_)
                self->prune(std::nullopt);
        });
}

void DataRecorder::prune(std::optional<Kind> only)
{
    if (!directory_)
        return;
    std::vector<SavedFile> listing = listSavedFiles(*directory_);
    for (Kind kind : kKinds) {
        if (only && *only != kind)
            continue;
        const KindState& k = state(kind);
        const QString keep = k.slot ? k.slot->name : QString();
        pruneSavedFiles(
            listing, k.job, keep, diskUsedPercent_, [this](const SavedFile& f) { return removeSaved(f.path); });
    }
}

// ---- sealing

void DataRecorder::seal(Kind kind, const QString& path)
{
    const KindState& k = state(kind);
    const QString type = k.job.compressType;
    auto* watcher = new QFutureWatcher<std::optional<QString>>(this);
    sealing_.insert(path, Sealing { kind, type, QFileInfo(path).absolutePath(), false, watcher });
    connect(watcher, &QFutureWatcher<std::optional<QString>>::finished, this, [this, watcher, path] {
        std::optional<QString> name;
        try {
            name = watcher->result();
        } catch (...) {
            name.reset();
        }
        watcher->deleteLater();
        sealed(path, std::move(name));
    });
    watcher->setFuture(
        QtConcurrent::run(&sealingPool(), &compressFileOffThread, path, type, QFileInfo(path).fileName()));
}

void DataRecorder::sealed(const QString& path, std::optional<QString> name)
{
    const auto it = sealing_.constFind(path);
    if (it == sealing_.constEnd())
        return;
    const Sealing job = *it;
    sealing_.erase(it);
    KindState& k = state(job.kind);
    if (job.deleted) {
        // Deleted while it was being sealed: neither form may come back.
        const QString target = path + compressSuffixOf(job.type);
        for (const QString& p : { target, path })
            if (QFileInfo::exists(p) && isInsideFolder(job.folder, p))
                QFile::remove(p);
    } else if (name) {
        if (k.lastPath == path) {
            k.lastName = *name;
            k.lastPath = QDir(job.folder).filePath(*name);
        }
    } else if (QFileInfo::exists(path)) {
        if (k.fault.isEmpty())
            k.fault = kSealFailed;
        Log::w(kTag, QStringLiteral("sealing failed, the plain file stays: ") + path);
    }
    if (!closed_)
        touch(true);
}

bool DataRecorder::isSealing(const QString& path) const { return sealing_.contains(cleanAbsolutePath(path)); }

void DataRecorder::markDeleted(const QString& path)
{
    auto it = sealing_.find(cleanAbsolutePath(path));
    if (it != sealing_.end())
        it->deleted = true;
}

bool DataRecorder::removeSaved(const QString& path)
{
    markDeleted(path);
    return QFile::remove(path) || !QFileInfo::exists(path);
}

void DataRecorder::waitForSealing() { qx::waitForSealing(); }

// ---- saved files

std::vector<SavedFile> DataRecorder::files() const
{
    if (!directory_)
        return {};
    return listSavedFiles(*directory_);
}

QString DataRecorder::openPath(Kind kind) const
{
    const KindState& k = state(kind);
    return k.slot ? k.slot->path : QString();
}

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
                closeSlot(kind);
                taken = k.lastName;
            }
        }
        markDeleted(path);
        if (QFileInfo::exists(path) && QFile::remove(path))
            any = true;
        if (taken) {
            const QString other = QDir(*directory_).filePath(*taken);
            if (cleanAbsolutePath(other) != path && QFileInfo::exists(other) && isInsideFolder(*directory_, other)
                && QFile::remove(other))
                any = true;
        }
    }
    if (any)
        touch(true);
    return any;
}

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
        s.frames = k.slot->frames + k.pending;
        s.drops = k.slot->raw ? k.slot->raw->drops : 0;
    } else {
        if (k.hasLast)
            s.file = k.lastName;
        s.frames = k.lastFrames + k.pending;
        s.drops = k.lastDrops;
    }
    if (!k.fault.isEmpty())
        s.fault = k.fault;
    return s;
}

} // namespace qx
