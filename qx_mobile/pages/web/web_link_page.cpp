/*
 * Lists the web links of the active monitoring configuration as cards and lets the user add, edit,
 * copy, delete and open them. A tap or card action is turned from a row number into a link id, and
 * the page method for it opens a dialog that does not block. When the dialog finishes, its
 * callback checks that the page and library still exist and that the page is shown, then asks the
 * library for the change. The page does not edit the cards itself: the library's changed signal
 * makes the list content rebuild its rows and ids together.
 */
#include "qx_mobile/pages/web/web_link_page.h"

#include "qx_mobile/pages/card_list.h"
#include "qx_mobile/services/platform/platform_helpers.h"
#include "qx_mobile/services/rawdaq/config/raw_config_library.h"
#include "qx_mobile/services/rawdaq/config/raw_config_pack.h"
#include "qx_mobile/theme/qx_colors.h"
#include "qx_mobile/widgets/common_views.h"
#include "qx_mobile/widgets/fullscreen_pane.h"
#include "qx_mobile/widgets/label_look.h"
#include "qx_mobile/widgets/message_bar.h"
#include "qx_mobile/widgets/shown_guard.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>
#include <memory>

namespace qx::web {

namespace {

// Name of the dynamic property that marks the dialogs of this page. The copy and delete dialogs
// and the sheet all set it, and openDialog finds them by it, so a new dialog needs it too.
constexpr const char* kDialogMark = "qxLinkDialog";

// Leaves the click unconnected: the caller decides whether the button accepts or rejects.
QPushButton* dialogButton(const QString& text, const char* kind, QWidget* parent, QHBoxLayout* row)
{
    auto* b = new QPushButton(text, parent);
    b->setProperty("qxKind", QString::fromLatin1(kind));
    row->addWidget(b);
    return b;
}

// Builds the frame shared by the copy and delete dialogs. The layout comes back through column,
// with the title already in it, and the caller adds its rows and opens the dialog.
QDialog* makeDialog(QWidget* context, const QString& title, QVBoxLayout*& column)
{
    auto* d = new QDialog(QxColors::dialogParent(context));
    d->setProperty(kDialogMark, true);
    d->setWindowTitle(title);
    // The dialog frees itself once closed, so no caller may keep the pointer beyond that.
    d->setAttribute(Qt::WA_DeleteOnClose);
    d->setMinimumWidth(380);
    column = new QVBoxLayout(d);
    column->setContentsMargins(20, 16, 20, 16);
    column->setSpacing(10);
    column->addWidget(makeLabel(title, { .role = "helpTitle", .wrap = true }, d));
    return d;
}

// "复制网页": the field's text as typed, or none.
void copyDialog(
    QWidget* context, const QString& name, const QString& suggested, std::function<void(std::optional<QString>)> done)
{
    QVBoxLayout* column = nullptr;
    QDialog* d = makeDialog(context, QStringLiteral("复制网页"), column);
    d->setObjectName(QStringLiteral("copyDialog"));
    column->addWidget(makeLabel(QStringLiteral("复制「") + name + QStringLiteral("」。地址相同，名称可改。"),
        { .role = "helpBody", .wrap = true }, d));
    column->addWidget(makeLabel(QStringLiteral("名称"), { .role = "fieldLabel", .wrap = true }, d));
    auto* field = new QLineEdit(suggested, d);
    field->setObjectName(QStringLiteral("name"));
    column->addWidget(field);
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    // Shared by the lambdas, because this function returns while the dialog is still open and its
    // locals are gone. It stays empty unless take runs, so cancelling gives none, while an emptied
    // field gives an empty string.
    auto answer = std::make_shared<std::optional<QString>>();
    QObject::connect(dialogButton(QStringLiteral("取消"), "text", d, row), &QPushButton::clicked, d, &QDialog::reject);
    QPushButton* yes = dialogButton(QStringLiteral("复制"), "filled", d, row);
    yes->setDefault(true); // Enter copies, as in the other name dialogs
    // The answer is stored before accept(), since accept() emits finished at once and the handler
    // reads it there.
    const auto take = [d, field, answer] {
        *answer = field->text();
        d->accept();
    };
    QObject::connect(yes, &QPushButton::clicked, d, take);
    QObject::connect(field, &QLineEdit::returnPressed, d, take);
    column->addLayout(row);
    // finished follows accept and reject alike, so done also hears of a cancelled dialog.
    QObject::connect(d, &QDialog::finished, d, [answer, done = std::move(done)] { done(*answer); });
    d->open();
    field->setFocus();
}

// The delete question: true only for "删除".
void askDelete(QWidget* context, const QString& name, std::function<void(bool)> done)
{
    QVBoxLayout* column = nullptr;
    QDialog* d = makeDialog(context, QStringLiteral("删除「") + name + QStringLiteral("」？"), column);
    d->setObjectName(QStringLiteral("deleteDialog"));
    column->addWidget(
        makeLabel(QStringLiteral("只从当前监测配置里去掉这条记录。"), { .role = "helpBody", .wrap = true }, d));
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    // Starts as false, so 取消, Escape and closing the window all count as no; only the 删除 button
    // sets it.
    auto yes = std::make_shared<bool>(false);
    QObject::connect(dialogButton(QStringLiteral("取消"), "text", d, row), &QPushButton::clicked, d, &QDialog::reject);
    QObject::connect(dialogButton(QStringLiteral("删除"), "filled", d, row), &QPushButton::clicked, d, [d, yes] {
        *yes = true;
        d->accept();
    });
    column->addLayout(row);
    QObject::connect(d, &QDialog::finished, d, [yes, done = std::move(done)] { done(*yes); });
    d->open();
}

// A plus drawn in the button's text colour of the palette in effect.
QIcon plusIcon(const QColor& color)
{
    // Drawn at 32 pixels for a button that shows it at 18. Both strokes run from 7 to 25 and cross
    // at 16, so each arm is 9 long; the rest stays transparent.
    QPixmap pm(32, 32);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(color, 3, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(16, 7), QPointF(16, 25));
    p.drawLine(QPointF(7, 16), QPointF(25, 16));
    return QIcon(pm);
}

} // namespace

// One copy of the page's list.
class LinkContent final : public QScrollArea {
public:
    LinkContent(WebLinkPage* page, RawConfigLibrary* library)
        : library_(library)
    {
        QWidget* inner = scrollingBody(this, Sideways::never);
        auto* column = new QVBoxLayout(inner);
        column->setContentsMargins(0, 0, 4, 12);
        column->setSpacing(10);
        note_ = makeLabel(QString(), { .role = "kvValue", .wrap = true }, inner);
        // Clear of the slot's full-screen button.
        note_->setContentsMargins(0, 4, 48, 0);
        column->addWidget(note_);
        empty_ = makeLabel(QStringLiteral("还没有记录。"), { .role = "emptyText", .wrap = true }, inner);
        empty_->setAlignment(Qt::AlignCenter);
        empty_->setContentsMargins(0, 24, 0, 24);
        column->addWidget(empty_);
        cards_ = new CardList(inner);
        column->addWidget(cards_);
        auto* row = new QHBoxLayout;
        add_ = new QPushButton(QStringLiteral("添加"), inner);
        add_->setIconSize(QSize(18, 18));
        row->addWidget(add_);
        row->addStretch(1);
        column->addLayout(row);
        column->addStretch(1);
        QObject::connect(add_, &QPushButton::clicked, page, &WebLinkPage::add);
        QObject::connect(cards_, &CardList::tapped, page, [this, page](int r) {
            // value() gives an empty string for a row out of range, so a tap on a row that no
            // longer has an id does nothing.
            if (const QString id = ids_.value(r); !id.isEmpty())
                page->open(id);
        });
        QObject::connect(cards_, &CardList::action, page, [this, page](int r, int action) {
            const QString id = ids_.value(r);
            if (id.isEmpty())
                return;
            // The numbers are positions in the list of action labels that refresh gives to each
            // row: 0 修改, 1 复制, and anything else deletes. A label added or moved there has to be
            // matched here, or it would end up in remove.
            if (action == 0)
                page->edit(id);
            else if (action == 1)
                page->copy(id);
            else
                page->remove(id);
        });
        refresh();
    }

