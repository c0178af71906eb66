/*
 * Drives the alert tab through its list, edit dialog, import and export, and checks the outcome in
 * the controller's alert document. setAlerts() swaps that document directly, while saves in the
 * dialog and imports go through the tab and raise the persisted count. The list catches up with
 * the document a little later, so tests spin before reading rows, whereas inForce() decodes the
 * document and can be checked at once. While the document holds no records, a factory record is in
 * force, so neither the list nor an export is empty.
 */
#include "qx_mobile/pages/raw/raw_alert_tab.h"

#include "tests/support/ui/pv_tab_fixture.h"

#include "qx_mobile/widgets/help_button.h"

#include <QAbstractItemView>
#include <QLabel>
#include <QLineEdit>

using namespace qx;
using namespace qx::alert_tab;

namespace {

// Puts the tab under the fixture's root, with the messenger through which the tab asks for files.
// The root is its parent and deletes it.
struct AlertTab : test::PvTabFixture {
    RawAlertTab* tab = nullptr;
    void SetUp() override
    {
        tab = new RawAlertTab(daq.get(), persist(), &messenger, &root);
        tab->resize(900, 800);
        root.show();
        test::spin(30);
    }
    // setPvConfig takes both documents at once, so the sensors are passed back as they are to
    // change the alerts alone.
    void setAlerts(const char* json) { daq->setPvConfig(daq->pvDocs().sensorsJson, QString::fromUtf8(json)); }
    std::vector<PvAlert> inForce() const { return PvAlert::effective(daq->pvDocs().alertsJson); }
    // A negative index opens the dialog for a new record, any other taps that row. Either way the
    // dialog is returned for the test to fill in.
    AlertDialog* open(int index)
    {
        if (index < 0)
            tab->add();
        else
            tab->tap(index);
        return dialog<AlertDialog>();
    }
    QStringList rowText(int i) const
    {
        return tab->list()->model()->index(i, 0).data().toString().split(QLatin1Char('\n'));
    }
    void importBytes(const QByteArray& bytes)
    {
        // A message left from an earlier import would end the wait below at once and be taken for
        // the answer to this one.
        dismiss();
        serveFiles(bytes);
        tab->importFile();
        // A failed ASSERT leaves just this helper, and the calling test goes on to its own checks.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !shownMessage().isEmpty(); }, 2000));
    }
};

// The ids 5 and 9 leave gaps, so a test can tell one past the highest, 10, from the first free id,
// 1.
const char* kTwo = R"([{"id": 5, "name": "five", "threshold": {"normal": [[0, 10]], "warning": [[10, 20]],
    "alarm": [[20, 30]]}, "speed": {"normal": 1, "warning": 2, "alarm": 3}},
  {"id": 9, "name": "nine", "threshold": {"normal": [[0, 1]], "warning": [[1, 2]], "alarm": [[2, 3]]},
    "speed": {"normal": 0, "warning": 0, "alarm": 0}}])";

} // namespace

TEST_F(AlertTab, BlankDocumentShowsTheFactoryRecord)
{
    ASSERT_EQ(tab->list()->model()->rowCount(), 1);
    EXPECT_EQ(rowText(0),
        (QStringList { QStringLiteral("1  常规温度设置"), QStringLiteral("正常 25–60"),
            QStringLiteral("预警 0–25，60–80"), QStringLiteral("报警 -200–0，80–2000"),
            QStringLiteral("变化率 1/2/5") }));
    // repaint() paints at once, so the row's drawing code runs within the test.
    tab->list()->repaint();

    // Saving it unchanged makes the document explicit; the list looks the same.
    AlertDialog* d = open(0);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->windowTitle(), QStringLiteral("常规温度设置"));
    EXPECT_EQ(qobject_cast<QLineEdit*>(d->field(QStringLiteral("正常变化率")))->text(), QStringLiteral("1"));
    press(d, QStringLiteral("保存"));
    EXPECT_FALSE(PvAlert::blank(daq->pvDocs().alertsJson));
    EXPECT_EQ(persisted, 1);
    test::spin(40);
    EXPECT_EQ(rowText(0)[2], QStringLiteral("预警 0–25，60–80"));

    // Deleting the only record brings the factory record back in force.
    press(open(0), QStringLiteral("删除"));
    // The document goes back to an empty array; the factory record is shown again but not written
    // into it.
    EXPECT_EQ(daq->pvDocs().alertsJson, QStringLiteral("[]"));
    test::spin(40);
    ASSERT_EQ(tab->list()->model()->rowCount(), 1);
    EXPECT_EQ(rowText(0)[0], QStringLiteral("1  常规温度设置"));
    // The factory record counts as taking id 1, so a new record is offered 2.
    EXPECT_EQ(open(-1)->texts().id, QStringLiteral("2"));
}

