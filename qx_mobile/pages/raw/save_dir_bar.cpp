/*
 * Shows the recorder's data folder and lets the user change it, open it in a file manager or go
 * back to the platform's default. A picked, typed or default folder ends up in applyFolder, which
 * lets the recorder retarget first and stores the path only after that has worked. The folder
 * picker and the file manager answer through callbacks holding a QPointer, because the bar may be
 * gone by then. The labels are filled in refresh alone, which runs at construction and on the
 * recorder's changed signal.
 */
#include "qx_mobile/pages/raw/save_dir_bar.h"

#include "qx_mobile/pages/raw/wrap_layout.h"
#include "qx_mobile/platform/pref_store.h"
#include "qx_mobile/services/rawdaq/acquire/raw_daq_controller.h"
#include "qx_mobile/services/rawdaq/config/settings_file_io.h"
#include "qx_mobile/services/rawdaq/record/recorder_panel.h"
#include "qx_mobile/services/rawdaq/record/saved_files.h"
#include "qx_mobile/utils/log.h"
#include "qx_mobile/utils/number_text.h"
#include "qx_mobile/widgets/message_bar.h"
#include "qx_mobile/widgets/shown_guard.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace qx {

namespace {

const QString kTag = QStringLiteral("save");

} // namespace

// A null at any step is passed on as null, so callers have a single pointer to test.
RecorderPanel* save_tool::recorderOf(RawDaqController* daq)
{
    return daq ? (daq->recorder() ? daq->recorder()->panel() : nullptr) : nullptr;
}

QPushButton* save_tool::make(const QString& label, QWidget* parent)
{
    auto* b = new QPushButton(label, parent);
    b->setStyleSheet(QStringLiteral("QPushButton { min-height: 26px; min-width: 0; padding: 0 8px; font-size: 12px;"
                                    " font-weight: 400; }"));
    // Keeps the button at its size hint, so a wide row does not stretch it.
    b->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    b->setCursor(Qt::PointingHandCursor);
    return b;
}

// The recorder is looked up once, here; a panel the controller gets later is not picked up.
// Without one the bar still works as a widget, but applyFolder does nothing.
SaveDirBar::SaveDirBar(RawDaqController* daq, Options options, QWidget* parent)
    : QWidget(parent)
    , recorder_(save_tool::recorderOf(daq))
    , options_(std::move(options))
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(12, 4, 12, 6);
    column->setSpacing(4);
    caption_ = new QLabel(this);
    caption_->setProperty("qxRole", QStringLiteral("fieldLabel"));
    path_ = new QLabel(this);
    path_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    path_->setWordWrap(true);
    path_->setStyleSheet(QStringLiteral("QLabel { font-size: 12px; }"));
    column->addWidget(caption_);
    column->addWidget(path_);

    auto* tools = new QWidget(this);
    auto* wrap = new WrapLayout(tools);
    choose_ = save_tool::make(QStringLiteral("选择"), tools);
    open_ = save_tool::make(QStringLiteral("打开"), tools);
    default_ = save_tool::make(QStringLiteral("默认"), tools);
    wrap->addWidget(choose_);
    wrap->addWidget(open_);
    wrap->addWidget(default_);
    if (options_.onSettings) {
        settings_ = save_tool::make(QStringLiteral("设置"), tools);
        wrap->addWidget(settings_);
        connect(settings_, &QPushButton::clicked, this, [this] {
            if (options_.onSettings)
                options_.onSettings();
        });
    }
    column->addWidget(tools);
    connect(choose_, &QPushButton::clicked, this, &SaveDirBar::choose);
    connect(open_, &QPushButton::clicked, this, &SaveDirBar::reveal);
    connect(default_, &QPushButton::clicked, this, &SaveDirBar::restoreDefault);
    if (recorder_)
        connect(recorder_, &RecorderPanel::changed, this, &SaveDirBar::refresh);
    refresh();
}

// Sets a text only when it differs, so a repeated signal for the same folder leaves both labels
// alone. The disk share is appended only when the recorder knows it, without decimals.
void SaveDirBar::refresh()
{
    QString caption = QStringLiteral("数据文件目录");
    const std::optional<QString> folder = recorder_ ? recorder_->directory() : std::nullopt;
    if (recorder_ && recorder_->diskUsedPercent())
        caption += QStringLiteral(" · 磁盘已用 ") + num::fixed(*recorder_->diskUsedPercent(), 0) + QStringLiteral("%");
    if (caption_->text() != caption)
        caption_->setText(caption);
    const QString path = folder ? QDir::toNativeSeparators(*folder) : QStringLiteral("尚未建立");
    if (path_->text() != path)
        path_->setText(path);
    // At most two lines of path.
    path_->setMaximumHeight(path_->fontMetrics().lineSpacing() * 2 + 2);
}

void SaveDirBar::say(const QString& text)
{
    if (ShownGuard(this))
        MessageBar::show(this, text);
}

