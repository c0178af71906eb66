#pragma once
// The direct-mode tab views as both hosts build them: the desktop shell and the raw-mode page hand
// over their own controller, player and services and their after-change steps.
#include <QString>
#include <functional>

class QWidget;

namespace qx {

class DataRecorder;
class Messenger;
class PrefStore;
class RawConfigLibrary;
class RawDaqController;
class ReplayPlayer;
class SettingsStore;

// What a host gives its tab views; any service may be null (that part does nothing).
struct RawTabHosts {
    RawDaqController* daq = nullptr;
    ReplayPlayer* player = nullptr;
    DataRecorder* recorder = nullptr;
    SettingsStore* settings = nullptr;
    PrefStore* prefs = nullptr;
    Messenger* messenger = nullptr;
    RawConfigLibrary* library = nullptr;
    std::function<void()> onPicks; // the picked rows changed
    std::function<void()> onPersist; // a tab's own settings changed
    std::function<void()> onSaved; // the settings tab applied a change
    std::function<void(const QString&)> onCommand;
    // Opens a configuration that the settings tab's configuration page opened.
    std::function<void(QWidget* from, const QString& id)> openMode;
};

// The view of a tab key: "wl", "hs", "pv", "os", "play", "raw", "stats", "term", "sensor", "alert",
// "save", "data", "set", "cmd" or "help"; null for any other key.
QWidget* makeRawTabView(const QString& key, const RawTabHosts& hosts);

// The message after a command left: the command, the data source it went to and the local address.
QString commandSentText(const RawDaqController& daq, const QString& command);
// Why the last command did not leave; empty when the log says nothing.
QString lastCommandError(const RawDaqController& daq);
// The last command did not leave because no data source was known to send it to.
bool lastCommandLackedSource(const RawDaqController& daq);

} // namespace qx
