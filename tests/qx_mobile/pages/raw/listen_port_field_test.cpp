/*
 * Checks a port entry field against a real RawDaqController, with preferences in memory and a fake
 * configuration library reached through the window's SharedObjects. The fixture tests either enter
 * text through type() or change the port on the controller, then compare the field's text, its
 * error text, the controller's settings and the recorded side effects. An entry is checked as soon
 * as apply() returns, whereas a port changed on the controller is looked for after spin() has run
 * the event loop.
 */
#include "qx_mobile/pages/raw/listen_port_field.h"
#include "qx_mobile/pages/shared_objects.h"
#include "qx_mobile/platform/pref_store.h"
#include "qx_mobile/state/settings_store.h"
#include "qx_mobile/widgets/icon_button.h"
#include "tests/support/desk_fakes.h"
#include "tests/support/spin.h"
#include "tests/support/udp_instrument.h"

#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

using namespace qx;
using namespace qx::test;

namespace {

// The field in a window that offers the shared objects, as the shell's toolbar has it.
class PortField : public ::testing::Test {
protected:
    void SetUp() override
    {
        shared.prefs = &prefs;
        shared.settings = &settings;
        shared.configs = &library;
        // The field is built without a parent, so it can find these objects through its window
        // only once the layout has taken it in. The pointers are filled in before the window
        // offers them.
        SharedObjects::provide(&window, &shared);
        // The callback leaves a mark in order, by which a test tells an applied port from a
        // refused one.
        field = new ListenPortField(&daq, [this] { order.append(QStringLiteral("applied")); });
        auto* box = new QVBoxLayout(&window);
        box->addWidget(field);
        // Somewhere else to hold the focus, as in a window with more than the field.
        other = new QLineEdit;
        box->addWidget(other);
        window.show();
        other->setFocus();
    }
    // Calls apply() directly, so a test needs neither a key press nor a change of focus to submit
    // the text.
    void type(const QString& text)
    {
        field->edit()->setText(text);
        field->apply();
    }

    // The order of the members matters: settings is built from prefs, and window is destroyed
    // before daq, shared and the stores, taking its child field with it while they still exist.
    MemoryPrefStore prefs;
    SettingsStore settings { prefs };
    FakeLibrary library;
    SharedObjects shared;
    RawDaqController daq;
    QWidget window;
    ListenPortField* field = nullptr;
    QLineEdit* other = nullptr;
    QStringList order;
};

} // namespace

TEST(ListenPortFieldText, LocalListenText)
{
    using listen_port_field::localListenText;
    // Without an address the port stands alone; otherwise the port is repeated after each address
    // and the pairs are joined by two spaces.
    EXPECT_EQ(localListenText({}, 8190), QStringLiteral("本机 :8190"));
    EXPECT_EQ(localListenText({ QStringLiteral("192.168.1.20") }, 9000), QStringLiteral("本机 192.168.1.20:9000"));
    EXPECT_EQ(localListenText({ QStringLiteral("192.168.1.20"), QStringLiteral("10.0.0.5") }, 8190),
        QStringLiteral("本机 192.168.1.20:8190  10.0.0.5:8190"));
}

TEST_F(PortField, RefusesWhatIsNoPortWithoutAskingTheController)
{
    EXPECT_EQ(field->edit()->text(), QStringLiteral("8190"));
    // 0 and 65536 lie just outside the range. 0x1f90 would be 8080 in hexadecimal, and 8190.0
    // equals the port already set, so for that one the error text is the telling check.
    for (const char* bad : { "0", "65536", "-1", "abc", "", "  ", "81 90", "0x1f90", "8190.0" }) {
        type(QString::fromLatin1(bad));
        EXPECT_EQ(field->errorText(), QStringLiteral("1–65535")) << bad;
        EXPECT_EQ(daq.settings().listenPort, 8190) << bad;
    }
    // Both lists still empty means the refusals ended before the callback and before any capture
    // into the library.
    EXPECT_TRUE(order.isEmpty());
    EXPECT_TRUE(library.captures.isEmpty());
}

