/*
 * Shows the list of stored monitoring configurations and carries out what is done with them:
 * opening, adding, copying, removing, exporting and importing. The questions are dialogs that open
 * without blocking and hand their answer to a callback, so code after a dialog call runs before
 * the user has answered. An import is one shared Run object passed from dialog to dialog: opening
 * problems first, then the choice of entries, name clashes, the question of switching, and last
 * the merge into the library. Page and library are held weakly and checked again when an answer
 * arrives, because either can disappear while a dialog is open. The tiles are rebuilt from the
 * library when it signals a change.
 */
#include "qx_mobile/pages/raw/raw_config_page.h"

#include "qx_mobile/pages/card_list.h"
#include "qx_mobile/pages/raw/wrap_layout.h"
#include "qx_mobile/pages/shared_objects.h"
#include "qx_mobile/services/rawdaq/config/raw_config_library.h"
#include "qx_mobile/services/rawdaq/config/raw_config_pack.h"
#include "qx_mobile/services/rawdaq/config/settings_file_io.h"
#include "qx_mobile/services/rawdaq/formats/format_error.h"
#include "qx_mobile/theme/qx_colors.h"
#include "qx_mobile/utils/log.h"
#include "qx_mobile/widgets/common_views.h"
#include "qx_mobile/widgets/fullscreen_pane.h"
#include "qx_mobile/widgets/message_bar.h"
#include "qx_mobile/widgets/shown_guard.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>
#include <memory>
#include <set>

namespace qx::raw_config_page {

namespace {

constexpr const char* kTag = "config_import";
// Used both as the object name and as a dynamic property; openDialog() finds the dialogs of this
// flow by the property.
constexpr const char* kDialogMark = "qxFlowDialog";

// A pack that states no version is shown as version 1.
QString versionText(const std::optional<qint64>& v) { return QString::number(v.value_or(1)); }

// Builds the frame shared by the dialogs here and hands back the layout through column, so the
// caller appends its own rows and then opens the dialog. An empty message adds no label.
QDialog* makeDialog(QWidget* context, const QString& title, const QString& message, QVBoxLayout*& column)
{
    auto* d = new QDialog(QxColors::dialogParent(context));
    d->setObjectName(QString::fromLatin1(kDialogMark));
    d->setProperty(kDialogMark, true);
    d->setWindowTitle(title);
    // The dialog frees itself once closed, so callers keep no pointer to it, and an answer has to
    // live outside it, in a shared pointer held by the callbacks.
    d->setAttribute(Qt::WA_DeleteOnClose);
    column = new QVBoxLayout(d);
    column->setContentsMargins(20, 16, 20, 16);
    column->setSpacing(12);
    auto* head = new QLabel(title, d);
    head->setObjectName(QStringLiteral("dialogTitle"));
    head->setProperty("qxRole", QStringLiteral("helpTitle"));
    column->addWidget(head);
    if (!message.isEmpty()) {
        auto* body = new QLabel(message, d);
        body->setObjectName(QStringLiteral("dialogMessage"));
        body->setWordWrap(true);
        body->setProperty("qxRole", QStringLiteral("helpBody"));
        column->addWidget(body);
    }
    return d;
}

QPushButton* button(QDialog* d, QHBoxLayout* row, const QString& text, const char* kind)
{
    auto* b = new QPushButton(text, d);
    b->setProperty("qxKind", QString::fromLatin1(kind));
    row->addWidget(b);
    return b;
}

// One run of the flow; every step keeps it alive through its continuation.
struct Run : std::enable_shared_from_this<Run> {
    // Weak pointers: the page or the library may be destroyed while a dialog waits, and both then
    // read as null in shown().
    QPointer<QWidget> context;
    QPointer<RawConfigLibrary> library;
    OpenedPack pack;
    QString file; // the pack's file name, given in every outcome when known
    std::function<void()> done;
    QStringList refused; // the texts of the entries that cannot be imported
    int importable = 0;
    std::vector<RawConfig> chosen;
    bool overwrite = false;
    bool ended = false;

