#pragma once
// What the desktop program hands to the application module's entry.
#include <QStringList>

namespace qx {

struct AppHost {
    // The command-line arguments after the program name, UTF-8, in order.
    QStringList args;
};

} // namespace qx
