/*
 * Drives the raw settings form through its widgets and checks what reaches the controller, the
 * config library and the preferences. The fixture joins a RawSettingsTab to real objects over an
 * in-memory store; a test types or clicks, then calls apply() or lets a button do so. An accepted
 * form changes the controller and runs the save callback, which captures the controller into the
 * library, so saves and library.active() show whether a change was kept. Refusals are read from
 * errorText(). Export and import go through the messenger, where a handler set by the test answers
 * for the platform.
 */
#include "qx_mobile/pages/raw/raw_config_page.h"
#include "qx_mobile/pages/raw/raw_settings_tab.h"
#include "qx_mobile/platform/channel_names.h"
#include "qx_mobile/platform/in_process_messenger.h"
#include "qx_mobile/platform/pref_store.h"
#include "qx_mobile/services/platform/desk_close.h"
#include "qx_mobile/services/rawdaq/acquire/raw_daq_controller.h"
#include "qx_mobile/services/rawdaq/config/raw_config_library.h"
#include "qx_mobile/services/rawdaq/config/raw_config_pack.h"
#include "qx_mobile/services/rawdaq/config/settings_file_io.h"
#include "qx_mobile/state/settings_store.h"
#include "qx_mobile/theme/qx_theme.h"
#include "qx_mobile/widgets/message_bar.h"
#include "tests/support/spin.h"
#include "tests/support/udp_instrument.h"

#include <QAbstractButton>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QUdpSocket>
#include <QVBoxLayout>
#include <gtest/gtest.h>

using namespace qx;
using namespace qx::test;
using F = raw_settings::Field;

namespace {

// The tab over a real controller and library, saved as the shell saves it, in expert view unless a
// test changes it; the platform's file channel is played by the test.
class SettingsTab : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The library is loaded and the view set before the tab is built, because the form fills
        // itself from both. Expert view matters to most tests here: in the simple view the form
        // skips the hidden groups' fields, so their range checks would not run.
        library.load();
        settings.setFieldView(QStringLiteral("expert"), false);
        QxTheme::forStyle(QStringLiteral("basic")).apply(&root);
        auto* box = new QVBoxLayout(&root);
        tab = new RawSettingsTab(&daq,
            [this] {
                // Counting comes with a real capture, so a test can check both how often the form
                // saved and what the library then holds.
                ++saves;
                library.capture(daq, settings.visualStyle());
            },
            { &library, &settings, &prefs, &messenger, {} });
        box->addWidget(tab);
        root.resize(900, 1400);
        root.show();
        spin(30);
    }
    void TearDown() override
    {
        // The handler set by serveFiles() captures this fixture, so it is taken out before the
        // fixture goes away.
        messenger.setHandler(channel::kSettingsFile, {});
        daq.dispose();
    }
    RawSettingsForm* form() const { return tab->form(); }
    QLineEdit* field(F f) const { return form()->field(f); }
    void type(F f, const QString& text) { field(f)->setText(text); }
    // Text of the message bar while it is showing, otherwise an empty string, so a test can wait
    // for a text or check that none appeared. The const_cast is needed because root is const
    // inside a const method, while MessageBar::of() is given a plain QWidget pointer.
    QString message() const
    {
        MessageBar* bar = MessageBar::of(const_cast<QWidget*>(&root));
        return bar && bar->isShowing() ? bar->text() : QString();
    }
    // Plays a working file service. An export is remembered by name and bytes, and an import hands
    // back those same bytes, so an import after an export is a round trip. Other method names get
    // notImplemented.
    void serveFiles()
    {
        messenger.setHandler(channel::kSettingsFile, [this](const QString& m, const QVariant& args, ReplyFn reply) {
            if (m == QLatin1String("export")) {
                exportedName = args.toMap().value(QStringLiteral("name")).toString();
                exported = args.toMap().value(QStringLiteral("bytes")).toByteArray();
                reply(MethodReply::success(true));
            } else if (m == QLatin1String("import")) {
                reply(MethodReply::success(exported));
            } else {
                reply(MethodReply::notImplemented());
            }
        });
    }

    // Declaration order matters here. settings and library are built on prefs, so prefs comes
    // first. root is declared after the stores, the controller and the messenger, so it is
    // destroyed before them and takes the tab along while the objects the tab points to still
    // exist.
    MemoryPrefStore prefs;
    SettingsStore settings { prefs };
    RawConfigLibrary library { prefs };
    RawDaqController daq { RawDaqController::Options { .replyPort = freeUdpPort() } };
    InProcessMessenger messenger;
    QWidget root;
    // Owned by root once it is in the layout, so the fixture does not delete it.
    RawSettingsTab* tab = nullptr;
    int saves = 0;
    QString exportedName;
    QByteArray exported;
};

} // namespace