    // Both conditions are needed to go on: the page to show the next dialog, and the library to
    // read names from and merge into.
    bool shown() const { return ShownGuard(context.data()).stillShown() && library; }
    // A message, led by the file it is about.
    QString named(const QString& text) const
    {
        return file.isEmpty() ? text : QStringLiteral("「") + file + QStringLiteral("」：") + text;
    }
    void end()
    {
        if (ended)
            return;
        // Set before done runs, so a callback that leads back here cannot make done run twice.
        ended = true;
        if (done)
            done();
    }
    // Runs next when the answer is yes and the context is still shown; else ends.
    std::function<void(std::optional<bool>)> onYes(std::function<void()> next)
    {
        // The steps passed as next capture a bare this. That is valid only because self sits in
        // the same closure and keeps the run alive as long as the callback exists. A dialog
        // dismissed without an answer counts as no.
        return [self = shared_from_this(), next = std::move(next)](std::optional<bool> answer) {
            if (answer.value_or(false) && self->shown())
                next();
            else
                self->end();
        };
    }

    // Passes the pack through its gates in order: a message from opening it stops the import, a
    // newer container version needs consent, then unknown fields are handled. Wherever a dialog
    // opens, the method returns and the flow goes on from that dialog's callback.
    void start()
    {
        if (!shown())
            return end();
        if (pack.message) {
            notice(context, pack.isData() ? QStringLiteral("这不是配置") : QStringLiteral("打不开"),
                named(*pack.message), [self = shared_from_this()] { self->end(); });
            return;
        }
        // A newer container is not refused outright; reading goes on if the user agrees, and the
        // fields that were not recognized are listed in the next step.
        if (pack.containerNewer) {
            ask(context, QStringLiteral("压缩构建版本较新"),
                QStringLiteral("包版本 ") + versionText(pack.containerVersion) + QStringLiteral("，本程序 ")
                    + QString::number(config_pack::kContainerVersion)
                    + QStringLiteral("。可尝试读取，无法识别的字段将列出。"),
                QStringLiteral("打开"), onYes([this] { unknownFields(); }));
            return;
        }
        unknownFields();
    }

    // Asks for consent to ignore the unrecognized fields; with none of them the flow moves
    // straight on to the entries.
    void unknownFields()
    {
        if (!pack.unrecognizedFields.isEmpty()) {
            ask(context, QStringLiteral("未知字段"),
                QStringLiteral("忽略后继续：") + pack.unrecognizedFields.join(QStringLiteral("、")),
                QStringLiteral("继续"), onYes([this] { entries(); }));
            return;
        }
        entries();
    }

    // Sorts the entries into importable and refused. Both tallies add to members that are not
    // reset here, so this step must run only once per run. With three entries of which one is
    // unreadable, importable becomes 2 and refused holds one text.
    void entries()
    {
        for (const OpenedConfig& e : pack.configs) {
            if (e.isRead())
                ++importable;
            else
                refused.append(e.error.value_or(QStringLiteral("不能导入")));
        }
        // An empty refused list here means the pack held no entries at all, hence the general text
        // instead of the joined reasons.
        if (importable == 0) {
            notice(context, QStringLiteral("无可导入配置"),
                named(refused.isEmpty() ? QStringLiteral("文件中无可用配置。") : refused.join(QLatin1Char('\n'))),
                [self = shared_from_this()] { self->end(); });
            return;
        }
        if (shouldOfferPartial(pack)) {
            ask(context, QStringLiteral("部分配置不可导入"),
                QString::number(refused.size()) + QStringLiteral(" 份不可导入：") + refused.join(QStringLiteral("；"))
                    + QStringLiteral("。其余 ") + QString::number(importable) + QStringLiteral(" 份可导入。"),
                QStringLiteral("导入其余"), onYes([this] { choose(); }));
            return;
        }
        choose();
    }

    void choose();

    // Compares the chosen names with those in the library. Without a clash there is nothing to
    // overwrite and the question is skipped.
    void clashes()
    {
        const QStringList names = library->names();
        QStringList same;
        for (const RawConfig& c : chosen)
            if (names.contains(c.name()))
                same.append(c.name());
        if (same.isEmpty()) {
            overwrite = false;
            switchQuestion();
            return;
        }
        ask(
            context, QStringLiteral("有同名配置"),
            QStringLiteral("同名：") + same.join(QStringLiteral("、")) + QStringLiteral("。覆盖，或保留并加「副本」。"),
            QStringLiteral("覆盖"),
            [self = shared_from_this()](std::optional<bool> answer) {
                // Three outcomes, unlike onYes(): true overwrites, false keeps both and goes on,
                // and only a dismissed dialog ends the run with nothing imported.
                if (!answer || !self->shown())
                    return self->end();
                self->overwrite = *answer;
                self->switchQuestion();
            },
            QStringLiteral("保留"));
    }

