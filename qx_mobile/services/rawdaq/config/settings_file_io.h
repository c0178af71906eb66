#pragma once
// Files the user exports, imports, shares or copies, handed to the platform over "qx_mobile/settings_file";
// showing a directory runs the desktop's file manager directly.
#include "qx_mobile/platform/messenger.h"
#include "qx_mobile/utils/result.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

namespace qx {

class SettingsFileIo {
public:
    explicit SettingsFileIo(Messenger& messenger)
        : messenger_(messenger)
    { }

    // True when the platform answered with anything but null; false when the call fails.
    void exportFile(const QString& name, const QByteArray& bytes, std::function<void(bool)> done,
        const QString& mime = QStringLiteral("application/json")) const;
    // The chosen file's bytes; none when cancelled, of another kind or when the call fails.
    void importFile(
        std::function<void(std::optional<QByteArray>)> done, const QString& accept = QStringLiteral("json")) const;
    // The same, except that a file the platform could not read (too large, unreadable) comes back as its
    // error, so the caller can say why; an unserved channel still gives none.
    void importFileOrReason(std::function<void(Result<std::optional<QByteArray>>)> done,
        const QString& accept = QStringLiteral("json")) const;
    // The chosen path, none when cancelled; a failing call reaches the caller. The dialog opens at start
    // when one is given.
    void pickDirectory(std::function<void(Result<std::optional<QString>>)> done, const QString& start = {}) const;
    // True only when the platform answered true.
    void share(const QStringList& paths, const QString& root, std::function<void(bool)> done) const;
    void exportCopy(const QString& path, const QString& name, std::function<void(bool)> done) const;

    // Runs the file manager with the directory as its only argument, no shell; true on exit code 0.
    // A program that cannot be started reaches the caller as an error.
    static void revealDirectory(
        const QString& path, std::function<void(Result<bool>)> done, const QString& program = defaultFileManager());
    // "explorer" on Windows, "xdg-open" elsewhere.
    static QString defaultFileManager();

private:
    Messenger& messenger_;
};

namespace platform_values {
// A byte array, or a list of integers 0–255 turned into one; none for anything else.
std::optional<QByteArray> bytesOf(const QVariant& value);
// The error a failing channel call hands on.
ApiError callError(const MethodReply& reply);
} // namespace platform_values

} // namespace qx