TEST_F(PortField, AcceptedPortIsStoredInTheConfigurationThenThePreferencesThenApplied)
{
    type(QStringLiteral("1–65535")); // an error first; a success clears it
    // A style that can be recognised in the fake library's captures, to show which settings were
    // captured.
    settings.setVisualStyle(QStringLiteral("night"));
    type(QStringLiteral("  8191 "));
    EXPECT_EQ(field->errorText(), QString());
    EXPECT_EQ(daq.settings().listenPort, 8191);
    EXPECT_EQ(library.captures, QStringList { QStringLiteral("night") });
    EXPECT_EQ(library.capturedPorts, std::vector<int> { 8191 });
    EXPECT_EQ(prefs.getInt(ListenPortField::kPortKey), 8191);
    EXPECT_EQ(order, QStringList { QStringLiteral("applied") });
}

TEST_F(PortField, ABusyPortKeepsThePreviousOneAndSaysSo)
{
    const quint16 first = freeUdpPort();
    ASSERT_TRUE(daq.start(first));
    QUdpSocket holder;
    // Port 0 lets the system pick a port, which stays taken as long as holder lives. Typing that
    // number therefore makes the bind fail.
    ASSERT_TRUE(holder.bind(QHostAddress::AnyIPv4, 0));
    type(QString::number(holder.localPort()));
    EXPECT_EQ(field->errorText(), QStringLiteral("端口被占用"));
    // A failed move leaves the controller listening on first, and the field drops the typed number
    // to show that port again.
    EXPECT_EQ(field->edit()->text(), QString::number(first));
    EXPECT_TRUE(daq.counters().listening);
    EXPECT_EQ(daq.settings().listenPort, first);
    EXPECT_FALSE(prefs.contains(ListenPortField::kPortKey));
    EXPECT_TRUE(order.isEmpty());

    // Moving to a free port while listening rebinds there.
    const quint16 second = freeUdpPort();
    type(QString::number(second));
    EXPECT_EQ(field->errorText(), QString());
    EXPECT_TRUE(daq.counters().listening);
    EXPECT_EQ(daq.settings().listenPort, second);
}

TEST_F(PortField, FollowsThePortChangedElsewhereButNotWhileTyping)
{
    daq.setListenPort(9001);
    spin(40);
    EXPECT_EQ(field->edit()->text(), QStringLiteral("9001"));

    QApplication::setActiveWindow(&window);
    field->edit()->setFocus();
    // Focus may arrive late, after the window is activated. Without it the field would count as
    // not being edited and would take over 9002.
    ASSERT_TRUE(QTest::qWaitFor([&] { return field->edit()->hasFocus(); }, 1000));
    field->edit()->setText(QStringLiteral("90"));
    daq.setListenPort(9002);
    spin(40);
    EXPECT_EQ(field->edit()->text(), QStringLiteral("90"));

    other->setFocus();
    daq.setListenPort(9003);
    spin(40);
    // With the focus gone, the unfinished 90 gives way to the controller's port.
    EXPECT_EQ(field->edit()->text(), QStringLiteral("9003"));
}

TEST_F(PortField, AnotherControllerIsFollowedAtOnce)
{
    // This local hides the fixture's line edit of the same name.
    RawDaqController other;
    other.setListenPort(7010);
    field->setController(&other);
    EXPECT_EQ(field->edit()->text(), QStringLiteral("7010"));
    daq.setListenPort(7020); // the old one no longer drives the field
    other.setListenPort(7030);
    spin(40);
    EXPECT_EQ(field->edit()->text(), QStringLiteral("7030"));
    // The local controller is destroyed before the fixture's field, so the field is handed back to
    // daq while both still exist.
    field->setController(&daq);
}
