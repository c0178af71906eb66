/*
 * Drives the SSH terminal against a local test server, together with its text cleaning and its
 * remembered host keys. A test calls connect, waits until connecting() turns false and only then
 * reads connected(), status() and output(), because the outcome arrives later. The terminal and
 * the SshKnownHosts objects built in the tests work on one preference store, so a test can inspect
 * or plant keys without going through the terminal. The asker plays the user at the trust
 * question.
 */
#include "qx_mobile/platform/pref_store.h"
#include "qx_mobile/services/ssh/ssh_terminal.h"
#include "tests/support/gtest_qt.h"
#include "tests/support/spin.h"
#include "tests/support/ssh_test_server.h"

#include <QDeadlineTimer>
#include <QSignalSpy>
#include <QTest>

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace qx;
using qx::test::SshTestServer;

using qx::test::waitFor;

namespace {

const QChar E(0x1b);

// Answers the trust question at once and counts how often it was asked.
struct Asker {
    // Read when the question comes, so a test can change it between two connects.
    bool accept = true;
    int asked = 0;
    QString lastFingerprint;
    SshTerminal::TrustAsk fn()
    {
        // The returned function holds a pointer to this Asker, which must still exist whenever the
        // terminal asks.
        return [this](const QString&, int, const QString& fp, std::function<void(bool)> answer) {
            ++asked;
            lastFingerprint = fp;
            answer(accept);
        };
    }
};

struct Fixture {
    SshTestServer server;
    MemoryPrefStore prefs;
    // Keeps the address of prefs, so prefs must stay declared above it: members are built in that
    // order and destroyed in reverse.
    SshTerminal term { SshTerminal::Options { 8000, &prefs } };
    Asker asker;

    explicit Fixture(SshTestServer::Options o = {})
        : server(std::move(o))
    {
        // EXPECT and not ASSERT, because gtest's ASSERT macros return from the function with an
        // expression, which a constructor does not allow.
        EXPECT_TRUE(server.start());
    }
    // True means that the attempt has ended, not that it succeeded: a wrong password or a refused
    // key gives true as well, so callers check connected() separately.
    bool connectWith(const QByteArray& password = "secret")
    {
        term.connect(QStringLiteral("127.0.0.1"), server.port(), QStringLiteral("tester"), QString::fromUtf8(password),
            asker.fn());
        return waitFor([&] { return !term.connecting(); });
    }
    // Searches the whole output, earlier commands included, so the text must be one that nothing
    // before it has produced.
    bool outputHas(const QString& s)
    {
        return waitFor([&] { return term.output().contains(s); });
    }
};

} // namespace

TEST(SshText, StripAnsi)
{
    // Covers colour codes, private modes and window titles, the titles closed either by BEL or by
    // ESC and a backslash. What is not a complete sequence loses its ESC alone, so visible text is
    // never swallowed.
    const struct {
        QString in, out;
    } cases[] = {
        { E + QStringLiteral("[1;31mred") + E + QStringLiteral("[0m"), QStringLiteral("red") },
        { QStringLiteral("a") + E + QStringLiteral("[?25lb"), QStringLiteral("ab") },
        { E + QStringLiteral("]0;title\x07word"), QStringLiteral("word") },
        { E + QStringLiteral("]2;title") + E + QStringLiteral("\\word"), QStringLiteral("word") },
        // no terminator: only its ESC goes
        { E + QStringLiteral("]0;title word"), QStringLiteral("]0;title word") },
        // a sequence cut by the end of a chunk keeps its tail
        { QStringLiteral("x") + E + QStringLiteral("[1;3"), QStringLiteral("x[1;3") },
        { QStringLiteral("stray") + E + QStringLiteral("!"), QStringLiteral("stray!") },
        { QStringLiteral("中文") + E + QStringLiteral("[K"), QStringLiteral("中文") },
    };
    for (const auto& c : cases)
        EXPECT_EQ(stripAnsi(c.in), c.out) << c.in.toStdString();
}

