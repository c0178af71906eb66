/*
 * Checks the calls that cross to the platform side: file export and import, sharing, folder
 * picking, incoming packs and the kept config text. A call goes through an InProcessMessenger to
 * FakePlatform, which notes the method and arguments and sends back a prepared reply; await then
 * turns the callback's answer into a return value. The tests fix how a reply of a given type, an
 * empty reply, an error or an unserved channel is understood, which differs between the methods.
 * Revealing a folder runs real programs instead.
 */
#include "qx_mobile/platform/channel_names.h"
#include "qx_mobile/platform/in_process_messenger.h"
#include "qx_mobile/services/platform/config_keep.h"
#include "qx_mobile/services/rawdaq/config/incoming_pack.h"
#include "qx_mobile/services/rawdaq/config/raw_config_pack.h"
#include "qx_mobile/services/rawdaq/config/settings_file_io.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QVariantList>
#include <QVariantMap>
#include <gtest/gtest.h>

using qx::InProcessMessenger;
using qx::MethodReply;
using qx::SettingsFileIo;

namespace {

// Runs the event loop until the value arrives, at most 5 s.
template <class T> T await(const std::function<void(std::function<void(T)>)>& call)
{
    // When T is itself an optional, an answer of "none" still fills this outer one, so it counts
    // as arrived and does not run into the timeout.
    std::optional<T> out;
    // The callback may fire before call returns, in which case the loop below is skipped, or later
    // from the event loop.
    call([&](T v) { out = std::move(v); });
    const QDeadlineTimer deadline(5000);
    while (!out && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
    // Throwing makes a lost callback fail the test instead of hanging it.
    if (!out)
        throw std::runtime_error("no answer");
    return std::move(*out);
}

// The platform side of a channel: answers every call with one reply and records the calls.
struct FakePlatform {
    InProcessMessenger messenger;
    QString method;
    QVariant args;

    // A new call for the same channel replaces the earlier reply. The handler captures this, so
    // the struct must stay where it is while the handler is installed.
    void answer(const QString& channel, MethodReply reply)
    {
        messenger.setHandler(channel, [this, reply](const QString& m, const QVariant& a, qx::ReplyFn r) {
            // Noted before the reply is sent, so both fields are set by the time await returns.
            method = m;
            args = a;
            r(reply);
        });
    }
};

QVariantList ints(std::initializer_list<int> v)
{
    QVariantList out;
    for (int i : v)
        out << i;
    return out;
}

TEST(SettingsFileIo, ExportImportShareAndCopyAnswers)
{
    FakePlatform p;
    const SettingsFileIo io(p.messenger);
    // The reply is installed anew for each export, and the result says whether the export counts
    // as done.
    const auto exportWith = [&](MethodReply reply) {
        p.answer(qx::channel::kSettingsFile, reply);
        return await<bool>([&](auto done) {
            io.exportFile(QStringLiteral("a.qx2cfg"), "PK", done, QString::fromLatin1(qx::config_pack::kMime));
        });
    };
    // For an export only the presence of a value matters: even false means success. An empty
    // reply, an error and an unserved channel all give false.
    EXPECT_TRUE(exportWith(MethodReply::success(false)));
    EXPECT_EQ(p.method, QStringLiteral("export"));
    const QVariantMap sent = p.args.toMap();
    EXPECT_EQ(sent.value(QStringLiteral("name")).toString(), QStringLiteral("a.qx2cfg"));
    EXPECT_EQ(sent.value(QStringLiteral("bytes")).toByteArray(), QByteArray("PK"));
    EXPECT_EQ(sent.value(QStringLiteral("mime")).toString(), QStringLiteral("application/vnd.velmor.qx2cfg"));
    EXPECT_FALSE(exportWith(MethodReply::success()));
    EXPECT_FALSE(exportWith(MethodReply::error(QStringLiteral("E"))));
    EXPECT_FALSE(exportWith(MethodReply::notImplemented()));

    // Bytes may arrive as a byte array or as a list of integers, so 80 and 75 become "PK". One bad
    // element rejects the whole list: 256 does not fit a byte, and the string "80" is not
    // converted. Plain text is not taken as bytes either.
    const std::pair<MethodReply, std::optional<QByteArray>> imports[] = {
        { MethodReply::success(ints({ 80, 75 })), QByteArray("PK") },
        { MethodReply::success(QByteArray("{}")), QByteArray("{}") },
        { MethodReply::success(QStringLiteral("text")), std::nullopt },
        { MethodReply::success(ints({ 80, 256 })), std::nullopt },
        { MethodReply::success(QVariantList { QStringLiteral("80") }), std::nullopt },
        { MethodReply::success(), std::nullopt },
        { MethodReply::error(QStringLiteral("E")), std::nullopt },
    };
    for (const auto& [reply, expected] : imports) {
        p.answer(qx::channel::kSettingsFile, reply);
        EXPECT_EQ(await<std::optional<QByteArray>>([&](auto done) { io.importFile(done, QStringLiteral("pack")); }),
            expected);
        EXPECT_EQ(p.args.toMap().value(QStringLiteral("accept")).toString(), QStringLiteral("pack"));
    }

    // Sharing is stricter than exporting: only a boolean true counts, while 1 and the text "true"
    // do not.
    const std::pair<MethodReply, bool> shares[] = {
        { MethodReply::success(true), true },
        { MethodReply::success(1), false },
        { MethodReply::success(QStringLiteral("true")), false },
        { MethodReply::notImplemented(), false },
    };
    for (const auto& [reply, expected] : shares) {
        p.answer(qx::channel::kSettingsFile, reply);
        EXPECT_EQ(await<bool>([&](auto done) { io.share({ QStringLiteral("/d/a") }, QStringLiteral("/d"), done); }),
            expected);
    }
    // These are the arguments of the last share; they are noted even though its reply was "not
    // implemented".
    EXPECT_EQ(p.args.toMap().value(QStringLiteral("paths")).toStringList(), QStringList { QStringLiteral("/d/a") });

    p.answer(qx::channel::kSettingsFile, MethodReply::success(QStringLiteral("ok")));
    EXPECT_TRUE(await<bool>([&](auto done) { io.exportCopy(QStringLiteral("/d/a"), QStringLiteral("a"), done); }));
    EXPECT_EQ(p.method, QStringLiteral("exportCopy"));
}

TEST(SettingsFileIo, AnImportThePlatformCouldNotReadKeepsItsReason)
{
    FakePlatform p;
    const SettingsFileIo io(p.messenger);
    using R = qx::Result<std::optional<QByteArray>>;
    auto import = [&] { return await<R>([&](auto done) { io.importFileOrReason(done, QStringLiteral("pack")); }); };
    p.answer(qx::channel::kSettingsFile,
        MethodReply::error(QStringLiteral("read_failed"), QStringLiteral("文件太大（超过 64 MB）")));
    // The error carries the platform's readable message, not its code read_failed, so the text can
    // be shown to the user.
    const R refused = import();
    ASSERT_TRUE(refused.isErr());
    EXPECT_EQ(refused.error().message, QStringLiteral("文件太大（超过 64 MB）"));
    EXPECT_EQ(p.args.toMap().value(QStringLiteral("accept")).toString(), QStringLiteral("pack"));
    // The plain import still gives nothing for it; cancelling and an unserved channel are no errors.
    EXPECT_EQ(await<std::optional<QByteArray>>([&](auto done) { io.importFile(done); }), std::nullopt);
    p.answer(qx::channel::kSettingsFile, MethodReply::success(QByteArray("PK")));
    EXPECT_EQ(import().value(), QByteArray("PK"));
    // An empty reply is an Ok result holding nothing, which callers must tell apart from an error.
    p.answer(qx::channel::kSettingsFile, MethodReply::success());
    EXPECT_EQ(import().value(), std::nullopt);
    // An empty handler leaves the channel unserved. For an import that still means "nothing
    // chosen".
    p.messenger.setHandler(qx::channel::kSettingsFile, {});
    EXPECT_EQ(import().value(), std::nullopt);
}

TEST(SettingsFileIo, PickDirectoryHandsFailuresOn)
{
    FakePlatform p;
    const SettingsFileIo io(p.messenger);
    using R = qx::Result<std::optional<QString>>;
    auto pick = [&] { return await<R>([&](auto done) { io.pickDirectory(done); }); };
    p.answer(qx::channel::kSettingsFile, MethodReply::success(QStringLiteral("/data")));
    EXPECT_EQ(pick().value(), QStringLiteral("/data"));
    p.answer(qx::channel::kSettingsFile, MethodReply::success());
    EXPECT_EQ(pick().value(), std::nullopt);
    p.answer(qx::channel::kSettingsFile, MethodReply::error(QStringLiteral("denied"), QStringLiteral("no access")));
    const R failed = pick();
    ASSERT_TRUE(failed.isErr());
    EXPECT_EQ(failed.error().message, QStringLiteral("no access"));
    // Here an unserved channel is an error, unlike in importFileOrReason, where it gives an Ok
    // result without a value.
    p.messenger.setHandler(qx::channel::kSettingsFile, {});
    EXPECT_TRUE(pick().isErr());
}

TEST(IncomingPack, TakeAndListen)
{
    FakePlatform p;
    using R = qx::Result<std::optional<qx::IncomingPack>>;
    auto take = [&] { return await<R>([&](auto done) { qx::IncomingPack::take(p.messenger, done); }); };

    p.answer(qx::channel::kIncomingPack,
        MethodReply::success(QVariantMap { { QStringLiteral("bytes"), ints({ 80, 75 }) } }));
    const R noName = take();
    // Both levels are asserted, the Result and the optional inside it, because the lines below
    // dereference them.
    ASSERT_TRUE(noName.isOk() && noName.value());
    // A missing name is tolerated and becomes empty, whereas bytes of the wrong type, tried below,
    // mean that there is no pack.
    EXPECT_EQ(noName.value()->name, QString());
    EXPECT_EQ(noName.value()->bytes, QByteArray("PK"));
    EXPECT_EQ(p.method, QStringLiteral("take"));

    p.answer(qx::channel::kIncomingPack,
        MethodReply::success(QVariantMap {
            { QStringLiteral("name"), QStringLiteral("a.qx2cfg") }, { QStringLiteral("bytes"), QByteArray("x") } }));
    EXPECT_EQ(take().value()->name, QStringLiteral("a.qx2cfg"));
    p.answer(qx::channel::kIncomingPack,
        MethodReply::success(QVariantMap { { QStringLiteral("bytes"), QStringLiteral("PK") } }));
    EXPECT_FALSE(take().value());
    p.answer(qx::channel::kIncomingPack, MethodReply::success());
    EXPECT_FALSE(take().value());
    // No handler gives an error, while the empty reply just above means that no pack is waiting.
    p.messenger.setHandler(qx::channel::kIncomingPack, {});
    EXPECT_TRUE(take().isErr());

    int opened = 0;
    // From here the direction is reversed: listen serves the channel, and the test plays the
    // platform by invoking it.
    qx::IncomingPack::listen(p.messenger, [&] { ++opened; });
    // Both calls are answered with an empty success, but only "opened" runs the callback, so the
    // counter ends at 1 and not at 2.
    for (const char* method : { "opened", "other" }) {
        const MethodReply r = await<MethodReply>(
            [&](auto done) { p.messenger.invoke(qx::channel::kIncomingPack, QString::fromLatin1(method), {}, done); });
        EXPECT_TRUE(r.ok());
        EXPECT_FALSE(r.value.isValid());
    }
    EXPECT_EQ(opened, 1);
}

TEST(ConfigKeep, ReadGivesNonEmptyTextOrNone)
{
    FakePlatform p;
    const qx::ConfigKeep keep(p.messenger);
    // An empty text, a number and an error all read as none, so a caller never has to handle an
    // empty string.
    const std::pair<MethodReply, std::optional<QString>> cases[] = {
        { MethodReply::success(QStringLiteral("{\"configs\":[1]}")), QStringLiteral("{\"configs\":[1]}") },
        { MethodReply::success(QString()), std::nullopt },
        { MethodReply::success(5), std::nullopt },
        { MethodReply::error(QStringLiteral("E")), std::nullopt },
    };
    for (const auto& [reply, expected] : cases) {
        p.answer(qx::channel::kConfigKeep, reply);
        EXPECT_EQ(await<std::optional<QString>>([&](auto done) { keep.read(done); }), expected);
        EXPECT_EQ(p.method, QStringLiteral("load"));
    }
}

TEST(SettingsFileIo, RevealDirectoryReportsTheExitCode)
{
    QTemporaryDir dir;
    using R = qx::Result<bool>;
    // The program argument replaces the one that would open the folder, so no window is needed and
    // the exit code is known.
    auto reveal = [&](const QString& program) {
        return await<R>([&](auto done) { SettingsFileIo::revealDirectory(dir.path(), done, program); });
    };
    // Exit code 0 gives true and another code gives false; a program that cannot be started is an
    // error and not false.
    EXPECT_TRUE(reveal(QStringLiteral("true")).value());
    EXPECT_FALSE(reveal(QStringLiteral("false")).value());
    EXPECT_TRUE(reveal(dir.filePath(QStringLiteral("no-such-program"))).isErr());

    // The path reaches the program as one argument, even with blanks and shell characters in it.
    const QString odd = dir.filePath(QStringLiteral("a b;$(x)"));
    ASSERT_TRUE(QDir().mkpath(odd));
    const QString script = dir.filePath(QStringLiteral("check.sh"));
    QFile f(script);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The script succeeds only with exactly one argument that is an existing directory. Were the
    // path split at its blank, the count would be 2; were $(x) expanded by a shell, the directory
    // would not be found.
    f.write("#!/bin/sh\n[ \"$#\" = 1 ] && [ -d \"$1\" ]\n");
    // Closing writes the text out, and Linux refuses to run a file that is still open for writing.
    f.close();
    // Without the execute permission the script could not be started, and the result would be an
    // error.
    f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    EXPECT_TRUE(await<R>([&](auto done) { SettingsFileIo::revealDirectory(odd, done, script); }).value());
}

} // namespace
