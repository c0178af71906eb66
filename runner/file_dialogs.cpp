#include "runner/file_dialogs.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QStandardPaths>

namespace qx {

namespace {
// Opens the dialog without a nested loop; the answer is given once, also when the dialog is destroyed.
void run(QFileDialog* dialog, FileDialogs::Done done)
{
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    auto answered = std::make_shared<bool>(false);
    auto answer = [done, answered](std::optional<QString> path) {
        if (*answered)
            return;
        *answered = true;
        if (done)
            done(std::move(path));
    };
    QObject::connect(dialog, &QFileDialog::finished, dialog, [dialog, answer](int result) {
        const QStringList files = dialog->selectedFiles();
        if (result == QDialog::Accepted && !files.isEmpty() && !files.first().isEmpty())
            answer(files.first());
        else
            answer(std::nullopt);
    });
    QObject::connect(dialog, &QObject::destroyed, [answer] { answer(std::nullopt); });
    dialog->open();
}

QString documents() { return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation); }
} // namespace

QString QtFileDialogs::startFolder(const QString& start)
{
    if (start.trimmed().isEmpty())
        return documents();
    // A data folder not made yet opens at the nearest folder above it.
    QFileInfo at(start);
    while (!at.isDir() && at.absolutePath() != at.absoluteFilePath())
        at = QFileInfo(at.absolutePath());
    return at.isDir() ? at.absoluteFilePath() : documents();
}

QtFileDialogs::QtFileDialogs(QWidget* parent)
    : parent_(parent)
{ }

void QtFileDialogs::saveFile(const QString& suggestedName, const QString& filter, Done done)
{
    auto* d = new QFileDialog(parent_, QStringLiteral("导出文件"), documents(), filter);
    d->setAcceptMode(QFileDialog::AcceptSave);
    d->setFileMode(QFileDialog::AnyFile);
    d->selectFile(suggestedName);
    run(d, std::move(done));
}

void QtFileDialogs::openFile(const QString& filter, Done done)
{
    auto* d = new QFileDialog(parent_, QStringLiteral("导入文件"), documents(), filter);
    d->setAcceptMode(QFileDialog::AcceptOpen);
    d->setFileMode(QFileDialog::ExistingFile);
    run(d, std::move(done));
}

void QtFileDialogs::pickDirectory(const QString& start, Done done)
{
    auto* d = new QFileDialog(parent_, QStringLiteral("选择文件夹"), startFolder(start));
    d->setFileMode(QFileDialog::Directory);
    d->setOption(QFileDialog::ShowDirsOnly);
    run(d, std::move(done));
}

} // namespace qx
