#pragma once
// What the desktop program hands to the application module's entry.
#include <QStringList>

namespace qx {

class Messenger;
class PluginRegistry;

struct AppHost {
    // The command-line arguments after the program name, UTF-8, in order.
    QStringList args;
    Messenger* messenger = nullptr;
    PluginRegistry* plugins = nullptr;
};

} // namespace qx
