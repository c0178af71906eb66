/*
 * Takes the shell from a replayed demonstration to configured sensors, live quantities and
 * settings files. The replay goes to the shell's own listening port, the automatic configuration
 * builds sensors from the latest wavelength frame, and the result lands in the controller's JSON
 * documents, which the tests read back. The program's file dialogs are replaced by a channel
 * handler over a map in memory, so an exported file can be imported again. Results of button
 * presses show in the message bar, which has to be dismissed before a step whose message is
 * awaited.
 */
#include "qx_gui/desk_shell.h"
#include "qx_gui/qx_gui_app.h"
#include "qx_mobile/pages/raw/raw_alert_tab.h"
#include "qx_mobile/pages/raw/raw_pv_tab.h"
#include "qx_mobile/pages/raw/raw_sensor_tab.h"
#include "qx_mobile/pages/raw/replay_page.h"
#include "qx_mobile/pages/shared_objects.h"
#include "qx_mobile/platform/channel_names.h"
#include "qx_mobile/platform/messenger_link.h"
#include "qx_mobile/platform/pref_store.h"
#include "qx_mobile/services/rawdaq/config/settings_file_io.h"
#include "qx_mobile/services/rawdaq/replay/replay_player.h"
#include "qx_mobile/state/settings_store.h"
#include "qx_mobile/widgets/message_bar.h"
#include "tests/support/desk_fakes.h"
#include "tests/support/spin.h"
#include "tests/support/udp_instrument.h"
#include "tests/support/ui/test_shell.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QPushButton>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

using namespace qx;
using namespace qx::test;

namespace {

// The shell as start-up makes it, a demonstration replayed to its own controller, and the
// program's file dialogs played by the test.
class ShellPv : public ::testing::Test, protected TestShell {
protected:
    // Everything the shell needs is in place before show(); the file handler may come later
    // because it is first used when a button is pressed.
    void SetUp() override
    {
        makeShared();
        library = new FakeLibrary;
        library->setParent(shared);
        shared->configs = library;
        show(loopbackShellOptions(), QSize(1100, 800));
        link.nativeEnd().setHandler(
            channel::kSettingsFile, [this](const QString& m, const QVariant& args, ReplyFn reply) {
                // Export files the bytes under the name the shell chose, and import returns
                // whatever importName points to. A name that was never exported gives empty bytes.
                if (m == QLatin1String("export")) {
                    files[args.toMap().value(QStringLiteral("name")).toString()]
                        = args.toMap().value(QStringLiteral("bytes")).toByteArray();
                    reply(MethodReply::success(true));
                } else if (m == QLatin1String("import")) {
                    reply(MethodReply::success(files.value(importName)));
                } else {
                    reply(MethodReply::notImplemented());
                }
            });
    }
    // The shell goes first, while the members captured by the file handler still exist.
    void TearDown() override { root.reset(); }

    // Gives an empty string when there is no bar or it is not showing, so an old text counts until
    // it is dismissed or replaced.
    QString message() const
    {
        MessageBar* bar = MessageBar::of(shell);
        return bar && bar->isShowing() ? bar->text() : QString();
    }
    // Compares the whole text. Call dismiss() before the action, or a message left from an earlier
    // step can satisfy the wait.
    bool waitMessage(const QString& text)
    {
        return QTest::qWaitFor([&] { return message() == text; }, 3000);
    }
    void dismiss()
    {
        if (MessageBar* bar = MessageBar::of(shell))
            bar->dismiss();
    }
    // Gives the dialog up to 2 seconds to appear and returns null if none does. The wait's own
    // result is dropped because the second lookup tells the same.
    pv_pages::PvDialog* dialog()
    {
        (void)QTest::qWaitFor([&] { return pv_pages::PvDialog::top(shell) != nullptr; }, 2000);
        return pv_pages::PvDialog::top(shell);
    }

    // Owned by the shared objects; kept here to read what the shell saved into it.
    FakeLibrary* library = nullptr;
    QMap<QString, QByteArray> files;
    QString importName;
};

} // namespace

