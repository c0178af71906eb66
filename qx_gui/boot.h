#pragma once
// Start-up of the application: stores, controllers and the root widget.
#include "qx_gui/desk_shell.h"
#include "qx_mobile/platform/app_host.h"

class QWidget;

namespace qx {

class PrefStore;

QWidget* boot(const AppHost& host);
// The root on a given preferences store (not taken; it must outlive the root).
QWidget* boot(const AppHost& host, PrefStore& prefs);
// The same with the desktop shell's own options (injected addresses and ports in tests).
QWidget* boot(const AppHost& host, PrefStore& prefs, DeskShell::Options shell);

} // namespace qx
