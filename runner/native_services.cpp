/*
 * Answers the application's channel calls for files, the browser, an incoming pack, disk usage and
 * keeping the screen awake. Each service installs a handler on the messenger in its constructor
 * and replaces it with an empty one in its destructor. A handler checks the method and its
 * arguments, then replies at once or, for file work, after a dialog. Long writes and copies go on
 * through replyFromWorker to the export pool, and their replies come back on the event loop. A
 * cancelled dialog is a success without a value, so the caller can tell it from a failure.
 */
#include "runner/native_services.h"

#include "qx_mobile/platform/channel_names.h"
#include "qx_mobile/services/rawdaq/record/csv_export.h"
#include "qx_mobile/utils/log.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QSaveFile>
#include <QStorageInfo>
#include <QThreadPool>
#include <QtConcurrent>

namespace qx {

namespace {
const QString kTag = QStringLiteral("runner");

MethodReply badArgs(const QString& what) { return MethodReply::error(QStringLiteral("bad_args"), what); }

// Reads a whole file the user chose; refuses what cannot be a settings file. The reason is for the user.
std::optional<QByteArray> readSmallFile(const QString& path, QString* error)
{
    QFile f(path);
    if (!f.exists()) {
        *error = QStringLiteral("文件不存在");
        return std::nullopt;
    }
    // The shift turns bytes into whole megabytes for the message: 67108864 >> 20 gives 64.
    const QString tooLarge
        = QStringLiteral("文件太大（超过 ") + QString::number(kMaxReadBytes >> 20) + QStringLiteral(" MB）");
    if (!f.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("文件读不出来");
        Log::w(kTag, QStringLiteral("cannot open ") + path + QStringLiteral(": ") + f.errorString());
        return std::nullopt;
    }
    if (f.size() > kMaxReadBytes) {
        *error = tooLarge;
        return std::nullopt;
    }
    // Asks for one byte more than allowed, because the file may have grown since the size check,
    // or may not report its size. Getting 67108865 bytes means too large; exactly 67108864 are
    // still accepted.
    QByteArray data = f.read(kMaxReadBytes + 1);
    if (f.error() != QFileDevice::NoError) {
        *error = QStringLiteral("文件读不出来");
        Log::w(kTag, QStringLiteral("cannot read ") + path + QStringLiteral(": ") + f.errorString());
        return std::nullopt;
    }
    if (data.size() > kMaxReadBytes) {
        *error = tooLarge;
        return std::nullopt;
    }
    return data;
}

// Writes through a temporary file, so a failed write leaves an existing file as it was.
bool writeWhole(const QString& path, const QByteArray& bytes, QString* error)
{
    QSaveFile f(path);
    // Stops at the first step that fails, and a short write counts as a failure. Without a
    // successful commit, QSaveFile discards its temporary file when f is destroyed.
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size() || !f.commit()) {
        *error = f.errorString();
        return false;
    }
    return true;
}

// Copies in pieces of 1 MiB, so memory use does not grow with the file. The target changes only at
// the final commit; each earlier return leaves it as it was.
bool copyWhole(const QString& from, const QString& to, QString* error)
{
    QFile in(from);
    if (!in.open(QIODevice::ReadOnly)) {
        *error = in.errorString();
        return false;
    }
    QSaveFile out(to);
    if (!out.open(QIODevice::WriteOnly)) {
        *error = out.errorString();
        return false;
    }
    QByteArray chunk;
    while (!(chunk = in.read(1 << 20)).isEmpty()) {
        if (out.write(chunk) != chunk.size()) {
            *error = out.errorString();
            return false;
        }
    }
    // read gives an empty array both at the end of the file and on an error, so the loop's end
    // alone proves nothing. Without this check a truncated copy would be committed as complete.
    if (in.error() != QFileDevice::NoError) {
        *error = in.errorString();
        return false;
    }
    if (!out.commit()) {
        *error = out.errorString();
        return false;
    }
    return true;
}

// A name in dir that no file has yet: "a.zip", then "a (1).zip", ...
QString freeName(const QDir& dir, const QString& fileName)
{
    // Only the last suffix is split off, so a taken "a.tar.gz" becomes "a.tar (1).gz". A name
    // without a suffix gets the number at its end.
    const QFileInfo fi(fileName);
    const QString base = fi.completeBaseName();
    const QString suffix = fi.suffix().isEmpty() ? QString() : QStringLiteral(".") + fi.suffix();
    QString candidate = fileName;
    for (int n = 1; QFileInfo::exists(dir.filePath(candidate)); ++n)
        candidate = base + QStringLiteral(" (%1)").arg(n) + suffix;
    return dir.filePath(candidate);
}

// A copy or write of gigabytes takes seconds: it runs in the export worker, and the reply, made from
// what it hands back, is sent on the event loop. The worker touches only files.
void replyFromWorker(std::function<MethodReply()> work, ReplyFn reply)
{
    // The watcher has no parent and frees itself. deleteLater only queues the deletion, so
    // result() can still be read after it.
    auto* watcher = new QFutureWatcher<MethodReply>;
    QObject::connect(watcher, &QFutureWatcherBase::finished, watcher, [watcher, reply] {
        watcher->deleteLater();
        reply(watcher->result());
    });
    // Set after the connection is made, so that work finishing at once still reaches the lambda.
    // runProgram waits for this same pool on its way out, before the module is unloaded.
    watcher->setFuture(QtConcurrent::run(&exportPool(), std::move(work)));
}

QStringList stringList(const QVariant& v)
{
    QStringList out;
    // Items of another type are dropped, not converted: "a", 1, "b" gives two paths. If nothing is
    // left, share replies bad_args.
    for (const QVariant& item : v.toList())
        if (item.typeId() == QMetaType::QString)
            out << item.toString();
    return out;
}
} // namespace