TEST_F(AlertTab, DialogChecksItsFieldsAndStaysOpen)
{
    setAlerts(kTwo);
    AlertDialog* d = open(0);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->texts().normal, QStringLiteral("0 10"));
    // A row without a message is not saved. It puts a valid value back into a field that earlier
    // rows spoiled, so the next fault is the only one: id 9 belongs to the other record, while 5
    // is this record's own.
    const struct {
        const char* field;
        const char* text;
        const char* message;
    } rows[] = {
        { "报警配置ID", "9", "报警 ID 重复" },
        { "报警配置ID", "10000", "报警 ID 范围 1–9999" },
        { "报警配置ID", "5", nullptr },
        { "名称", "  ", "名称必填" },
        { "名称", "five", nullptr },
        { "正常范围", "60 25", "正常范围无效：须为两数且起点<终点" },
        { "正常范围", "\n\n", "正常范围必填" },
        { "正常范围", "25，60\n\n26, 61", nullptr },
        { "预警变化率", "-1", "预警变化率须≥0" },
        { "报警变化率", "", "报警变化率必填" },
    };
    for (const auto& r : rows) {
        d->setField(QString::fromUtf8(r.field), QString::fromUtf8(r.text));
        if (!r.message)
            continue;
        press(d, QStringLiteral("保存"));
        EXPECT_TRUE(d->isVisible()) << r.message;
        EXPECT_EQ(d->message(), QString::fromUtf8(r.message));
        d->setField(QString::fromUtf8(r.field), QString()); // cleared again below
        // No later row restores a rate field, so it gets a valid 2 here. Left empty, it would add
        // a second fault to the rows that follow.
        if (QString::fromUtf8(r.field).endsWith(QStringLiteral("变化率")))
            d->setField(QString::fromUtf8(r.field), QStringLiteral("2"));
    }
    EXPECT_EQ(persisted, 0);
    // The newline at the end must not count as a second, empty range.
    d->setField(QStringLiteral("正常范围"), QStringLiteral("25 60\n"));
    press(d, QStringLiteral("保存"));
    ASSERT_FALSE(d->isVisible()) << d->message().toStdString();
    EXPECT_EQ(inForce()[0].bands(PvKind::normal), (std::vector<PvBand> { { 25, 60 } }));
    EXPECT_EQ(inForce()[0].speedOf(PvKind::warning), 2);
    EXPECT_EQ(persisted, 1);
}

TEST_F(AlertTab, CopyTakesTheNextIdWhateverTheField)
{
    setAlerts(kTwo);
    AlertDialog* d = open(0);
    // Saving with 9 would be refused as a duplicate. Copying ignores the field and takes 10, one
    // above the highest id.
    d->setField(QStringLiteral("报警配置ID"), QStringLiteral("9"));
    d->setField(QStringLiteral("名称"), QStringLiteral("copy"));
    press(d, QStringLiteral("拷贝"));
    const auto list = inForce();
    ASSERT_EQ(list.size(), 3u);
    // The edited name goes to the copy alone; the record that was opened keeps its own.
    EXPECT_EQ(list[0].name(), QStringLiteral("five"));
    EXPECT_EQ(list[2].id(), 10);
    EXPECT_EQ(list[2].name(), QStringLiteral("copy"));
    EXPECT_EQ(list[2].bands(PvKind::alarm), (std::vector<PvBand> { { 20, 30 } }));
}

TEST_F(AlertTab, ImportChecksTheRecords)
{
    const QString before = daq->pvDocs().alertsJson;
    const struct {
        QByteArray bytes;
        const char* message;
    } rows[] = {
        { "[]", "空文件" },
        { R"({"id": 1})", "报警文件必须是数组" },
        { R"([{"id": 3, "name": "", "threshold": {}, "speed": {}}])", "名称必填" },
        { R"([{"id": 3, "name": "a", "threshold": {"normal": [[1, 2]], "warning": [[1, 2]], "alarm": [[1, 2]]}},
              {"id": 3, "name": "b", "threshold": {"normal": [[1, 2]], "warning": [[1, 2]], "alarm": [[1, 2]]}}])",
            "报警 ID 重复" },
    };
    for (const auto& r : rows) {
        importBytes(r.bytes);
        EXPECT_EQ(shownMessage(), QString::fromUtf8(r.message)) << r.bytes.constData();
        // A refused import leaves the document exactly as it was, even when some of its records
        // could be read.
        EXPECT_EQ(daq->pvDocs().alertsJson, before);
    }
    EXPECT_EQ(persisted, 0);

    // Keys as the file had them stay until the record is edited.
    importBytes(R"([{"ID": 4, "Name": "old", "Threshold": {"Normal": [[1, 2]], "Warning": [[2, 3]],
        "Alarm": [[3, 4]]}, "Speed": {"Normal": 1, "Warning": 1, "Alarm": 1}}])");
    EXPECT_EQ(shownMessage(), QStringLiteral("已导入报警"));
    // The import keeps the file's own text, though its capitalised keys are understood when the
    // list is built.
    EXPECT_TRUE(daq->pvDocs().alertsJson.contains(QStringLiteral("\"Threshold\"")));
    EXPECT_EQ(persisted, 1);
    test::spin(40);
    EXPECT_EQ(rowText(0)[0], QStringLiteral("4  old"));
    press(open(0), QStringLiteral("保存"));
    // Saving from the dialog writes the record anew, with lower-case keys.
    EXPECT_FALSE(daq->pvDocs().alertsJson.contains(QStringLiteral("\"Threshold\"")));
    EXPECT_EQ(inForce()[0].name(), QStringLiteral("old"));
}

