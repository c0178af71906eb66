/*
 * Exercises the dialog kit and the automatic sensor configuration, from checking single texts up
 * to the whole dialog flow. checkAutoConf turns parameter texts into an AutoConf, the controller
 * holds it, configureFromWavelengths makes sensors from the peaks of the frames fed so far, and
 * autoDone words the result. Peaks have to be fed before a run, which otherwise ends in an error.
 * The persisted counter tells a change held by the controller from one that was also stored.
 */
#include "qx_mobile/pages/raw/pv_dialogs.h"
#include "qx_mobile/theme/qx_theme.h"

#include "tests/support/ui/pv_tab_fixture.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>

using namespace qx;
using namespace qx::pv_pages;

namespace {

// Adds a bare widget under the fixture's root to act as the page that dialogs are opened from. The
// root is its parent and deletes it.
struct AutoFlow : test::PvTabFixture {
    QWidget* tab = nullptr;
    void SetUp() override
    {
        tab = new QWidget(&root);
        root.show();
    }
    // Decodes the controller's document on each call, so a check sees what is stored there at that
    // moment.
    std::vector<PvSensor> sensors() const { return PvSensor::decode(daq->pvDocs().sensorsJson); }
};

} // namespace

// In the program the themed root sits inside a window that carries no theme: a dialog opened from a
// page must still wear the theme, not the platform's grey.
TEST(PvDialogKit, ADialogOverTheProgramWindowWearsTheTheme)
{
    QWidget window;
    window.resize(800, 600);
    auto* root = new QWidget(&window);
    root->resize(800, 600);
    const QxTheme& theme = QxTheme::dark();
    theme.apply(root);
    auto* page = new QWidget(root);
    window.show();

    auto* d = new PvDialog(page, 13);
    d->setAttribute(Qt::WA_DeleteOnClose);
    d->resize(300, 200);
    d->show();
    // The dialog was handed page but is parented to root, the widget the theme was applied to.
    EXPECT_EQ(d->parentWidget(), root);
    EXPECT_EQ(&QxColors::of(d), &theme.colors());
    const QImage shot = d->grab().toImage();
    // Samples the painted background near the lower left corner, since having the right colours
    // object does not prove that they are drawn.
    EXPECT_EQ(shot.pixelColor(4, shot.height() - 4).rgb(), theme.colors().surface.rgb());
    d->close();

    QWidget lone; // nothing themed: the place's own window
    EXPECT_EQ(QxColors::dialogParent(&lone), &lone);
    EXPECT_EQ(QxColors::dialogParent(nullptr), nullptr);
}

TEST(PvDialogKit, NumberTextAndTypeNames)
{
    // Large values must stay free of an exponent; Qt's default of six significant digits would
    // give 1.52e+06.
    EXPECT_EQ(numText(1520000.0), QStringLiteral("1520000"));
    EXPECT_EQ(numText(0.1), QStringLiteral("0.1"));
    EXPECT_EQ(numText(-200), QStringLiteral("-200"));
    EXPECT_EQ(numText(25.5), QStringLiteral("25.5"));
    EXPECT_EQ(typeChoice(1), QStringLiteral("温度 (1)"));
    EXPECT_EQ(typeChoice(5), QStringLiteral("振动 (5)"));
    // A type code without a name of its own falls back to the entry for 0, number included.
    EXPECT_EQ(typeChoice(9), QStringLiteral("未定义 (0)"));
}

