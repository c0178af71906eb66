/*
 * Tests the desktop shell as a whole: its entries and view modes, listening, library changes,
 * commands, online help, handed-in packs and replay. Each test on the fixture builds the shell
 * itself through make(), after placing a real library or channel handlers that the shell needs
 * from its start. Input comes as datagrams from a UdpInstrument or as calls on the link's native
 * end. Results are read from the controller, the pages and the message bar. Entries are often
 * pressed by number, so the tests depend on the order of the shell's entry table.
 */
#include "qx_gui/appearance_bar.h"
#include "qx_gui/desk_shell.h"
#include "qx_gui/desk_toolbar.h"
#include "qx_gui/qx_gui_app.h"
#include "qx_mobile/pages/card_list.h"
#include "qx_mobile/pages/raw/raw_cmd_tab.h"
#include "qx_mobile/pages/raw/raw_config_page.h"
#include "qx_mobile/pages/raw/raw_settings_tab.h"
#include "qx_mobile/pages/raw/raw_wl_tab.h"
#include "qx_mobile/pages/raw/replay_page.h"
#include "qx_mobile/pages/raw/source_lock_bar.h"
#include "qx_mobile/pages/shared_objects.h"
#include "qx_mobile/pages/tone_text.h"
#include "qx_mobile/pages/web/web_link_page.h"
#include "qx_mobile/platform/messenger_link.h"
#include "qx_mobile/platform/pref_store.h"
#include "qx_mobile/services/rawdaq/config/raw_config_library.h"
#include "qx_mobile/services/rawdaq/record/data_recorder.h"
#include "qx_mobile/services/rawdaq/replay/replay_player.h"
#include "qx_mobile/state/library_configs.h"
#include "qx_mobile/state/settings_store.h"
#include "qx_mobile/widgets/common_views.h"
#include "qx_mobile/widgets/message_bar.h"
#include "qx_mobile/widgets/page_stack.h"
#include "tests/support/desk_fakes.h"
#include "tests/support/spin.h"
#include "tests/support/udp_instrument.h"
#include "tests/support/ui/test_shell.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>
#include <QVariantMap>
#include <gtest/gtest.h>

using namespace qx;
using namespace qx::test;

namespace {

// The shell as start-up makes it, on memory preferences, with the library stand-in and the
// program's side of the channels played by the test.
class Shell : public ::testing::Test, protected TestShell {
protected:
    void make(bool withLibrary = true)
    {
        makeShared();
        if (realLibrary) {
            // Ownership passes to the shared objects; the test's pointer stays usable as long as
            // they exist.
            realLibrary->setParent(shared);
            shared->configs = new LibraryConfigs(realLibrary, shared);
            shared->library = realLibrary;
        } else if (withLibrary) {
            library = new FakeLibrary;
            library->setParent(shared);
            shared->configs = library;
        }
        DeskShell::Options o = loopbackShellOptions();
        // Commands go to the port of the test's instrument, so the test can receive and compare
        // them.
        o.daq.commandPort = instrument.port();
        // Takes the place of the import dialogs: notes the pack and reports it finished at once,
        // so the shell can go on to the next.
        o.packImport = [this](QWidget*, const QByteArray& bytes, const QString& name, std::function<void()> done) {
            imported.append({ name, bytes });
            done();
        };
        show(std::move(o));
    }

    // isHidden() tells the state of the tile itself. isVisible() would also depend on whether all
    // its parents are on the screen.
    QStringList visibleLabels() const
    {
        QStringList out;
        for (int i = 0; i < DeskShell::kEntries; ++i)
            if (!shell->tile(i)->isHidden())
                out.append(shell->tile(i)->text());
        return out;
    }
    QString bodyText() const
    {
        auto* empty = qobject_cast<EmptyView*>(shell->body());
        return empty ? empty->label()->text() : QString();
    }
    // Empty when nothing is showing, which lets the tests wait for a message to appear.
    QString message() const
    {
        MessageBar* bar = MessageBar::of(shell);
        return bar && bar->isShowing() ? bar->text() : QString();
    }
    // Sends frames from the instrument until the controller has counted them.
    void feed(const QByteArray& datagram)
    {
        RawDaqController* d = shell->daq();
        // The count is read before sending, so an arrival cannot slip in unnoticed. One datagram
        // is sent, to whatever port the controller has now, so the wait also proves that the
        // socket is bound there.
        const qint64 before = d->counters().linkPackets;
        instrument.sendTo(quint16(d->settings().listenPort), datagram);
        // A failed ASSERT in a helper leaves the helper but not the test that called it.
        ASSERT_TRUE(QTest::qWaitFor([&] { return d->counters().linkPackets > before; }, 3000));
    }

