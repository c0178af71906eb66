/*
 * Checks the SSH terminal tab, first its static rules for ports and quick commands, then the whole
 * widget against a local SSH server. Input goes in through the form fields and buttons, and
 * results are read from the terminal's state, the message bar, the output area and the preference
 * store. That store is shared by the tab and the test, and holds the form fields as well as the
 * remembered host keys. Connecting and repainting finish later in the event loop, so the tests
 * wait before they look.
 */
#include "qx_mobile/pages/raw/ssh_terminal_tab.h"
#include "qx_mobile/platform/pref_store.h"
#include "qx_mobile/services/rawdaq/acquire/raw_daq_controller.h"
#include "qx_mobile/services/ssh/ssh_terminal.h"
#include "qx_mobile/widgets/message_bar.h"
#include "tests/support/gtest_qt.h"
#include "tests/support/spin.h"
#include "tests/support/ssh_test_server.h"

#include <QDeadlineTimer>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

using namespace qx;
using qx::test::SshTestServer;

using qx::test::waitFor;

namespace {

// Holds one tab and all it points to. The tab is declared last and so destroyed first, while the
// preferences and the controller it was given still exist.
class TermTab : public ::testing::Test {
protected:
    // Can be called again after tab.reset(); the new tab then starts from whatever the preferences
    // hold by that time.
    void make()
    {
        SshTerminalTab::Options o;
        o.prefs = &prefs;
        // Stands in for the question whether to trust a host key: it says yes at once, and `asked`
        // counts how often the tab had to ask.
        o.ask = [this](QWidget*, const QString&, int, const QString&, std::function<void(bool)> answer) {
            ++asked;
            answer(true);
        };
        tab = std::make_unique<SshTerminalTab>(&daq, o);
        tab->resize(900, 640);
        tab->show();
    }
    // An empty result means that no message is showing, whether the bar is missing or hidden.
    QString message() const
    {
        MessageBar* bar = MessageBar::of(tab.get());
        return bar && bar->isShowing() ? bar->text() : QString();
    }
    void fill(const QString& host, const QString& port, const QString& user)
    {
        tab->hostField()->setText(host);
        tab->portField()->setText(port);
        tab->userField()->setText(user);
    }
    MemoryPrefStore prefs;
    RawDaqController daq;
    int asked = 0;
    std::unique_ptr<SshTerminalTab> tab;
};

} // namespace

TEST(SshTerminalTabRules, PortField)
{
    // Blanks around the number are trimmed, a plus sign and hexadecimal are accepted (0x16 is 16 +
    // 6 = 22), and the result must lie in 1 to 65535. Anything else gives no port, including an
    // inner blank as in "2 2".
    const struct {
        const char* text;
        std::optional<int> port;
    } cases[] = { { "22", 22 }, { " 2222 ", 2222 }, { "+22", 22 }, { "0x16", 22 }, { "65535", 65535 }, { "0", {} },
        { "65536", {} }, { "-1", {} }, { "abc", {} }, { "", {} }, { "2 2", {} } };
    for (const auto& c : cases)
        EXPECT_EQ(SshTerminalTab::portOf(QString::fromLatin1(c.text)), c.port) << c.text;
}

TEST(SshTerminalTabRules, QuickCommands)
{
    const auto& q = SshTerminalTab::quickCommands();
    EXPECT_EQ(q[0].label, QStringLiteral("ifconfig"));
    EXPECT_EQ(q[0].command, QStringLiteral("ifconfig"));
    EXPECT_TRUE(q[1].label.startsWith(QStringLiteral("ping ")));
    // "ping " has five characters, so mid(5) leaves the address; label and command must name the
    // same one.
    EXPECT_EQ(q[1].command, QStringLiteral("ping -c 4 ") + q[1].label.mid(5));
    EXPECT_EQ(q[2].command, QStringLiteral("htop -b -n 1"));
}

TEST_F(TermTab, StartsWithDefaultsAndTheStoredFields)
{
    make();
    EXPECT_EQ(tab->portField()->text(), QStringLiteral("22"));
    EXPECT_EQ(tab->userField()->text(), QStringLiteral("debian"));
    EXPECT_EQ(tab->passwordField()->echoMode(), QLineEdit::Password);
    EXPECT_EQ(tab->connectButton()->text(), QStringLiteral("连接"));
    EXPECT_TRUE(tab->sourceButton()->isHidden()); // no data source yet
    EXPECT_EQ(tab->outputArea()->placeholderText(), QStringLiteral("连接后可输入命令，或点上面的常用命令。"));
    for (QPushButton* b : tab->quickButtons())
        EXPECT_FALSE(b->isEnabled());

    // The stored fields are read when a tab is built, so the old tab goes before the values are
    // written and a new one is made.
    tab.reset();
    prefs.setString(QString::fromLatin1(SshTerminalTab::kHostKey), QStringLiteral("10.0.0.5"));
    prefs.setInt(QString::fromLatin1(SshTerminalTab::kPortKey), 2200);
    prefs.setString(QString::fromLatin1(SshTerminalTab::kUserKey), QStringLiteral("root"));
    make();
    EXPECT_EQ(tab->hostField()->text(), QStringLiteral("10.0.0.5"));
    EXPECT_EQ(tab->portField()->text(), QStringLiteral("2200"));
    EXPECT_EQ(tab->userField()->text(), QStringLiteral("root"));
}