TEST_F(AlertTab, ExportWritesTheListInForceAndRoundTrips)
{
    serveFiles(std::nullopt);
    tab->exportFile();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !exported.empty(); }, 2000));
    EXPECT_EQ(exportedNames.back(), QStringLiteral("alert.json"));
    // With a blank document the export holds the factory record, not an empty array.
    EXPECT_EQ(QString::fromUtf8(exported.back()), PvAlert::encode(PvAlert::factory()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !shownMessage().isEmpty(); }, 2000));
    EXPECT_EQ(shownMessage(), QStringLiteral("已导出报警"));

    setAlerts(kTwo);
    test::spin(30);
    // Clears the message of the first export, which would otherwise satisfy the second wait for a
    // message.
    dismiss();
    tab->exportFile();
    ASSERT_TRUE(QTest::qWaitFor([&] { return exported.size() == 2; }, 2000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !shownMessage().isEmpty(); }, 2000));
    const QByteArray file = exported.back();
    // The file holds the records as encode() writes them, not the spacing of kTwo.
    EXPECT_EQ(QString::fromUtf8(file), PvAlert::encode(PvAlert::decode(QString::fromUtf8(kTwo))));
    // Emptied first, so the records found afterwards can only have come from the import.
    setAlerts("[]");
    importBytes(file);
    EXPECT_EQ(daq->pvDocs().alertsJson, QString::fromUtf8(file));
}

TEST_F(AlertTab, AnUndecodableDocumentShowsItsError)
{
    setAlerts("[");
    test::spin(40);
    EXPECT_FALSE(tab->errorText().isEmpty());
    // A document that cannot be read shows no rows, not even the factory record. That is for a
    // blank document.
    EXPECT_EQ(tab->list()->model()->rowCount(), 0);
    // "添加" starts a new document.
    AlertDialog* d = open(-1);
    EXPECT_EQ(d->windowTitle(), QStringLiteral("添加报警"));
    // No record could be read, so none holds an id and numbering starts at 1.
    EXPECT_EQ(d->texts().id, QStringLiteral("1"));
    d->setField(QStringLiteral("名称"), QStringLiteral("n"));
    // The same range may serve for all three kinds, and a rate of 0 is allowed because the limit
    // is 0 or more.
    for (const char* f : { "正常范围", "预警范围", "报警范围" })
        d->setField(QString::fromUtf8(f), QStringLiteral("0 1"));
    for (const char* f : { "正常变化率", "预警变化率", "报警变化率" })
        d->setField(QString::fromUtf8(f), QStringLiteral("0"));
    press(d, QStringLiteral("保存"));
    const auto list = inForce();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].json().begin().key(), "id");
    test::spin(40);
    // Saving replaced the broken text with a readable document, so the error goes away once the
    // tab has caught up.
    EXPECT_TRUE(tab->errorText().isEmpty());
}

// The introduction takes the tab's width: one line in a wide window with the help button at its end,
// wrapped only when the tab is too narrow for it.
TEST_F(AlertTab, TheIntroductionTakesTheTabsWidth)
{
    auto* note = tab->findChild<QLabel*>(QStringLiteral("alertNote"));
    auto* help = tab->findChild<HelpButton*>();
    ASSERT_NE(note, nullptr);
    ASSERT_NE(help, nullptr);
    // How many lines the text takes at the width it was given (the row may be taller: the help button).
    const auto lines = [&] { return double(note->heightForWidth(note->width())) / note->fontMetrics().lineSpacing(); };
    for (int width : { 1600, 1000 }) {
        tab->resize(width, 800);
        test::spin(30);
        SCOPED_TRACE(width);
        EXPECT_LT(lines(), 1.5);
        // The label must be at least as wide as its whole text, so nothing is cut off at the end.
        EXPECT_GE(note->width(), note->fontMetrics().horizontalAdvance(note->text()));
        EXPECT_NEAR(help->x(), note->geometry().right(), 12);
    }
    tab->resize(300, 800);
    test::spin(30);
    EXPECT_GE(lines(), 2.0);
    // Even when the text wraps, the button must stay within the tab and not be pushed out on the
    // right.
    EXPECT_LE(help->geometry().right(), tab->width());
}
