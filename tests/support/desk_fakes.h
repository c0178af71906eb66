#pragma once
// A stand-in for the configuration library behind the shell's port.
#include "qx_mobile/services/rawdaq/acquire/raw_daq_controller.h"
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
        capturedPorts.push_back(daq.settings().listenPort);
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

} // namespace qx::test