TEST(RawSettingsText, RateChips)
{
    // Zero is the value for no limit and gets a word instead of "0 Hz".
    EXPECT_EQ(raw_settings::rateChipLabel(0), QStringLiteral("不限"));
    EXPECT_EQ(raw_settings::rateChipLabel(1000), QStringLiteral("1000 Hz"));
}

TEST_F(SettingsTab, StartsWithTheControllersValuesAndTheActiveName)
{
    const struct {
        F field;
        const char* text;
    } rows[] = { { F::port, "8190" }, { F::limit, "50" }, { F::hz, "0" }, { F::statLen, "100" }, { F::devYellow, "10" },
        { F::devRed, "50" }, { F::osMin, "1525000" }, { F::osMax, "1565000" }, { F::trendLen, "120" },
        { F::trendCount, "2" }, { F::trendHeight, "140" }, { F::trendRatio, "25" } };
    // The enum value is streamed as an int because a scoped enum has no stream output of its own;
    // it tells which row failed.
    for (const auto& r : rows)
        EXPECT_EQ(field(r.field)->text(), QString::fromLatin1(r.text)) << int(r.field);
    EXPECT_EQ(field(F::configName)->text(), library.active().name());
    EXPECT_EQ(form()->errorText(), QString());
}

TEST_F(SettingsTab, RefusedInputNamesTheFieldAndChangesNothing)
{
    // An empty optional is the wanted result: the second config must really be there, or the
    // duplicate name row further down has nothing to clash with.
    ASSERT_TRUE(library.add(QStringLiteral("其他")).has_value() == false);
    // The first config is made active again whatever add() did, so that 其他 belongs to another
    // config. Typing the active config's own name would not be a duplicate. The fields are then
    // reloaded to show the active name.
    library.activate(library.configs().front().id());
    tab->reloadFields();
    const QString name = library.active().name();
    const DaqSettings before = daq.settings();

    const QString range = QStringLiteral("光谱波长范围须为整数，1400000–1700000，且终点大于起点");
    const QString dev = QStringLiteral("偏差阈值须为非负整数，红色要大于黄色");
    const QString rate = QStringLiteral("变化率阈值须为非负整数，红色要大于黄色");
    // One row per refusal, mostly one step past a limit: 65536 for a port that ends at 65535, 501
    // for a count that ends at 500. Pairs must be strictly ordered, so yellow 10 with red 10 is
    // refused, and so is a spectrum range of 1400000 to 1400000. The name is compared after
    // trimming: " 其他 " with its spaces still counts as taken, and two spaces count as empty.
    const struct {
        std::vector<std::pair<F, QString>> typed;
        QString message;
        F checked;
        // True in the rows for port, limit, hz and statLen, whose refused text is replaced.
        // Thresholds, the spectrum range and the trend fields keep the wrong text so the user can
        // correct it.
        bool reset; // the checked field shows the controller's value again
    } rows[] = {
        // The name is checked before any number, so the wrong port stays as typed.
        { { { F::configName, QString(41, QChar(u'名')) }, { F::port, QStringLiteral("0") } },
            QStringLiteral("配置名称请填 1–40 个字"), F::port, false },
        { { { F::configName, QStringLiteral("  ") } }, QStringLiteral("配置名称请填 1–40 个字"), F::configName, false },
        { { { F::configName, QStringLiteral(" 其他 ") } }, QStringLiteral("已经有同名配置"), F::configName, false },
        { { { F::port, QStringLiteral("65536") } }, QStringLiteral("接收端口请填 1–65535"), F::port, true },
        { { { F::port, QStringLiteral("abc") } }, QStringLiteral("接收端口请填 1–65535"), F::port, true },
        { { { F::limit, QStringLiteral("501") } }, QStringLiteral("原始数据条数请填 1–500"), F::limit, true },
        { { { F::hz, QStringLiteral("-1") } }, QStringLiteral("采样率请填 0，或 1–1000"), F::hz, true },
        { { { F::hz, QStringLiteral("1001") } }, QStringLiteral("采样率请填 0，或 1–1000"), F::hz, true },
        { { { F::statLen, QStringLiteral("1") } }, QStringLiteral("波长统计长度请填 2–2000"), F::statLen, true },
        { { { F::devYellow, QStringLiteral("10") }, { F::devRed, QStringLiteral("10") } }, dev, F::devRed, false },
        { { { F::devYellow, QStringLiteral("-1") } }, dev, F::devYellow, false },
        { { { F::rateYellow, QStringLiteral("5") }, { F::rateRed, QStringLiteral("4") } }, rate, F::rateRed, false },
        { { { F::osMin, QStringLiteral("1399999") } }, range, F::osMin, false },
        { { { F::osMin, QStringLiteral("1400000") }, { F::osMax, QStringLiteral("1400000") } }, range, F::osMax,
            false },
        { { { F::osMax, QStringLiteral("1700001") } }, range, F::osMax, false },
        { { { F::trendLen, QStringLiteral("9") } }, QStringLiteral("趋势长度请填 10–2000"), F::trendLen, false },
        { { { F::trendCount, QStringLiteral("9") } }, QStringLiteral("最多选中请填 1–8"), F::trendCount, false },
        { { { F::trendHeight, QStringLiteral("79") } }, QStringLiteral("趋势高度请填 80–480"), F::trendHeight, false },
        { { { F::trendRatio, QStringLiteral("91") } }, QStringLiteral("高度比例请填 5–90"), F::trendRatio, false },
    };
    for (const auto& r : rows) {
        // Clears what the row before typed. Without it an old bad value could be refused first and
        // give the wrong message.
        tab->reloadFields();
        const QString shown = field(r.checked)->text(); // the controller's value
        QString typed;
        // A row may type into several fields, but only the text of the checked field is kept for
        // the comparison below.
        for (const auto& [f, text] : r.typed) {
            type(f, text);
            if (f == r.checked)
                typed = text;
        }
        EXPECT_FALSE(form()->apply()) << qPrintable(r.message);
        EXPECT_EQ(form()->errorText(), r.message);
        // A reset field shows the controller's value again; the others keep what was typed.
        EXPECT_EQ(field(r.checked)->text(), r.reset ? shown : typed) << qPrintable(r.message);
        // The settings are compared as a whole, so a form that stored its good fields before
        // meeting the bad one would fail here too.
        EXPECT_EQ(daq.settings(), before) << qPrintable(r.message);
        EXPECT_EQ(library.active().name(), name);
    }
    EXPECT_EQ(saves, 0);
}