    // Set by a test before make(), which then takes it over.
    RawConfigLibrary* realLibrary = nullptr;
    UdpInstrument instrument;
    // Stays null when a real library is used.
    FakeLibrary* library = nullptr;
    // Name and content of each pack that reached the import step, in order of arrival.
    QList<std::pair<QString, QByteArray>> imported;
};

} // namespace

TEST_F(Shell, FirstStartShowsAllEntriesUnderThreeHeadersWithWavelengthSelected)
{
    make();
    ASSERT_EQ(DeskShell::sides().size(), 23u);
    EXPECT_EQ(visibleLabels().size(), 23);
    QStringList headers;
    for (const ToneText* h : shell->headers())
        headers.append(h->text());
    EXPECT_EQ(headers, (QStringList { QStringLiteral("直连"), QStringLiteral("网页"), QStringLiteral("窗口") }));
    EXPECT_EQ(shell->index(), 0);
    EXPECT_NE(qobject_cast<RawWlTab*>(shell->body()), nullptr);
    // Building the shell must not open a socket; listening starts on request.
    EXPECT_FALSE(shell->daq()->counters().listening);
    EXPECT_TRUE(shell->daq()->settings().syncData);
    EXPECT_EQ(shell->daq()->pageView().activePage(), QStringLiteral("wl"));
    // The active configuration was applied once at start.
    EXPECT_EQ(library->applied, 1);
    // The recorder is bound to the configured data folder.
    ASSERT_NE(shell->recorder(), nullptr);
    EXPECT_EQ(shell->recorder()->directory().value_or(QString()), saveDir.path());
    // The controller must write to the same recorder that the shell shows.
    EXPECT_EQ(shell->daq()->recorder(), shell->recorder());
}

TEST_F(Shell, SwitchingTheActiveConfigurationOfTheLibraryWhileListening)
{
    realLibrary = new RawConfigLibrary(prefs);
    realLibrary->load();
    make();
    RawDaqController* d = shell->daq();
    const QString first = realLibrary->activeId();
    const quint16 firstPort = freeUdpPort();
    d->setListenPort(firstPort);
    shell->persist(); // the port goes into the active configuration
    // An empty result means success here; a value would be the reason for a refusal.
    ASSERT_FALSE(realLibrary->add(QStringLiteral("B")).has_value()); // a new active one
    // The new configuration is active at once and has been applied: its own port replaced the one
    // set before.
    EXPECT_EQ(d->settings().listenPort, 8190);
    const quint16 secondPort = freeUdpPort();
    d->setListenPort(secondPort);
    shell->persist();
    shell->listen();
    ASSERT_TRUE(d->counters().listening);

    // Activation while listening has to move the socket, not just the setting; the datagram sent
    // below is counted only if it did.
    realLibrary->activate(first);
    EXPECT_TRUE(d->counters().listening);
    EXPECT_EQ(d->settings().listenPort, firstPort);
    d->setSyncData(true);
    feed(wlFrame({ 1500 }));
    // A change that keeps the revision (a capture) applies nothing.
    d->setListenPort(secondPort);
    shell->persist();
    // The saved change notifies the library's listeners too. If the shell answered by applying the
    // configuration again, it would react to its own saving.
    EXPECT_EQ(d->settings().listenPort, secondPort);
}

