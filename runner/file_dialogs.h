#pragma once
// The file choices the program's native services ask of the user; tests answer them with a fake.
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

class QFileDialog;
class QWidget;

namespace qx {

class FileDialogs {
public:
    virtual ~FileDialogs() = default;
    // done(path) later, or done(none) when the user cancelled.
    using Done = std::function<void(std::optional<QString>)>;
    // filter in Qt's form, e.g. "JSON (*.json)".
    virtual void saveFile(const QString& suggestedName, const QString& filter, Done done) = 0;
    virtual void openFile(const QString& filter, Done done) = 0;
    // Opens at start when it names a folder (or the nearest folder above it that exists).
    virtual void pickDirectory(const QString& start, Done done) = 0;
};

// Qt's own dialogs (the same on every desktop, so they can wear the program's look), window-modal over
// parent, in Chinese.
class QtFileDialogs final : public FileDialogs {
public:
    // home gives the folder a dialog opens at before any was used (the data folder).
    explicit QtFileDialogs(QWidget* parent, std::function<QString()> home = {});
    // The themed widget whose palette and style sheet the dialogs take as they open.
    void setLook(QWidget* themed);
    void saveFile(const QString& suggestedName, const QString& filter, Done done) override;
    void openFile(const QString& filter, Done done) override;
    void pickDirectory(const QString& start, Done done) override;
    // The folder a dialog opens at: start or its nearest existing parent; the documents folder without one.
    static QString startFolder(const QString& start);
    // Where a dialog without a start of its own opens: the folder last used, else home.
    QString defaultFolder() const;

private:
    void run(QFileDialog* dialog, bool folder, Done done);
    QPointer<QWidget> parent_;
    QPointer<QWidget> look_;
    std::function<QString()> home_;
    // Shared with the dialogs' answers, which may come after this object is gone.
    std::shared_ptr<QString> last_ = std::make_shared<QString>();
};

} // namespace qx
