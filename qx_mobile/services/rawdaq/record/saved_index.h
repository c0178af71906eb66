#pragma once
// The saved files of one data folder as the recorder knows them, so that retention and naming cost the
// event loop nothing that grows with the folder. Built by listing the folder in a worker, then kept up
// to date by the recorder on every file it creates, seals and deletes, and by a periodic re-listing
// (also in a worker) that finds files deleted or added from outside.
#include "qx_mobile/services/rawdaq/record/save_settings.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <vector>

namespace qx {

class SavedIndex {
public:
    struct Entry {
        qint64 size = 0;
        qint64 modifiedMs = 0; // 0 (the epoch) when it cannot be read
        bool timeKnown = true; // a file of unknown time is never deleted by retention
    };
    // What retention does with one file: true when it is gone afterwards (deleted now, or already gone).
    using Remove = std::function<bool(const QString& name)>;
    using Protected = std::function<bool(const QString& name)>;

    // Lists the data files directly in the folder. A file that is gone by the time its size and time are
    // read is left out. The retention groups of the heads ("wl_") are made here too, off the event loop.
    // `beforeStat` runs for each name just before its size and time are read (tests delete files there).
    static SavedIndex build(const QString& folder, const QStringList& heads = {},
        const std::function<void(const QString&)>& beforeStat = {});
    // The data file's entry as the file system gives it now; none when it does not exist.
    static std::optional<Entry> stat(const QString& path);

    void put(const QString& name, const Entry& entry);
    void remove(const QString& name);
    const Entry* find(const QString& name) const;
    qsizetype size() const { return qsizetype(files_.size()); }
    QStringList names() const; // in no particular order

    // The highest sequence number used in the names of the base ("wl_20240101_120000_") and extension
    // ("qx2dat"), compressed or not, by the files in the index now; 0 when none.
    qint64 highestSequence(const QString& base, const QString& extension) const;

    // Retention of one job over the files whose names start with the job's prefix and "_": the oldest
    // (time, then name) go while there are more than fileMaxCount, while they hold more than volumeMaxMb,
    // and, while `shareAtLeast` (asked before each deletion) says the disk share is at least diskLimit,
    // one by one down to none (the newest stays when `keepNewest`). Protected files are counted but never
    // removed; a removal that fails ends the step. `freedByShare` hears each removal of the disk-share step.
    // Gives the names removed.
    using ShareAtLeast = std::function<bool(int limit)>;
    QStringList prune(const SaveJob& job, const ShareAtLeast& shareAtLeast, bool keepNewest,
        const Protected& isProtected, const Remove& remove,
        const std::function<void(const QString& name, qint64 size)>& freedByShare = {});

private:
    using Key = std::pair<qint64, QString>; // modification time, name: oldest first
    struct Group {
        std::set<Key> order;
        qint64 total = 0;
    };
    Group& group(const QString& head);
    void link(const QString& name, const Entry& e);
    void unlink(const QString& name, const Entry& e);

    std::map<QString, Entry> files_;
    std::map<QString, Group> groups_; // by head ("wl_"), made on first use
    QHash<QString, std::map<qint64, int>> sequences_; // base + '|' + extension → sequence → files using it
};

} // namespace qx
