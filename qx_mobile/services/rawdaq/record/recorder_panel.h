#pragma once
// The data recorder as the screens read and change it: save settings, folder, status and rates.
#include "qx_mobile/services/rawdaq/acquire/recorder_sink.h"
#include "qx_mobile/services/rawdaq/record/save_settings.h"
#include "qx_mobile/services/rawdaq/record/save_status.h"

#include <QObject>
#include <QString>
#include <optional>

namespace qx {

class RecorderPanel : public QObject {
    Q_OBJECT
public:
    using Kind = RecorderSink::Kind;
    using QObject::QObject;

    // "wl", "pv", "os" or "raw"; none for another name.
    static std::optional<Kind> kindOf(const QString& name);

    virtual const SaveSettings& settings() const = 0;
    virtual void apply(const SaveSettings& settings) = 0;
    // Checks and takes a new folder; none, or the reason it was refused.
    virtual std::optional<QString> retarget(const QString& folder) = 0;
    virtual const std::optional<QString>& directory() const = 0;
    virtual const std::optional<QString>& notice() const = 0;
    virtual std::optional<int> diskUsedPercent() const = 0;
    virtual SaveStatus status(Kind kind) const = 0;
    // Frames written in the last second.
    virtual double rateOf(Kind kind) const = 0;

signals:
    // After a change of the settings, files or faults, and after writes (at most every 400 ms).
    void changed();
};

} // namespace qx
