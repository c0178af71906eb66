/*
 * Asks the user for a file or folder through Qt's own dialog with Chinese columns. saveFile,
 * openFile and pickDirectory each build a dialog at a start folder and pass it to run, which adds
 * the columns and look and connects the answer. An accepted choice stores its folder in last_,
 * where defaultFolder finds it for the next dialog.
 */
#include "runner/file_dialogs.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QIdentityProxyModel>
#include <QLocale>
#include <QStandardPaths>
#include <QTreeView>

namespace qx {

namespace {

// "3 字节", "1.2 KB", "4.0 MB": one decimal from a kilobyte up.
QString sizeText(qint64 bytes)
{
    // 1023 stays in bytes, while 1536 becomes "1.5 KB", as the traditional format counts in steps
    // of 1024.
    if (bytes < 1024)
        return QString::number(bytes) + QStringLiteral(" 字节");
    return QLocale::c().formattedDataSize(bytes, 1, QLocale::DataSizeTraditionalFormat);
}

// The columns of Qt's file list in Chinese: the type and date texts come from the system's language and
// from contexts Qt's Chinese translation lacks.
class ChineseFileColumns final : public QIdentityProxyModel {
public:
    using QIdentityProxyModel::QIdentityProxyModel;

    QVariant data(const QModelIndex& index, int role) const override
    {
        const auto* files = qobject_cast<const QFileSystemModel*>(sourceModel());
        // The name column and all roles other than the display text stay with the base class.
        if (role != Qt::DisplayRole || !files || index.column() < 1 || index.column() > 3)
            return QIdentityProxyModel::data(index, role);
        // The index belongs to this proxy, while the file model understands only its own.
        const QModelIndex at = mapToSource(index);
        const QFileInfo info = files->fileInfo(at);
        if (index.column() == 1)
            return info.isDir() ? QString() : sizeText(files->size(at));
        if (index.column() == 3)
            return files->lastModified(at).toString(QStringLiteral("yyyy-MM-dd HH:mm"));
        // A root is also a directory, so it has to be tested first.
        if (info.isRoot())
            return QStringLiteral("驱动器");
        if (info.isDir())
            return QStringLiteral("文件夹");
        // Only the part after the last dot counts: "a.tar.gz" shows as "GZ 文件".
        return info.suffix().isEmpty() ? QStringLiteral("文件") : info.suffix().toUpper() + QStringLiteral(" 文件");
    }

    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        static const QString names[]
            = { QStringLiteral("名称"), QStringLiteral("大小"), QStringLiteral("类型"), QStringLiteral("修改日期") };
        if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < 4)
            return names[section];
        return QIdentityProxyModel::headerData(section, orientation, role);
    }
};

QString documents() { return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation); }

bool isFolder(const QString& path) { return !path.isEmpty() && QFileInfo(path).isDir(); }

} // namespace

QString QtFileDialogs::startFolder(const QString& start)
{
    if (start.trimmed().isEmpty())
        return documents();
    // A data folder not made yet opens at the nearest folder above it.
    QFileInfo at(start);
    // Climbs one level per turn: for /data/a/b with only /data present it passes /data/a and stops
    // at /data. A root is its own parent, which ends the loop even when the root itself is
    // missing; the documents folder is then used.
    while (!at.isDir() && at.absolutePath() != at.absoluteFilePath())
        at = QFileInfo(at.absolutePath());
    return at.isDir() ? at.absoluteFilePath() : documents();
}

QtFileDialogs::QtFileDialogs(QWidget* parent, std::function<QString()> home)
    : parent_(parent)
    , home_(std::move(home))
{ }

void QtFileDialogs::setLook(QWidget* themed) { look_ = themed; }

QString QtFileDialogs::defaultFolder() const
{
    // The remembered folder may be empty or have been deleted since, so it is checked on each
    // call.
    if (isFolder(*last_))
        return *last_;
    return startFolder(home_ ? home_() : QString());
}

// Opens the dialog without a nested loop; the answer is given once, also when the dialog is destroyed.
void QtFileDialogs::run(QFileDialog* dialog, bool folder, Done done)
{
    // A native dialog could not take the program's look or language.
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    // The dialog is the parent of the proxy and deletes it.
    dialog->setProxyModel(new ChineseFileColumns(dialog));
    // Room for the date column's whole text, which Qt sizes for its own shorter form.
    if (auto* list = dialog->findChild<QTreeView*>()) {
        const int date = list->fontMetrics().horizontalAdvance(QStringLiteral("0000-00-00 00:00")) + 32;
        // Section 3 is the date column; it is only ever widened.
        list->header()->resizeSection(3, std::max(list->header()->sectionSize(3), date));
    }
    dialog->resize(std::max(dialog->width(), 820), std::max(dialog->height(), 520));
    if (look_) {
        dialog->setPalette(look_->palette());
        dialog->setStyleSheet(look_->styleSheet());
    }
    // The dialog deletes itself after closing, so the callers keep no pointer to it.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // Both handlers below hold a copy of answer. The shared flag lets the first one through and
    // silences the other, as a normal close triggers finished and later destroyed.
    auto answered = std::make_shared<bool>(false);
    auto answer = [done, answered](std::optional<QString> path) {
        if (*answered)
            return;
        *answered = true;
        if (done)
            done(std::move(path));
    };
    // last is a shared copy, so the handler can still store the folder when the QtFileDialogs
    // object is gone.
    QObject::connect(dialog, &QFileDialog::finished, dialog, [dialog, answer, folder, last = last_](int result) {
        const QStringList files = dialog->selectedFiles();
        // Accepting without a selection counts as cancelling. For a file its folder is remembered,
        // so /a/b/c.json stores /a/b; a picked folder is stored itself.
        if (result == QDialog::Accepted && !files.isEmpty() && !files.first().isEmpty()) {
            *last = folder ? QFileInfo(files.first()).absoluteFilePath() : QFileInfo(files.first()).absolutePath();
            answer(files.first());
        } else {
            answer(std::nullopt);
        }
    });
    // Catches a dialog destroyed without finishing, for example along with its parent, so that
    // done still gets its answer. The handler uses only its own captures, since the dialog is
    // already being torn down.
    QObject::connect(dialog, &QObject::destroyed, [answer] { answer(std::nullopt); });
    dialog->open();
}

void QtFileDialogs::saveFile(const QString& suggestedName, const QString& filter, Done done)
{
    auto* d = new QFileDialog(parent_, QStringLiteral("导出文件"), defaultFolder(), filter);
    d->setAcceptMode(QFileDialog::AcceptSave);
    // Allows a name that does not exist yet, which an export normally needs.
    d->setFileMode(QFileDialog::AnyFile);
    d->selectFile(suggestedName);
    run(d, false, std::move(done));
}

void QtFileDialogs::openFile(const QString& filter, Done done)
{
    auto* d = new QFileDialog(parent_, QStringLiteral("导入文件"), defaultFolder(), filter);
    d->setAcceptMode(QFileDialog::AcceptOpen);
    d->setFileMode(QFileDialog::ExistingFile);
    run(d, false, std::move(done));
}

void QtFileDialogs::pickDirectory(const QString& start, Done done)
{
    // A blank start goes to the folder last used; startFolder alone would go straight to the
    // documents folder.
    const QString at = start.trimmed().isEmpty() ? defaultFolder() : startFolder(start);
    auto* d = new QFileDialog(parent_, QStringLiteral("选择文件夹"), at);
    d->setFileMode(QFileDialog::Directory);
    d->setOption(QFileDialog::ShowDirsOnly);
    run(d, true, std::move(done));
}

} // namespace qx
