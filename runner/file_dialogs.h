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
    virtual void pickDirectory(Done done) = 0;
};

// The desktop's own dialogs, window-modal over parent.
class QtFileDialogs final : public FileDialogs {
public:
    explicit QtFileDialogs(QWidget* parent);
    void saveFile(const QString& suggestedName, const QString& filter, Done done) override;
    void openFile(const QString& filter, Done done) override;
    void pickDirectory(Done done) override;

private:
    QPointer<QWidget> parent_;
};

} // namespace qx