    // Rebuilds everything from the library, both on construction and after each change. ids_ and
    // rows are filled in the same loop so that index r means the same link in both; skipping a
    // link in only one of them would make a card act on its neighbour.
    void refresh()
    {
        ids_.clear();
        std::vector<CardRow> rows;
        QString name;
        // active() is asked for only when there is at least one configuration; otherwise the list
        // stays empty.
        if (library_ && !library_->configs().empty()) {
            const RawConfig& active = library_->active();
            name = active.name();
            for (const WebBookmark& b : active.links()) {
                rows.push_back({ b.name(), {}, b.url(), false,
                    { QStringLiteral("修改"), QStringLiteral("复制"), QStringLiteral("删除") }, -1 });
                ids_.append(b.id());
            }
        }
        const QString note
            = QStringLiteral("保存在「") + name + QStringLiteral("」。随监测配置导出。点选以浏览器打开。");
        // Setting the text only when it differs spares a new layout of the wrapped label on
        // changes that leave the name alone.
        if (note_->text() != note)
            note_->setText(note);
        if (empty_->isHidden() != !rows.empty())
            empty_->setVisible(rows.empty());
        // rows is moved away here, so the tests for an empty list have to come before.
        cards_->setRows(std::move(rows));
    }

    void changeEvent(QEvent* e) override
    {
        QScrollArea::changeEvent(e);
        // The icon is a finished pixmap and does not follow the palette by itself, so it is drawn
        // again in the new text colour.
        if (e->type() == QEvent::StyleChange || e->type() == QEvent::PaletteChange)
            add_->setIcon(plusIcon(QxColors::of(this).primaryText));
    }
    void showEvent(QShowEvent* e) override
    {
        QScrollArea::showEvent(e);
        // The constructor sets no icon; the first showing supplies it, and later ones redraw it in
        // the colours then in effect.
        add_->setIcon(plusIcon(QxColors::of(this).primaryText));
    }

