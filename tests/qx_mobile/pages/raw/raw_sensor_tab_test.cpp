/*
 * Checks the sensor tab in two layers. The SensorForm tests call the plain functions that propose
 * a new sensor, check its id and write a form into a JSON record. The SensorTab tests use the real
 * tab and its dialogs, then decode the daq's sensor document to see what was stored. The persisted
 * count shows whether an action was saved: refused or cancelled actions must not raise it.
 * Messages and list contents may arrive later, so the tests spin or wait before reading them.
 */
#include "qx_mobile/pages/raw/raw_sensor_tab.h"

#include "qx_mobile/pages/raw/raw_config_page.h"
#include "tests/support/ui/pv_tab_fixture.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>

using namespace qx;
using namespace qx::sensor_tab;

namespace {

// Fixture with the tab over a daq. Tests set the document directly and read it back through
// stored(), so the outcome is judged by the data and not by the widgets alone.
struct SensorTab : test::PvTabFixture {
    RawSensorTab* tab = nullptr;
    void SetUp() override
    {
        tab = new RawSensorTab(daq.get(), persist(), &messenger, &root);
        tab->resize(900, 800);
        root.show();
        test::spin(30);
    }
    // Passes the present alerts along unchanged, so only the sensors are replaced. It bypasses the
    // tab, so it does not add to persisted.
    void setSensors(const char* json) { daq->setPvConfig(QString::fromUtf8(json), daq->pvDocs().alertsJson); }
    std::vector<PvSensor> stored() const { return PvSensor::decode(daq->pvDocs().sensorsJson); }
    // Opens the edit dialog of row i (or the add dialog for -1).
    SensorDialog* open(int row)
    {
        // A row is a position in the list, not a sensor id. Tapping opens the dialog only outside
        // select mode; in select mode the same tap picks the row.
        if (row < 0)
            tab->add();
        else
            tab->tap(row);
        return dialog<SensorDialog>();
    }
};

// Builds rows through the real decoder, so the form tests see the same defaults for absent keys as
// the tab does.
std::vector<SensorRow> rowsOf(const char* json)
{
    std::vector<SensorRow> out;
    for (const PvSensor& s : PvSensor::decode(QString::fromUtf8(json)))
        out.push_back(rowOf(s));
    return out;
}

} // namespace

TEST(SensorForm, DefaultsOfANewSensor)
{
    const SensorForm empty = newSensor({});
    EXPECT_EQ(empty.id, QStringLiteral("1"));
    EXPECT_EQ(empty.name, QStringLiteral("n1"));
    EXPECT_EQ(empty.channel, QStringLiteral("1"));
    EXPECT_EQ(empty.type, 0);
    EXPECT_EQ(empty.alertId, QStringLiteral("0"));
    EXPECT_EQ(empty.pn, QStringLiteral("69"));
    EXPECT_EQ(empty.sn, QStringLiteral("10001"));
    EXPECT_EQ(empty.fun, QStringLiteral("x"));
    EXPECT_EQ(empty.unit, QStringLiteral("pm"));
    EXPECT_EQ(empty.wlMin, QStringLiteral("1520000"));
    EXPECT_EQ(empty.wlMax, QStringLiteral("1522000"));
    EXPECT_TRUE(empty.enable);
    EXPECT_FALSE(empty.isVirtual);

    // The template is the first sensor with the largest id.
    const auto rows = rowsOf(R"([{"id": 3, "channel": 2},
        {"id": 7, "channel": 5, "type": 2, "alertId": 4, "pn": 0, "memo": "m", "enable": false,
         "pv": {"fun": "x*2", "unit": "", "wl": {"min": 1530000.5, "max": 1531000}}},
        {"id": 7, "channel": 9}])");
    // The largest id is 7 and occurs twice; the first one, with channel 5, is the template, not
    // the one with channel 9. The new sensor gets id 8, name n8 and serial 10000 + 8 = 10008.
    const SensorForm t = newSensor(rows);
    EXPECT_EQ(t.id, QStringLiteral("8"));
    EXPECT_EQ(t.name, QStringLiteral("n8"));
    EXPECT_EQ(t.channel, QStringLiteral("5"));
    EXPECT_EQ(t.sn, QStringLiteral("10008"));
    EXPECT_EQ(t.type, 2);
    EXPECT_EQ(t.alertId, QStringLiteral("4"));
    // A zero is a real value and is taken over, unlike the empty unit below.
    EXPECT_EQ(t.pn, QStringLiteral("0"));
    EXPECT_EQ(t.fun, QStringLiteral("x*2"));
    EXPECT_EQ(t.unit, QStringLiteral("pm")); // an empty unit is not taken over
    EXPECT_EQ(t.wlMin, QStringLiteral("1530000.5"));
    EXPECT_EQ(t.memo, QStringLiteral("m"));
    EXPECT_FALSE(t.enable);
    // Ids start at 1 even when the largest one is negative: -4 gives 1, not -3.
    EXPECT_EQ(nextSensorId(rowsOf(R"([{"id": -4}])")), 1);
}