TEST_F(ShellPv, ADemonstrationConfiguresSensorsAndBothFilesRoundTrip)
{
    RawDaqController* d = shell->daq();
    // Set before playing, because the replay is sent to this port.
    d->setListenPort(freeUdpPort());
    shell->press(DeskShell::entryOf(u"play"));
    auto* replay = qobject_cast<ReplayPage*>(shell->body());
    ASSERT_NE(replay, nullptr);
    replay->demoBox(ReplayDemo::fbgSlow)->click();
    replay->playButton()->click();
    ASSERT_TRUE(shell->replay()->playing()) << qPrintable(shell->replay()->error());
    // The automatic configuration works from the latest frame, so it has nothing to build from
    // until one has arrived.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !d->liveData().wlForAuto().empty(); }, 3000));

    // 传感器 → 自动配置 → 配置: one sensor per distinct peak of the latest frame.
    shell->press(DeskShell::entryOf(u"sensor"));
    auto* sensors = qobject_cast<RawSensorTab*>(shell->body());
    ASSERT_NE(sensors, nullptr);
    // Remembered so that the test can tell afterwards that configuring also saved into the
    // library, and not just into the controller.
    const int capturesBefore = int(library->captures.size());
    sensors->button(QStringLiteral("自动配置"))->click();
    pv_pages::PvDialog* run = dialog();
    ASSERT_NE(run, nullptr);
    run->button(QStringLiteral("配置"))->click();
    // Just the start of the message is compared, so the test does not depend on what the replay
    // happened to deliver.
    ASSERT_TRUE(QTest::qWaitFor([&] { return message().startsWith(QStringLiteral("已清空并按当前 ")); }, 3000))
        << qPrintable(message());
    const auto made = PvSensor::decode(d->pvDocs().sensorsJson);
    ASSERT_FALSE(made.empty());
    EXPECT_TRUE(d->settings().pvEnabled);
    EXPECT_GT(int(library->captures.size()), capturesBefore);
    QSet<qint64> channels;
    for (const PvSensor& s : made) {
        // The name is made from the id: the sensor with id 3 is called "n3".
        EXPECT_EQ(s.name(), QStringLiteral("n") + QString::number(s.id()));
        channels.insert(s.channel());
    }
    // The list is filled from the document after the change, so it gets a moment before its rows
    // are counted.
    spin(50);
    EXPECT_EQ(sensors->list()->model()->rowCount(), int(made.size()));
    shell->replay()->stop();

    // Export, clear, import: the same document.
    const QString configured = d->pvDocs().sensorsJson;
    dismiss();
    sensors->button(QStringLiteral("导出"))->click();
    ASSERT_TRUE(waitMessage(QStringLiteral("已导出传感器")));
    // The file is the stored document byte for byte in UTF-8, with no reformatting on the way out.
    EXPECT_EQ(files.value(QStringLiteral("sensors.json")), configured.toUtf8());
    // Empties the sensors while passing the alarms on as they are. Without this step the
    // comparison after the import would hold even if the import did nothing.
    d->setPvConfig(QStringLiteral("[]"), d->pvDocs().alertsJson);
    importName = QStringLiteral("sensors.json");
    dismiss();
    sensors->button(QStringLiteral("导入"))->click();
    ASSERT_TRUE(waitMessage(QStringLiteral("已导入传感器")));
    EXPECT_EQ(d->pvDocs().sensorsJson, configured);

    // 报警: edit the factory record, export it, lose it, import it again.
    shell->press(DeskShell::entryOf(u"alert"));
    auto* alerts = qobject_cast<RawAlertTab*>(shell->body());
    ASSERT_NE(alerts, nullptr);
    alerts->tap(0);
    auto* edit = qobject_cast<AlertDialog*>(dialog());
    ASSERT_NE(edit, nullptr);
    edit->setField(QStringLiteral("名称"), QStringLiteral("现场温度"));
    // One band per line, low bound first: the text gives the bands -200 to 0 and 85 to 2000, and
    // the second is checked below as index 1.
    edit->setField(QStringLiteral("报警范围"), QStringLiteral("-200 0\n85 2000"));
    edit->button(QStringLiteral("保存"))->click();
    spin(20);
    // With an empty document this yields the factory record. The size of 1 shows that the edited
    // record took its place and was not added beside it.
    const auto saved = PvAlert::effective(d->pvDocs().alertsJson);
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(saved[0].name(), QStringLiteral("现场温度"));
    EXPECT_EQ(saved[0].bands(PvKind::alarm)[1], (PvBand { 85, 2000 }));
    const QString alertDoc = d->pvDocs().alertsJson;
    dismiss();
    alerts->button(QStringLiteral("导出"))->click();
    ASSERT_TRUE(waitMessage(QStringLiteral("已导出报警")));
    // The mirror of the sensor step: the alarms are emptied and the sensors kept, so the import
    // has something to restore.
    d->setPvConfig(d->pvDocs().sensorsJson, QStringLiteral("[]"));
    importName = QStringLiteral("alert.json");
    dismiss();
    alerts->button(QStringLiteral("导入"))->click();
    ASSERT_TRUE(waitMessage(QStringLiteral("已导入报警")));
    EXPECT_EQ(d->pvDocs().alertsJson, alertDoc);
    EXPECT_EQ(d->pvDocs().sensorsJson, configured); // the alarm tab passes the sensors on unchanged
}