TEST_F(Shell, SettingsConfigurationsAndWebLinksHaveTheirPages)
{
    realLibrary = new RawConfigLibrary(prefs);
    realLibrary->load();
    make();
    const QString first = realLibrary->activeId();
    shell->press(DeskShell::entryOf(u"set"));
    auto* tab = shell->body()->findChild<RawSettingsTab*>();
    ASSERT_NE(tab, nullptr);
    ASSERT_NE(shell->body()->findChild<AppearanceBar*>(), nullptr);
    QLineEdit* name = tab->form()->field(raw_settings::Field::configName);
    QLineEdit* hz = tab->form()->field(raw_settings::Field::hz);
    name->setText(QStringLiteral("一号站"));
    hz->setText(QStringLiteral("50"));
    // The form hands its values to the controller, and the two checks below show that they also
    // reached the library.
    ASSERT_TRUE(tab->form()->apply());
    EXPECT_EQ(realLibrary->active().name(), QStringLiteral("一号站"));
    EXPECT_EQ(realLibrary->active().settings().sampleHz, 50); // saved by the shell

    // Another configuration made active elsewhere shows in the form at once.
    ASSERT_FALSE(realLibrary->add(QStringLiteral("二号站")).has_value());
    // The form follows the active configuration with no page change in between. The new
    // configuration has its own sample rate of 0, so the 50 must not carry over.
    EXPECT_EQ(name->text(), QStringLiteral("二号站"));
    EXPECT_EQ(hz->text(), QStringLiteral("0"));
    realLibrary->activate(first);
    // The earlier values come back from the library, so they were stored with their own
    // configuration.
    EXPECT_EQ(name->text(), QStringLiteral("一号站"));
    EXPECT_EQ(hz->text(), QStringLiteral("50"));

    shell->press(DeskShell::entryOf(u"config"));
    auto* configs = shell->body()->findChild<RawConfigPage*>();
    ASSERT_NE(configs, nullptr);
    spin(30);
    // The first configuration and the one added above.
    EXPECT_EQ(configs->tiles()->rowCount(), 2);
    shell->press(DeskShell::entryOf(u"weblink"));
    EXPECT_NE(shell->body()->findChild<web::WebLinkPage*>(), nullptr);
}

TEST_F(Shell, ViewModesDecideWhichDirectEntriesShow)
{
    make();
    // The counts follow from the hidden lists: of 23 entries, simple hides 8 and leaves 15,
    // regular hides 5 and leaves 18, and expert hides none.
    const struct {
        const char* view;
        int shown;
        QStringList hidden;
    } rows[] = {
        { "simple", 15, { "物理量", "传感器", "报警", "原数", "保存", "数据", "命令", "终端" } },
        { "regular", 18, { "原数", "保存", "数据", "命令", "终端" } },
        { "expert", 23, {} },
    };
    for (const auto& r : rows) {
        shared->settings->setFieldView(QString::fromLatin1(r.view), true);
        const QStringList shown = visibleLabels();
        EXPECT_EQ(shown.size(), r.shown) << r.view;
        for (const QString& h : r.hidden)
            EXPECT_FALSE(shown.contains(h)) << r.view << " " << qPrintable(h);
        // These stay in all three views. A view mode thins out the direct entries and leaves the
        // web and window groups alone.
        for (const char* always : { "波长", "统计", "设置", "监测配置", "设备", "帮助", "在线帮助" })
            EXPECT_TRUE(shown.contains(QString::fromUtf8(always))) << r.view << " " << always;
    }
}

TEST_F(Shell, AHiddenSelectionMovesToTheFirstEntryAndAWebEntryStays)
{
    make();
    shared->settings->setFieldView(QStringLiteral("expert"), true);
    shell->press(7); // 原数
    EXPECT_EQ(shell->daq()->pageView().activePage(), QStringLiteral("raw"));
    shared->settings->setFieldView(QStringLiteral("simple"), true);
    // The selected entry is hidden in the simple view, so the selection falls back to the first
    // one. The controller's active page must move along, or it would go on working for a page
    // nobody sees.
    EXPECT_EQ(shell->index(), 0);
    EXPECT_NE(qobject_cast<RawWlTab*>(shell->body()), nullptr);
    EXPECT_EQ(shell->daq()->pageView().activePage(), QStringLiteral("wl"));

    shell->press(15); // 设备
    QWidget* body = shell->body();
    // Changing the view must not rebuild the page of an entry that remains visible, hence the
    // comparison of the pointer.
    shared->settings->setFieldView(QStringLiteral("regular"), true);
    EXPECT_EQ(shell->index(), 15);
    EXPECT_EQ(shell->body(), body);
    EXPECT_EQ(visibleLabels().size(), 18);
    // An entry without key leaves the controller's page as it was.
    EXPECT_EQ(shell->daq()->pageView().activePage(), QStringLiteral("wl"));
}

