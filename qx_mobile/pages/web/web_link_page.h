#pragma once
// The web-link page: the active configuration's bookmarks as cards that open in the desktop's
// browser, with add and edit in a sheet that keeps its input errors, copy and delete.
#include "qx_mobile/utils/web_link.h"

#include <QDialog>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;

namespace qx {
class CardList;
class FullscreenSlot;
template <class T> class TypedSlot;
class Messenger;
class RawConfigLibrary;
} // namespace qx

namespace qx::web {

class LinkContent;

// The add and edit sheet: the button checks the input and keeps the sheet open on an error.
class BookmarkSheet : public QDialog {
    Q_OBJECT
public:
    BookmarkSheet(const QString& title, const QString& action, const QString& name, const QString& address,
        QWidget* parent = nullptr);

    QLineEdit* nameField() const { return name_; }
    QLineEdit* addressField() const { return address_; }
    QPushButton* actionButton() const { return action_; }
    // Empty while no error is shown.
    QString errorText() const;
    // Set once the button accepted the input.
    const std::optional<BookmarkInput>& result() const { return result_; }

    void submit();

private:
    QLineEdit* name_;
    QLineEdit* address_;
    QLabel* error_;
    QPushButton* action_;
    std::optional<BookmarkInput> result_;
};

class WebLinkPage : public QWidget {
    Q_OBJECT
public:
    // messenger carries the browser channel; library or messenger may be null.
    WebLinkPage(RawConfigLibrary* library, Messenger* messenger, QWidget* parent = nullptr);

    void add();
    void edit(const QString& id);
    void copy(const QString& id);
    void remove(const QString& id);
    void open(const QString& id);

    FullscreenSlot* slot() const;
    // The inline copy's parts.
    CardList* cards() const;
    QLabel* note() const;
    QLabel* emptyLabel() const;
    QPushButton* addButton() const;

    // The sheet or dialog this page has open, if any.
    static QDialog* openDialog(const QWidget* place);

private:
    void say(const std::optional<QString>& message);
    QPointer<RawConfigLibrary> library_;
    Messenger* messenger_;
    TypedSlot<LinkContent>* slot_;
};

} // namespace qx::web