TEST_F(SettingsTab, AcceptedFormReachesTheControllerRenamesAndSaves)
{
    // A free port is asked for, since apply() also fails when the port cannot be listened on, as
    // the busy port test shows.
    const quint16 port = freeUdpPort();
    type(F::configName, QStringLiteral("  1号站  "));
    type(F::port, QString::number(port));
    type(F::hz, QStringLiteral("0")); // no limit is valid
    // The prefix is honoured, so 0x20 is 2 * 16 + 0 = 32. The field is expected to show 32
    // afterwards, not the typed form.
    type(F::limit, QStringLiteral("0x20")); // a hexadecimal form reads too
    type(F::devYellow, QStringLiteral("10"));
    // The smallest red value allowed beside yellow 10. The spectrum range and trend height below
    // also sit exactly on their limits, which must be accepted.
    type(F::devRed, QStringLiteral("11"));
    type(F::osMin, QStringLiteral("1400000"));
    type(F::osMax, QStringLiteral("1700000"));
    type(F::trendHeight, QStringLiteral("480"));
    ASSERT_TRUE(form()->apply()) << qPrintable(form()->errorText());
    EXPECT_EQ(daq.settings().listenPort, port);
    EXPECT_EQ(daq.settings().sampleHz, 0);
    EXPECT_EQ(daq.settings().rawLimit, 32);
    EXPECT_EQ(daq.settings().wlDevRed, 11);
    EXPECT_EQ(daq.settings().osWindow.startPm, 1400000);
    EXPECT_EQ(daq.settings().osWindow.endPm, 1700000);
    EXPECT_EQ(daq.settings().trendHeight, 480);
    EXPECT_EQ(library.active().name(), QStringLiteral("1号站"));
    // This copy is filled by the save callback, so the new port here proves that saving ran after
    // the controller had taken the values.
    EXPECT_EQ(library.active().settings().listenPort, port);
    EXPECT_EQ(field(F::limit)->text(), QStringLiteral("32")); // refilled from the controller
    EXPECT_EQ(saves, 1);
    EXPECT_EQ(form()->errorText(), QString());
}