TEST(SshText, SafeError)
{
    EXPECT_EQ(sshSafeError(QStringLiteral("  a\n\tb   c ")), QStringLiteral("a b c"));
    const QString longText = QString(200, QLatin1Char('x'));
    // The cut keeps 160 characters and adds the ellipsis, 161 in all; a text of exactly 160 passes
    // unchanged.
    EXPECT_EQ(sshSafeError(longText), QString(160, QLatin1Char('x')) + QStringLiteral("…"));
    EXPECT_EQ(sshSafeError(QString(160, QLatin1Char('y'))).size(), 160);
}

TEST(SshTerminal, StartsIdle)
{
    SshTerminal t;
    EXPECT_EQ(t.status(), QStringLiteral("未连接"));
    EXPECT_FALSE(t.connected());
    EXPECT_FALSE(t.connecting());
    EXPECT_TRUE(t.output().isEmpty());
    EXPECT_EQ(t.generation(), 0u);
    t.run(QStringLiteral("ls")); // nothing without a session
    EXPECT_TRUE(t.output().isEmpty());
}

TEST(SshTerminal, ConnectRunAndEnd)
{
    Fixture f;
    QSignalSpy spy(&f.term, &SshTerminal::changed);
    f.term.connect(
        QStringLiteral("127.0.0.1"), f.server.port(), QStringLiteral("tester"), QStringLiteral("secret"), f.asker.fn());
    // connect() sets this state and the status before it returns, so both can be checked without
    // waiting.
    EXPECT_TRUE(f.term.connecting());
    EXPECT_EQ(f.term.status(), QStringLiteral("正在连接 tester@127.0.0.1:%1").arg(f.server.port()));
    ASSERT_TRUE(waitFor([&] { return !f.term.connecting(); }));
    ASSERT_TRUE(f.term.connected()) << f.term.status().toStdString();
    EXPECT_EQ(f.term.fingerprint(), f.server.fingerprint());
    EXPECT_EQ(f.term.status(),
        QStringLiteral("已连接 tester@127.0.0.1:%1 · %2").arg(f.server.port()).arg(f.server.fingerprint()));
    // The first output line is the status without the fingerprint.
    EXPECT_TRUE(f.term.output().startsWith(QStringLiteral("已连接 tester@127.0.0.1:%1\n").arg(f.server.port())));
    EXPECT_EQ(f.asker.asked, 1);
    EXPECT_EQ(f.server.ptyTerm(), QByteArray("xterm-256color"));
    EXPECT_EQ(f.server.ptyColumns(), 100);
    EXPECT_EQ(f.server.ptyRows(), 40);

    // run() trims the command and writes it to the output itself, so the next check needs no wait.
    // The second "hello world" is the server's echo and comes later.
    f.term.run(QStringLiteral("  hello world  "));
    EXPECT_TRUE(f.term.output().contains(QStringLiteral("$ hello world\n")));
    ASSERT_TRUE(f.outputHas(QStringLiteral("$ hello world\nhello world\n")));
    EXPECT_EQ(f.server.lines().back(), QByteArray("hello world"));

    // The server answers certain words with prepared output. Here the lines must arrive ending in
    // plain line feeds.
    f.term.run(QStringLiteral("crlf"));
    ASSERT_TRUE(f.outputHas(QStringLiteral("A\nB\nC\n")));
    f.term.run(QStringLiteral("color"));
    ASSERT_TRUE(f.outputHas(QStringLiteral("red plain\n")));
    // The window title sent along with the coloured text is stripped together with its sequence.
    EXPECT_FALSE(f.term.output().contains(QStringLiteral("title")));
    f.term.run(QStringLiteral("err"));
    ASSERT_TRUE(f.outputHas(QStringLiteral("oops\n")));
    // the character split between two writes arrives whole
    f.term.run(QStringLiteral("zh"));
    ASSERT_TRUE(f.outputHas(QStringLiteral("中文输出\n")));
    // U+FFFD is what a UTF-8 decoder puts in place of broken bytes. It would show up if each write
    // were decoded on its own.
    EXPECT_FALSE(f.term.output().contains(QChar(0xfffd)));

    f.term.run(QStringLiteral("exit"));
    ASSERT_TRUE(waitFor([&] { return f.term.status() == QStringLiteral("连接已断开"); }));
    EXPECT_FALSE(f.term.connected());
    EXPECT_TRUE(f.term.output().contains(QStringLiteral("bye\n")));
    // Only a lower bound, since the number of notifications depends on how the output is split on
    // its way.
    EXPECT_GT(spy.count(), 5);
}