TEST_F(Shell, OnlineHelpChangesNoSelection)
{
    make();
    // Filled by the browser handler; as long as it is empty, no address was handed out.
    QVariantMap opened;
    link.nativeEnd().setHandler(
        QStringLiteral("qx_mobile/browser"), [&](const QString&, const QVariant& args, ReplyFn reply) {
            opened = args.toMap();
            reply(MethodReply::success(true));
        });
    // Any entry but the first will do: it shows that the selection is kept and not reset to 0.
    shell->press(2);
    QWidget* body = shell->body();
    PageStack* pages = root->pages();

    // No help server configured: the program's own help page opens over the shell.
    shell->press(22);
    // Entry 22 is an action and not a page of the shell, so index and body stay as they were. The
    // depth of 2 is the shell with the help page on top.
    EXPECT_EQ(shell->index(), 2);
    EXPECT_EQ(shell->body(), body);
    EXPECT_EQ(pages->depth(), 2);
    EXPECT_TRUE(opened.isEmpty());
    // Back to depth 1, so that the check at the end can tell that the browser case opened no page.
    pages->pop();

    // A configured server: the address goes to the desktop's URL handler as one value.
    prefs.setString(DeskShell::kHelpUrlKey, QStringLiteral("help.example:8080/docs&start"));
    shell->press(22);
    // The call crosses the channel, so its arrival is awaited and not expected at once.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !opened.isEmpty(); }, 2000));
    EXPECT_EQ(opened.value(QStringLiteral("url")).toString(),
        QStringLiteral("http://help.example:8080/docs&start/qx2/help/reader.html#/qx_gui-beginner"));
    EXPECT_EQ(shell->index(), 2);
    EXPECT_EQ(shell->body(), body);
    EXPECT_EQ(pages->depth(), 1);
}

TEST(DeskShellHelp, AddressOfTheConfiguredServer)
{
    // Blank settings give no address. A missing scheme becomes http, a given port is kept, and a
    // slash at the end is not doubled. Schemes other than http and https are refused, and so are
    // settings with a query or fragment, as the help path is appended to the text.
    const struct {
        const char* setting;
        const char* want; // null: no server, the program's own page
    } rows[] = {
        { "", nullptr },
        { "   ", nullptr },
        { "http://10.0.0.9", "http://10.0.0.9/qx2/help/reader.html#/qx_gui-beginner" },
        { "https://docs.example.com/", "https://docs.example.com/qx2/help/reader.html#/qx_gui-beginner" },
        { "10.0.0.9:8000", "http://10.0.0.9:8000/qx2/help/reader.html#/qx_gui-beginner" },
        { "ftp://10.0.0.9", nullptr },
        { "file:///etc", nullptr },
        { "10.0.0.9/?page=1", nullptr },
        { "10.0.0.9#top", nullptr },
    };
    for (const auto& r : rows) {
        const auto got = DeskShell::onlineHelpAddress(QString::fromLatin1(r.setting));
        if (!r.want)
            EXPECT_FALSE(got.has_value()) << r.setting;
        else
            EXPECT_EQ(got.value_or(QString()), QString::fromLatin1(r.want)) << r.setting;
    }
}