TEST(SensorForm, IdRules)
{
    const auto rows = rowsOf(R"([{"id": 3}, {"id": 7}])");
    // edited is the row being edited, or -1 for a new sensor. Text that is not a whole number gets
    // the same message as one below 1. An id of 7 clashes from row 0 but not from row 1, which
    // holds it already.
    const struct {
        int edited;
        const char* text;
        const char* message; // null: accepted
    } cases[] = {
        { -1, "0", "传感器 ID 须 ≥ 1" },
        { -1, "-2", "传感器 ID 须 ≥ 1" },
        { -1, "abc", "传感器 ID 须 ≥ 1" },
        { -1, "1.5", "传感器 ID 须 ≥ 1" },
        { -1, "7", "传感器 ID 重复" },
        { 0, "7", "传感器 ID 重复" },
        { 1, " 7 ", nullptr }, // its own id
        { -1, "8", nullptr },
    };
    for (const auto& c : cases) {
        const IdCheck got = checkId(rows, c.edited, QString::fromUtf8(c.text));
        if (c.message)
            EXPECT_EQ(got.message, QString::fromUtf8(c.message)) << c.text;
        else
            EXPECT_FALSE(got.message) << c.text;
    }
}

TEST(SensorForm, WritingANewRecordKeepsTheKeyOrder)
{
    // Spoils the form field by field to show what each falls back to: the name is trimmed, the
    // negative alert id becomes 0, a blank formula becomes x, and a blank unit is stored empty.
    SensorForm f = newSensor({});
    f.name = QStringLiteral("  a  ");
    f.channel = QStringLiteral("x"); // not an integer: the record's channel, none yet
    f.alertId = QStringLiteral("-3");
    f.fun = QStringLiteral("  ");
    f.unit = QStringLiteral(" ");
    PvSensor rec = blankRecord();
    // The id is passed separately and wins over the form's own text: the form says 1, the record
    // gets 4.
    writeForm(rec, f, 4);
    // Compared as text, so the order of the keys and the .0 of the window bounds count too. Adding
    // or moving a key in the blank record changes this expectation.
    EXPECT_EQ(PvAlert::encode(std::vector<PvSensor> { rec }), QStringLiteral(R"([
  {
    "pv": {
      "fun": "x",
      "unit": "",
      "wl": {
        "min": 1520000.0,
        "max": 1522000.0
      }
    },
    "id": 4,
    "name": "a",
    "channel": 0,
    "type": 0,
    "alertId": 0,
    "pn": 69,
    "sn": 10001,
    "memo": "",
    "location": "",
    "enable": true,
    "virtual": false
  }
])"));

    // An existing record: unknown keys stay, a bad window field leaves the window, the channel stays.
    auto list = PvSensor::decode(
        QStringLiteral(R"([{"id": 2, "channel": 6, "extra": [1], "pv": {"wl": {"min": 1, "max": 2}, "var": []}}])"));
    // Starts from the form of the stored record, as an edit does, so only the fields changed below
    // differ.
    SensorForm g = formOf(rowOf(list[0]));
    g.channel = QStringLiteral("");
    g.wlMin = QStringLiteral("1540000");
    g.wlMax = QStringLiteral("abc");
    writeForm(list[0], g, 2);
    EXPECT_EQ(list[0].channel(), 6);
    // The lower bound typed was valid, but the upper one was not. Both stay, so the window is
    // never made of one old and one new bound.
    EXPECT_EQ(list[0].wlMin(), 1);
    EXPECT_EQ(list[0].wlMax(), 2);
    EXPECT_TRUE(list[0].json().contains("extra"));
    EXPECT_TRUE(list[0].json()["pv"].contains("var"));
}

