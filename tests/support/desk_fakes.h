#pragma once
// Stand-ins for the configuration library and the replay player behind the shell's ports.
#include "qx_mobile/services/rawdaq/raw_daq_controller.h"
#include "qx_mobile/state/desk_ports.h"

#include <QStringList>

namespace qx::test {

// A library whose active configuration sets the listen port.
class FakeLibrary final : public ConfigLibraryPort {
public:
    qint64 rev = 1;
    int port = 8190;
    int applied = 0;
    QStringList captures; // the visual style of each capture, in order
    std::vector<int> capturedPorts;

    qint64 revision() const override { return rev; }
    void applyActiveTo(RawDaqController& daq) override
    {
        ++applied;
        daq.setListenPort(port);
    }
    void capture(RawDaqController& daq, const QString& style, std::function<void()> done) override
    {
        captures.append(style);
        capturedPorts.push_back(daq.listenPort());
        if (done)
            done();
    }
    // Switches to a configuration with another port: a new revision.
    void activate(int newPort)
    {
        port = newPort;
        ++rev;
        emit changed();
    }
};

class FakeReplay final : public ReplayPort {
public:
    bool isPlaying = false, isPaused = false;
    double rate = 0;
    QStringList stops;
    bool disposed = false;

    bool playing() const override { return isPlaying; }
    bool paused() const override { return isPaused; }
    double sendRate() const override { return rate; }
    void stop(const QString& status) override
    {
        stops.append(status);
        isPlaying = isPaused = false;
        rate = 0;
        emit changed();
    }
    void dispose() override { disposed = true; }
    void play(double r, bool pause = false)
    {
        isPlaying = true;
        isPaused = pause;
        rate = r;
        emit changed();
    }
};

} // namespace qx::test
