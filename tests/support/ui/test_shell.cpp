/*
 * Builds the desktop shell for tests in a fixed order: makeShared() sets up preferences, messenger
 * and settings, then show() puts a shell over them and a root around it.
 */
#include "tests/support/ui/test_shell.h"

#include "qx_mobile/state/settings_store.h"
#include "tests/support/spin.h"
#include "tests/support/udp_instrument.h"

namespace qx::test {

std::unique_ptr<QxGuiApp> showInRoot(SharedObjects* shared, DeskShell* shell, QSize size)
{
    auto root = std::make_unique<QxGuiApp>(shared->settings, shell);
    // From here the root owns shared, which therefore lives as long as the window.
    shared->setParent(root.get());
    SharedObjects::provide(root.get(), shared);
    root->resize(size);
    root->show();
    spin(30);
    return root;
}

DeskShell::Options loopbackShellOptions()
{
    DeskShell::Options o;
    o.daq.localIpv4 = [] { return QStringList { QStringLiteral("127.0.0.1") }; };
    // The probing socket is already closed when the port number is returned.
    o.daq.replyPort = freeUdpPort();
    return o;
}

void TestShell::makeShared(bool withMessenger)
{
    prefs.setString(QStringLiteral("qx.raw.saveDir"), saveDir.path());
    shared = new SharedObjects;
    shared->prefs = &prefs;
    if (withMessenger)
        shared->messenger = &link.appEnd();
    shared->settings = new SettingsStore(prefs, shared);
}

void TestShell::show(DeskShell::Options o, QSize size)
{
    // Needs makeShared() first, since shared is null before it.
    shell = new DeskShell(shared, std::move(o));
    root = showInRoot(shared, shell, size);
}

} // namespace qx::test