TEST_F(Shell, ANewLibraryRevisionWhileListeningClearsAndRebindsOnTheConfiguredPort)
{
    make();
    RawDaqController* d = shell->daq();
    const quint16 first = freeUdpPort();
    d->setListenPort(first);
    shell->listen();
    ASSERT_TRUE(d->counters().listening);
    // Puts points into the live data, so that finding them gone after the switch means something.
    feed(wlFrame({ 1200 }));
    ASSERT_FALSE(d->liveData().wlPoints.empty());

    // The same revision notified again: nothing changes.
    emit library->changed();
    // Still the one application from the start: the revision decides, not the signal.
    EXPECT_EQ(library->applied, 1);
    EXPECT_FALSE(d->liveData().wlPoints.empty());
    EXPECT_EQ(d->settings().listenPort, first);

    const quint16 second = freeUdpPort();
    library->activate(second);
    EXPECT_EQ(library->applied, 2);
    // Points measured under the old configuration must not be shown under the new one.
    EXPECT_TRUE(d->liveData().wlPoints.empty());
    EXPECT_TRUE(d->counters().listening);
    EXPECT_EQ(d->settings().listenPort, second);
    feed(wlFrame({ 1300 })); // arrives on the new port

    // Not listening: the configuration is applied and listening stays off.
    shell->listen();
    // listen() is a toggle, so the call above ended the listening begun earlier in this test.
    ASSERT_FALSE(d->counters().listening);
    const quint16 third = freeUdpPort();
    library->activate(third);
    EXPECT_FALSE(d->counters().listening);
    // The port is stored even though no socket is bound, ready for the next start of listening.
    EXPECT_EQ(d->settings().listenPort, third);
}

TEST_F(Shell, ListenReportsABusyPortAndTheToolbarOffersListeningAgain)
{
    make();
    QUdpSocket holder;
    // Port 0 lets the system choose a free port. The holder keeps it bound, so the shell's own
    // attempt must fail.
    ASSERT_TRUE(holder.bind(QHostAddress::AnyIPv4, 0));
    shell->daq()->setListenPort(holder.localPort());
    shell->listen();
    EXPECT_FALSE(shell->daq()->counters().listening);
    EXPECT_EQ(message(), QStringLiteral("无法监听 UDP :") + QString::number(holder.localPort()));
    // After the failure the button still offers to listen, with the port, and does not change to
    // stop.
    EXPECT_EQ(shell->toolbar()->listenButton()->text(), QStringLiteral("监听 :") + QString::number(holder.localPort()));
}

TEST_F(Shell, CommandsReportWhereTheyWentOrWhyNot)
{
    make();
    ASSERT_TRUE(instrument.bound());
    // No data source yet.
    shell->command(QStringLiteral("*chs!;"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !message().isEmpty(); }, 2000));
    // A command is sent to the source of the data, so without one it must be reported as unsent
    // and not be dropped silently.
    EXPECT_EQ(message(), QStringLiteral("命令没有发出：无数据源"));

    shell->daq()->setListenPort(freeUdpPort());
    shell->listen();
    // The sender of this frame becomes the data source and with it the target of the next command.
    feed(wlFrame({ 1000 }));
    // Removes the failure text, so the wait below can end just by a new message.
    MessageBar::of(shell)->dismiss();
    shell->command(QStringLiteral("*chw!;"));
    // Receipt at the instrument is checked apart from the message, which by itself would only show
    // what the shell claims.
    EXPECT_TRUE(instrument.receive().startsWith("*chw!;"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return message().startsWith(QStringLiteral("已下发")); }, 2000));
    // The message names the command, its target and the local address it was sent from.
    EXPECT_EQ(message(), QStringLiteral("已下发 *chw!; → 127.0.0.2:8193，从 127.0.0.1"));
}

TEST_F(Shell, ThePressedLockBannerSelectsStatistics)
{
    make();
    SourceLockBar* banner = shell->lockBanner();
    // The lock is on from the start, which is why the banner can be pressed without further setup.
    ASSERT_TRUE(shell->daq()->sourceFilter().sourceLocked());
    EXPECT_FALSE(banner->isHidden());
    // A real mouse event, so the banner's own click handling is tested as well.
    QTest::mouseClick(banner, Qt::LeftButton);
    EXPECT_EQ(shell->index(), 12);
    EXPECT_EQ(shell->daq()->pageView().activePage(), QStringLiteral("stats"));
}

