#pragma once
// The monitoring-configuration page (tiles, add, copy, delete, export and import) and the import
// flow of configuration packs: opens a ".qx2cfg" file (or a loose configuration), asks what the
// file calls for, lets the user choose the configurations and merges them into the library.
#include <QByteArray>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>
#include <vector>

class QDialog;
class QLabel;
class QPushButton;

namespace qx {

class CardList;
class FullscreenSlot;
class ConfigContent;
template <class T> class TypedSlot;
class Messenger;
class RawConfig;
class RawConfigLibrary;

class RawConfigPage : public QWidget {
    Q_OBJECT
public:
    // Runs after a configuration was opened and made active; the raw-mode page plugs in here.
    using OpenMode = std::function<void(QWidget* from, const QString& id)>;

    // library and messenger (the platform's file service) may be null.
    RawConfigPage(RawConfigLibrary* library, Messenger* messenger, OpenMode openMode = {}, QWidget* parent = nullptr);

    // The user's steps, as the buttons and tiles start them.
    void open(const QString& id);
    void add();
    void copy(const QString& id);
    void remove(const QString& id);
    void exportChosen();
    void importPack();

    FullscreenSlot* slot() const;
    // The inline copy's tiles and buttons.
    CardList* tiles() const;
    QPushButton* button(const QString& label) const;

private:
    void exportConfigs(const std::vector<RawConfig>& chosen);
    QPointer<RawConfigLibrary> library_;
    Messenger* messenger_;
    OpenMode openMode_;
    TypedSlot<ConfigContent>* slot_;
};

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

// A dialog with a single-line field "名称" holding initial and the focus; confirm answers the text as
// typed, "取消" or closing answers none.
void nameDialog(QWidget* context, const QString& title, const QString& message, const QString& initial,
    const QString& confirm, std::function<void(std::optional<QString>)> done);
// The export chooser: every configuration ticked at first; answers the ticked ones in library order,
// none when cancelled.
void exportChoices(QWidget* context, const std::vector<RawConfig>& configs,
    std::function<void(std::optional<std::vector<RawConfig>>)> done);

// The open dialog of the flow over the context's window, for tests and for closing it with the window.
QDialog* openDialog(const QWidget* context);

} // namespace raw_config_page
} // namespace qx