TEST_F(SettingsTab, TheSimpleViewHidesGroupsAndIgnoresTheirFields)
{
    settings.setFieldView(QStringLiteral("simple"), false);
    // Gives the form time to follow the new view before its groups are looked at.
    spin(40);
    // isHidden() reports a widget's own hidden state and not that of its parents, so the result
    // depends on the form's choice for each group alone.
    for (const char* key : { "name", "mode", "listen", "close", "style", "wlFont", "apply" })
        EXPECT_FALSE(form()->element(QLatin1String(key))->isHidden()) << key;
    for (const char* key : { "sync", "pv", "rate", "trend", "wlStats", "spectrum", "raw", "term", "configPack" })
        EXPECT_TRUE(form()->element(QLatin1String(key))->isHidden()) << key;

    const DaqSettings before = daq.settings();
    // These three values are out of range and would be refused in expert view: height 1 is under
    // 80, rate 5000 is over 1000 and start 0 is under 1400000. The form must still be accepted,
    // because their groups are hidden.
    type(F::trendHeight, QStringLiteral("1"));
    type(F::hz, QStringLiteral("5000"));
    type(F::osMin, QStringLiteral("0"));
    type(F::configName, QStringLiteral("简洁"));
    type(F::port, QStringLiteral("9123"));
    ASSERT_TRUE(form()->apply()) << qPrintable(form()->errorText());
    // Only the port may differ from the earlier settings, so a hidden field that slipped through
    // would break the comparison.
    DaqSettings expected = before;
    expected.listenPort = 9123;
    EXPECT_EQ(daq.settings(), expected);
    EXPECT_EQ(library.active().name(), QStringLiteral("简洁"));
}

TEST_F(SettingsTab, ABusyPortIsReportedAndNothingIsRenamedOrSaved)
{
    const quint16 first = freeUdpPort();
    // The controller has to be listening already, so that the test can show it stays on its old
    // port when the new one is refused.
    ASSERT_TRUE(daq.start(first));
    QUdpSocket holder;
    // Port 0 lets the system choose a free port, and DontShareAddress keeps others from binding it
    // as well, so the controller's attempt has to fail.
    ASSERT_TRUE(holder.bind(QHostAddress::AnyIPv4, 0, QAbstractSocket::DontShareAddress));
    const QString name = library.active().name();
    // A valid new name is typed along with the busy port. It must not be applied, which shows that
    // the rename waits until the port has been taken.
    type(F::configName, QStringLiteral("新名字"));
    type(F::port, QString::number(holder.localPort()));
    EXPECT_FALSE(form()->apply());
    EXPECT_EQ(form()->errorText(),
        QStringLiteral("无法监听 UDP :") + QString::number(holder.localPort()) + QStringLiteral("（端口被占用？）"));
    EXPECT_EQ(field(F::port)->text(), QString::number(first));
    EXPECT_TRUE(daq.counters().listening);
    EXPECT_EQ(daq.settings().listenPort, first);
    EXPECT_EQ(library.active().name(), name);
    EXPECT_EQ(saves, 0);
}

TEST_F(SettingsTab, ARateChipAppliesTheWholeForm)
{
    type(F::trendHeight, QStringLiteral("20"));
    // The chip writes 100 into the rate field and then applies the form. The height of 20 makes
    // that fail, so the field shows 100 while the controller still has 0.
    form()->choice(QStringLiteral("rate"), QStringLiteral("100"))->click();
    EXPECT_EQ(form()->errorText(), QStringLiteral("趋势高度请填 80–480"));
    EXPECT_EQ(daq.settings().sampleHz, 0);
    EXPECT_EQ(field(F::hz)->text(), QStringLiteral("100"));

    type(F::trendHeight, QStringLiteral("200"));
    // The same chip is clicked again once the height is valid; this time the rate reaches the
    // controller, and the chip is marked as selected after the event loop has run.
    form()->choice(QStringLiteral("rate"), QStringLiteral("100"))->click();
    EXPECT_EQ(daq.settings().sampleHz, 100);
    spin(40);
    EXPECT_TRUE(form()->choice(QStringLiteral("rate"), QStringLiteral("100"))->property("qxSelected").toBool());
    EXPECT_FALSE(form()->choice(QStringLiteral("rate"), QStringLiteral("0"))->property("qxSelected").toBool());
}