TEST(AutoConfForm, FirstFailingFieldInOrder)
{
    const AutoConfTexts good = autoConfTexts(AutoConf {});
    using Set = std::function<void(AutoConfTexts&)>;
    const struct {
        Set change;
        const char* message;
    } rows[] = {
        { [](AutoConfTexts& t) { t.idStart = QStringLiteral("0"); }, "编号起点请填 1–999999" },
        { [](AutoConfTexts& t) { t.idStart = QStringLiteral("1000000"); }, "编号起点请填 1–999999" },
        { [](AutoConfTexts& t) { t.idStart = QStringLiteral("2.5"); }, "编号起点请填 1–999999" },
        { [](AutoConfTexts& t) { t.namePre = QStringLiteral("   "); }, "名称前缀不能为空" },
        { [](AutoConfTexts& t) { t.snPre = QStringLiteral("-1"); }, "序列号前缀请填 0–2000000000" },
        { [](AutoConfTexts& t) { t.pn = QStringLiteral("2000000001"); }, "产品编码请填 0–2000000000" },
        { [](AutoConfTexts& t) { t.alertId = QStringLiteral("x"); }, "报警 ID请填 0–999999" },
        { [](AutoConfTexts& t) { t.wlMin = QString(); }, "最小边界请填 0–1000000" },
        { [](AutoConfTexts& t) { t.wlMax = QStringLiteral("1000001"); }, "最大边界请填 0–1000000" },
        { [](AutoConfTexts& t) { t.unit = QStringLiteral(" "); }, "单位和公式不能为空" },
        { [](AutoConfTexts& t) { t.fun = QString(); }, "单位和公式不能为空" },
        { [](AutoConfTexts& t) { t.coef[0] = QString(); }, "tc请填数字" },
        { [](AutoConfTexts& t) { t.coef[1] = QStringLiteral("abc"); }, "t0请填数字" },
        { [](AutoConfTexts& t) { t.coef[2] = QStringLiteral("Infinity"); }, "k请填数字" },
        { [](AutoConfTexts& t) { t.coef[8] = QStringLiteral("NaN"); }, "f请填数字" },
        // Two faults: the earlier field is reported.
        { [](AutoConfTexts& t) {
             // wlMax is spoiled first, yet the message names pn: the order of the checks decides,
             // not the order of the edits.
             t.wlMax = QStringLiteral("-5");
             t.pn = QStringLiteral("-5");
         },
            "产品编码请填 0–2000000000" },
    };
    for (const auto& r : rows) {
        // A fresh copy for each row keeps the fault of one row out of the next.
        AutoConfTexts t = good;
        r.change(t);
        const AutoConfCheck c = checkAutoConf(AutoMode::clear, 0, t);
        EXPECT_FALSE(c.conf.has_value()) << r.message;
        EXPECT_EQ(c.message, QString::fromUtf8(r.message));
    }

    AutoConfTexts t = good;
    // 999999 is the upper limit and the 0 for wlMin below is the lower one, so both ends count as
    // valid. Blanks around a number or a name are dropped.
    t.idStart = QStringLiteral(" 999999 ");
    t.namePre = QStringLiteral("  t ");
    t.wlMin = QStringLiteral("0");
    // The texts go by position: 0 is tc, 1 is t0, 2 is k and 8 is f. Exponents are accepted, so
    // 1e3 becomes 1000.
    t.coef = { QStringLiteral("-0.5"), QStringLiteral("1e3"), QStringLiteral("2"), QStringLiteral("0"),
        QStringLiteral("0"), QStringLiteral("0"), QStringLiteral("0"), QStringLiteral("0"), QStringLiteral("7") };
    const AutoConfCheck ok = checkAutoConf(AutoMode::add, 3, t);
    ASSERT_TRUE(ok.conf);
    EXPECT_EQ(ok.conf->mode, AutoMode::add);
    EXPECT_EQ(ok.conf->type, 3);
    EXPECT_EQ(ok.conf->idStart, 999999);
    EXPECT_EQ(ok.conf->namePre, QStringLiteral("t"));
    EXPECT_EQ(ok.conf->wlMin, 0);
    EXPECT_EQ(ok.conf->tc, -0.5);
    EXPECT_EQ(ok.conf->t0, 1000);
    EXPECT_EQ(ok.conf->f, 7);
    // The texts of parameters read back to the same parameters.
    EXPECT_EQ(checkAutoConf(AutoMode::add, 3, autoConfTexts(*ok.conf)).conf, ok.conf);
}

