/*
 * Keeps the names, sizes and times of one folder's data files in memory, and works out from them
 * which sequence numbers are in use and which files retention drops. Listing and later updates go
 * through put, which keeps three structures in step: entries by name, time-ordered groups with
 * byte totals, and use counts of sequence numbers. Pruning walks one group from its oldest file,
 * leaves the deletion itself to a callback, then takes the name out of all three. Nothing here
 * locks, so one object must not be used from two threads at once.
 */
#include "qx_mobile/services/rawdaq/record/saved_index.h"

#include "qx_mobile/services/rawdaq/record/saved_files.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <algorithm>
#include <array>

namespace qx {

namespace {

constexpr std::array<QStringView, 4> kCompressSuffixes = { u".zip", u".gz", u".xz", u".bz2" };
constexpr std::array<QStringView, 2> kDataExtensions = { u"qx2dat", u"pcapng" };

// "base|extension" and the sequence of a name made as prefix_YYYYMMDD_HHMMSS_NN.extension[.suffix].
std::optional<std::pair<QString, qint64>> sequenceOf(const QString& name)
{
    // For example, wl_20240101_120000_07.qx2dat.gz loses .gz and then .qx2dat, and is cut after
    // the last underscore into the key wl_20240101_120000_|qx2dat and the number 7.
    QStringView rest(name);
    for (QStringView s : kCompressSuffixes)
        if (rest.endsWith(s)) {
            rest.chop(s.size());
            break;
        }
    for (QStringView ext : kDataExtensions) {
        if (!rest.endsWith(ext) || rest.size() <= ext.size() || rest[rest.size() - ext.size() - 1] != u'.')
            continue;
        const QStringView stem = rest.chopped(ext.size() + 1);
        const qsizetype cut = stem.lastIndexOf(u'_');
        const QStringView digits = stem.mid(cut + 1);
        // Nine digits always fit a qint64, so the conversion below cannot overflow. A name without
        // an underscore leaves cut at -1 and is refused.
        if (cut < 0 || digits.isEmpty() || digits.size() > 9
            || !std::all_of(digits.begin(), digits.end(), [](QChar c) { return c >= u'0' && c <= u'9'; }))
            return std::nullopt;
        return std::pair { stem.first(cut + 1).toString() + u'|' + ext.toString(), digits.toLongLong() };
    }
    return std::nullopt;
}

} // namespace

std::optional<SavedIndex::Entry> SavedIndex::stat(const QString& path)
{
    // One fresh look at the file: when it is gone now (sealed or deleted meanwhile) it is left out rather
    // than taken as a file of the epoch, which retention would delete first.
    const QFileInfo info(path);
    if (!info.exists() || !info.isFile())
        return std::nullopt;
    Entry e;
    e.size = info.size();
    const QDateTime t = info.lastModified();
    e.timeKnown = t.isValid();
    e.modifiedMs = e.timeKnown ? t.toMSecsSinceEpoch() : 0;
    return e;
}

SavedIndex SavedIndex::build(
    const QString& folder, const QStringList& heads, const std::function<void(const QString&)>& beforeStat)
{
    SavedIndex index;
    // Made while the index is still empty, so that each put below links its file and a later group
    // call finds the head without scanning all entries.
    for (const QString& head : heads)
        index.groups_.try_emplace(head);
    if (folder.isEmpty())
        return index;
    const QDir dir(folder);
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System);
    while (it.hasNext()) {
        it.next();
        const QString name = it.fileName();
        if (!isSavedDataName(name))
            continue;
        if (beforeStat)
            beforeStat(name);
        if (const auto e = stat(dir.filePath(name)))
            index.put(name, *e);
    }
    return index;
}

SavedIndex::Group& SavedIndex::group(const QString& head)
{
    // The first call for a head scans all entries; afterwards link and unlink keep the group
    // current. References to std::map elements survive later inserts, so prune can hold the result
    // while files go.
    auto [it, made] = groups_.try_emplace(head);
    if (made)
        for (const auto& [name, e] : files_)
            if (e.timeKnown && name.startsWith(head)) {
                it->second.order.emplace(e.modifiedMs, name);
                it->second.total += std::max<qint64>(0, e.size);
            }
    return it->second;
}