TEST_F(Shell, TheCommandEntryHostsTheCommandTabWithTheShellsCommandStep)
{
    make();
    shell->press(10);
    auto* tab = qobject_cast<RawCmdTab*>(shell->body());
    ASSERT_NE(tab, nullptr);
    tab->commandButtons().first()->click(); // 切波长, no source yet
    ASSERT_TRUE(QTest::qWaitFor([&] { return !message().isEmpty(); }, 2000));
    // The same text as for a command given to the shell directly, so the tab's button goes through
    // the shell's command step.
    EXPECT_EQ(message(), QStringLiteral("命令没有发出：无数据源"));
}

TEST_F(Shell, PacksHandedInByTheProgramReachTheImportFlow)
{
    // The packs waiting at the program. The shell fetches them one by one with "take" until an
    // answer comes back empty.
    QList<QVariantMap> waiting { { { QStringLiteral("name"), QStringLiteral("站点.qx2cfg") },
                                     { QStringLiteral("bytes"), QByteArray("PK-one") } },
        { { QStringLiteral("name"), QStringLiteral("b.qx2cfg") }, { QStringLiteral("bytes"), QByteArray("PK-two") } } };
    // Three takes are expected for two packs: one for each and one that finds nothing.
    int takes = 0;
    // Installed before make(), because the shell asks for waiting packs by itself soon after it is
    // shown.
    link.nativeEnd().setHandler(
        QStringLiteral("qx_mobile/incoming_pack"), [&](const QString& method, const QVariant&, ReplyFn reply) {
            if (method != QLatin1String("take"))
                return reply(MethodReply::notImplemented());
            ++takes;
            // Success without a value means that no pack is left.
            reply(waiting.isEmpty() ? MethodReply::success() : MethodReply::success(waiting.takeFirst()));
        });
    make();
    // Taken once after the first frame: both packs, in order, then the drain ends.
    ASSERT_TRUE(QTest::qWaitFor([&] { return takes == 3; }, 2000));
    // The third take's empty answer ends the drain on a later turn of the event loop.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !shell->takingIncoming(); }, 2000));
    ASSERT_EQ(imported.size(), 2);
    EXPECT_EQ(imported[0].first, QStringLiteral("站点.qx2cfg"));
    EXPECT_EQ(imported[0].second, QByteArray("PK-one"));
    EXPECT_EQ(imported[1].first, QStringLiteral("b.qx2cfg"));
    EXPECT_FALSE(shell->takingIncoming());

    // The program reports another one opened.
    waiting.append(
        { { QStringLiteral("name"), QStringLiteral("c.qx2cfg") }, { QStringLiteral("bytes"), QByteArray("3") } });
    // The notice carries no pack; it makes the shell start taking again.
    link.nativeEnd().invoke(QStringLiteral("qx_mobile/incoming_pack"), QStringLiteral("opened"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return imported.size() == 3; }, 2000));
    EXPECT_EQ(imported[2].first, QStringLiteral("c.qx2cfg"));
}

TEST_F(Shell, APackTheProgramCouldNotReadIsReportedByName)
{
    // The first entry has an error in place of bytes and the second is sound, so the test shows
    // that one bad pack does not hold up the rest.
    QList<QVariantMap> waiting { { { QStringLiteral("name"), QStringLiteral("站点.qx2cfg") },
                                     { QStringLiteral("error"), QStringLiteral("文件不存在") } },
        { { QStringLiteral("name"), QStringLiteral("b.qx2cfg") }, { QStringLiteral("bytes"), QByteArray("PK") } } };
    link.nativeEnd().setHandler(
        QStringLiteral("qx_mobile/incoming_pack"), [&](const QString& method, const QVariant&, ReplyFn reply) {
            if (method != QLatin1String("take"))
                return reply(MethodReply::notImplemented());
            reply(waiting.isEmpty() ? MethodReply::success() : MethodReply::success(waiting.takeFirst()));
        });
    make();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !message().isEmpty(); }, 2000));
    // The message gives the file name and the program's reason.
    EXPECT_EQ(message(), QStringLiteral("打不开配置包「站点.qx2cfg」：文件不存在"));
    // The next one still comes through.
    ASSERT_TRUE(QTest::qWaitFor([&] { return imported.size() == 1; }, 2000));
    // The unreadable pack never reached the import step, so the sound one is the first in the
    // list.
    EXPECT_EQ(imported[0].first, QStringLiteral("b.qx2cfg"));
}

