#pragma once
// A recorder stand-in for the save controls: jobs, statuses and rates held in memory.
#include "qx_mobile/pages/raw/save_recorder_view.h"

#include <QMap>

namespace qx::test {

class MemorySaveRecorder : public SaveRecorderView {
    Q_OBJECT
public:
    std::vector<SaveJobState> jobList;
    QMap<QString, SaveStatus> statuses;
    QMap<QString, double> rates;
    int applied = 0;

    // The four kinds in their usual order, all disabled.
    MemorySaveRecorder();
    SaveJobState& job(const QString& kind);
    // Changes a job and notifies, as the recorder does after apply.
    void set(const QString& kind, bool enable, bool pause);

    std::vector<SaveJobState> jobs() const override { return jobList; }
    SaveStatus status(const QString& kind) const override { return statuses.value(kind); }
    double rateOf(const QString& kind) const override { return rates.value(kind); }
    void applyPause(const QString& kind, bool paused) override;
    QString encodedSettings() const override;
};

} // namespace qx::test
