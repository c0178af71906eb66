#pragma once
// The program's native side of the application's file, browser and incoming-pack channels.
#include "qx_mobile/platform/messenger.h"
#include "runner/file_dialogs.h"
#include "runner/screen_inhibitor.h"

#include <QUrl>
#include <functional>
#include <memory>
#include <optional>

namespace qx {

// Files larger than this are refused by import and the incoming pack (settings files are small).
inline constexpr qint64 kMaxReadBytes = 64ll * 1024 * 1024;

// "qx_mobile/settings_file": export, import, pickDirectory, share, exportCopy through the file dialogs.
class SettingsFileService {
public:
    SettingsFileService(Messenger& native, FileDialogs& dialogs);
    ~SettingsFileService();
    SettingsFileService(const SettingsFileService&) = delete;
    SettingsFileService& operator=(const SettingsFileService&) = delete;

    // The dialog filter for an import's "accept" ("json", "pack").
    static QString importFilter(const QString& accept);
    // The dialog filter for an export's media type.
    static QString exportFilter(const QString& mime);

private:
    void handle(const QString& method, const QVariant& args, ReplyFn reply);
    Messenger& native_;
    FileDialogs& dialogs_;
};

// "qx_mobile/browser": "open" {"url"} through the desktop's URL handler, http and https only.
class BrowserService {
public:
    using Opener = std::function<bool(const QUrl&)>;
    BrowserService(Messenger& native, Opener opener);
    ~BrowserService();
    BrowserService(const BrowserService&) = delete;
    BrowserService& operator=(const BrowserService&) = delete;

private:
    Messenger& native_;
};

// "qx_mobile/incoming_pack": a pack named on the command line is announced once ("opened")
// and handed over by the first "take" ({"name", "bytes"}, or {"name", "error"} when it cannot be
// read); later takes get null.
class IncomingPackService {
public:
    IncomingPackService(Messenger& native, QString packPath);
    ~IncomingPackService();
    IncomingPackService(const IncomingPackService&) = delete;
    IncomingPackService& operator=(const IncomingPackService&) = delete;

    // The first argument that names a ".qx2cfg" file (one that does not exist included, so its
    // absence is reported); empty when none does.
    static QString packFromArguments(const QStringList& args);
    // Tells the application that a pack waits; does nothing without one or when already told.
    void announce();

private:
    Messenger& native_;
    QString path_;
    bool announced_ = false;
    std::shared_ptr<bool> taken_;
};

// "qx_mobile/disk": "usage" {"path"} answers the used share of the volume holding the path, in whole
// percent, so retention by disk share can act. A path whose volume cannot be read is an error.
class DiskService {
public:
    using Probe = std::function<std::optional<int>(const QString& path)>;
    DiskService(Messenger& native, Probe probe = {});
    ~DiskService();
    DiskService(const DiskService&) = delete;
    DiskService& operator=(const DiskService&) = delete;

    // Used over used plus available to this user in whole percent, rounded down: retention deletes at
    // "share >= limit", so a share just under the limit must not read as the limit. None when unreadable.
    static std::optional<int> usedPercent(const QString& path);
    static int wholePercent(qint64 used, qint64 room);

private:
    Messenger& native_;
};

// "qx_mobile/keep_awake": "set" {"on"} holds the desktop's screen saver off while on. It answers null
// whether or not the desktop took it: the caller has nothing to do either way.
class KeepAwakeService {
public:
    KeepAwakeService(Messenger& native, std::unique_ptr<ScreenInhibitor> inhibitor);
    ~KeepAwakeService();
    KeepAwakeService(const KeepAwakeService&) = delete;
    KeepAwakeService& operator=(const KeepAwakeService&) = delete;

private:
    Messenger& native_;
    std::unique_ptr<ScreenInhibitor> inhibitor_;
};

} // namespace qx