SettingsFileService::SettingsFileService(Messenger& native, FileDialogs& dialogs)
    : native_(native)
    , dialogs_(dialogs)
{
    // The messenger looks the handler up when a call is delivered, so none runs after the destructor.
    native_.setHandler(channel::kSettingsFile,
        [this](const QString& method, const QVariant& args, ReplyFn reply) { handle(method, args, std::move(reply)); });
}

SettingsFileService::~SettingsFileService() { native_.setHandler(channel::kSettingsFile, {}); }

QString SettingsFileService::importFilter(const QString& accept)
{
    if (accept == QLatin1String("pack"))
        return QStringLiteral("QX2 配置包 (*.qx2cfg *.json)");
    // Any accept value other than "pack" ends up here, unknown ones included.
    return QStringLiteral("JSON (*.json)");
}

QString SettingsFileService::exportFilter(const QString& mime)
{
    if (mime == QLatin1String("application/vnd.velmor.qx2cfg"))
        return QStringLiteral("QX2 配置包 (*.qx2cfg)");
    if (mime == QLatin1String("application/zip"))
        return QStringLiteral("ZIP (*.zip)");
    if (mime == QLatin1String("application/json"))
        return QStringLiteral("JSON (*.json)");
    // Reached for unknown media types and for exportCopy, which passes none.
    return QStringLiteral("所有文件 (*)");
}

