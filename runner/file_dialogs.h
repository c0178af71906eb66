#pragma once
// The file choices the program's native services ask of the user; tests answer them with a fake.
#include <QPointer>
#include <QString>
#include <functional>
#include <optional>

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

// The desktop's own dialogs, window-modal over parent.
class QtFileDialogs final : public FileDialogs {
public:
    explicit QtFileDialogs(QWidget* parent);
    void saveFile(const QString& suggestedName, const QString& filter, Done done) override;
    void openFile(const QString& filter, Done done) override;
    void pickDirectory(const QString& start, Done done) override;
    // The folder a dialog opens at: start or its nearest existing parent; the documents folder without one.
    static QString startFolder(const QString& start);

private:
    QPointer<QWidget> parent_;
};

} // namespace qx
