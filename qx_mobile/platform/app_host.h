#pragma once
// What the desktop program hands to the application module's entry.
#include <QStringList>

namespace qx {

class Messenger;
class PluginRegistry;
class PrefStore;
class ShutdownHooks;

struct AppHost {
    // The command-line arguments after the program name, UTF-8, in order.
    QStringList args;
    Messenger* messenger = nullptr;
    PluginRegistry* plugins = nullptr;
    // The preferences file the program opened; null when the application must open its own.
    PrefStore* prefs = nullptr;
    // Null when nobody waits for the application's background work.
    ShutdownHooks* shutdown = nullptr;
};

} // namespace qx