void SavedIndex::link(const QString& name, const Entry& e)
{
    if (!e.timeKnown)
        return;
    for (auto& [head, g] : groups_)
        if (name.startsWith(head)) {
            g.order.emplace(e.modifiedMs, name);
            g.total += std::max<qint64>(0, e.size);
        }
}

void SavedIndex::unlink(const QString& name, const Entry& e)
{
    if (!e.timeKnown)
        return;
    // The key is time plus name, so this needs the entry as it was stored. The total shrinks only
    // where that key was in the group, by the same clamped size that was added.
    for (auto& [head, g] : groups_)
        if (g.order.erase({ e.modifiedMs, name }) > 0)
            g.total -= std::max<qint64>(0, e.size);
}

void SavedIndex::put(const QString& name, const Entry& entry)
{
    auto it = files_.find(name);
    if (it != files_.end()) {
        // Must run before the assignment: once the old time is overwritten its key can no longer
        // be found, and the file would count twice in its group.
        unlink(name, it->second);
        it->second = entry;
    } else {
        files_.emplace(name, entry);
        if (const auto seq = sequenceOf(name))
            ++sequences_[seq->first][seq->second];
    }
    link(name, entry);
}

void SavedIndex::remove(const QString& name)
{
    auto it = files_.find(name);
    if (it == files_.end())
        return;
    unlink(name, it->second);
    files_.erase(it);
    if (const auto seq = sequenceOf(name)) {
        auto used = sequences_.find(seq->first);
        if (used != sequences_.end()) {
            auto n = used->find(seq->second);
            // A plain file and its compressed copy share a number: with both present the count is
            // 2, and the number is given up only when the second one goes.
            if (n != used->end() && --n->second <= 0)
                used->erase(n);
            if (used->empty())
                sequences_.erase(used);
        }
    }
}

const SavedIndex::Entry* SavedIndex::find(const QString& name) const
{
    const auto it = files_.find(name);
    return it == files_.end() ? nullptr : &it->second;
}

QStringList SavedIndex::names() const
{
    QStringList out;
    out.reserve(qsizetype(files_.size()));
    for (const auto& [name, e] : files_)
        out << name;
    return out;
}

qint64 SavedIndex::highestSequence(const QString& base, const QString& extension) const
{
    const auto used = sequences_.constFind(base + u'|' + extension);
    return used == sequences_.constEnd() || used->empty() ? 0 : used->rbegin()->first;
}

QStringList SavedIndex::prune(const SaveJob& job, const ShareAtLeast& shareAtLeast, bool keepNewest,
    const Protected& isProtected, const Remove& remove,
    const std::function<void(const QString& name, qint64 size)>& freedByShare)
{
    QStringList removed;
    const Group& g = group(job.filePre + u'_');
    // Removes the oldest file that is not protected; false when there is none or it could not be removed.
    auto dropOldest = [&](bool byShare) -> bool {
        for (auto it = g.order.begin(); it != g.order.end(); ++it) {
            // A copy, because this->remove below erases the set element that holds the original.
            const QString name = it->second;
            if (isProtected(name))
                continue;
            if (!remove(name))
                return false;
            // The size is taken before this->remove destroys the entry that e points to.
            const Entry* e = find(name);
            const qint64 size = e ? std::max<qint64>(0, e->size) : 0;
            this->remove(name);
            removed << name;
            if (byShare && freedByShare)
                freedByShare(name, size);
            return true;
        }
        return false;
    };
    while (qint64(g.order.size()) > job.fileMaxCount && dropOldest(false)) { }
    // With a limit of 2 the group may hold exactly 2097152 bytes; one byte more drops the oldest
    // unprotected file.
    while (g.total > qint64(job.volumeMaxMb) * 1048576 && dropOldest(false)) { }
    // The share is asked again before each deletion, so the step ends as soon as it is below the limit.
    const size_t floor = keepNewest ? 1 : 0;
    // The group's size is tested first, so the share is not asked for when nothing more may go.
    while (shareAtLeast && g.order.size() > floor && shareAtLeast(job.diskLimit) && dropOldest(true)) { }
    return removed;
}

} // namespace qx