TEST_F(AutoFlow, ConfiguresKnownPeaksAndReports)
{
    // Channel 1: two peaks, channel 2: one; a second frame repeats one of them.
    feed({ { 1530000, 1540000 }, { 1550123 } });
    AutoConf conf;
    // These are distances from the peak, not wavelengths: the peak 1550123 gets the range 1549623
    // to 1550823.
    conf.wlMin = 500;
    conf.wlMax = 700;
    // The run takes its parameters from the controller, so they must be set there before
    // configureFromWavelengths is called.
    daq->pageView().setAutoConf(conf);
    const AutoRun run = configureFromWavelengths(*daq);
    ASSERT_FALSE(run.error) << run.error->toStdString();
    EXPECT_EQ(run.peaks, 3);
    EXPECT_EQ(run.added, 3);
    EXPECT_EQ(autoDone(conf, run), QStringLiteral("已清空并按当前 3 个峰重新配置"));
    const auto s = sensors();
    ASSERT_EQ(s.size(), 3u);
    // Ids run on across channels: channel 1 takes 1 and 2, so the peak of channel 2 gets 3. The
    // name is the prefix n followed by the id.
    EXPECT_EQ(s[2].id(), 3);
    EXPECT_EQ(s[2].channel(), 2);
    EXPECT_EQ(s[2].name(), QStringLiteral("n3"));
    EXPECT_EQ(s[2].wlMin(), 1550123 - 500);
    EXPECT_EQ(s[2].wlMax(), 1550123 + 700);
    EXPECT_TRUE(daq->settings().pvEnabled); // installing enabled sensors switches the computation on

    // Add mode on the same peaks: nothing new, and the report says so.
    const AutoConf add = conf.copyWith(AutoMode::add);
    daq->pageView().setAutoConf(add);
    const AutoRun again = configureFromWavelengths(*daq);
    EXPECT_FALSE(again.error);
    EXPECT_EQ(again.added, 0);
    EXPECT_EQ(autoDone(add, again), QStringLiteral("这些波长都已有传感器"));
    EXPECT_EQ(sensors().size(), 3u);

    // 1530000 already lies in the range of the first sensor, so only 1560000 is new, and its id
    // continues after 3.
    feed({ { 1530000, 1560000 } });
    const AutoRun more = configureFromWavelengths(*daq);
    EXPECT_EQ(more.added, 1);
    EXPECT_EQ(autoDone(add, more), QStringLiteral("已为未配置的波长补了 1 个传感器"));
    EXPECT_EQ(sensors().back().id(), 4);
}

TEST_F(AutoFlow, RefusesWithoutPeaksOrWithABrokenDocument)
{
    const QString before = daq->pvDocs().sensorsJson;
    EXPECT_EQ(configureFromWavelengths(*daq).error, QStringLiteral("还没有有效波长，不能自动配置"));
    feed({ { 1530000 } });
    // Peaks are there now, so the run gets as far as the sensor document. An object is valid JSON
    // but not the array it needs.
    daq->setPvConfig(QStringLiteral("{}"), QStringLiteral("[]"));
    EXPECT_EQ(configureFromWavelengths(*daq).error, QStringLiteral("传感器文件必须是数组"));
    // An id given as text is refused rather than converted. The message starts with the name of
    // the faulty key, and the document stays as it was.
    daq->setPvConfig(QStringLiteral("[{\"id\": \"5\"}]"), QStringLiteral("[]"));
    const AutoRun typed = configureFromWavelengths(*daq);
    ASSERT_TRUE(typed.error);
    EXPECT_TRUE(typed.error->startsWith(QStringLiteral("id"))) << typed.error->toStdString();
    EXPECT_EQ(daq->pvDocs().sensorsJson, QStringLiteral("[{\"id\": \"5\"}]"));
    (void)before;
}