// Picks the branch by method name. export, share and exportCopy check their arguments before a
// dialog opens, so a bad call never bothers the user. A finished write or copy replies true,
// import replies the bytes and pickDirectory the folder.
void SettingsFileService::handle(const QString& method, const QVariant& args, ReplyFn reply)
{
    const QVariantMap a = args.toMap();
    // The dialogs' answers touch only what their lambdas hold, so they may come after this service is gone.
    if (method == QLatin1String("export")) {
        const QVariant bytes = a.value(QStringLiteral("bytes"));
        // Tests the type instead of converting, since QVariant would quietly turn a string into
        // bytes and the wrong content would be written.
        if (bytes.typeId() != QMetaType::QByteArray)
            return reply(badArgs(QStringLiteral("bytes")));
        // Only a suggestion in the dialog, and only a name: the user chooses the folder.
        const QString name = QFileInfo(a.value(QStringLiteral("name")).toString()).fileName();
        const QString mime = a.value(QStringLiteral("mime"), QStringLiteral("application/json")).toString();
        dialogs_.saveFile(name, exportFilter(mime), [data = bytes.toByteArray(), reply](std::optional<QString> path) {
            if (!path)
                return reply(MethodReply::success());
            replyFromWorker(
                [data, to = *path] {
                    QString error;
                    if (!writeWhole(to, data, &error))
                        return MethodReply::error(QStringLiteral("write_failed"), error);
                    return MethodReply::success(true);
                },
                reply);
        });
    } else if (method == QLatin1String("import")) {
        const QString accept = a.value(QStringLiteral("accept"), QStringLiteral("json")).toString();
        dialogs_.openFile(importFilter(accept), [reply](std::optional<QString> path) {
            if (!path)
                return reply(MethodReply::success());
            QString error;
            // Read directly in the dialog's answer, unlike the writes and copies, which go to the
            // worker; the size limit bounds the work.
            const auto data = readSmallFile(*path, &error);
            if (!data)
                return reply(MethodReply::error(QStringLiteral("read_failed"), error));
            reply(MethodReply::success(*data));
        });
    } else if (method == QLatin1String("pickDirectory")) {
        dialogs_.pickDirectory(a.value(QStringLiteral("start")).toString(), [reply](std::optional<QString> dir) {
            // cleanPath drops doubled separators and resolves dot segments: "/data//x/../y"
            // becomes "/data/y".
            reply(dir ? MethodReply::success(QDir::cleanPath(*dir)) : MethodReply::success());
        });
    } else if (method == QLatin1String("share")) {
        const QStringList paths = stringList(a.value(QStringLiteral("paths")));
        if (paths.isEmpty())
            return reply(badArgs(QStringLiteral("paths")));
        dialogs_.pickDirectory({}, [paths, reply](std::optional<QString> dir) {
            if (!dir)
                return reply(MethodReply::success());
            replyFromWorker(
                [paths, to = *dir] {
                    const QDir target(to);
                    // Copies in list order and stops at the first failure; files copied before it
                    // stay in the folder. Two sources both named "a.zip" arrive as "a.zip" and "a
                    // (1).zip", because freeName finds the first copy already on disk.
                    for (const QString& p : paths) {
                        QString error;
                        if (!copyWhole(p, freeName(target, QFileInfo(p).fileName()), &error))
                            return MethodReply::error(QStringLiteral("copy_failed"), error);
                    }
                    return MethodReply::success(true);
                },
                reply);
        });
    } else if (method == QLatin1String("exportCopy")) {
        const QString from = a.value(QStringLiteral("path")).toString();
        if (from.isEmpty())
            return reply(badArgs(QStringLiteral("path")));
        // Keeps only the last part of the suggested name; if that leaves nothing, the source's own
        // file name is offered.
        QString name = QFileInfo(a.value(QStringLiteral("name")).toString()).fileName();
        if (name.isEmpty())
            name = QFileInfo(from).fileName();
        dialogs_.saveFile(name, exportFilter({}), [from, reply](std::optional<QString> path) {
            if (!path)
                return reply(MethodReply::success());
            replyFromWorker(
                [from, to = *path] {
                    QString error;
                    if (!copyWhole(from, to, &error))
                        return MethodReply::error(QStringLiteral("copy_failed"), error);
                    return MethodReply::success(true);
                },
                reply);
        });
    } else {
        reply(MethodReply::notImplemented());
    }
}

BrowserService::BrowserService(Messenger& native, Opener opener)
    : native_(native)
{
    // The opener is moved into the handler, which is its only owner; nothing here needs this.
    native_.setHandler(
        channel::kBrowser, [opener = std::move(opener)](const QString& method, const QVariant& args, ReplyFn reply) {
            if (method != QLatin1String("open"))
                return reply(MethodReply::notImplemented());
            // Only web pages: any other scheme could start a program on this computer.
            const QUrl url(args.toMap().value(QStringLiteral("url")).toString(), QUrl::StrictMode);
            const QString scheme = url.scheme().toLower();
            if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
                || url.host().isEmpty())
                return reply(MethodReply::success(false));
            reply(MethodReply::success(opener && opener(url)));
        });
}

BrowserService::~BrowserService() { native_.setHandler(channel::kBrowser, {}); }

IncomingPackService::IncomingPackService(Messenger& native, QString packPath)
    : native_(native)
    , path_(std::move(packPath))
    , taken_(std::make_shared<bool>(false))
{
    // Captures path_ because packPath has already been moved from. The flag is shared through its
    // pointer, so setting it in the handler is seen by each later call.
    native_.setHandler(
        channel::kIncomingPack, [path = path_, taken = taken_](const QString& method, const QVariant&, ReplyFn reply) {
            if (method != QLatin1String("take"))
                return reply(MethodReply::notImplemented());
            // The flag is set before the file is read, so a failed read uses up the take as well:
            // the first call gets the error, the next one no value.
            if (path.isEmpty() || *taken)
                return reply(MethodReply::success());
            *taken = true;
            QVariantMap pack;
            pack.insert(QStringLiteral("name"), QFileInfo(path).fileName());
            QString error;
            const auto data = readSmallFile(path, &error);
            if (!data) {
                // Named on the command line but gone or unreadable: the application says so, naming it.
                Log::w(kTag, QStringLiteral("incoming pack unreadable: ") + path + QStringLiteral(": ") + error);
                pack.insert(QStringLiteral("error"), error);
                return reply(MethodReply::success(pack));
            }
            pack.insert(QStringLiteral("bytes"), *data);
            reply(MethodReply::success(pack));
        });
}

IncomingPackService::~IncomingPackService() { native_.setHandler(channel::kIncomingPack, {}); }