void SaveDirBar::applyFolder(const QString& path, bool remember)
{
    if (!recorder_)
        return;
    // Comes first because the recorder can refuse: its error text is then shown and the stored
    // folder stays as it was.
    const std::optional<QString> err = recorder_->retarget(path);
    if (!ShownGuard(this))
        return;
    if (err) {
        say(*err);
        return;
    }
    if (remember && options_.prefs) {
        // Stores the folder the recorder reports, not the text that was entered. Only if it
        // reports none is the trimmed input made absolute: " data " in the working directory /srv
        // becomes /srv/data.
        const QString absolute = recorder_->directory().value_or(QFileInfo(path.trimmed()).absoluteFilePath());
        if (!options_.prefs->setString(kDirKey, absolute))
            Log::w(kTag, QStringLiteral("save folder not stored"));
    }
    say(QStringLiteral("之后写入这个目录"));
}

// Without a messenger the path is typed. With one the platform's picker is asked, and the typed
// dialog remains the fallback when the error carries no code; an error with a code only gives a
// message.
void SaveDirBar::choose()
{
    const QString current = recorder_ && recorder_->directory() ? *recorder_->directory() : QString();
    if (!options_.messenger) {
        askTyped(current);
        return;
    }
    // The SettingsFileIo is a temporary that ends with this statement, so the callback captures
    // just the guard and the folder text, both by value.
    SettingsFileIo(*options_.messenger)
        .pickDirectory(
            [guard = QPointer<SaveDirBar>(this), current](Result<std::optional<QString>> r) {
                // The QPointer is tested first, since ShownGuard needs a bar that still exists.
                if (!guard || !ShownGuard(guard.data()))
                    return;
                if (r.isErr()) {
                    // An unserved channel gives no error code: the platform has no folder service.
                    if (!r.error().code) {
                        guard->askTyped(current);
                        return;
                    }
                    guard->say(QStringLiteral("无法选择目录"));
                    return;
                }
                // A good result with no path, or one of blanks only, changes nothing.
                const QString picked = r.value().value_or(QString()).trimmed();
                if (!picked.isEmpty())
                    guard->applyFolder(picked, true);
            },
            current);
}

// One dialog at a time: while typed_ is set, another call returns and the open dialog keeps its
// text.
void SaveDirBar::askTyped(const QString& prefill)
{
    if (typed_)
        return;
    auto* dialog = new QDialog(this);
    dialog->setWindowTitle(QStringLiteral("数据文件目录"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    auto* column = new QVBoxLayout(dialog);
    auto* label = new QLabel(QStringLiteral("目录"), dialog);
    label->setProperty("qxRole", QStringLiteral("fieldLabel"));
    auto* field = new QLineEdit(prefill, dialog);
    field->setObjectName(QStringLiteral("typedDir"));
    field->setMinimumWidth(360);
    column->addWidget(label);
    column->addWidget(field);
    auto* buttons = new QDialogButtonBox(dialog);
    buttons->addButton(QStringLiteral("取消"), QDialogButtonBox::RejectRole);
    buttons->addButton(QStringLiteral("确定"), QDialogButtonBox::AcceptRole);
    column->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    // Capturing the bare field pointer works because WA_DeleteOnClose deletes the dialog later,
    // from the event loop, so the field still exists when accepted is emitted.
    connect(dialog, &QDialog::accepted, this, [this, field] {
        const QString text = field->text().trimmed();
        if (!text.isEmpty() && ShownGuard(this))
            applyFolder(text, true);
    });
    // The field is gone with the dialog; a new question gets a new one.
    connect(dialog, &QDialog::finished, this, [this] { typed_.clear(); });
    typed_ = dialog;
    field->setFocus();
    // Returns at once; the answer arrives through the connections above, which is why they are
    // made first.
    dialog->open();
}

RecorderPanel* SaveDirBar::recorder() const { return recorder_; }
QDialog* SaveDirBar::typedDialog() const { return typed_; }

// Finds the field by the object name given in askTyped, so the two strings must stay equal.
QLineEdit* SaveDirBar::typedField() const
{
    return typed_ ? typed_->findChild<QLineEdit*>(QStringLiteral("typedDir")) : nullptr;
}

// Without a recorder, or before it has a directory, only a message appears and no file manager is
// started.
void SaveDirBar::reveal()
{
    const std::optional<QString> folder = recorder_ ? recorder_->directory() : std::nullopt;
    if (!folder) {
        say(QStringLiteral("还没有目录"));
        return;
    }
    const QString program
        = options_.fileManager.isEmpty() ? SettingsFileIo::defaultFileManager() : options_.fileManager;
    SettingsFileIo::revealDirectory(
        *folder,
        [guard = QPointer<SaveDirBar>(this)](Result<bool> r) {
            // A file manager that cannot be started at all says nothing.
            if (guard && r.isOk() && !r.value())
                guard->say(QStringLiteral("打不开目录"));
        },
        program);
}

// Removes the stored folder and applies the default with remember off, so the default is not
// written to the preferences as if it had been chosen. The removal stands even when no default
// folder is found.
void SaveDirBar::restoreDefault()
{
    if (options_.prefs)
        options_.prefs->remove(kDirKey);
    const std::optional<QString> folder = platformSaveRoot();
    if (!folder || !ShownGuard(this))
        return;
    applyFolder(*folder, false);
}

} // namespace qx