TEST_F(AutoFlow, RunDialogStoresOnlyWhenConfigured)
{
    feed({ { 1530000 }, { 1540000 } });
    // Changing the mode and the parameters, then cancelling the run: nothing is stored.
    runAutoFlow(tab, daq.get(), persist());
    // runAutoFlow returns while its dialog is still open, which lets the test fetch the dialog and
    // answer it.
    auto* run = dialog<AutoRunDialog>();
    ASSERT_NE(run, nullptr);
    EXPECT_EQ(run->hintText(), QStringLiteral("清空现有传感器，按当前波长重新配置。"));
    EXPECT_EQ(run->paramText(), QStringLiteral("参数：n  边界 1000/1000  公式 x"));
    run->modes()->choice(AutoMode::add)->click();
    EXPECT_EQ(run->hintText(), QStringLiteral("只为还没有传感器盖住的波长补传感器。"));
    run->editParams();
    auto* params = dialog<AutoConfDialog>();
    ASSERT_NE(params, nullptr);
    params->field(QStringLiteral("名称前缀"))->setText(QStringLiteral("T"));
    press(params, QStringLiteral("保存"));
    // Saving in the parameter dialog changes just the run dialog's working copy. The controller
    // still holds the defaults when the run is cancelled below.
    EXPECT_EQ(run->paramText(), QStringLiteral("参数：T  边界 1000/1000  公式 x"));
    press(run, QStringLiteral("取消"));
    EXPECT_EQ(daq->settings().autoConf, AutoConf {});
    EXPECT_EQ(daq->pvDocs().sensorsJson, QStringLiteral("[]"));
    EXPECT_EQ(persisted, 0);

    // "配置" stores the working copy, configures, persists and reports.
    runAutoFlow(tab, daq.get(), persist());
    run = dialog<AutoRunDialog>();
    // The cancelled run left nothing behind, so the mode has to be chosen again.
    run->modes()->choice(AutoMode::add)->click();
    press(run, QStringLiteral("配置"));
    EXPECT_EQ(daq->settings().autoConf.mode, AutoMode::add);
    // One peak on each of two channels and no sensors before: two are added.
    EXPECT_EQ(sensors().size(), 2u);
    EXPECT_EQ(persisted, 1);
    EXPECT_EQ(shownMessage(), QStringLiteral("已为未配置的波长补了 2 个传感器"));
}

TEST_F(AutoFlow, AFailedRunShowsItsErrorAndIsNotPersisted)
{
    runAutoFlow(tab, daq.get(), persist());
    auto* run = dialog<AutoRunDialog>();
    run->modes()->choice(AutoMode::add)->click();
    // No frame has been fed, so the flow gets as far as the run and fails there.
    press(run, QStringLiteral("配置"));
    EXPECT_EQ(shownMessage(), QStringLiteral("还没有有效波长，不能自动配置"));
    EXPECT_EQ(daq->settings().autoConf.mode, AutoMode::add); // set, but not persisted by the flow
    EXPECT_EQ(persisted, 0);
}

TEST_F(AutoFlow, ParameterDialogStaysOpenWithItsMessage)
{
    AutoConf start;
    // Values other than the defaults, so the checks below show that the dialog was filled from
    // start.
    start.type = 2;
    start.tc = 0.25;
    std::optional<AutoConf> got;
    int answers = 0;
    auto* d = new AutoConfDialog(tab, start, 13, [&](std::optional<AutoConf> c) {
        // Counting the answers shows that a refused save gives none and an accepted one gives
        // exactly one.
        got = c;
        ++answers;
    });
    d->open();
    EXPECT_EQ(d->typeChoice()->currentText(), QStringLiteral("应变 (2)"));
    EXPECT_EQ(d->field(QStringLiteral("tc"))->text(), QStringLiteral("0.25"));
    d->field(QStringLiteral("最大边界"))->setText(QStringLiteral("1000001"));
    press(d, QStringLiteral("保存"));
    EXPECT_TRUE(d->isVisible());
    EXPECT_EQ(d->message(), QStringLiteral("最大边界请填 0–1000000"));
    EXPECT_EQ(answers, 0);
    d->field(QStringLiteral("最大边界"))->setText(QStringLiteral("20"));
    d->field(QStringLiteral("名称前缀"))->setText(QStringLiteral(" ab "));
    press(d, QStringLiteral("保存"));
    EXPECT_FALSE(d->isVisible());
    ASSERT_EQ(answers, 1);
    ASSERT_TRUE(got);
    EXPECT_EQ(got->wlMax, 20);
    EXPECT_EQ(got->namePre, QStringLiteral("ab"));
    // The type was not touched in the dialog and must come back as it went in.
    EXPECT_EQ(got->type, 2);
    // The dialog is released a moment after it answered.
    QPointer<AutoConfDialog> gone(d);
    // The QPointer turns null when the dialog is destroyed, so the wait never has to use d, which
    // may be gone by then.
    EXPECT_TRUE(QTest::qWaitFor([&] { return gone.isNull(); }, 2000));
}