    // Asks whether to start using what is imported. A single configuration is named in the
    // question, while for several the text speaks of the first one.
    void switchQuestion()
    {
        const QString message = chosen.size() == 1
            ? QStringLiteral("切换为「") + chosen.front().name() + QStringLiteral("」？")
            : QStringLiteral("切换为导入的第一份？");
        ask(
            context, QStringLiteral("导入后的监听配置"), message, QStringLiteral("切换"),
            [self = shared_from_this()](std::optional<bool> answer) {
                if (!self->shown())
                    return self->end();
                // Dismissing this dialog does not cancel the import: a missing answer becomes
                // false, so the merge still happens but without switching. The 保持 button takes the
                // same path.
                self->merge(answer.value_or(false));
            },
            {}, QStringLiteral("保持"));
    }

    // The one step of the run that changes the library; up to here an abandoned import leaves it
    // untouched. Either kind of failure shows a notice, and the run ends when that notice closes.
    void merge(bool activate)
    {
        try {
            library->merge(chosen, overwrite, activate);
        } catch (const FormatError& e) {
            notice(
                context, QStringLiteral("不能导入"), named(e.message()), [self = shared_from_this()] { self->end(); });
            return;
        } catch (const std::exception& e) {
            // Nothing may leave the event loop's call; the library stays as it was, and the user hears why.
            const QString why = QString::fromUtf8(e.what());
            Log::w(QString::fromLatin1(kTag), QStringLiteral("merge failed: ") + why);
            notice(context, QStringLiteral("不能导入"), named(QStringLiteral("导入时出错：") + why),
                [self = shared_from_this()] { self->end(); });
            return;
        }
        // Builds the closing report: first the errors of entries left out, then the notes of the
        // pack and its entries, each group on a line of its own and only when it has content.
        QStringList details;
        QStringList errors;
        for (const OpenedConfig& e : pack.configs)
            if (e.error)
                errors.append(*e.error);
        if (!errors.isEmpty())
            details.append(QStringLiteral("没有导入：") + errors.join(QStringLiteral("；")));
        QStringList notes = pack.notes;
        for (const OpenedConfig& e : pack.configs)
            notes.append(e.notes);
        if (pack.containerOlder)
            notes.append(QStringLiteral("压缩构建版本较旧，已按现在的方式读取"));
        // Empty notes would leave doubled separators in the joined text.
        notes.removeAll(QString());
        if (!notes.isEmpty())
            details.append(notes.join(QStringLiteral("。")));
        // The count is that of the chosen entries, not of the whole pack. Two chosen from a file
        // named a.qx2cfg give 已从「a.qx2cfg」导入 2 份配置; without a file name it reads 已导入 2 份配置.
        QString text
            = (file.isEmpty() ? QStringLiteral("已导入 ") : QStringLiteral("已从「") + file + QStringLiteral("」导入 "))
            + QString::number(chosen.size()) + QStringLiteral(" 份配置");
        if (!details.isEmpty())
            text += QLatin1Char('\n') + details.join(QLatin1Char('\n'));
        MessageBar::show(context, text);
        end();
    }
};

// Lets the user tick entries. A row number in the list is used directly as an index into
// pack.configs, so rows must stay in pack order with none left out.
void Run::choose()
{
    QVBoxLayout* column = nullptr;
    QDialog* d = makeDialog(context, QStringLiteral("选择要导入的配置"), {}, column);
    d->setFixedWidth(360 + 40);
    auto* summary = new QLabel(
        (pack.package == QLatin1String("single") ? QStringLiteral("单独一份配置") : QStringLiteral("多份打在一起"))
            + QStringLiteral("。文件结构版本 ") + versionText(pack.structureVersion) + QStringLiteral("，压缩构建版本 ")
            + versionText(pack.containerVersion) + QStringLiteral("。"),
        d);
    summary->setWordWrap(true);
    summary->setProperty("qxRole", QStringLiteral("fieldLabel"));
    column->addWidget(summary);
    if (!pack.notes.isEmpty()) {
        auto* notes = new QLabel(pack.notes.join(QLatin1Char('\n')), d);
        notes->setWordWrap(true);
        notes->setProperty("qxRole", QStringLiteral("hint"));
        column->addWidget(notes);
    }
    auto* list = new QListWidget(d);
    list->setObjectName(QStringLiteral("importChoices"));
    list->setFixedHeight(280);
    // Refused entries get a row too, with their error as the second line. This shows the reason
    // and keeps row numbers equal to pack indices.
    for (const OpenedConfig& e : pack.configs) {
        QString subtitle = e.error ? *e.error : e.notes.join(QStringLiteral("；"));
        const QString title = e.config ? e.config->name() : QStringLiteral("不能导入");
        auto* item = new QListWidgetItem(subtitle.isEmpty() ? title : title + QLatin1Char('\n') + subtitle, list);
        if (e.isRead()) {
            item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
            item->setCheckState(Qt::Checked);
        } else {
            // Without ItemIsEnabled the box cannot be ticked by the user, and ticked() passes over
            // the row.
            item->setFlags(Qt::ItemIsUserCheckable);
            item->setCheckState(Qt::Unchecked);
        }
    }
    column->addWidget(list);
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    auto* cancel = button(d, row, QStringLiteral("取消"), "text");
    auto* take = button(d, row, QStringLiteral("导入"), "filled");
    column->addLayout(row);
    // Returns the row numbers of the enabled and checked items, in list order.
    const auto ticked = [list] {
        std::vector<int> rows;
        for (int i = 0; i < list->count(); ++i)
            if ((list->item(i)->flags() & Qt::ItemIsEnabled) && list->item(i)->checkState() == Qt::Checked)
                rows.push_back(i);
        return rows;
    };
    // Connected after the list is filled, so the filling does not trigger it. The button may start
    // enabled because entries() let the flow through only with at least one importable entry, and
    // those start checked.
    QObject::connect(list, &QListWidget::itemChanged, take, [take, ticked] { take->setEnabled(!ticked().empty()); });
    auto answer = std::make_shared<std::optional<std::vector<RawConfig>>>();
    QObject::connect(cancel, &QPushButton::clicked, d, &QDialog::reject);
    // The bare this is kept valid by the finished handler on the same dialog, which holds self.
    // Reading config without a check relies on the enabled rows being those for which isRead()
    // held.
    QObject::connect(take, &QPushButton::clicked, d, [this, d, ticked, answer] {
        std::vector<RawConfig> picked;
        for (const int i : ticked())
            picked.push_back(*pack.configs[std::size_t(i)].config);
        *answer = std::move(picked);
        // The answer must be stored before accept(), since accept() emits finished and the handler
        // below reads it.
        d->accept();
    });
    // Handles all ways of closing in one place: cancel and Escape leave the answer empty and end
    // the run, otherwise the picked configurations move into the run and the clash check follows.
    QObject::connect(d, &QDialog::finished, d, [self = shared_from_this(), answer] {
        if (!*answer || (*answer)->empty() || !self->shown())
            return self->end();
        self->chosen = std::move(**answer);
        self->clashes();
    });
    d->open();
}

} // namespace

// Returns a visible dialog of this flow under the window that holds context, or null when there is
// none or context is null.
QDialog* openDialog(const QWidget* context)
{
    if (!context)
        return nullptr;
    // Closed dialogs can linger until their deferred deletion, so visibility is tested as well as
    // the mark.
    for (QDialog* d : context->window()->findChildren<QDialog*>())
        if (d->property(kDialogMark).toBool() && d->isVisible())
            return d;
    return nullptr;
}

// A message with a single button. The callback is tied to finished and not to the button, so it
// also runs when the dialog is closed with Escape.
void notice(QWidget* context, const QString& title, const QString& message, std::function<void()> done)
{
    QVBoxLayout* column = nullptr;
    QDialog* d = makeDialog(context, title, message, column);
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    QObject::connect(button(d, row, QStringLiteral("确认"), "filled"), &QPushButton::clicked, d, &QDialog::accept);
    column->addLayout(row);
    QObject::connect(d, &QDialog::finished, d, [done = std::move(done)] {
        if (done)
            done();
    });
    d->open();
}

// The callback gets true for the confirm button, false for the alternative button, and no value
// when the dialog is cancelled or dismissed. Without alt text there is no second choice, and false
// cannot occur.
void ask(QWidget* context, const QString& title, const QString& message, const QString& confirm,
    std::function<void(std::optional<bool>)> done, const QString& alt, const QString& cancel, bool danger)
{
    QVBoxLayout* column = nullptr;
    QDialog* d = makeDialog(context, title, message, column);
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    // Shared between the button handlers, which write it, and the finished handler, which reads
    // it; it stays empty unless one of the accepting buttons is pressed.
    auto answer = std::make_shared<std::optional<bool>>();
    QObject::connect(button(d, row, cancel, "text"), &QPushButton::clicked, d, &QDialog::reject);
    if (!alt.isEmpty()) {
        QObject::connect(button(d, row, alt, "text"), &QPushButton::clicked, d, [d, answer] {
            *answer = false;
            d->accept();
        });
    }
    QPushButton* yes = button(d, row, confirm, "filled");
    // Sets the alarm colour on this one button only, to mark an action that cannot be undone.
    if (danger)
        yes->setStyleSheet(QStringLiteral("QPushButton { background-color: %1; }").arg(QxColors::of(d).alarm.name()));
    QObject::connect(yes, &QPushButton::clicked, d, [d, answer] {
        *answer = true;
        d->accept();
    });
    column->addLayout(row);
    QObject::connect(d, &QDialog::finished, d, [answer, done = std::move(done)] {
        if (done)
            done(*answer);
    });
    d->open();
}

// Asks for a name. The text is passed on exactly as typed, without trimming or checking, so an
// empty name arrives as an empty string, while no value means the dialog was cancelled. Judging
// the name is left to the receiver.
void nameDialog(QWidget* context, const QString& title, const QString& message, const QString& initial,
    const QString& confirm, std::function<void(std::optional<QString>)> done)
{
    QVBoxLayout* column = nullptr;
    QDialog* d = makeDialog(context, title, message, column);
    d->setMinimumWidth(360);
    auto* caption = new QLabel(QStringLiteral("名称"), d);
    caption->setProperty("qxRole", QStringLiteral("fieldLabel"));
    column->addWidget(caption);
    auto* field = new QLineEdit(initial, d);
    field->setObjectName(QStringLiteral("nameField"));
    column->addWidget(field);
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    auto answer = std::make_shared<std::optional<QString>>();
    QObject::connect(button(d, row, QStringLiteral("取消"), "text"), &QPushButton::clicked, d, &QDialog::reject);
    QPushButton* yes = button(d, row, confirm, "filled");
    // Shared by the confirm button and the Return key, so both store the text before the dialog
    // finishes.
    const auto take = [d, field, answer] {
        *answer = field->text();
        d->accept();
    };
    QObject::connect(yes, &QPushButton::clicked, d, take);
    QObject::connect(field, &QLineEdit::returnPressed, d, take);
    column->addLayout(row);
    QObject::connect(d, &QDialog::finished, d, [answer, done = std::move(done)] {
        if (done)
            done(*answer);
    });
    d->open();
    field->setFocus();
}

// Lets the user tick which configurations to export, with all of them ticked at first. The
// callback gets no value when the dialog is cancelled.
void exportChoices(QWidget* context, const std::vector<RawConfig>& configs,
    std::function<void(std::optional<std::vector<RawConfig>>)> done)
{
    QVBoxLayout* column = nullptr;
    QDialog* d = makeDialog(context, QStringLiteral("导出配置"), {}, column);
    d->setFixedWidth(360 + 40);
    auto* hint = new QLabel(QStringLiteral("单份或多份均为 .qx2cfg。"), d);
    hint->setProperty("qxRole", QStringLiteral("fieldLabel"));
    column->addWidget(hint);
    auto* list = new QListWidget(d);
    list->setObjectName(QStringLiteral("exportChoices"));
    list->setFixedHeight(280);
    for (const RawConfig& c : configs) {
        auto* item = new QListWidgetItem(c.name(), list);
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
        item->setCheckState(Qt::Checked);
    }
    column->addWidget(list);
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    auto* cancel = button(d, row, QStringLiteral("取消"), "text");
    auto* take = button(d, row, QStringLiteral("导出"), "filled");
    // With no configurations there are no items whose change could update the button, so the empty
    // case is settled here.
    take->setEnabled(!configs.empty());
    column->addLayout(row);
    const auto ticked = [list] {
        std::vector<int> rows;
        for (int i = 0; i < list->count(); ++i)
            if (list->item(i)->checkState() == Qt::Checked)
                rows.push_back(i);
        return rows;
    };
    QObject::connect(list, &QListWidget::itemChanged, take, [take, ticked] { take->setEnabled(!ticked().empty()); });
    auto answer = std::make_shared<std::optional<std::vector<RawConfig>>>();
    QObject::connect(cancel, &QPushButton::clicked, d, &QDialog::reject);
    // Captures its own copy of configs, so the row numbers still point at the listed
    // configurations if the library changes while the dialog is open.
    QObject::connect(take, &QPushButton::clicked, d, [d, ticked, answer, configs] {
        std::vector<RawConfig> picked;
        for (const int i : ticked())
            picked.push_back(configs[std::size_t(i)]);
        *answer = std::move(picked);
        d->accept();
    });
    QObject::connect(d, &QDialog::finished, d, [answer, done = std::move(done)] {
        if (done)
            done(*answer);
    });
    d->open();
}

// Opens the pack and starts the run. The local pointer goes when this returns; from then on only
// the closures of the open dialog keep the run alive, and it is freed with the last of them.
void showPackImport(QWidget* context, RawConfigLibrary& library, const QByteArray& bytes, const QString& filename,
    std::function<void()> done)
{
    auto run = std::make_shared<Run>();
    run->context = context;
    run->library = &library;
    run->done = std::move(done);
    run->pack = openPack(bytes, filename);
    run->file = filename;
    run->start();
}

// Looks the library up through the shared objects of context. When there is none, done is called
// at once, so a waiting caller is still released.
void showPackImport(QWidget* context, const QByteArray& bytes, const QString& filename, std::function<void()> done)
{
    SharedObjects* shared = SharedObjects::of(context);
    RawConfigLibrary* library = shared ? shared->library.data() : nullptr;
    if (!library) {
        if (done)
            done();
        return;
    }
    showPackImport(context, *library, bytes, filename, std::move(done));
}

} // namespace qx::raw_config_page