TEST_F(SettingsTab, SwitchesChipsAndFontStepsTakeEffectAtOnce)
{
    // Unlike typed fields, these controls need no apply(). Each of the six clicks below changes
    // the controller directly and saves once, hence the count of 6.
    form()->toggle(QStringLiteral("sync"))->click();
    EXPECT_TRUE(daq.settings().syncData);
    form()->toggle(QStringLiteral("pv"))->click();
    EXPECT_TRUE(daq.settings().pvEnabled);
    form()->toggle(QStringLiteral("trendAuto"))->click();
    EXPECT_FALSE(daq.settings().trendAuto);
    form()->choice(QStringLiteral("trendStyle"), QStringLiteral("scope"))->click();
    EXPECT_EQ(daq.settings().trendStyle, QStringLiteral("scope"));
    form()->choice(QStringLiteral("spectrumPlot"), QStringLiteral("scope"))->click();
    EXPECT_EQ(daq.settings().spectrumPlot, QStringLiteral("scope"));
    form()->fontButton(QStringLiteral("term"), 1)->click();
    EXPECT_EQ(daq.settings().termFont, 14);
    EXPECT_EQ(saves, 6);
    EXPECT_EQ(library.active().settings().termFont, 14);

    // The chips and the style follow their stores; the style is not saved with the controller.
    form()->choice(QStringLiteral("style"), QStringLiteral("night"))->click();
    EXPECT_EQ(settings.visualStyle(), QStringLiteral("night"));
    form()->choice(QStringLiteral("close"), QStringLiteral("tray"))->click();
    EXPECT_EQ(prefs.getString(QString::fromLatin1(kCloseActionKey)), QStringLiteral("tray"));
    EXPECT_EQ(DeskCloseChoice::listenable().value(), QStringLiteral("tray"));
    // Saved past the form on purpose: the chip has to follow the stored choice and not just its
    // own clicks.
    DeskCloseChoice::save(prefs, QStringLiteral("ask"));
    spin(40);
    EXPECT_TRUE(form()->choice(QStringLiteral("close"), QStringLiteral("ask"))->property("qxSelected").toBool());
    EXPECT_TRUE(form()->choice(QStringLiteral("style"), QStringLiteral("night"))->property("qxSelected").toBool());
    // Still 6, so neither the style nor the close choice went through the controller's save
    // callback.
    EXPECT_EQ(saves, 6);
}

TEST_F(SettingsTab, FontStepsStopAtTheirLimits)
{
    // Sizes run from 10 to 32. At 10 only the plus button works, at 32 only the minus button, and
    // one step inside either end both do.
    const struct {
        int size;
        bool minus, plus;
    } rows[] = { { 10, false, true }, { 11, true, true }, { 31, true, true }, { 32, true, false } };
    for (const auto& r : rows) {
        // The size is set on the controller's page view and not by a button, so the buttons and
        // the number must follow the controller.
        daq.pageView().setPageFont({ .wl = r.size });
        spin(40);
        EXPECT_EQ(form()->fontButton(QStringLiteral("wl"), -1)->isEnabled(), r.minus) << r.size;
        EXPECT_EQ(form()->fontButton(QStringLiteral("wl"), 1)->isEnabled(), r.plus) << r.size;
        EXPECT_EQ(form()->fontSize(QStringLiteral("wl"))->text(), QString::number(r.size));
    }
}

TEST_F(SettingsTab, APortChangedElsewhereShowsWithoutTouchingTypedFields)
{
    // The pointer is kept to prove that the line edit is still the same object later. A form that
    // rebuilt its fields on a change would lose the typed 999.
    QLineEdit* trend = field(F::trendLen);
    type(F::trendLen, QStringLiteral("999"));
    daq.setListenPort(9100);
    daq.setSampleHz(10);
    spin(40);
    EXPECT_EQ(field(F::port)->text(), QStringLiteral("9100"));
    EXPECT_EQ(field(F::trendLen), trend);
    EXPECT_EQ(trend->text(), QStringLiteral("999"));
    // Only the port field follows a change from outside. The rate field keeps its old text
    // although setSampleHz(10) was called.
    EXPECT_EQ(field(F::hz)->text(), QStringLiteral("0"));
}

