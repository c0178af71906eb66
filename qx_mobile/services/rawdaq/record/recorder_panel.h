#pragma once
// The data recorder as the screens read and change it: save settings, folder, status, rates and the saved
// files.
#include "qx_mobile/services/rawdaq/acquire/recorder_sink.h"
#include "qx_mobile/services/rawdaq/record/save_settings.h"
#include "qx_mobile/services/rawdaq/record/save_status.h"
#include "qx_mobile/services/rawdaq/record/saved_files.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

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
    // Commits the buffers, so that the files hold every line written so far.
    virtual void flush() = 0;

    // The saved files of the folder, newest first.
    virtual std::vector<SavedFile> files() const = 0;
    virtual bool isSealing(const QString& path) const = 0;
    // Deletes the listed files that lie inside the data folder; true when anything was deleted.
    virtual bool deleteFiles(const QStringList& paths) = 0;
    // Closes every open file, then deletes every saved file of the folder.
    virtual void clearFiles() = 0;

signals:
    // After a change of the settings, files or faults, and after writes (at most every 400 ms).
    void changed();
};

} // namespace qx