    QPointer<RawConfigLibrary> library_;
    QLabel* note_;
    QLabel* empty_;
    CardList* cards_;
    QPushButton* add_;
    QStringList ids_;
};

namespace {

// Returns a copy, not a reference into the library, so name and address stay usable if the list
// changes afterwards. None means no library, no configuration, or an id that is no longer in the
// active one.
std::optional<WebBookmark> linkOf(const RawConfigLibrary* library, const QString& id)
{
    if (!library || library->configs().empty())
        return std::nullopt;
    for (const WebBookmark& b : library->active().links())
        if (b.id() == id)
            return b;
    return std::nullopt;
}

// Opens the sheet; done gets the accepted input, or none when it was closed otherwise.
void openSheet(QWidget* context, const QString& title, const QString& action, const QString& name,
    const QString& address, std::function<void(std::optional<BookmarkInput>)> done)
{
    auto* sheet = new BookmarkSheet(title, action, name, address, QxColors::dialogParent(context));
    // The sheet is still alive while finished is handled, so its result can be read here; deletion
    // on close comes later.
    QObject::connect(sheet, &QDialog::finished, sheet, [sheet, done = std::move(done)] { done(sheet->result()); });
    sheet->open();
    sheet->nameField()->setFocus();
}

} // namespace

// ---- the sheet

BookmarkSheet::BookmarkSheet(
    const QString& title, const QString& action, const QString& name, const QString& address, QWidget* parent)
    : QDialog(parent)
    , name_(new QLineEdit(name, this))
    , address_(new QLineEdit(address, this))
    , error_(makeLabel(QString(), { .role = "warnLine", .wrap = true }, this))
    , action_(new QPushButton(action, this))
{
    setObjectName(QStringLiteral("bookmarkSheet"));
    setProperty(kDialogMark, true);
    setWindowTitle(title);
    setAttribute(Qt::WA_DeleteOnClose);
    setMinimumWidth(420);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 16, 20, 16);
    column->setSpacing(8);
    column->addWidget(makeLabel(title, { .role = "helpTitle", .wrap = true }, this));
    column->addWidget(makeLabel(QStringLiteral("名称"), { .role = "fieldLabel", .wrap = true }, this));
    name_->setObjectName(QStringLiteral("name"));
    column->addWidget(name_);
    column->addWidget(
        makeLabel(QStringLiteral("地址（IP、IP:端口，或完整网址）"), { .role = "fieldLabel", .wrap = true }, this));
    address_->setObjectName(QStringLiteral("address"));
    address_->setInputMethodHints(Qt::ImhUrlCharactersOnly);
    column->addWidget(address_);
    error_->setObjectName(QStringLiteral("sheetError"));
    // Hidden until an input is refused; errorText relies on this to tell whether there is an
    // error.
    error_->hide();
    column->addWidget(error_);
    action_->setProperty("qxKind", QStringLiteral("filled"));
    column->addWidget(action_);
    connect(action_, &QPushButton::clicked, this, &BookmarkSheet::submit);
    connect(name_, &QLineEdit::returnPressed, this, &BookmarkSheet::submit);
    connect(address_, &QLineEdit::returnPressed, this, &BookmarkSheet::submit);
}

// Asks isHidden rather than isVisible, so the answer depends on the label itself and not on
// whether the sheet is on screen.
QString BookmarkSheet::errorText() const { return error_->isHidden() ? QString() : error_->text(); }

// Reached from the button and from Enter in either field. A refused input shows its reason and
// leaves the sheet open with the typed text, so it can be corrected.
void BookmarkSheet::submit()
{
    BookmarkInput input = readBookmarkInput(name_->text(), address_->text());
    if (input.error) {
        error_->setText(*input.error);
        error_->show();
        return;
    }
    // Stored before accept(), because the finished handler in openSheet reads it during that call.
    // result_ is not set on any other path, so a cancelled sheet yields none.
    result_ = std::move(input);
    accept();
}

// ---- the page

