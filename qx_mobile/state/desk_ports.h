#pragma once
// What the desktop shell and the listen port field need of the monitoring-configuration library.
#include <QObject>
#include <QString>
#include <functional>

namespace qx {

class RawDaqController;

// The library of monitoring configurations as the shell and the listen port field use it.
class ConfigLibraryPort : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    // Steps when the active configuration is switched or replaced.
    virtual qint64 revision() const = 0;
    // Puts the active configuration's settings into the controller.
    virtual void applyActiveTo(RawDaqController& daq) = 0;
    // Stores the controller's state into the active configuration; done() once written.
    virtual void capture(RawDaqController& daq, const QString& visualStyle, std::function<void()> done) = 0;

signals:
    void changed();
};

} // namespace qx