TEST_F(TermTab, BadFormIsRefusedBeforeAnythingIsStored)
{
    make();
    const struct {
        // Each row breaks a single field; the last two show that a host or user made of blanks
        // counts as empty.
        const char *host, *port, *user;
    } cases[]
        = { { "h", "0", "u" }, { "h", "65536", "u" }, { "h", "x", "u" }, { "  ", "22", "u" }, { "h", "22", " " } };
    for (const auto& c : cases) {
        fill(QString::fromLatin1(c.host), QString::fromLatin1(c.port), QString::fromLatin1(c.user));
        tab->connectPressed();
        EXPECT_EQ(message(), QStringLiteral("请填写主机、端口和账号")) << c.host << c.port << c.user;
        EXPECT_FALSE(tab->terminal()->connecting());
    }
    // Checked after all the rows: a refused form must not leave even its valid fields behind.
    EXPECT_TRUE(prefs.keys().isEmpty());
    tab->commandField()->setText(QStringLiteral("ls"));
    tab->send();
    EXPECT_EQ(message(), QStringLiteral("请先连接"));
}

TEST_F(TermTab, ConnectSendAndDisconnect)
{
    SshTestServer server;
    ASSERT_TRUE(server.start());
    make();
    // The blanks around the host must be gone from the connection, the status and the stored
    // value, as checked below.
    fill(QStringLiteral(" 127.0.0.1 "), QString::number(server.port()), QStringLiteral("tester"));
    tab->passwordField()->setText(QStringLiteral("secret"));
    tab->connectButton()->click();
    // While connecting (until the frame's refresh shows it) the only button is the disabled 连接中.
    ASSERT_TRUE(tab->terminal()->connecting());
    // The connection may finish before a refresh ever shows 连接中. The wait therefore also ends when
    // connecting is over, and the button is examined only if it is still under way.
    ASSERT_TRUE(waitFor([&] { return tab->connectButton()->text() != u"连接" || !tab->terminal()->connecting(); }));
    if (tab->terminal()->connecting()) {
        EXPECT_EQ(tab->connectButton()->text(), QStringLiteral("连接中"));
        EXPECT_FALSE(tab->connectButton()->isEnabled());
    }
    ASSERT_TRUE(waitFor([&] { return tab->terminal()->connected(); })) << tab->terminal()->status().toStdString();
    // The buttons follow the terminal's state with the next refresh, so that needs a moment to
    // run.
    QTest::qWait(40);
    // First contact with this server: its key is unknown, so there is one question.
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(tab->connectButton()->text(), QStringLiteral("断开"));
    EXPECT_FALSE(tab->hostField()->isVisible());
    for (QPushButton* b : tab->quickButtons())
        EXPECT_TRUE(b->isEnabled());
    EXPECT_TRUE(tab->statusLabel()->toolTip().startsWith(QStringLiteral("已连接 tester@127.0.0.1:")));
    // the fields are kept, never the password
    EXPECT_EQ(prefs.getString(QString::fromLatin1(SshTerminalTab::kHostKey)), QStringLiteral("127.0.0.1"));
    EXPECT_EQ(prefs.getInt(QString::fromLatin1(SshTerminalTab::kPortKey)), server.port());
    EXPECT_EQ(prefs.getString(QString::fromLatin1(SshTerminalTab::kUserKey)), QStringLiteral("tester"));
    // Goes through every stored key, so a password saved under an unexpected name would be found
    // too.
    for (const QString& k : prefs.keys())
        EXPECT_FALSE(prefs.getString(k).value_or(QString()).contains(QStringLiteral("secret"))) << k.toStdString();

    tab->commandField()->setText(QStringLiteral("echo-me"));
    tab->send();
    EXPECT_TRUE(tab->commandField()->text().isEmpty());
    // The prompt line with the command and the server's answer below it must both appear; the
    // command line alone would not prove that anything came back.
    ASSERT_TRUE(waitFor([&] {
        return tab->outputArea()->toPlainText().contains(QStringLiteral("$ echo-me\necho-me"));
    })) << tab->outputArea()->toPlainText().toStdString();

    tab->connectButton()->click(); // 断开
    QTest::qWait(40);
    EXPECT_EQ(tab->terminal()->status(), QStringLiteral("未连接"));
    EXPECT_EQ(tab->connectButton()->text(), QStringLiteral("连接"));
    EXPECT_TRUE(tab->hostField()->isVisible());
    EXPECT_TRUE(tab->outputArea()->toPlainText().contains(QStringLiteral("echo-me"))); // output stays
}