namespace qx {

namespace {

constexpr const char* kPageTag = "config_page";

} // namespace

// One copy of the page's list: the hint, the three buttons and the tiles.
class ConfigContent final : public QScrollArea {
public:
    // The page is the receiver of the signals and carries out the actions; this widget only turns
    // a row number into a configuration id.
    ConfigContent(RawConfigPage* page, RawConfigLibrary* library)
        : library_(library)
    {
        QWidget* inner = scrollingBody(this, Sideways::never);
        auto* column = new QVBoxLayout(inner);
        column->setContentsMargins(0, 0, 4, 12);
        column->setSpacing(10);
        auto* hint = new QLabel(QStringLiteral("每台设备一份。点选进入并用于监听。单份或多份均为 .qx2cfg。"), inner);
        hint->setWordWrap(true);
        hint->setStyleSheet(QStringLiteral("QLabel { font-size: 13px; }"));
        hint->setProperty("qxRole", QStringLiteral("kvValue"));
        // Clear of the slot's full-screen button.
        hint->setContentsMargins(0, 4, 48, 0);
        column->addWidget(hint);
        auto* buttons = new QWidget(inner);
        auto* wrap = new WrapLayout(buttons, 8, 8);
        wrap->setContentsMargins(0, 0, 0, 0);
        // Ties each button to a member function of the page, so every copy of the list calls the
        // same steps.
        const auto make = [&](const QString& text, const char* kind, void (RawConfigPage::*step)()) {
            auto* b = new QPushButton(text, buttons);
            b->setProperty("qxKind", QString::fromLatin1(kind));
            wrap->addWidget(b);
            QObject::connect(b, &QPushButton::clicked, page, step);
        };
        make(QStringLiteral("新增"), "filled", &RawConfigPage::add);
        make(QStringLiteral("导出"), "outlined", &RawConfigPage::exportChosen);
        make(QStringLiteral("导入"), "outlined", &RawConfigPage::importPack);
        column->addWidget(buttons);
        tiles_ = new CardList(inner);
        column->addWidget(tiles_);
        column->addStretch(1);
        QObject::connect(tiles_, &CardList::tapped, page, [this, page](int row) {
            if (const QString id = idAt(row); !id.isEmpty())
                page->open(id);
        });
        QObject::connect(tiles_, &CardList::action, page, [this, page](int row, int action) {
            const QString id = idAt(row);
            if (id.isEmpty())
                return;
            // The numbers follow the order of the action labels given in refresh(): 0 is 拷贝 and 1
            // is 删除. Reordering those labels without changing this would swap copying and
            // deleting.
            if (action == 0)
                page->copy(id);
            else
                page->remove(id);
        });
        refresh();
    }

