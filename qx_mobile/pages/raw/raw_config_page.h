#pragma once
// The import flow of configuration packs: opens a ".qx2cfg" file (or a loose configuration), asks
// what the file calls for, lets the user choose the configurations and merges them into the library.
#include <QByteArray>
#include <QString>
#include <functional>
#include <optional>

class QDialog;
class QWidget;

namespace qx {

class RawConfigLibrary;

namespace raw_config_page {

// done() once the flow has ended (imported, refused or cancelled). Each step first checks that
// context is still shown and otherwise ends quietly. The library is the one offered to the screens.
void showPackImport(QWidget* context, const QByteArray& bytes, const QString& filename, std::function<void()> done);
// The same on a given library.
void showPackImport(QWidget* context, RawConfigLibrary& library, const QByteArray& bytes, const QString& filename,
    std::function<void()> done);

// The dialogs of the flow; each answers once, later, through done.
void notice(QWidget* context, const QString& title, const QString& message, std::function<void()> done);
// yes → true, alt → false, cancel or closing → none.
void ask(QWidget* context, const QString& title, const QString& message, const QString& confirm,
    std::function<void(std::optional<bool>)> done, const QString& alt = {},
    const QString& cancel = QStringLiteral("取消"), bool danger = false);

// The open dialog of the flow over the context's window, for tests and for closing it with the window.
QDialog* openDialog(const QWidget* context);

} // namespace raw_config_page
} // namespace qx
