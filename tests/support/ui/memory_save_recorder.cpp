/*
 * Holds four save jobs in a plain list, so that the save controls can be tested without a file on
 * disk; set and applyPause both end in changed().
 */
#include "tests/support/ui/memory_save_recorder.h"

#include <QStringList>

namespace qx::test {

MemorySaveRecorder::MemorySaveRecorder()
{
    const char* kinds[][2] = { { "wl", "波长" }, { "pv", "物理量" }, { "os", "光谱" }, { "raw", "原始" } };
    for (const auto& k : kinds)
        jobList.push_back({ QString::fromUtf8(k[0]), QString::fromUtf8(k[1]), false, false, 100000 });
}

// An unknown kind yields the first job, so jobList must not be empty.
SaveJobState& MemorySaveRecorder::job(const QString& kind)
{
    for (auto& j : jobList)
        if (j.name == kind)
            return j;
    return jobList.front();
}

void MemorySaveRecorder::set(const QString& kind, bool enable, bool pause)
{
    job(kind).enable = enable;
    job(kind).pause = pause;
    emit changed();
}

void MemorySaveRecorder::applyPause(const QString& kind, bool paused)
{
    // Counted only here, so pauses made through set() stay out of it.
    ++applied;
    job(kind).pause = paused;
    emit changed();
}

// For example "wl:on:paused,pv:off,os:off,raw:off", in list order.
QString MemorySaveRecorder::encodedSettings() const
{
    QStringList parts;
    for (const auto& j : jobList)
        parts << j.name + (j.enable ? QStringLiteral(":on") : QStringLiteral(":off"))
                + (j.pause ? QStringLiteral(":paused") : QString());
    return parts.join(QLatin1Char(','));
}

} // namespace qx::test
