#pragma once
// The frame of a tab over one document of records (sensors, alarms): each copy of its content holds the
// tab's own parts, a row of buttons, the decoder's error line and the list; a tap edits a record, and
// the document's file is imported and exported. Every change goes to the controller as a whole new
// document, then to the host's persist.
#include "qx_mobile/pages/raw/pv_dialogs.h"

#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>

class QAbstractItemDelegate;
class QAbstractItemView;
class QLabel;
class QListView;
class QPainter;
class QPushButton;
class QStyleOptionViewItem;
class QVBoxLayout;

namespace qx {

class FullscreenSlot;
class Messenger;
class RawDaqController;
class RawRecordTab;
class WrapLayout;
struct QxColors;

namespace record_tab {
// A record dialog's buttons: "删除" (for a record that exists), "拷贝", "取消" and "保存". 删除 and 取消 close
// the dialog with their word; 拷贝 and 保存 hand theirs to attempt, which closes it or shows a message.
void addButtons(pv_pages::PvDialog* dialog, bool existing, std::function<void(const QString& word)> attempt);
// Saves the painter and paints a list row's frame, the shade under the pointer and the line below, then
// sets the list font of px and returns it; the caller restores the painter.
QFont paintRowFrame(QPainter* p, const QStyleOptionViewItem& opt, const QxColors& k, int px);
} // namespace record_tab

// One copy of a record tab's content.
class RecordContent : public QWidget {
public:
    void refresh();
    // The shown button of that label, or none.
    QPushButton* button(const QString& label) const;
    QAbstractItemView* list() const;
    // The decoder's message, empty while it is hidden.
    QString errorText() const;

protected:
    explicit RecordContent(RawRecordTab* tab);
    QVBoxLayout* column() const { return column_; }
    int fontPx() const { return px_; }
    // Appends a button to the row, which follows the parts the copy placed above it.
    template <class Tab, class Owner> QPushButton* addButton(const QString& label, Tab* tab, void (Owner::*action)())
    {
        return addButton(label, [t = QPointer<Tab>(tab), action] {
            if (t)
                (t.data()->*action)();
        });
    }
    QPushButton* addButton(const QString& label, std::function<void()> action);
    // The error line and the list below the buttons; the copy is then brought up to date.
    void finish(
        const QString& listName, std::function<QAbstractItemDelegate*(QObject* parent)> delegate, bool uniformRows);
    // Each refresh, before the document is read.
    virtual void refreshParts() { }
    // When the list or the selection stepped.
    virtual void refreshChanged() { }

private:
    class Model;
    QPointer<RawRecordTab> tab_;
    int px_;
    QVBoxLayout* column_;
    QWidget* buttons_ = nullptr;
    WrapLayout* wrap_ = nullptr;
    QLabel* error_ = nullptr;
    Model* model_ = nullptr;
    QListView* list_ = nullptr;
    int seen_ = -1;
};

class RawRecordTab : public QWidget {
    Q_OBJECT
public:
    // The decoder's message when the last rebuild failed.
    std::optional<QString> decodeError();
    // Steps on every new list or selection, so the copies know when to redraw.
    int revision() const { return revision_; }
    RawDaqController* daq() const { return daq_; }
    // The records as decoded at the last rebuild: how many, and the text of one for the list.
    int count();
    virtual QString rowText(int index) = 0;

    // The tab's actions, as its buttons and rows run them.
    void tap(int index);
    void add();
    void exportFile();
    void importFile();

    FullscreenSlot* slot() const { return slot_; }
    // The inline copy's parts.
    QPushButton* button(const QString& label) const;
    QAbstractItemView* list() const;
    QString errorText() const;

signals:
    void changed();

protected:
    // The document's file name and the notes after its export and import.
    struct Words {
        QString file, exported, imported;
    };
    RawRecordTab(
        RawDaqController* daq, pv_pages::PersistStep onPersist, Messenger* messenger, Words words, QWidget* parent);
    // Lays the tab out around its slot.
    void place(FullscreenSlot* slot);
    // Decodes the document when it changed since the last rebuild.
    void ensure();
    const QString& decodedText() const { return decodedText_; }
    // A new selection: the copies redraw.
    void step();

    virtual QString document() const = 0;
    // Replaces the records by the document's; the decoder's message when it failed.
    virtual std::optional<QString> decode(const QString& text) = 0;
    virtual int recordCount() const = 0;
    // A tap on a row in range.
    virtual void tapped(int index) { edit(index); }
    // index: the record's, or -1 for a new one.
    virtual void edit(int index) = 0;
    virtual QByteArray exported() = 0;
    // Takes an imported file; the message refusing it.
    virtual std::optional<QString> install(const QByteArray& bytes) = 0;
    // The inline copy.
    virtual RecordContent* content() const = 0;

    QPointer<RawDaqController> daq_;
    pv_pages::PersistStep onPersist_;

private:
    Messenger* messenger_;
    Words words_;
    FullscreenSlot* slot_ = nullptr;
    QString decodedText_;
    bool decoded_ = false;
    std::optional<QString> error_;
    int revision_ = 0;
};

} // namespace qx