TEST(SshTerminal, OutputKeepsTheLastCharacters)
{
    Fixture f;
    ASSERT_TRUE(f.connectWith());
    ASSERT_TRUE(f.term.connected());
    // The line has 15003 characters. With "$ " and a line feed the command takes 15006, the echo
    // another 15004, so 30010 in all.
    const QString line = QString(15000, QLatin1Char('x')) + QStringLiteral("END");
    f.term.run(line);
    // the command line and its echo: more than the limit together
    ASSERT_TRUE(waitFor([&] { return f.term.output().count(QStringLiteral("END\n")) == 2; }));
    // The cut is made by characters from the front and may fall inside a line: the end of the
    // command line survives, which the count of two above needs, and the echo stays whole.
    EXPECT_EQ(f.term.output().size(), SshTerminal::kOutputLimit);
    EXPECT_TRUE(f.term.output().endsWith(QStringLiteral("\n") + line + QStringLiteral("\n")));
}

TEST(SshTerminal, WrongPasswordFails)
{
    Fixture f;
    ASSERT_TRUE(f.connectWith("wrong"));
    EXPECT_FALSE(f.term.connected());
    EXPECT_TRUE(f.term.status().startsWith(QStringLiteral("连接失败："))) << f.term.status().toStdString();
    // A failed attempt reports through the status alone and adds no line to the output.
    EXPECT_TRUE(f.term.output().isEmpty());
}

TEST(SshTerminal, KeyboardInteractiveAnswersThePassword)
{
    // With the plain password method switched off, the login can only succeed if the terminal
    // answers the server's prompts with the same password.
    Fixture f(SshTestServer::Options { .passwordMethod = false, .interactiveMethod = true });
    ASSERT_TRUE(f.connectWith());
    EXPECT_TRUE(f.term.connected()) << f.term.status().toStdString();
}

TEST(SshTerminal, HostKeys)
{
    Fixture f;
    // refused by the user: nothing remembered, and the next attempt asks again
    f.asker.accept = false;
    ASSERT_TRUE(f.connectWith());
    EXPECT_FALSE(f.term.connected());
    EXPECT_TRUE(f.term.status().startsWith(QStringLiteral("连接失败：")));
    // An unknown host and port give an empty string. The object is built afresh on the same store,
    // so it sees what was really saved.
    EXPECT_EQ(SshKnownHosts(&f.prefs).find(QStringLiteral("127.0.0.1"), f.server.port()), QString());
    // accepted: remembered, and not asked again
    f.asker.accept = true;
    ASSERT_TRUE(f.connectWith());
    EXPECT_TRUE(f.term.connected());
    // One question for the refused attempt and one for the accepted one.
    EXPECT_EQ(f.asker.asked, 2);
    EXPECT_EQ(SshKnownHosts(&f.prefs).find(QStringLiteral("127.0.0.1"), f.server.port()), f.server.fingerprint());
    f.term.disconnect();
    EXPECT_EQ(f.term.status(), QStringLiteral("未连接"));
    ASSERT_TRUE(f.connectWith());
    EXPECT_TRUE(f.term.connected());
    EXPECT_EQ(f.asker.asked, 2);
    f.term.disconnect();

    // a changed key is refused without a question
    ASSERT_TRUE(SshKnownHosts(&f.prefs).remember(
        QStringLiteral("127.0.0.1"), f.server.port(), QStringLiteral("SHA256:someOtherKey")));
    // The fingerprint planted above replaces the remembered one, so the server's unchanged key now
    // looks like a changed one.
    ASSERT_TRUE(f.connectWith());
    EXPECT_FALSE(f.term.connected());
    EXPECT_EQ(f.asker.asked, 2);
    EXPECT_TRUE(f.term.status().contains(QStringLiteral("主机密钥已变更"))) << f.term.status().toStdString();
}

