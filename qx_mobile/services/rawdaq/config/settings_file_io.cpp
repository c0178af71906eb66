/*
 * Turns each file request into a named method call on the settings-file channel and reduces the
 * platform's reply to what the caller's callback expects. The callbacks are moved into the reply
 * handlers and may be empty, in which case the request still goes out and the answer is dropped.
 * The methods differ mainly in how much of a failure they pass on: some give only false or none,
 * others an ApiError built by callError. revealDirectory does not use the channel; it starts a
 * process that lives until it has ended or failed to start.
 */
#include "qx_mobile/services/rawdaq/config/settings_file_io.h"

#include "qx_mobile/platform/channel_names.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTimer>
#include <QVariantList>
#include <QVariantMap>

namespace qx {

namespace {

// A successful call may still carry nothing, either as an invalid variant or as a null one, so
// both are tested.
bool answeredNonNull(const MethodReply& r) { return r.ok() && r.value.isValid() && !r.value.isNull(); }

// A file manager that never returns must not keep the caller waiting for ever.
constexpr int kRevealTimeoutMs = 60000;

} // namespace

namespace platform_values {

// An empty list gives an empty array, which is different from none. One unsuitable element refuses
// the whole list, so no shortened file content is ever handed on.
std::optional<QByteArray> bytesOf(const QVariant& value)
{
    if (value.typeId() == QMetaType::QByteArray)
        return value.toByteArray();
    if (value.typeId() != QMetaType::QVariantList)
        return std::nullopt;
    const QVariantList list = value.toList();
    QByteArray out;
    out.reserve(list.size());
    for (const QVariant& v : list) {
        // The element type is checked before converting, because toLongLong would also accept text
        // such as "12" or round a floating-point number.
        switch (v.typeId()) {
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
        case QMetaType::Short:
        case QMetaType::UShort:
        case QMetaType::Char:
        case QMetaType::SChar:
        case QMetaType::UChar: break;
        default: return std::nullopt;
        }
        const qlonglong n = v.toLongLong();
        if (n < 0 || n > 255)
            return std::nullopt;
        // Values above 127 keep their bit pattern: 255 is stored as the byte 0xFF.
        out.append(char(n));
    }
    return out;
}

// An unserved method has no error code of its own and gets a fixed text. For other failures the
// code stands in when the platform sent no message, so the user has something to read.
ApiError callError(const MethodReply& reply)
{
    ApiError e;
    e.kind = ApiErrorKind::server;
    if (reply.kind == MethodReply::Kind::notImplemented) {
        e.message = QStringLiteral("平台没有提供这项功能");
    } else {
        e.code = reply.errorCode;
        e.message = reply.errorMessage.isEmpty() ? reply.errorCode : reply.errorMessage;
    }
    return e;
}

} // namespace platform_values

void SettingsFileIo::exportFile(
    const QString& name, const QByteArray& bytes, std::function<void(bool)> done, const QString& mime) const
{
    const QVariantMap args { { QStringLiteral("name"), name }, { QStringLiteral("bytes"), bytes },
        { QStringLiteral("mime"), mime } };
    messenger_.invoke(
        channel::kSettingsFile, QStringLiteral("export"), args, [done = std::move(done)](const MethodReply& r) {
            if (done)
                done(answeredNonNull(r));
        });
}

// Built on importFileOrReason; the error is folded into none, so callers of this form cannot tell
// a cancelled dialog from a failed read.
void SettingsFileIo::importFile(std::function<void(std::optional<QByteArray>)> done, const QString& accept) const
{
    importFileOrReason(
        [done = std::move(done)](const Result<std::optional<QByteArray>>& r) {
            if (done)
                done(r.isOk() ? r.value() : std::nullopt);
        },
        accept);
}

void SettingsFileIo::importFileOrReason(
    std::function<void(Result<std::optional<QByteArray>>)> done, const QString& accept) const
{
    using R = Result<std::optional<QByteArray>>;
    const QVariantMap args { { QStringLiteral("accept"), accept } };
    messenger_.invoke(
        channel::kSettingsFile, QStringLiteral("import"), args, [done = std::move(done)](const MethodReply& r) {
            if (!done)
                return;
            // Only a real error reply becomes an error. An unserved channel takes the other branch
            // and gives none, as does a null answer, which bytesOf does not accept as content.
            if (r.kind == MethodReply::Kind::error)
                done(R::err(platform_values::callError(r)));
            else
                done(R::ok(r.ok() ? platform_values::bytesOf(r.value) : std::nullopt));
        });
}

void SettingsFileIo::pickDirectory(std::function<void(Result<std::optional<QString>>)> done, const QString& start) const
{
    // Without a start directory the call carries no arguments at all, instead of a map with an
    // empty path.
    const QVariant args = start.isEmpty() ? QVariant() : QVariant(QVariantMap { { QStringLiteral("start"), start } });
    messenger_.invoke(
        channel::kSettingsFile, QStringLiteral("pickDirectory"), args, [done = std::move(done)](const MethodReply& r) {
            if (!done)
                return;
            // Stricter than the import: an unserved channel is also reported as an error here. A
            // successful answer that is not a string counts as cancelled.
            if (!r.ok())
                done(Result<std::optional<QString>>::err(platform_values::callError(r)));
            else if (r.value.typeId() == QMetaType::QString)
                done(Result<std::optional<QString>>::ok(r.value.toString()));
            else
                done(Result<std::optional<QString>>::ok(std::nullopt));
        });
}

void SettingsFileIo::share(const QStringList& paths, const QString& root, std::function<void(bool)> done) const
{
    const QVariantMap args { { QStringLiteral("paths"), paths }, { QStringLiteral("root"), root } };
    messenger_.invoke(
        channel::kSettingsFile, QStringLiteral("share"), args, [done = std::move(done)](const MethodReply& r) {
            // The type is checked as well as the value, so a number or text that would convert to
            // true does not count as success.
            if (done)
                done(r.ok() && r.value.typeId() == QMetaType::Bool && r.value.toBool());
        });
}

void SettingsFileIo::exportCopy(const QString& path, const QString& name, std::function<void(bool)> done) const
{
    const QVariantMap args { { QStringLiteral("path"), path }, { QStringLiteral("name"), name } };
    messenger_.invoke(
        channel::kSettingsFile, QStringLiteral("exportCopy"), args, [done = std::move(done)](const MethodReply& r) {
            if (done)
                done(answeredNonNull(r));
        });
}

QString SettingsFileIo::defaultFileManager()
{
#ifdef _WIN32
    return QStringLiteral("explorer");
#else
    return QStringLiteral("xdg-open");
#endif
}

// Returns at once and replies later through done. The calling thread needs a running event loop,
// since the process signals, the timeout and the deferred deletion all depend on it.
void SettingsFileIo::revealDirectory(
    const QString& path, std::function<void(Result<bool>)> done, const QString& program)
{
    // An absolute path cannot be taken for an option of the program.
    QString dir = QFileInfo(path).absoluteFilePath();
#ifdef _WIN32
    dir = QDir::toNativeSeparators(dir);
#endif
    auto* process = new QProcess();
    // Shared because both signal handlers copy the reply lambda but must use up one single
    // callback.
    auto finish = std::make_shared<std::function<void(Result<bool>)>>(std::move(done));
    auto reply = [process, finish](Result<bool> r) {
        // The callback is moved out and cleared before it runs, so a second report finds it empty
        // and done is called at most once.
        if (*finish) {
            auto f = std::move(*finish);
            *finish = nullptr;
            f(std::move(r));
        }
        // Deletion is deferred because this runs inside a signal of the process itself. It also
        // keeps the timer, a child of the process, valid for the start call below if the launch
        // fails immediately.
        process->deleteLater();
    };
    auto* timer = new QTimer(process);
    timer->setSingleShot(true);
    // Killing does not reply by itself: the process then ends with a crash status, and the
    // finished handler reports false.
    QObject::connect(timer, &QTimer::timeout, process, [process] { process->kill(); });
    QObject::connect(process, &QProcess::finished, process, [reply](int code, QProcess::ExitStatus status) {
        reply(Result<bool>::ok(status == QProcess::NormalExit && code == 0));
    });
    // A program that fails to start emits no finished signal, so this is the only place where that
    // case can be answered.
    QObject::connect(process, &QProcess::errorOccurred, process, [process, reply](QProcess::ProcessError error) {
        if (error != QProcess::FailedToStart)
            return; // the end of the process is reported by finished
        ApiError e;
        e.kind = ApiErrorKind::server;
        e.message = QStringLiteral("无法打开文件管理器");
        e.cause = process->errorString();
        reply(Result<bool>::err(e));
    });
    // The signals are connected before the start, as a failed launch may be reported from within
    // it.
    process->setProgram(program);
    process->setArguments({ dir });
    process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process->setStandardOutputFile(QProcess::nullDevice());
    process->start();
    timer->start(kRevealTimeoutMs);
}

} // namespace qx