// A refused save keeps the dialog open with its message and stores nothing, so the user can
// correct the id and press again, as the second half does.
TEST_F(SensorTab, EditDialogRefusesBadIdsAndStaysOpen)
{
    setSensors(R"([{"id": 3, "name": "a", "channel": 1}, {"id": 7, "name": "b", "channel": 2}])");
    SensorDialog* d = open(0);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->windowTitle(), QStringLiteral("a"));
    d->field(QStringLiteral("传感器ID"))->setText(QStringLiteral("7"));
    press(d, QStringLiteral("保存"));
    EXPECT_TRUE(d->isVisible());
    EXPECT_EQ(d->message(), QStringLiteral("传感器 ID 重复"));
    d->field(QStringLiteral("传感器ID"))->setText(QStringLiteral("0"));
    press(d, QStringLiteral("保存"));
    EXPECT_EQ(d->message(), QStringLiteral("传感器 ID 须 ≥ 1"));
    EXPECT_EQ(persisted, 0);
    EXPECT_EQ(stored()[0].id(), 3);

    // The sensor's own id is no duplicate, so an edit may keep it.
    d->field(QStringLiteral("传感器ID"))->setText(QStringLiteral("3"));
    d->field(QStringLiteral("名称"))->setText(QStringLiteral("renamed"));
    press(d, QStringLiteral("保存"));
    EXPECT_FALSE(d->isVisible());
    EXPECT_EQ(stored()[0].name(), QStringLiteral("renamed"));
    // Only the third press got through, so one save is counted.
    EXPECT_EQ(persisted, 1);
    EXPECT_FALSE(daq->settings().pvEnabled); // saving never switches the computation on
}

// The copy is appended with the largest id plus one, 9 + 1 = 10. The typed name goes to the copy
// only, and the first sensor remains "a".
TEST_F(SensorTab, CopyTakesTheNextIdAndLeavesTheOriginal)
{
    setSensors(R"([{"id": 5, "name": "a", "channel": 1}, {"id": 9, "name": "b", "channel": 2}])");
    SensorDialog* d = open(0);
    d->field(QStringLiteral("传感器ID"))->setText(QStringLiteral("9")); // not read for a copy
    d->field(QStringLiteral("名称"))->setText(QStringLiteral("copied"));
    press(d, QStringLiteral("拷贝"));
    const auto s = stored();
    ASSERT_EQ(s.size(), 3u);
    EXPECT_EQ(s[0].name(), QStringLiteral("a"));
    EXPECT_EQ(s[2].id(), 10);
    EXPECT_EQ(s[2].name(), QStringLiteral("copied"));

    // Delete from the dialog.
    press(open(1), QStringLiteral("删除"));
    // Row 1 was the sensor with id 9, so ids 5 and 10 remain and the copy moves up to position 1.
    ASSERT_EQ(stored().size(), 2u);
    EXPECT_EQ(stored()[1].id(), 10);
    // Cancel changes nothing.
    SensorDialog* c = open(-1);
    EXPECT_EQ(c->windowTitle(), QStringLiteral("添加传感器"));
    // A sensor not yet stored cannot be deleted, so the add dialog has no such button.
    EXPECT_EQ(c->button(QStringLiteral("删除")), nullptr);
    press(c, QStringLiteral("取消"));
    EXPECT_EQ(stored().size(), 2u);
    // The copy and the deletion count; the cancelled dialog does not.
    EXPECT_EQ(persisted, 2);
}