QString IncomingPackService::packFromArguments(const QStringList& args)
{
    for (const QString& a : args) {
        // The suffix is what follows the last dot, compared without regard to case: "lab.QX2CFG"
        // matches, "lab.qx2cfg.bak" does not. The path is made absolute here, so a later change of
        // the working directory does not affect it.
        const QFileInfo fi(a);
        // A pack that is missing or unreadable is still taken, so the user hears about it.
        if (fi.suffix().compare(QLatin1String("qx2cfg"), Qt::CaseInsensitive) == 0 && !fi.isDir())
            return fi.absoluteFilePath();
    }
    return {};
}

// Sends only the notice; the content waits for the application's "take". The flag is set before
// invoke, so a call made from within it returns at once.
void IncomingPackService::announce()
{
    if (path_.isEmpty() || announced_)
        return;
    announced_ = true;
    native_.invoke(channel::kIncomingPack, QStringLiteral("opened"));
}

// ---- disk

DiskService::DiskService(Messenger& native, Probe probe)
    : native_(native)
{
    // A caller may supply its own probe in place of the real volume reading.
    if (!probe)
        probe = usedPercent;
    native_.setHandler(channel::kDisk, [probe](const QString& method, const QVariant& args, ReplyFn reply) {
        if (method != QLatin1String("usage")) {
            reply(MethodReply::notImplemented());
            return;
        }
        // The path may come as a bare string or as the "path" entry of a map.
        const QString path = args.typeId() == QMetaType::QString
            ? args.toString()
            : args.toMap().value(QStringLiteral("path")).toString();
        if (path.trimmed().isEmpty()) {
            reply(badArgs(QStringLiteral("path")));
            return;
        }
        const std::optional<int> share = probe(path);
        if (!share) {
            reply(MethodReply::error(QStringLiteral("unavailable"), QStringLiteral("volume of ") + path));
            return;
        }
        reply(MethodReply::success(*share));
    });
}

DiskService::~DiskService() { native_.setHandler(channel::kDisk, {}); }

std::optional<int> DiskService::usedPercent(const QString& path)
{
    // The folder may not exist yet: its nearest existing parent sits on the same volume.
    QFileInfo at(path);
    // Climbs one folder at a time: for "/data/a/b" where only "/data" exists, it tries "/data/a"
    // and stops at "/data". The last two tests end the climb at a root even if that root does not
    // exist, such as an absent drive.
    while (!at.exists() && !at.isRoot() && at.absolutePath() != at.absoluteFilePath())
        at = QFileInfo(at.absolutePath());
    const QStorageInfo volume(at.absoluteFilePath());
    if (!volume.isValid() || !volume.isReady() || volume.bytesTotal() <= 0)
        return std::nullopt;
    // bytesFree can include blocks reserved for the system, which bytesAvailable leaves out. With
    // a total of 100, 10 free and 5 available, used is 90 and room 95, which gives 94 percent, not
    // 90.
    const qint64 used = volume.bytesTotal() - volume.bytesFree();
    const qint64 room = used + volume.bytesAvailable();
    // Refuses inconsistent figures and keeps a zero divisor away from wholePercent.
    if (used < 0 || room <= 0)
        return std::nullopt;
    return wholePercent(used, room);
}

// Multiplies before dividing, as used / room alone would give 0 for any share below the whole.
// Integer division rounds down: 899 of 1000 gives 89. room must not be 0.
int DiskService::wholePercent(qint64 used, qint64 room) { return int(used * 100 / room); }

// ---- keep awake

KeepAwakeService::KeepAwakeService(Messenger& native, std::unique_ptr<ScreenInhibitor> inhibitor)
    : native_(native)
    , inhibitor_(std::move(inhibitor))
{
    native_.setHandler(channel::kKeepAwake, [this](const QString& method, const QVariant& args, ReplyFn reply) {
        if (method != QLatin1String("set")) {
            reply(MethodReply::notImplemented());
            return;
        }
        const QVariant on = args.toMap().value(QStringLiteral("on"));
        // Only a real boolean is taken; a number or the text "false" is refused, not converted.
        if (on.typeId() != QMetaType::Bool) {
            reply(badArgs(QStringLiteral("on")));
            return;
        }
        // Without an inhibitor the request still succeeds and has no effect.
        if (inhibitor_)
            inhibitor_->hold(on.toBool());
        reply(MethodReply::success());
    });
}

// The handler reaches inhibitor_ through this, so it is removed here, before the members are
// destroyed.
KeepAwakeService::~KeepAwakeService() { native_.setHandler(channel::kKeepAwake, {}); }

} // namespace qx