TEST_F(Shell, TheWindowCannotGetNarrowerThanTheToolbarNeeds)
{
    make();
    // The root goes into the program's window, whose layout takes the root's minimum as its own.
    EXPECT_GE(root->minimumSizeHint().width(), DeskShell::kMinWidth);
    QWidget window;
    auto* box = new QVBoxLayout(&window);
    box->setContentsMargins(0, 0, 0, 0);
    box->addWidget(root.get());
    // Asks for 900 pixels; whatever is asked, the result may not fall below kMinWidth.
    window.resize(900, 700);
    window.show();
    // Lets the layout apply its minimum before the width is read.
    QApplication::processEvents();
    EXPECT_GE(window.width(), DeskShell::kMinWidth);
    // The fixture owns the root. Left as a child, it would be deleted by the window at the end of
    // this test and then once more by the fixture.
    root->setParent(nullptr);
}

TEST_F(Shell, WithoutAnIncomingPackServiceNothingIsShown)
{
    make();
    // Nothing is expected, so the test can just give the request time to be answered.
    spin(50);
    EXPECT_TRUE(imported.isEmpty());
    // The unanswered service must also end the taking, or the shell would wait for packs for good.
    EXPECT_FALSE(shell->takingIncoming());
}

TEST_F(Shell, TheReplayEntryDrivesTheMainRoadFromTheWindow)
{
    make();
    RawDaqController* d = shell->daq();
    d->setListenPort(freeUdpPort());
    shell->press(3); // 回放
    auto* pane = qobject_cast<ReplayPage*>(shell->body());
    ASSERT_NE(pane, nullptr);
    // Sending to this computer starts listening and takes the replay as the source.
    pane->demoBox(ReplayDemo::fbgSlow)->click();
    pane->playButton()->click();
    ASSERT_TRUE(shell->replay()->playing()) << qPrintable(shell->replay()->error());
    // The test never called listen(): the play button did it, because the replay is sent to this
    // computer.
    EXPECT_TRUE(d->counters().listening);
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return !d->liveData().wlPoints.empty() || !d->liveData().lastWlPoints.empty(); }, 3000));
    // The toolbar follows the player with some delay, so the chip is awaited.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !shell->toolbar()->replayChip()->isHidden(); }, 2000));
    EXPECT_TRUE(shell->toolbar()->replayChip()->text().startsWith(QStringLiteral("回放")));
    EXPECT_EQ(shell->toolbar()->listenButton()->text(), QStringLiteral("停止"));

    // Another entry shown: the replay keeps sending.
    shell->press(12);
    // The replay page is no longer shown, but the player belongs to the shell and goes on.
    EXPECT_TRUE(shell->replay()->playing());
    shell->toolbar()->replayChip()->click();
    EXPECT_FALSE(shell->replay()->playing());
    EXPECT_EQ(shell->replay()->status(), QStringLiteral("已停止"));
    shell->listen();
    // Stopping the replay had left the listener running, so this toggle turns it off.
    EXPECT_FALSE(d->counters().listening);
}

TEST_F(Shell, ClosingWhileAReplayRunsReleasesThePlayerFirst)
{
    make();
    shell->daq()->setListenPort(freeUdpPort());
    shell->press(3);
    auto* page = qobject_cast<ReplayPage*>(shell->body());
    ASSERT_NE(page, nullptr);
    page->demoBox(ReplayDemo::fbgSlow)->click();
    page->playButton()->click();
    // Without a running replay, the destruction below would not test anything.
    ASSERT_TRUE(shell->replay()->playing());
    // Ending a running replay still touches the controller, so the player has to go first. Getting
    // through this line without a crash is the whole check.
    root.reset(); // the player ends its replay while the controller is still there
    SUCCEED();
}