TEST_F(SettingsTab, ExportHandsOverOnePackAndImportRunsTheFlowOnIt)
{
    serveFiles();
    // The name is typed but not applied, and its slash is not fit for a file name. The export must
    // apply the form first and suggest a cleaned name.
    type(F::configName, QStringLiteral("站 A/1"));
    form()->button(QStringLiteral("导出此配置"))->click();
    // The bytes arrive through the messenger, so the test waits for them, for two seconds at most.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !exported.isEmpty(); }, 2000));
    EXPECT_EQ(library.active().name(), QStringLiteral("站 A/1")); // applied first
    EXPECT_EQ(exportedName, safeFileStem(QStringLiteral("站 A/1")) + QStringLiteral(".qx2cfg"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return message() == QStringLiteral("已导出这份配置"); }, 2000));
    const OpenedPack pack = openPack(exported);
    // Has to be an ASSERT, because front() on an empty list is undefined.
    ASSERT_EQ(pack.configs.size(), 1u);
    EXPECT_EQ(pack.configs.front().config->name(), QStringLiteral("站 A/1"));

    // Back in under the same name: kept as a copy, made active, and the form shows it.
    form()->button(QStringLiteral("导入"))->click();
    // Waits for the next dialog of the import flow, checks its title and clicks the button with
    // the given label. The ASSERT and FAIL macros leave only this lambda, so the test goes on to
    // the next answer after a failure.
    const auto answer = [&](const QString& title, const QString& label) {
        QDialog* d = nullptr;
        ASSERT_TRUE(QTest::qWaitFor([&] { return (d = raw_config_page::openDialog(form())) != nullptr; }, 2000));
        ASSERT_EQ(d->windowTitle(), title);
        for (QPushButton* b : d->findChildren<QPushButton*>())
            if (b->text() == label) {
                b->click();
                // Lets the flow move on, so that the next call finds the following dialog. The
                // loop ends right after this, because the click may have closed the dialog and its
                // buttons.
                spin(10);
                return;
            }
        FAIL() << qPrintable(label);
    };
    // The flow asks in this order: which configs to import, what to do about the name clash, and
    // whether to switch to the imported one. Keeping both gives the new one the suffix 副本.
    answer(QStringLiteral("选择要导入的配置"), QStringLiteral("导入"));
    answer(QStringLiteral("有同名配置"), QStringLiteral("保留"));
    answer(QStringLiteral("导入后的监听配置"), QStringLiteral("切换"));
    EXPECT_EQ(library.names(), (QStringList { QStringLiteral("站 A/1"), QStringLiteral("站 A/1 副本") }));
    EXPECT_EQ(library.active().name(), QStringLiteral("站 A/1 副本"));
    EXPECT_EQ(field(F::configName)->text(), QStringLiteral("站 A/1 副本"));
}

TEST_F(SettingsTab, AFileThePlatformWouldNotReadIsNamedUnderApply)
{
    messenger.setHandler(channel::kSettingsFile, [](const QString&, const QVariant&, ReplyFn reply) {
        // Only the message part of the error is shown to the user, after a fixed prefix; the code
        // read_failed does not appear in the expected text.
        reply(MethodReply::error(QStringLiteral("read_failed"), QStringLiteral("文件太大（超过 64 MB）")));
    });
    form()->button(QStringLiteral("导入"))->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !form()->errorText().isEmpty(); }, 2000));
    EXPECT_EQ(form()->errorText(), QStringLiteral("无法打开文件：文件太大（超过 64 MB）"));
    EXPECT_EQ(raw_config_page::openDialog(form()), nullptr);
}

TEST_F(SettingsTab, WithoutAFileServiceExportAppliesAndImportDoesNothing)
{
    // No handler is set here, so the file channel has nobody to answer. Export still applies the
    // form first, which gives the new name and the single save; import adds neither a save nor a
    // dialog.
    type(F::configName, QStringLiteral("无服务"));
    form()->button(QStringLiteral("导出此配置"))->click();
    form()->button(QStringLiteral("导入"))->click();
    // The checks below are mostly about things that must not happen, so a late message or dialog
    // is given time to turn up.
    spin(50);
    EXPECT_EQ(library.active().name(), QStringLiteral("无服务"));
    EXPECT_EQ(saves, 1);
    EXPECT_EQ(message(), QString());
    EXPECT_EQ(raw_config_page::openDialog(form()), nullptr);
}
