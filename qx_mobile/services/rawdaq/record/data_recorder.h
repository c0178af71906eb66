#pragma once
// The recorder of what the direct-mode controller receives: text lines of the kinds wl, pv and os into
// rotating ".qx2dat" files, datagrams, losses and events of the kind raw into pcapng captures, each closed
// file sealed in a worker and the folder pruned; counts, rates and faults for the screens.
#include "qx_mobile/services/rawdaq/acquire/daq_settings.h"
#include "qx_mobile/services/rawdaq/acquire/recorder_sink.h"
#include "qx_mobile/services/rawdaq/record/recorder_panel.h"
#include "qx_mobile/services/rawdaq/record/save_settings.h"
#include "qx_mobile/services/rawdaq/record/save_status.h"
#include "qx_mobile/services/rawdaq/record/saved_files.h"
#include "qx_mobile/services/rawdaq/record/saved_index.h"

#include <QFutureWatcher>
#include <QHash>
#include <QObject>
#include <QStringList>
#include <QTimer>
#include <array>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace qx {

class Messenger;

class DataRecorder final : public RecorderPanel, public RecorderSink {
    Q_OBJECT

public:
    using Kind = RecorderSink::Kind;
    using Clock = std::function<qint64()>; // microseconds since the epoch, system clock
    // Asked before each write (with its size) and each file opened (size 0): an errno value (ENOSPC...)
    // makes it fail as the system would; 0 lets it go on (tests, and the small-volume benchmark).
    using WriteFault = std::function<int(const QString& path, qint64 bytes)>;

    struct Options {
        Clock clockUs; // empty: the system clock
        Messenger* messenger = nullptr; // asked for the disk share; none: the share is never known
        QString appTag = QStringLiteral("qx_gui");
        // Runs in the worker that lists the folder, before each file's size and time are read (tests).
        std::function<void(const QString&)> beforeStat;
        int rescanMs = 30000; // how often the folder is listed again to find files deleted from outside
        WriteFault writeFault;
    };

    explicit DataRecorder(QObject* parent = nullptr);
    explicit DataRecorder(Options options, QObject* parent = nullptr);
    // Closes the recorder: open files are finished and handed to sealing, which goes on in the workers.
    ~DataRecorder() override;

    static QString kindName(Kind kind); // "wl", "pv", "os", "raw"
    using RecorderPanel::kindOf;
    static constexpr std::array<Kind, 4> kKinds = { Kind::wl, Kind::pv, Kind::os, Kind::raw };

    // ---- what the controller calls
    bool armed(Kind kind) const override;
    void write(Kind kind, const QString& line) override;
    void writeRaw(const QString& address, quint16 port, QByteArrayView bytes, qint64 timeUs) override;
    void rawEvent(const QString& name, const QString& detail, std::optional<qint64> timeUs = std::nullopt,
        Severity severity = Severity::info) override;
    void noteRawDrop(LossStage stage, qint64 count, std::optional<qint64> timeUs = std::nullopt) override;
    void suspend() override;
    void close() override;
    void setListenPort(int port) override { listenPort_ = port; }
    void setListening(bool on) override { listening_ = on; }
    void setCounters(Counters counters) override { counters_ = std::move(counters); }
    RecorderPanel* panel() override { return this; }

    // ---- folder and settings
    // Takes the folder as it is (checks nothing) and starts the 1 s flush.
    void bind(const QString& folder);
    // Checks and takes a new folder, closing (and sealing) the open files; none, or the reason it was refused.
    std::optional<QString> retarget(const QString& folder) override;
    // No folder could be made: nothing is recorded until a folder is bound.
    void noteFault();
    // The stored settings document; a blank or missing one changes nothing, a bad one gives factory settings
    // and a notice.
    void restore(const std::optional<QString>& text);
    void apply(const SaveSettings& settings) override;
    // Commits the buffers, writes capture statistics, then asks for the disk share and prunes.
    void flush() override;

    const SaveSettings& settings() const override { return settings_; }
    const std::optional<QString>& directory() const override { return directory_; }
    const std::optional<QString>& notice() const override { return notice_; }
    int listenPort() const { return listenPort_; }
    bool listening() const { return listening_; }
    std::optional<int> diskUsedPercent() const override { return diskUsedPercent_; }
    bool isClosed() const { return closed_; }

    SaveStatus status(Kind kind) const override;
    double rateOf(Kind kind) const override;
    // The path of the kind's open file; empty when none is open.
    QString openPath(Kind kind) const;

