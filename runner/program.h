#pragma once
// The QX2 program: its services, the application module, the window, the event loop and the way out.
#include <QStringList>

namespace qx {

// args: the command-line arguments after the program name, UTF-8, in order.
// Exit code 0 after a normal run, 1 when data/app.so cannot be loaded or gives no root widget.
int runProgram(const QStringList& args);

// Qt's own Chinese texts (the standard dialogs' buttons and labels), installed into the running
// application; false when the translations are not on this computer.
bool installQtTranslations();

} // namespace qx
