#pragma once
// The desktop shell as start-up makes it, shown in its root, for the tests of the shell's entries.
#include "qx_gui/desk_shell.h"
#include "qx_gui/qx_gui_app.h"
#include "qx_mobile/pages/shared_objects.h"
#include "qx_mobile/platform/messenger_link.h"
#include "qx_mobile/platform/pref_store.h"

#include <QSize>
#include <QTemporaryDir>
#include <memory>

namespace qx::test {

// Puts the shell in a root over shared's settings, hands shared to the root and shows it at size.
std::unique_ptr<QxGuiApp> showInRoot(SharedObjects* shared, DeskShell* shell, QSize size = QSize(1100, 700));

// Options of a shell whose controller knows only 127.0.0.1 and takes command replies on a free port.
DeskShell::Options loopbackShellOptions();

// Memory preferences saving into a temporary folder, the shared objects over them and the shell; the
// test plays the program's end of the channels through link. Built in two steps, so a test can put
// its library into shared in between.
struct TestShell {
    QTemporaryDir saveDir;
    MemoryPrefStore prefs;
    MessengerLink link;
    SharedObjects* shared = nullptr;
    DeskShell* shell = nullptr;
    std::unique_ptr<QxGuiApp> root;

    // The shared objects with the settings store; the channels' app end is the messenger unless
    // withMessenger is false.
    void makeShared(bool withMessenger = true);
    // The shell over shared with o, shown in its root.
    void show(DeskShell::Options o, QSize size = QSize(1100, 700));
};

} // namespace qx::test