    // ---- saved files
    bool isSealing(const QString& path) const override;
    std::vector<SavedFile> files() const override;
    // Deletes the listed files that lie inside the data folder; an open file is closed first. True when
    // anything was deleted.
    bool deleteFiles(const QStringList& paths) override;
    // Closes every open file, then deletes every saved file of the folder.
    void clearFiles() override;
    // Blocks until the sealing of every recorder has finished.
    static void waitForSealing();
    // The index of the folder's saved files is built (in a worker, after bind or retarget); retention
    // waits for it.
    bool indexReady() const { return indexReady_; }
    QStringList indexedNames() const { return index_.names(); }
    // Lists the folder again in a worker and takes files deleted or added from outside into the index;
    // also runs by itself every rescanMs.
    void rescanFolder();
    bool rescanning() const { return rescanning_; }
    // The file in the data folder that names the files whose sealing was due and not done.
    static QString unsealedRecordName() { return QStringLiteral(".qx2-unsealed"); }
    // One line of that record, "kind\ttype\tname": a plain file of the kind, to be sealed as type.
    struct Unsealed {
        Kind kind = Kind::wl;
        QString type;
        QString name;
        bool operator==(const Unsealed&) const = default;
    };
    // The record's usable lines, each name once (its first line). A line is skipped unless its kind and
    // type are known and its name is a bare plain file name of that kind: no folder part, no drive, no
    // control character, so it can only name a file directly in the data folder.
    static std::vector<Unsealed> parseUnsealedRecord(QByteArrayView text);
    static QByteArray unsealedRecordText(const std::vector<Unsealed>& entries);

private:
    struct RawFile;
    struct Slot;
    struct KindState {
        SaveJob job;
        std::unique_ptr<Slot> slot;
        QByteArray buffer; // UTF-8 of the pending lines
        qint64 bufferChars = 0;
        qint64 pending = 0;
        QString fault;
        std::deque<std::pair<qint64, qint64>> rates; // (ms, frames noted in that ms)
        QString lastName;
        QString lastPath;
        qint64 lastFrames = 0;
        qint64 lastDrops = 0;
        bool hasLast = false;
        bool leftPlain = false; // a closed file found every sealing worker busy and the queue full
        QString reason; // why the last write failed ("磁盘已满" or the system's text)
        qint64 retryAtMs = 0; // after a failed write, the next file is tried from then on
        qint64 unwritten = 0; // frames that came while nothing could be written, since the kind was enabled
        qint64 lossDue = 0; // raw: of those, the datagrams not yet written as a loss into a capture
    };
    struct Sealing {
        Kind kind;
        QString type;
        QString folder;
        bool deleted = false; // the file was deleted meanwhile: the sealed form goes too
        QFutureWatcher<SealResult>* watcher = nullptr;
    };
    struct IndexChange {
        QString name;
        std::optional<SavedIndex::Entry> entry; // none: the file is gone
    };

    KindState& state(Kind kind) { return kinds_[size_t(kind)]; }
    const KindState& state(Kind kind) const { return kinds_[size_t(kind)]; }
    qint64 nowUs() const;
    qint64 nowMs() const { return nowUs() / 1000; }
    void touch(bool force = false);
    void noteRate(KindState& k, qint64 ms);
    bool full(const KindState& k) const;
    bool armedState(const KindState& k) const;

    void commit(Kind kind);
    void open(Kind kind);
    void openRaw(KindState& k);
    void closeSlot(Kind kind);
    void closeAll();
    bool isOpen(const QString& cleanPath) const;
    void remember(KindState& k, const Slot& slot);
    void fail(Kind kind, const QString& reason);
    void resumed(Kind kind);
    bool waiting(const KindState& k) const;
    quint32 rawInterface(RawFile& raw, qint64 timeNs);
    void drainFilter(RawFile& raw, quint32 iface, qint64 timeNs);
    void rawStats(Slot& slot, qint64 timeUs);
    void writeStats(RawFile& raw, qint64 timeNs);
    void rotateEvent(KindState& k);
    QString nextName(const KindState& k) const;

    void takeSettings(const SaveSettings& next, bool clearFaults);
    void pollDisk();
    void prune(std::optional<Kind> only);
    bool removeSaved(const QString& path);
    void markDeleted(const QString& path);
    void seal(Kind kind, const QString& path, const QString& type);
    void sealed(const QString& path, const SealResult& result);
    bool isProtected(const QString& name) const;
    void buildIndex();
    void indexChange(const QString& folder, const QString& name, std::optional<SavedIndex::Entry> entry);
    bool inFolder(const QString& folder) const;
    void noteUnsealed(const QString& folder, const QString& name, Kind kind, const QString& type);
    void forgetUnsealed(const QString& folder, const QString& name);
    void writeUnsealed(const QString& folder);
    static void writeUnsealedRecord(const QString& folder, const QMap<QString, QString>& names);
    void forgetWhenSealed();
    void countDue();
    void sealLeftovers();
    void refillSealing();

    Clock clockUs_;
    WriteFault writeFault_;
    Messenger* messenger_ = nullptr;
    QString appTag_;
    SaveSettings settings_;
    std::optional<QString> directory_;
    std::optional<QString> notice_;
    bool noticeOfRestore_ = false; // the notice is the fallback of a restore, which the next apply clears
    int listenPort_ = DaqSettings::kDefaultListenPort;
    bool listening_ = false;
    Counters counters_;
    std::optional<int> diskUsedPercent_;
    bool shareFresh_ = false; // diskUsedPercent_ was answered after the last deletion by share
    quint64 shareGen_ = 0; // counts deletions by share
    std::optional<qint64> pollingSinceMs_; // a disk-share question is out
    std::array<KindState, 4> kinds_;
    QTimer timer_;
    bool closed_ = false;
    qint64 lastNotify_ = 0;
    QHash<QString, Sealing> sealing_; // by the plain file's clean absolute path
    QHash<QString, Kind> sealFailed_; // plain files whose seal failed in this run, tried again on resuming
    std::function<void(const QString&)> beforeStat_;
    QString folderClean_; // directory_ as a clean absolute path
    SavedIndex index_;
    bool indexReady_ = false;
    quint64 folderGen_ = 0; // counts binds, so a late listing of an earlier folder is dropped
    std::vector<IndexChange> journal_; // changes made while the index is being built
    bool rescanning_ = false;
    QTimer rescan_;
    QHash<QString, QMap<QString, QString>> unsealed_; // folder → plain name → "kind\ttype"
    std::array<int, 4> due_ {}; // files of each kind in the data folder's record
};

} // namespace qx