TEST_F(SensorTab, SelectPickAllAndDeleteWithConfirmation)
{
    // Id 2 appears twice on purpose: picks are kept by id, so picking one of the two rows takes
    // both.
    setSensors(R"([{"id": 1}, {"id": 2}, {"id": 2}, {"id": 3}])");
    tab->toggleSelect();
    test::spin(30);
    EXPECT_NE(tab->button(QStringLiteral("完成")), nullptr);
    EXPECT_NE(tab->button(QStringLiteral("删除")), nullptr);
    tab->deletePicked(); // nothing picked: nothing asked
    EXPECT_EQ(raw_config_page::openDialog(&root), nullptr);

    tab->tap(1);
    tab->tap(0);
    tab->tap(0); // unpicked again
    test::spin(30);
    // The pick set and the button count ids, so both say one, while the question and the final
    // message count sensors and say two.
    EXPECT_EQ(tab->picked(), (std::set<qint64> { 2 }));
    EXPECT_NE(tab->button(QStringLiteral("删除 1")), nullptr);
    tab->deletePicked();
    QDialog* ask = raw_config_page::openDialog(&root);
    ASSERT_NE(ask, nullptr);
    EXPECT_EQ(ask->windowTitle(), QStringLiteral("删除传感器"));
    const auto labels = ask->findChildren<QLabel*>();
    const bool asked = std::any_of(
        labels.begin(), labels.end(), [](QLabel* l) { return l->text() == QStringLiteral("删除所选 2 个传感器？"); });
    EXPECT_TRUE(asked); // both sensors with id 2 count
    // Presses the confirming button inside the dialog itself, so the tab's own delete button
    // cannot be hit by mistake.
    for (QPushButton* b : ask->findChildren<QPushButton*>())
        if (b->text() == QStringLiteral("删除"))
            b->click();
    test::spin(30);
    // Ids 1 and 3 remain. Deleting also ends select mode and clears the picks.
    ASSERT_EQ(stored().size(), 2u);
    EXPECT_EQ(stored()[1].id(), 3);
    EXPECT_FALSE(tab->selectMode());
    EXPECT_TRUE(tab->picked().empty());
    EXPECT_EQ(shownMessage(), QStringLiteral("已删除 2 个传感器"));

    // Pick all, then a new document drops the vanished picks.
    tab->toggleSelect();
    tab->togglePickAll();
    test::spin(30);
    EXPECT_NE(tab->button(QStringLiteral("取消全选")), nullptr);
    setSensors(R"([{"id": 3}])");
    test::spin(30);
    // Both ids were picked, but the new document holds only 3, so the pick of 1 must go and the
    // other must survive.
    EXPECT_EQ(tab->picked(), (std::set<qint64> { 3 }));
    EXPECT_EQ(tab->list()->model()->rowCount(), 1);
}

// An import replaces the sensors only if the whole file is accepted; after each refusal the
// document must be the very text kept from the good import.
TEST_F(SensorTab, ImportGoodAndBadFiles)
{
    serveFiles(QByteArray(R"([{"id": 4, "channel": 2, "name": "in"}])"));
    tab->importFile();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !shownMessage().isEmpty(); }, 2000));
    EXPECT_EQ(shownMessage(), QStringLiteral("已导入传感器"));
    ASSERT_EQ(stored().size(), 1u);
    EXPECT_EQ(stored()[0].name(), QStringLiteral("in"));
    EXPECT_TRUE(daq->settings().pvEnabled); // an enabled sensor switches the computation on
    EXPECT_EQ(persisted, 1);
    const QString kept = daq->pvDocs().sensorsJson;

    const struct {
        QByteArray bytes;
        const char* message;
    } bad[] = {
        { QByteArray(R"({"id": 1})"), "传感器文件必须是数组" },
        { QByteArray("\xff\xfe[]", 4), "文件不是有效的 UTF-8 文本" },
    };
    for (const auto& b : bad) {
        dismiss();
        serveFiles(b.bytes);
        tab->importFile();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !shownMessage().isEmpty(); }, 2000));
        EXPECT_EQ(shownMessage(), QString::fromUtf8(b.message));
        EXPECT_EQ(daq->pvDocs().sensorsJson, kept);
    }
    dismiss();
    serveFiles(QByteArray("not json"));
    tab->importFile();
    // Only the presence of a message is checked here, since its wording is not fixed by this test.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !shownMessage().isEmpty(); }, 2000));
    EXPECT_EQ(daq->pvDocs().sensorsJson, kept);

    // A cancelled choice: no message, no change.
    dismiss();
    serveFiles(std::nullopt);
    tab->importFile();
    // There is no message to wait for, so a fixed spin gives a wrong one time to appear.
    test::spin(50);
    EXPECT_TRUE(shownMessage().isEmpty());
    // Still the one save of the good file: neither the refusals nor the cancelled choice saved
    // anything.
    EXPECT_EQ(persisted, 1);

    dismiss();
    serveFiles(QByteArray("[]"));
    tab->importFile();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !shownMessage().isEmpty(); }, 2000));
    EXPECT_EQ(shownMessage(), QStringLiteral("已导入传感器"));
    // An empty array is a valid file and clears the list, unlike a cancelled choice.
    EXPECT_TRUE(stored().empty());
}

