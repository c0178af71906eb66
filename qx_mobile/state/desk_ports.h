#pragma once
// What the desktop shell needs of the monitoring-configuration library and of the replay player,
// kept small so that either can be plugged in behind it.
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

// The replay player bound to the shell's controller, as the toolbar shows it.
class ReplayPort : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    virtual bool playing() const = 0;
    virtual bool paused() const = 0;
    // Datagrams per second.
    virtual double sendRate() const = 0;
    virtual void stop(const QString& status) = 0;
    // Releases everything; the player is not used afterwards.
    virtual void dispose() = 0;

signals:
    void changed();
};

} // namespace qx