// A refused changed key offers, in a box that shows both fingerprints, to forget the old one; Enter
// keeps it (forgetting is never the default), the button forgets it and the next connection asks.
TEST_F(TermTab, ARefusedChangedKeyOffersToForgetTheOldOne)
{
    SshTestServer server;
    ASSERT_TRUE(server.start());
    make();
    fill(QStringLiteral("127.0.0.1"), QString::number(server.port()), QStringLiteral("tester"));
    tab->passwordField()->setText(QStringLiteral("secret"));
    // Returns true once the attempt is over, whether it succeeded or not, so callers check
    // connected() themselves.
    const auto connectOnce = [&] {
        tab->connectPressed();
        return waitFor([&] { return !tab->terminal()->connecting(); });
    };
    ASSERT_TRUE(connectOnce());
    ASSERT_TRUE(tab->terminal()->connected());
    // Kept before the restart. The rest relies on the restarted server having a new key on the
    // same port, since the old fingerprint is looked up under the current port.
    const QString first = server.fingerprint();
    tab->terminal()->disconnect();
    server.stop();
    ASSERT_TRUE(server.start());
    // Reads the same preferences as the tab, so it sees what the tab remembers or forgets.
    const SshKnownHosts known(&prefs);

    // Gives null when no box appears within three seconds; each caller asserts on that before
    // using it.
    const auto offer = [&] {
        QMessageBox* box = nullptr;
        waitFor([&] { return (box = tab->findChild<QMessageBox*>()) != nullptr; }, 3000);
        return box;
    };
    ASSERT_TRUE(connectOnce());
    EXPECT_FALSE(tab->terminal()->connected());
    QMessageBox* box = offer();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->windowTitle(), QStringLiteral("主机密钥已变更"));
    EXPECT_TRUE(box->text().contains(first));
    EXPECT_TRUE(box->text().contains(server.fingerprint()));
    EXPECT_TRUE(box->text().contains(QStringLiteral("127.0.0.1:") + QString::number(server.port())));
    QTest::keyClick(box, Qt::Key_Return);
    // The box has to be gone before the next attempt, or offer() would find this one again.
    ASSERT_TRUE(waitFor([&] { return tab->findChild<QMessageBox*>() == nullptr; }));
    EXPECT_EQ(known.find(QStringLiteral("127.0.0.1"), server.port()), first);
    // Still one: a changed key is refused outright, not put to the trust question.
    EXPECT_EQ(asked, 1);

    ASSERT_TRUE(connectOnce());
    box = offer();
    ASSERT_NE(box, nullptr);
    QAbstractButton* forget = nullptr;
    for (QAbstractButton* b : box->buttons())
        if (b->text() == u"忘记记住的密钥")
            forget = b;
    ASSERT_NE(forget, nullptr);
    forget->click();
    EXPECT_EQ(known.find(QStringLiteral("127.0.0.1"), server.port()), QString());
    EXPECT_EQ(message(), QStringLiteral("已忘记 127.0.0.1:%1 的主机密钥，再连接时会询问是否信任").arg(server.port()));

    // With the old key forgotten the host counts as unknown again: the question comes a second
    // time and the new fingerprint is stored.
    ASSERT_TRUE(connectOnce());
    EXPECT_TRUE(tab->terminal()->connected()) << tab->terminal()->status().toStdString();
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(known.find(QStringLiteral("127.0.0.1"), server.port()), server.fingerprint());
    QTest::qWait(40);
    EXPECT_EQ(tab->findChild<QMessageBox*>(), nullptr);
}

TEST_F(TermTab, LeavingThePageDuringAConnectIsQuiet)
{
    SshTestServer server;
    ASSERT_TRUE(server.start());
    make();
    fill(QStringLiteral("127.0.0.1"), QString::number(server.port()), QStringLiteral("tester"));
    tab->connectPressed();
    tab.reset(); // disposes the terminal; the late connection lands nowhere
    // Gives the late connection time to arrive; the test passes if nothing crashes meanwhile.
    QTest::qWait(500);
    SUCCEED();
}