// The host comes back with a new key: refused with both fingerprints, and once the old key is
// forgotten the next connection asks as a first one does. Other hosts' keys stay.
TEST(SshTerminal, AChangedKeyIsRefusedUntilTheOldOneIsForgotten)
{
    Fixture f;
    const QString host = QStringLiteral("127.0.0.1");
    SshKnownHosts known(&f.prefs);
    // Same host but port 1: keys are kept per host and port, and this entry must outlive the
    // forgetting below.
    ASSERT_TRUE(known.remember(host, 1, QStringLiteral("SHA256:anotherHost")));
    ASSERT_TRUE(f.connectWith());
    ASSERT_TRUE(f.term.connected());
    const QString first = f.server.fingerprint();
    f.term.disconnect();
    // The restart must bring a new key on the same port. On another port the lookup would find
    // nothing, and the terminal would ask as for a first connection.
    f.server.stop();
    ASSERT_TRUE(f.server.start());
    const QString second = f.server.fingerprint();
    ASSERT_NE(first, second);
    EXPECT_FALSE(f.term.forgetChangedKey()); // nothing refused yet

    ASSERT_TRUE(f.connectWith());
    EXPECT_FALSE(f.term.connected());
    // Still the one question of the first connection.
    EXPECT_EQ(f.asker.asked, 1);
    ASSERT_TRUE(f.term.keyChange().has_value());
    EXPECT_EQ(f.term.keyChange()->host, host);
    EXPECT_EQ(f.term.keyChange()->port, f.server.port());
    EXPECT_EQ(f.term.keyChange()->remembered, first);
    EXPECT_EQ(f.term.keyChange()->offered, second);
    EXPECT_TRUE(f.term.status().startsWith(QStringLiteral("连接失败：主机密钥已变更")))
        << f.term.status().toStdString();
    EXPECT_TRUE(f.term.status().contains(first));
    EXPECT_TRUE(f.term.status().contains(second));
    // The refusal itself leaves the remembered key in place; only forgetChangedKey() removes it.
    EXPECT_EQ(known.find(host, f.server.port()), first);

    // Created only now, so it counts the notification from forgetting and none from the connects
    // before.
    QSignalSpy notified(&f.term, &SshTerminal::changed);
    EXPECT_TRUE(f.term.forgetChangedKey());
    EXPECT_EQ(notified.count(), 1);
    EXPECT_FALSE(f.term.keyChange().has_value());
    EXPECT_EQ(known.find(host, f.server.port()), QString());
    EXPECT_EQ(known.find(host, 1), QStringLiteral("SHA256:anotherHost"));

    ASSERT_TRUE(f.connectWith());
    EXPECT_TRUE(f.term.connected()) << f.term.status().toStdString();
    EXPECT_EQ(f.asker.asked, 2);
    EXPECT_EQ(f.asker.lastFingerprint, second);
    EXPECT_EQ(known.find(host, f.server.port()), second);
    f.term.disconnect();
}