// The daq takes a document whose id is a string, but no rows can be made from it. The tab then
// shows the reason over an empty list and must keep working.
TEST_F(SensorTab, AnUnrenderableDocumentShowsItsErrorAndExportsEmpty)
{
    setSensors(R"([{"id": "5", "name": "text id"}])");
    test::spin(40);
    EXPECT_EQ(tab->errorText(), QStringLiteral("id 必须是数字"));
    EXPECT_EQ(tab->list()->model()->rowCount(), 0);
    // Forces the empty list to be painted at once, so the error state goes through the drawing
    // code too.
    tab->list()->repaint();

    serveFiles(std::nullopt);
    tab->exportFile();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !exported.empty(); }, 2000));
    EXPECT_EQ(exportedNames.front(), QStringLiteral("sensors.json"));
    // The export gives an empty array, not the text that could not be shown.
    EXPECT_EQ(exported.front(), QByteArray("[]"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !shownMessage().isEmpty(); }, 2000));
    EXPECT_EQ(shownMessage(), QStringLiteral("已导出传感器"));

    // "添加" starts a fresh list.
    press(open(-1), QStringLiteral("保存"));
    // The unreadable sensor is not carried over: the new one is alone and gets id 1, and the error
    // disappears.
    ASSERT_EQ(stored().size(), 1u);
    EXPECT_EQ(stored()[0].id(), 1);
    test::spin(40);
    EXPECT_TRUE(tab->errorText().isEmpty());
}

// The mode buttons save at once, but the parameters are saved only from their dialog.
TEST_F(SensorTab, ModeRowAndParametersArePersisted)
{
    EXPECT_EQ(tab->hintText(), QStringLiteral("清空现有传感器，按当前波长重新配置。"));
    tab->modeChoices()->choice(AutoMode::clear)->click(); // the selected one: nothing
    EXPECT_EQ(persisted, 0);
    tab->modeChoices()->choice(AutoMode::add)->click();
    EXPECT_EQ(daq->settings().autoConf.mode, AutoMode::add);
    EXPECT_EQ(persisted, 1);
    test::spin(40);
    EXPECT_EQ(tab->hintText(), QStringLiteral("只为还没有传感器盖住的波长补传感器。"));

    tab->editParams();
    auto* d = dialog<pv_pages::AutoConfDialog>();
    ASSERT_NE(d, nullptr);
    d->field(QStringLiteral("公式"))->setText(QStringLiteral("x*k"));
    press(d, QStringLiteral("保存"));
    EXPECT_EQ(daq->settings().autoConf.fun, QStringLiteral("x*k"));
    EXPECT_EQ(persisted, 2);
    EXPECT_EQ(shownMessage(), QStringLiteral("已保存自动配置参数"));
    // Neither the mode nor the parameters configure anything by themselves, so the sensor document
    // is still empty.
    EXPECT_EQ(daq->pvDocs().sensorsJson, QStringLiteral("[]"));
}