TEST_F(ShellPv, WithoutTheFileServiceBothButtonsEndQuietly)
{
    // An empty handler takes the fixture's file service away again.
    link.nativeEnd().setHandler(channel::kSettingsFile, {});
    shell->press(DeskShell::entryOf(u"sensor"));
    auto* sensors = qobject_cast<RawSensorTab*>(shell->body());
    ASSERT_NE(sensors, nullptr);
    sensors->button(QStringLiteral("导出"))->click();
    sensors->button(QStringLiteral("导入"))->click();
    // Nothing is expected to appear, so there is no condition to wait for; the fixed time gives
    // late replies a chance to show a message.
    spin(100);
    EXPECT_TRUE(message().isEmpty());
    EXPECT_EQ(shell->daq()->pvDocs().sensorsJson, QStringLiteral("[]"));
}

TEST_F(ShellPv, TheQuantityEntryShowsLiveValuesOfAConfiguredDemonstration)
{
    RawDaqController* d = shell->daq();
    d->setListenPort(freeUdpPort());
    shell->press(DeskShell::entryOf(u"play"));
    auto* replay = qobject_cast<ReplayPage*>(shell->body());
    ASSERT_NE(replay, nullptr);
    replay->demoBox(ReplayDemo::fbgSlow)->click();
    replay->playButton()->click();
    ASSERT_TRUE(shell->replay()->playing()) << qPrintable(shell->replay()->error());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !d->liveData().wlForAuto().empty(); }, 3000));

    // Opening 物理量 without sensors offers the configuration once.
    shell->press(DeskShell::entryOf(u"pv"));
    auto* tab = qobject_cast<RawPvTab*>(shell->body());
    ASSERT_NE(tab, nullptr);
    // No button was pressed: showing the page without sensors is what opens this dialog.
    pv_pages::PvDialog* run = dialog();
    ASSERT_NE(run, nullptr);
    run->button(QStringLiteral("配置"))->click();
    // The count is tested first, so the quantity data is not read before some frames have been
    // worked out.
    ASSERT_TRUE(QTest::qWaitFor([&] { return d->counters().pvCount > 3 && !d->liveData().pv->points.empty(); }, 3000));
    // A reference into the live data. It is used before spin() runs the event loop again, when a
    // new frame may replace the points.
    const auto& points = d->liveData().pv->points;
    // A point may lack a value, so one point with a value is enough here.
    EXPECT_TRUE(std::any_of(points.begin(), points.end(), [](const PvPoint& p) { return p.value.has_value(); }));
    spin(50);
    EXPECT_TRUE(tab->emptyShown().isEmpty());
    // One curve is drawn for each picked quantity.
    EXPECT_EQ(tab->series().size(), tab->activePicks().size());
    shell->replay()->stop();
}