WebLinkPage::WebLinkPage(RawConfigLibrary* library, Messenger* messenger, QWidget* parent)
    : QWidget(parent)
    , library_(library)
    , messenger_(messenger)
    , slot_(new TypedSlot<LinkContent>(
          QStringLiteral("网页地址"), FullscreenFit::fill, [this](bool) { return new LinkContent(this, library_); },
          this))
{
    setObjectName(QStringLiteral("webLinkPage"));
    auto* box = new QVBoxLayout(this);
    box->setContentsMargins(12, 8, 12, 8);
    box->addWidget(slot_);
    // Without a library there is no signal to follow, and the content keeps the empty list it was
    // built with.
    if (library_)
        slot_->setListenable(Listenable(library_.data(), &RawConfigLibrary::changed),
            [](LinkContent* content, bool) { content->refresh(); });
}

FullscreenSlot* WebLinkPage::slot() const { return slot_; }
// This and the next three accessors reach into the slot's content(), not into a full-screen copy.
CardList* WebLinkPage::cards() const { return slot_->content()->cards_; }
QLabel* WebLinkPage::note() const { return slot_->content()->note_; }
QLabel* WebLinkPage::emptyLabel() const { return slot_->content()->empty_; }
QPushButton* WebLinkPage::addButton() const { return slot_->content()->add_; }

// Searches the whole top-level window of place, because the dialogs hang on a parent chosen by
// dialogParent and need not be children of the page.
QDialog* WebLinkPage::openDialog(const QWidget* place)
{
    if (!place)
        return nullptr;
    // The visibility test passes over a dialog that has closed but still waits for its deletion.
    for (QDialog* d : place->window()->findChildren<QDialog*>())
        if (d->property(kDialogMark).toBool() && d->isVisible())
            return d;
    return nullptr;
}

// Takes the library's answer as it comes: none means there is nothing to tell, and a text is shown
// only if the guard for this page holds.
void WebLinkPage::say(const std::optional<QString>& message)
{
    if (message && ShownGuard(this))
        MessageBar::show(this, *message);
}

void WebLinkPage::add()
{
    openSheet(this, QStringLiteral("添加网页"), QStringLiteral("添加"), {}, {},
        [self = QPointer<WebLinkPage>(this)](std::optional<BookmarkInput> input) {
            // The page can be destroyed while the sheet is open, so the lambda holds a QPointer.
            // The order matters: self is tested before it is used for the guard and for library_.
            // No input means the sheet was cancelled.
            if (!input || !self || !ShownGuard(self) || !self->library_)
                return;
            self->say(self->library_->saveLink(input->name, input->url));
        });
}

// The sheet starts with the present name and address. An id that is gone opens nothing.
void WebLinkPage::edit(const QString& id)
{
    const auto link = linkOf(library_, id);
    if (!link)
        return;
    openSheet(this, QStringLiteral("修改网页"), QStringLiteral("保存"), link->name(), link->url(),
        [self = QPointer<WebLinkPage>(this), id](std::optional<BookmarkInput> input) {
            if (!input || !self || !ShownGuard(self) || !self->library_)
                return;
            // The link is addressed by id and not by row, since the list may have changed while
            // the sheet was open.
            self->say(self->library_->updateLink(id, input->name, input->url));
        });
}

void WebLinkPage::copy(const QString& id)
{
    const auto link = linkOf(library_, id);
    if (!link)
        return;
    QStringList names;
    // linkOf has found the link, so library_ is set and has an active configuration at this point.
    // The names are those in use before the dialog opens and serve only for the suggestion.
    for (const WebBookmark& b : library_->active().links())
        names.append(b.name());
    copyDialog(this, link->name(), suggestCopyName(link->name(), names),
        [self = QPointer<WebLinkPage>(this), id](std::optional<QString> name) {
            if (!name || !self || !ShownGuard(self) || !self->library_)
                return;
            // The name goes on as typed, even when empty; a message from the library, if there is
            // one, is shown by say.
            self->say(self->library_->copyLink(id, *name));
        });
}

// The link is looked up first to put its name into the question; after a yes, only the id is used.
void WebLinkPage::remove(const QString& id)
{
    const auto link = linkOf(library_, id);
    if (!link)
        return;
    askDelete(this, link->name(), [self = QPointer<WebLinkPage>(this), id](bool yes) {
        // Both a refusal and a closed dialog arrive as false. The card disappears through the
        // library's changed signal, not here.
        if (yes && self && ShownGuard(self) && self->library_)
            self->library_->removeLink(id);
    });
}

void WebLinkPage::open(const QString& id)
{
    const auto link = linkOf(library_, id);
    if (!link)
        return;
    // The address is captured by value, so the failure message names the one that was tried even
    // if the link is edited or deleted before the answer comes.
    const QString url = link->url();
    PlatformHelpers(messenger_).openWebPage(url, whileShown(this, [this, url](bool opened) {
        // Only a failure is reported; after a success the page stays silent.
        if (!opened)
            MessageBar::show(this, QStringLiteral("无法打开 ") + url);
    }));
}

} // namespace qx::web