    // Rebuilds all rows, and ids_ along with them, so that row i always belongs to ids_[i].
    // Without a library the list becomes empty.
    void refresh()
    {
        std::vector<CardRow> rows;
        ids_.clear();
        if (library_) {
            for (const RawConfig& c : library_->configs()) {
                const bool active = c.id() == library_->activeId();
                rows.push_back({ c.name(), active ? QStringLiteral("使用中") : QString(),
                    QStringLiteral("传感器 ") + QString::number(c.sensorCount()) + QStringLiteral(" · 报警 ")
                        + QString::number(c.alertCount()),
                    active, { QStringLiteral("拷贝"), QStringLiteral("删除") }, 1 });
                ids_.append(c.id());
            }
        }
        tiles_->setRows(std::move(rows));
    }

    // QStringList::value gives an empty string for a row out of range, which the handlers take as
    // nothing to do.
    QString idAt(int row) const { return ids_.value(row); }

    QPointer<RawConfigLibrary> library_;
    CardList* tiles_;
    QStringList ids_;
};

// The slot makes the list through the factory given here, so the page does not build it directly.
// A null library is accepted: the list stays empty and the actions return early.
RawConfigPage::RawConfigPage(RawConfigLibrary* library, Messenger* messenger, OpenMode openMode, QWidget* parent)
    : QWidget(parent)
    , library_(library)
    , messenger_(messenger)
    , openMode_(std::move(openMode))
    , slot_(new TypedSlot<ConfigContent>(
          QStringLiteral("监测配置"), FullscreenFit::fill, [this](bool) { return new ConfigContent(this, library_); },
          this))
{
    setObjectName(QStringLiteral("rawConfigPage"));
    auto* box = new QVBoxLayout(this);
    box->setContentsMargins(12, 8, 12, 8);
    box->addWidget(slot_);
    // The library's changed signal refreshes the content, so the actions below do not update the
    // tiles themselves.
    if (library_)
        slot_->setListenable(Listenable(library_.data(), &RawConfigLibrary::changed),
            [](ConfigContent* content, bool) { content->refresh(); });
}

FullscreenSlot* RawConfigPage::slot() const { return slot_; }

CardList* RawConfigPage::tiles() const { return slot_->content()->tiles_; }

// Finds a button by its exact visible label, anywhere in the slot's content; null if none matches.
// Changing a label therefore changes what callers must ask for.
QPushButton* RawConfigPage::button(const QString& label) const
{
    for (QPushButton* b : slot_->content()->findChildren<QPushButton*>())
        if (b->text() == label)
            return b;
    return nullptr;
}

// Makes the configuration the active one before handing over to the host's step, so the opened
// view already finds it in use.
void RawConfigPage::open(const QString& id)
{
    if (!library_)
        return;
    library_->activate(id);
    // Checked after activate(), because listeners to that change may have hidden or closed the
    // page.
    if (ShownGuard(this) && openMode_)
        openMode_(this, id);
}

// Asks for a name, starting from a suggestion based on the names in use, then adds the
// configuration and opens it. An error from the library is shown as a notice, and nothing is
// opened.
void RawConfigPage::add()
{
    if (!library_)
        return;
    raw_config_page::nameDialog(this, QStringLiteral("新增配置"),
        QStringLiteral("含出厂报警「常规温度设置」，无传感器。名称可改。"), suggestNewName(library_->names()),
        QStringLiteral("新增"), [self = QPointer<RawConfigPage>(this)](std::optional<QString> name) {
            // The dialog may be answered much later, so the page, its visibility and the library
            // are all tested again before use.
            if (!name || !self || !ShownGuard(self) || !self->library_)
                return;
            const auto error = self->library_->add(*name);
            if (!ShownGuard(self))
                return;
            // On success the page opens activeId(), which relies on add() having made the new
            // configuration the active one.
            if (error)
                raw_config_page::notice(self, QStringLiteral("不能新增"), *error, {});
            else
                self->open(self->library_->activeId());
        });
}

// Keeps the id and not the iterator for the callback, since the library's list may change while
// the dialog is open and leave the iterator dangling.
void RawConfigPage::copy(const QString& id)
{
    if (!library_)
        return;
    const auto& configs = library_->configs();
    const auto it = std::find_if(configs.begin(), configs.end(), [&](const RawConfig& c) { return c.id() == id; });
    if (it == configs.end())
        return;
    const QString name = it->name();
    raw_config_page::nameDialog(this, QStringLiteral("拷贝配置"),
        QStringLiteral("拷贝「") + name + QStringLiteral("」的传感器、报警与显示设置。名称可改。"),
        suggestCopyName(name, library_->names()), QStringLiteral("拷贝"),
        [self = QPointer<RawConfigPage>(this), id](std::optional<QString> answer) {
            if (!answer || !self || !ShownGuard(self) || !self->library_)
                return;
            const auto error = self->library_->copy(id, *answer);
            if (error && ShownGuard(self))
                raw_config_page::notice(self, QStringLiteral("不能拷贝"), *error, {});
        });
}

// Refuses to remove the last configuration and otherwise asks first. Removing the active one adds
// a sentence naming the configuration used afterwards.
void RawConfigPage::remove(const QString& id)
{
    if (!library_)
        return;
    const auto& configs = library_->configs();
    if (configs.size() <= 1) {
        raw_config_page::notice(this, QStringLiteral("不能删除"), QStringLiteral("至少留一份配置。"), {});
        return;
    }
    const auto it = std::find_if(configs.begin(), configs.end(), [&](const RawConfig& c) { return c.id() == id; });
    if (it == configs.end())
        return;
    // With at least two configurations there is another one to name, as long as ids are unique.
    // This picks the first, but remove() is given only the id to delete, so the name shown must
    // agree with what the library itself switches to.
    const auto other = std::find_if(configs.begin(), configs.end(), [&](const RawConfig& c) { return c.id() != id; });
    QString message = QStringLiteral("删除本机中的设置、传感器与报警，不可恢复。");
    if (id == library_->activeId())
        message += QStringLiteral("当前正在用它监听，删除后改用「") + other->name() + QStringLiteral("」。");
    raw_config_page::ask(
        this, QStringLiteral("删除配置「") + it->name() + QStringLiteral("」？"), message, QStringLiteral("删除"),
        [self = QPointer<RawConfigPage>(this), id](std::optional<bool> yes) {
            if (!yes.value_or(false) || !self || !ShownGuard(self) || !self->library_)
                return;
            const auto error = self->library_->remove(id);
            if (error && ShownGuard(self))
                raw_config_page::notice(self, QStringLiteral("不能删除"), *error, {});
        },
        {}, QStringLiteral("取消"), true);
}

// Offers the library's configurations for export and passes the ticked ones on; cancelling does
// nothing.
void RawConfigPage::exportChosen()
{
    if (!library_)
        return;
    raw_config_page::exportChoices(this, library_->configs(),
        [self = QPointer<RawConfigPage>(this)](std::optional<std::vector<RawConfig>> chosen) {
            if (!chosen || chosen->empty() || !self || !ShownGuard(self))
                return;
            self->exportConfigs(*chosen);
        });
}

// Packs the chosen configurations and hands the bytes to the platform for saving. The pack also
// receives the library's active id, whether or not that configuration is among those chosen.
void RawConfigPage::exportConfigs(const std::vector<RawConfig>& chosen)
{
    if (!library_)
        return;
    QByteArray bytes;
    try {
        bytes = buildConfigPack(chosen, library_->activeId());
    } catch (const std::exception& e) {
        // The library only holds readable lists; should one slip through, nothing leaves the handler.
        Log::w(QString::fromLatin1(kPageTag), QStringLiteral("pack not built: ") + QString::fromUtf8(e.what()));
        MessageBar::show(this, QStringLiteral("导出失败：") + QString::fromUtf8(e.what()));
        return;
    }
    if (!messenger_)
        return;
    const int count = int(chosen.size());
    // A single configuration gives its own name to the file, passed through safeFileStem() first;
    // several share one fixed name.
    const QString name = count == 1 ? safeFileStem(chosen.front().name()) + QStringLiteral(".qx2cfg")
                                    : QStringLiteral("监测配置.qx2cfg");
    SettingsFileIo(*messenger_)
        .exportFile(name, bytes,
            whileShown(this,
                [this, count](bool ok) {
                    // A false result ends quietly: only a completed export is reported.
                    if (!ok)
                        return;
                    MessageBar::show(this,
                        count == 1 ? QStringLiteral("已导出单独配置")
                                   : QStringLiteral("已导出 ") + QString::number(count) + QStringLiteral(" 份配置"));
                }),
            QString::fromLatin1(config_pack::kMime));
}

// Asks the platform for a pack file and starts the import with its bytes. The result arrives
// later, so page and library are tested again inside the callback.
void RawConfigPage::importPack()
{
    if (!messenger_ || !library_)
        return;
    SettingsFileIo(*messenger_)
        .importFileOrReason(
            [self = QPointer<RawConfigPage>(this)](const Result<std::optional<QByteArray>>& r) {
                if (!self || !ShownGuard(self) || !self->library_)
                    return;
                // A file the platform would not read is reported as one that cannot be opened at all.
                if (r.isErr()) {
                    raw_config_page::notice(self, QStringLiteral("打不开"), r.error().message.value_or(QString()), {});
                    return;
                }
                // A result without bytes is not an error and ends silently. No file name is passed
                // on, so the messages of this import carry no file prefix.
                if (r.value())
                    raw_config_page::showPackImport(self, *self->library_, *r.value(), {}, {});
            },
            QStringLiteral("pack"));
}

} // namespace qx
