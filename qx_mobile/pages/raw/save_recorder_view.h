#pragma once
// What the save controls of the live tabs need of the data recorder: its save jobs, the status
// and write rate of a kind, and pausing one job. One view per recorder, shared by every control.
#include "qx_mobile/services/rawdaq/record/save_status.h"

#include <QObject>
#include <QString>
#include <optional>
#include <vector>

namespace qx {

class RecorderPanel;

// The fields of a save job that the controls show.
struct SaveJobState {
    QString name; // "wl", "pv", "os" or "raw"
    QString label;
    bool enable = false;
    bool pause = false;
    qint64 fileMaxFrame = 0;
};

class SaveRecorderView : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    // The view of that recorder, made on first use as its child; none for none.
    static SaveRecorderView* of(RecorderPanel* recorder);

    // The jobs of the save settings, in their order.
    virtual std::vector<SaveJobState> jobs() const = 0;
    virtual SaveStatus status(const QString& kind) const = 0;
    // Frames written in the last second.
    virtual double rateOf(const QString& kind) const = 0;
    // Applies the current settings with that job's pause flag set (the recorder's apply).
    virtual void applyPause(const QString& kind, bool paused) = 0;
    // The settings document as stored under "qx.raw.save".
    virtual QString encodedSettings() const = 0;

signals:
    // After a change of the settings, files or faults, and after writes (at most every 400 ms).
    void changed();
};

} // namespace qx