TEST(SshTerminal, DroppedConnectionLeavesTheOutput)
{
    Fixture f;
    ASSERT_TRUE(f.connectWith());
    f.term.run(QStringLiteral("before"));
    ASSERT_TRUE(f.outputHas(QStringLiteral("before\nbefore\n")));
    f.term.run(QStringLiteral("drop"));
    ASSERT_TRUE(waitFor([&] { return !f.term.connected(); }));
    // Which of the two appears depends on how the drop is noticed first, so both are accepted.
    EXPECT_TRUE(f.term.status() == QStringLiteral("连接中断") || f.term.status() == QStringLiteral("连接已断开"))
        << f.term.status().toStdString();
    EXPECT_TRUE(f.term.output().contains(QStringLiteral("before\n")));
}

TEST(SshTerminal, ConnectTimesOutOnASilentPeer)
{
    // A socket that listens but never speaks: the handshake waits for a banner that never comes.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    // The port stays zero, which lets the system pick a free one; getsockname reads it back after
    // the bind.
    sockaddr_in a {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    // There is no accept: the kernel completes the TCP connection for a listening socket by
    // itself, so only the SSH handshake is left waiting.
    ASSERT_EQ(::listen(fd, 4), 0);
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    const int port = ntohs(a.sin_port);

    // 500 ms here against the 10000 ms wait below: the terminal has to give up by itself long
    // before the test does.
    SshTerminal t(SshTerminal::Options { 500, nullptr });
    // An empty trust function is enough, as the peer never gets as far as offering a key.
    t.connect(QStringLiteral("127.0.0.1"), port, QStringLiteral("u"), QStringLiteral("p"), {});
    ASSERT_TRUE(waitFor([&] { return !t.connecting(); }, 10000));
    EXPECT_TRUE(t.status().startsWith(QStringLiteral("连接失败："))) << t.status().toStdString();
    ::close(fd);
}

TEST(SshTerminal, LateConnectionAfterDisconnectOrDisposeChangesNothing)
{
    Fixture f;
    f.asker.accept = true;
    f.term.connect(
        QStringLiteral("127.0.0.1"), f.server.port(), QStringLiteral("tester"), QStringLiteral("secret"), f.asker.fn());
    // Follows connect() directly, while the attempt is still under way. The wait gives its result
    // time to arrive and be ignored.
    f.term.disconnect();
    QTest::qWait(500);
    EXPECT_EQ(f.term.status(), QStringLiteral("未连接"));
    EXPECT_FALSE(f.term.connected());
    EXPECT_FALSE(f.term.connecting());

    {
        // On the heap, so that it can be deleted while its own attempt may still be running.
        auto* t = new SshTerminal(SshTerminal::Options { 8000, &f.prefs });
        t->connect(QStringLiteral("127.0.0.1"), f.server.port(), QStringLiteral("tester"), QStringLiteral("secret"),
            f.asker.fn());
        t->dispose();
        delete t;
    }
    QTest::qWait(500); // the late results land on nothing
    EXPECT_EQ(f.term.status(), QStringLiteral("未连接"));
}

TEST(SshKnownHosts, DamagedStoreIsEmpty)
{
    MemoryPrefStore prefs;
    prefs.setString(QString::fromLatin1(SshKnownHosts::kKey), QStringLiteral("{not json"));
    SshKnownHosts k(&prefs);
    EXPECT_EQ(k.find(QStringLiteral("h"), 22), QString());
    // Remembering works on top of the damaged text, which is replaced by a readable store.
    EXPECT_TRUE(k.remember(QStringLiteral("h"), 22, QStringLiteral("SHA256:a")));
    // Host names are compared without regard to case, while the port keeps the two entries apart:
    // "H" with 2222 is found again as "h" with 2222.
    EXPECT_TRUE(k.remember(QStringLiteral("H"), 2222, QStringLiteral("SHA256:b")));
    EXPECT_EQ(k.find(QStringLiteral("h"), 22), QStringLiteral("SHA256:a"));
    EXPECT_EQ(k.find(QStringLiteral("h"), 2222), QStringLiteral("SHA256:b"));
}
