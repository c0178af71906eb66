/*
 * Drives the import, export and editing of saved configurations through their real dialogs.
 * PackImport runs the import flow over a bare window and answers its dialogs in turn: what to
 * take, what to do about equal names, which configuration becomes active, and a notice when it
 * fails. ConfigPage clicks the painted tiles and the buttons of a whole page, whose file requests
 * go to a handler on the messenger. The dialogs do not block their caller, so a test fetches the
 * open one after each step and then reads the outcome from the RawConfigLibrary.
 */
#include "qx_mobile/pages/card_list.h"
#include "qx_mobile/pages/raw/raw_config_page.h"
#include "qx_mobile/platform/channel_names.h"
#include "qx_mobile/platform/in_process_messenger.h"
#include "qx_mobile/platform/pref_store.h"
#include "qx_mobile/services/rawdaq/config/raw_config_library.h"
#include "qx_mobile/services/rawdaq/config/raw_config_pack.h"
#include "qx_mobile/services/rawdaq/config/settings_file_io.h"
#include "qx_mobile/widgets/message_bar.h"
#include "tests/support/spin.h"

#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

using namespace qx;
using namespace qx::test;

namespace {

// A window holding a library; the flow runs over it and the test answers its dialogs.
class PackImport : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A library loaded from empty preferences already holds one configuration, the active one.
        // The tests below count on it.
        library.load();
        window.resize(800, 600);
        window.show();
    }
    // A pack of new configurations with the given names, made by a library of their own.
    QByteArray packOf(const QStringList& names)
    {
        // A store of its own keeps the making of the pack from touching the library under test.
        MemoryPrefStore other;
        RawConfigLibrary source(other);
        source.load();
        std::vector<RawConfig> picked;
        for (const QString& n : names) {
            // The name of the configuration that load() provides is already there, and adding it
            // again would be refused. Asking for that name is how a test makes a pack that
            // clashes.
            if (n != source.active().name()) {
                EXPECT_FALSE(source.add(n).has_value());
            }
            // Picking by requested name keeps the caller's order, so the first name given is also
            // the first in the pack.
            for (const RawConfig& c : source.configs())
                if (c.name() == n)
                    picked.push_back(c);
        }
        return buildConfigPack(picked, source.activeId());
    }
    void start(const QByteArray& bytes, const QString& filename = {})
    {
        // Reset on each start, because one test runs the flow twice.
        ended = false;
        raw_config_page::showPackImport(&window, library, bytes, filename, [this] { ended = true; });
    }
    // The open dialog's title after it appeared.
    QString dialogTitle()
    {
        QDialog* d = nullptr;
        // The condition also stores the dialog it finds. If none opens within 2000 ms the title is
        // empty, and the caller's comparison fails instead of a null pointer being used.
        if (!QTest::qWaitFor([&] { return (d = raw_config_page::openDialog(&window)) != nullptr; }, 2000))
            return {};
        return d ? d->windowTitle() : QString();
    }
    // Does not wait for a dialog, so dialogTitle() has to come first.
    QString dialogMessage()
    {
        QDialog* d = raw_config_page::openDialog(&window);
        auto* l = d ? d->findChild<QLabel*>(QStringLiteral("dialogMessage")) : nullptr;
        return l ? l->text() : QString();
    }
    void press(const QString& label)
    {
        QDialog* d = raw_config_page::openDialog(&window);
        ASSERT_NE(d, nullptr) << qPrintable(label);
        for (QPushButton* b : d->findChildren<QPushButton*>())
            if (b->text() == label) {
                // The click may close the dialog and destroy its buttons, so the loop is left here
                // rather than going on through old pointers.
                b->click();
                spin(10);
                return;
            }
        FAIL() << "no button " << qPrintable(label);
    }
    QString message() const
    {
        // MessageBar::of wants a non-const widget, while this helper is const. Without a bar on
        // show the text is empty.
        MessageBar* bar = MessageBar::of(const_cast<QWidget*>(&window));
        return bar && bar->isShowing() ? bar->text() : QString();
    }

    MemoryPrefStore prefs;
    // Built from prefs, so prefs has to be declared before it.
    RawConfigLibrary library { prefs };
    QWidget window;
    bool ended = false;
};

} // namespace

TEST_F(PackImport, FilesThatAreNoConfigurationsAreNamedAndChangeNothing)
{
    const QStringList before = library.names();
    const struct {
        QByteArray bytes;
        const char* filename;
        const char* title;
    } rows[] = {
        { "not a pack at all", "", "打不开" },
        { "not a pack at all", "site.qx2cfg", "打不开" },
        { "{\"role\":\"data\"}", "capture.qx2dat", "这不是配置" },
    };
    for (const auto& r : rows) {
        start(r.bytes, QString::fromLatin1(r.filename));
        EXPECT_EQ(dialogTitle(), QString::fromUtf8(r.title)) << r.filename;
        EXPECT_FALSE(dialogMessage().isEmpty());
        // With no file name there is nothing to put in front of the message, so the prefix is
        // checked only for the named rows.
        if (*r.filename) {
            EXPECT_TRUE(dialogMessage().startsWith(
                QStringLiteral("「") + QString::fromLatin1(r.filename) + QStringLiteral("」："))); // the file is named
        }
        press(QStringLiteral("确认"));
        // The flow reports its end even when nothing could be imported.
        EXPECT_TRUE(ended);
    }
    EXPECT_EQ(library.names(), before);
}

namespace {

// Preferences that hold values until told to fail a write the way a broken store does: by throwing.
class BreakingPrefs final : public PrefStore {
public:
    // Only setString looks at this flag. Reads and the other setters keep working, so the store
    // fails just where text is written.
    bool broken = false;
    std::optional<QString> getString(const QString& k) const override { return inner.getString(k); }
    std::optional<qint64> getInt(const QString& k) const override { return inner.getInt(k); }
    std::optional<bool> getBool(const QString& k) const override { return inner.getBool(k); }
    std::optional<double> getDouble(const QString& k) const override { return inner.getDouble(k); }
    std::optional<QStringList> getStringList(const QString& k) const override { return inner.getStringList(k); }
    bool setString(const QString& k, const QString& v) override
    {
        if (broken)
            throw std::runtime_error("store gone");
        return inner.setString(k, v);
    }
    bool setInt(const QString& k, qint64 v) override { return inner.setInt(k, v); }
    bool setBool(const QString& k, bool v) override { return inner.setBool(k, v); }
    bool setDouble(const QString& k, double v) override { return inner.setDouble(k, v); }
    bool setStringList(const QString& k, const QStringList& v) override { return inner.setStringList(k, v); }
    bool remove(const QString& k) override { return inner.remove(k); }
    bool contains(const QString& k) const override { return inner.contains(k); }
    QStringList keys() const override { return inner.keys(); }

private:
    MemoryPrefStore inner;
};

} // namespace

TEST_F(PackImport, AFailureOtherThanAFormatOneIsShownAndChangesNothing)
{
    // The pack comes from a library with a working store, so the only failure in this test is the
    // one switched on below.
    const QByteArray pack = packOf({ QStringLiteral("站点 C") });
    BreakingPrefs breaking;
    RawConfigLibrary fragile(breaking);
    fragile.load();
    const QStringList before = fragile.names();
    // Switched on after load(), which leaves fragile with a regular starting state to compare
    // against.
    breaking.broken = true;
    ended = false;
    // start() would use the fixture's library, so the flow is called directly with the one whose
    // store fails.
    raw_config_page::showPackImport(&window, fragile, pack, QStringLiteral("c.qx2cfg"), [this] { ended = true; });
    ASSERT_EQ(dialogTitle(), QStringLiteral("选择要导入的配置"));
    press(QStringLiteral("导入"));
    ASSERT_EQ(dialogTitle(), QStringLiteral("导入后的监听配置"));
    press(QStringLiteral("切换"));
    ASSERT_EQ(dialogTitle(), QStringLiteral("不能导入"));
    // Made up of the file name, a fixed text and the what() of the exception.
    EXPECT_EQ(dialogMessage(), QStringLiteral("「c.qx2cfg」：导入时出错：store gone"));
    EXPECT_FALSE(ended); // the flow ends when the notice is closed
    press(QStringLiteral("确认"));
    EXPECT_TRUE(ended);
    // The names held in memory must not run ahead of a store that refused the write.
    EXPECT_EQ(fragile.names(), before);
}

TEST_F(PackImport, ChosenConfigurationsAreMergedAndTheFirstBecomesActive)
{
    start(packOf({ QStringLiteral("站点 A"), QStringLiteral("站点 B") }), QStringLiteral("两站.qx2cfg"));
    ASSERT_EQ(dialogTitle(), QStringLiteral("选择要导入的配置"));
    auto* list = raw_config_page::openDialog(&window)->findChild<QListWidget*>(QStringLiteral("importChoices"));
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->count(), 2);
    // Configurations start ticked, so pressing the import button straight away takes both.
    EXPECT_EQ(list->item(0)->checkState(), Qt::Checked);
    press(QStringLiteral("导入"));
    ASSERT_EQ(dialogTitle(), QStringLiteral("导入后的监听配置"));
    // With two chosen the question speaks of the first one; with a single one, as in the next
    // test, it gives the name.
    EXPECT_EQ(dialogMessage(), QStringLiteral("切换为导入的第一份？"));
    press(QStringLiteral("切换"));
    EXPECT_TRUE(ended);
    EXPECT_TRUE(library.names().contains(QStringLiteral("站点 A")));
    EXPECT_TRUE(library.names().contains(QStringLiteral("站点 B")));
    // The first of the pack becomes active, which is why packOf keeps the order of the names.
    EXPECT_EQ(library.active().name(), QStringLiteral("站点 A"));
    // Just the beginning is compared, so the message may go on after the count.
    EXPECT_TRUE(message().startsWith(QStringLiteral("已从「两站.qx2cfg」导入 2 份配置")));
}

TEST_F(PackImport, KeepingTheActiveOneStillImportsAndUntickingAllDisablesImport)
{
    const QString active = library.active().name();
    start(packOf({ QStringLiteral("一号") }));
    ASSERT_EQ(dialogTitle(), QStringLiteral("选择要导入的配置"));
    QDialog* chooser = raw_config_page::openDialog(&window);
    auto* list = chooser->findChild<QListWidget*>(QStringLiteral("importChoices"));
    QPushButton* take = nullptr;
    // The button is looked up without being pressed, to watch its state follow the ticks.
    for (QPushButton* b : chooser->findChildren<QPushButton*>())
        if (b->text() == QStringLiteral("导入"))
            take = b;
    ASSERT_NE(take, nullptr);
    // The pack holds one configuration, so unticking it leaves nothing to import.
    list->item(0)->setCheckState(Qt::Unchecked);
    EXPECT_FALSE(take->isEnabled());
    list->item(0)->setCheckState(Qt::Checked);
    EXPECT_TRUE(take->isEnabled());
    press(QStringLiteral("导入"));
    ASSERT_EQ(dialogTitle(), QStringLiteral("导入后的监听配置"));
    EXPECT_EQ(dialogMessage(), QStringLiteral("切换为「一号」？"));
    press(QStringLiteral("保持"));
    EXPECT_TRUE(library.names().contains(QStringLiteral("一号")));
    // Declining the switch affects only which configuration is active; the new one has been added
    // all the same.
    EXPECT_EQ(library.active().name(), active);
}

TEST_F(PackImport, NameClashesAreKeptAsCopiesOrEndTheImportWhenClosed)
{
    const QString taken = library.active().name();
    // Whatever name the loaded configuration has, the pack holds one of the same name.
    const QByteArray pack = packOf({ taken });

    start(pack);
    ASSERT_EQ(dialogTitle(), QStringLiteral("选择要导入的配置"));
    press(QStringLiteral("导入"));
    ASSERT_EQ(dialogTitle(), QStringLiteral("有同名配置"));
    EXPECT_EQ(dialogMessage(), QStringLiteral("同名：") + taken + QStringLiteral("。覆盖，或保留并加「副本」。"));
    raw_config_page::openDialog(&window)->reject(); // closed without a choice
    spin(10);
    EXPECT_TRUE(ended);
    // Closing the question about equal names drops the whole import, with nothing added and no
    // notice to confirm.
    EXPECT_EQ(library.configs().size(), 1u);

    start(pack);
    ASSERT_EQ(dialogTitle(), QStringLiteral("选择要导入的配置"));
    press(QStringLiteral("导入"));
    ASSERT_EQ(dialogTitle(), QStringLiteral("有同名配置"));
    press(QStringLiteral("保留"));
    ASSERT_EQ(dialogTitle(), QStringLiteral("导入后的监听配置"));
    press(QStringLiteral("保持"));
    // The configuration already there keeps its name. The newcomer gets the suffix and comes after
    // it.
    EXPECT_EQ(library.names(), (QStringList { taken, taken + QStringLiteral(" 副本") }));
}

TEST_F(PackImport, AFullLibraryRefusesTheWholeImport)
{
    // Stops one short of the limit: with 39 of 40 places taken, the two in the pack would make 41.
    // Numbered names keep add() from refusing a duplicate.
    for (int i = 1; library.configs().size() < std::size_t(RawConfigLibrary::kMaxConfigs) - 1; ++i)
        ASSERT_FALSE(library.add(QStringLiteral("c%1").arg(i)).has_value());
    const std::size_t before = library.configs().size();
    start(packOf({ QStringLiteral("x1"), QStringLiteral("x2") }));
    ASSERT_EQ(dialogTitle(), QStringLiteral("选择要导入的配置"));
    press(QStringLiteral("导入"));
    ASSERT_EQ(dialogTitle(), QStringLiteral("导入后的监听配置"));
    // The lack of room is reported only after the last question has been answered.
    press(QStringLiteral("切换"));
    ASSERT_EQ(dialogTitle(), QStringLiteral("不能导入"));
    EXPECT_EQ(dialogMessage(), QStringLiteral("最多 40 份配置，这次放不下"));
    press(QStringLiteral("确认"));
    EXPECT_TRUE(ended);
    // Not even the one that would still have fitted is added.
    EXPECT_EQ(library.configs().size(), before);
}

namespace {

// The page over a real library in a window; the tiles are clicked where they are painted, the
// dialogs answered by the test, and the platform's file channel keeps the exported files.
class ConfigPage : public ::testing::Test {
protected:
    void SetUp() override
    {
        library.load();
        auto* box = new QVBoxLayout(&window);
        // The callback notes the id of each configuration the page asks to open, which tells
        // opening one from merely activating it.
        page = new RawConfigPage(&library, &messenger, [this](QWidget*, const QString& id) { opened.append(id); });
        box->addWidget(page);
        window.resize(900, 900);
        window.show();
        // Tiles are clicked by position, so the window has to be laid out before any test starts.
        spin(30);
        // Import hands back the bytes of the latest export, so what one page writes another can
        // read. Before the first export those bytes are empty.
        messenger.setHandler(channel::kSettingsFile, [this](const QString& m, const QVariant& args, ReplyFn reply) {
            if (m == QLatin1String("export")) {
                fileName = args.toMap().value(QStringLiteral("name")).toString();
                fileBytes = args.toMap().value(QStringLiteral("bytes")).toByteArray();
                reply(MethodReply::success(true));
            } else if (m == QLatin1String("import")) {
                reply(MethodReply::success(fileBytes));
            } else {
                reply(MethodReply::notImplemented());
            }
        });
    }
    // The handler captures this, so it is taken off the messenger before the fixture is destroyed.
    void TearDown() override { messenger.setHandler(channel::kSettingsFile, {}); }

    // Waits up to 2000 ms and returns null when no dialog opened, which the tests check before
    // they use it.
    QDialog* dialog()
    {
        QDialog* d = nullptr;
        (void)QTest::qWaitFor([&] { return (d = raw_config_page::openDialog(&window)) != nullptr; }, 2000);
        return d;
    }
    QString text(QDialog* d, const char* name) const
    {
        auto* l = d ? d->findChild<QLabel*>(QString::fromLatin1(name)) : nullptr;
        return l ? l->text() : QString();
    }
    // Returns null when no button has the label; the dialog itself must not be null.
    static QPushButton* buttonOf(QDialog* d, const QString& label)
    {
        for (QPushButton* b : d->findChildren<QPushButton*>())
            if (b->text() == label)
                return b;
        return nullptr;
    }
    // The click may close d, so a test calls dialog() again for the next one instead of using the
    // old pointer.
    void press(QDialog* d, const QString& label)
    {
        ASSERT_NE(d, nullptr) << qPrintable(label);
        QPushButton* b = buttonOf(d, label);
        ASSERT_NE(b, nullptr) << qPrintable(label);
        b->click();
        spin(20);
    }
    // Clicks the tile's action (0 拷贝, 1 删除) or, with -1, the tile itself.
    void clickTile(int row, int action = -1)
    {
        spin(30); // the tiles follow the library once per frame
        CardList* tiles = page->tiles();
        // Cutting 50 from the bottom moves the centre up by 25, so that the click falls on the
        // tile and not on one of its actions.
        const QRect r = action < 0 ? tiles->cardRect(row).adjusted(0, 0, 0, -50) : tiles->actionRect(row, action);
        QTest::mouseClick(tiles, Qt::LeftButton, {}, r.center());
        spin(20);
    }
    QString message() const
    {
        MessageBar* bar = MessageBar::of(const_cast<QWidget*>(&window));
        return bar && bar->isShowing() ? bar->text() : QString();
    }

    MemoryPrefStore prefs;
    // Declared, like messenger, before window, so the page inside the window is destroyed while
    // both still exist.
    RawConfigLibrary library { prefs };
    InProcessMessenger messenger;
    QWidget window;
    RawConfigPage* page = nullptr;
    QStringList opened;
    QString fileName;
    QByteArray fileBytes;
};

} // namespace

TEST_F(ConfigPage, TilesShowEachConfigurationAndOpeningOneActivatesIt)
{
    // Adding a configuration also makes it active, so the badge is expected on the second tile.
    ASSERT_FALSE(library.add(QStringLiteral("二号")).has_value());
    spin(30);
    const std::vector<CardRow>& rows = page->tiles()->rows();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[1].title, QStringLiteral("二号"));
    EXPECT_EQ(rows[1].badge, QStringLiteral("使用中"));
    EXPECT_TRUE(rows[0].badge.isEmpty());
    EXPECT_EQ(rows[1].detail, QStringLiteral("传感器 0 · 报警 1"));

    clickTile(0);
    EXPECT_EQ(library.activeId(), library.configs()[0].id());
    // The click both activates the configuration and asks for it to be opened, once.
    EXPECT_EQ(opened, QStringList { library.configs()[0].id() });
    spin(30);
    EXPECT_EQ(page->tiles()->rows()[0].badge, QStringLiteral("使用中"));
}

TEST_F(ConfigPage, NewSuggestsTheNextFreeNameAndOpensTheNewConfiguration)
{
    ASSERT_FALSE(library.add(QStringLiteral("新配置")).has_value());
    ASSERT_FALSE(library.add(QStringLiteral("新配置 2")).has_value());
    page->button(QStringLiteral("新增"))->click();
    QDialog* d = dialog();
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->windowTitle(), QStringLiteral("新增配置"));
    auto* name = d->findChild<QLineEdit*>(QStringLiteral("nameField"));
    ASSERT_NE(name, nullptr);
    // The plain name and number 2 are taken, so the suggestion moves on to 3.
    EXPECT_EQ(name->text(), QStringLiteral("新配置 3"));
    press(d, QStringLiteral("新增"));
    EXPECT_EQ(library.active().name(), QStringLiteral("新配置 3"));
    EXPECT_EQ(opened, QStringList { library.activeId() });

    // A refused name is named in its own dialog; nothing is added.
    const std::size_t before = library.configs().size();
    page->add();
    d = dialog();
    d->findChild<QLineEdit*>(QStringLiteral("nameField"))->setText(QStringLiteral("新配置"));
    press(d, QStringLiteral("新增"));
    // The refusal comes in a dialog of its own after the first one was answered, so it is fetched
    // anew.
    d = dialog();
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->windowTitle(), QStringLiteral("不能新增"));
    EXPECT_EQ(text(d, "dialogMessage"), QStringLiteral("已经有同名配置"));
    press(d, QStringLiteral("确认"));
    EXPECT_EQ(library.configs().size(), before);
}

TEST_F(ConfigPage, CopyMakesTheCopyActiveWithoutOpeningIt)
{
    const QString name = library.active().name();
    clickTile(0, 0);
    QDialog* d = dialog();
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->windowTitle(), QStringLiteral("拷贝配置"));
    EXPECT_EQ(text(d, "dialogMessage"),
        QStringLiteral("拷贝「") + name + QStringLiteral("」的传感器、报警与显示设置。名称可改。"));
    EXPECT_EQ(d->findChild<QLineEdit*>(QStringLiteral("nameField"))->text(), name + QStringLiteral(" 副本"));
    press(d, QStringLiteral("拷贝"));
    EXPECT_EQ(library.names(), (QStringList { name, name + QStringLiteral(" 副本") }));
    EXPECT_EQ(library.active().name(), name + QStringLiteral(" 副本"));
    // Copying switches to the copy but asks for nothing to be opened, unlike adding a new
    // configuration.
    EXPECT_TRUE(opened.isEmpty());

    // Cancelled: nothing changes.
    clickTile(0, 0);
    press(dialog(), QStringLiteral("取消"));
    EXPECT_EQ(library.configs().size(), 2u);
}

TEST_F(ConfigPage, TheLastConfigurationCannotBeDeleted)
{
    clickTile(0, 1);
    QDialog* d = dialog();
    ASSERT_NE(d, nullptr);
    // The refusal comes in place of the usual question, so there is no button that could delete.
    EXPECT_EQ(d->windowTitle(), QStringLiteral("不能删除"));
    EXPECT_EQ(text(d, "dialogMessage"), QStringLiteral("至少留一份配置。"));
    press(d, QStringLiteral("确认"));
    EXPECT_EQ(library.configs().size(), 1u);
}

TEST_F(ConfigPage, DeletingTheActiveOneNamesItsReplacement)
{
    const QString first = library.active().name();
    ASSERT_FALSE(library.add(QStringLiteral("乙")).has_value());
    ASSERT_FALSE(library.add(QStringLiteral("丙")).has_value());
    // The last one added is active by now, so the middle one is activated by hand. It can then be
    // deleted with a neighbour on either side.
    library.activate(library.configs()[1].id());

    // Deleting another one says nothing of a replacement.
    clickTile(2, 1);
    QDialog* d = dialog();
    EXPECT_EQ(d->windowTitle(), QStringLiteral("删除配置「丙」？"));
    EXPECT_EQ(text(d, "dialogMessage"), QStringLiteral("删除本机中的设置、传感器与报警，不可恢复。"));
    press(d, QStringLiteral("取消"));
    EXPECT_EQ(library.configs().size(), 3u);

    clickTile(1, 1);
    d = dialog();
    EXPECT_EQ(d->windowTitle(), QStringLiteral("删除配置「乙」？"));
    EXPECT_EQ(text(d, "dialogMessage"),
        QStringLiteral("删除本机中的设置、传感器与报警，不可恢复。当前正在用它监听，删除后改用「") + first
            + QStringLiteral("」。"));
    press(d, QStringLiteral("删除"));
    // The order of the rest is kept, and the first one takes over as the message announced.
    EXPECT_EQ(library.names(), (QStringList { first, QStringLiteral("丙") }));
    EXPECT_EQ(library.active().name(), first);
}

TEST_F(ConfigPage, AFileThePlatformWouldNotReadIsRefusedWithItsReason)
{
    // Replaces the fixture's handler for this test. The dialog shows the text of the error, not
    // its code.
    messenger.setHandler(channel::kSettingsFile, [](const QString&, const QVariant&, ReplyFn reply) {
        reply(MethodReply::error(QStringLiteral("read_failed"), QStringLiteral("文件太大（超过 64 MB）")));
    });
    const QStringList before = library.names();
    page->button(QStringLiteral("导入"))->click();
    QDialog* d = dialog();
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->windowTitle(), QStringLiteral("打不开"));
    EXPECT_EQ(text(d, "dialogMessage"), QStringLiteral("文件太大（超过 64 MB）"));
    press(d, QStringLiteral("确认"));
    EXPECT_EQ(library.names(), before);
}

TEST_F(ConfigPage, ExportedConfigurationsComeBackThroughTheirFile)
{
    // The new configuration becomes active, so the link saved next belongs to it and not to the
    // first one.
    ASSERT_FALSE(library.add(QStringLiteral("站 B")).has_value());
    ASSERT_FALSE(library.saveLink(QStringLiteral("解调仪"), QStringLiteral("192.168.3.122")).has_value());
    // A copy taken now, to compare with what the other library holds after the import.
    const std::vector<RawConfig> mine = library.configs();

    // The chooser starts all ticked; with none ticked it cannot export.
    page->button(QStringLiteral("导出"))->click();
    QDialog* d = dialog();
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->windowTitle(), QStringLiteral("导出配置"));
    auto* list = d->findChild<QListWidget*>(QStringLiteral("exportChoices"));
    ASSERT_EQ(list->count(), 2);
    list->item(0)->setCheckState(Qt::Unchecked);
    list->item(1)->setCheckState(Qt::Unchecked);
    // With both unticked there would be nothing to write, so the button is off until one is ticked
    // again.
    EXPECT_FALSE(buttonOf(d, QStringLiteral("导出"))->isEnabled());
    list->item(1)->setCheckState(Qt::Checked);
    press(d, QStringLiteral("导出"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return message() == QStringLiteral("已导出单独配置"); }, 2000));
    // A single configuration gives the file its own name, with the space turned into an
    // underscore.
    EXPECT_EQ(fileName, QStringLiteral("站_B.qx2cfg"));

    // The second export replaces the bytes kept by the handler, so the import below finds both
    // configurations.
    page->exportChosen();
    press(dialog(), QStringLiteral("导出"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return message() == QStringLiteral("已导出 2 份配置"); }, 2000));
    EXPECT_EQ(fileName, QStringLiteral("监测配置.qx2cfg"));

    // Into another library: both arrive whole, bookmarks included.
    MemoryPrefStore otherPrefs;
    RawConfigLibrary other(otherPrefs);
    other.load();
    // Renamed so that no name in the pack is taken. Otherwise the question about equal names would
    // come up before the one expected below.
    ASSERT_TRUE(other.rename(other.active().id(), QStringLiteral("本机")) == std::nullopt);
    // Shares the messenger with the first page, so its import is served the file exported above.
    auto* otherPage = new RawConfigPage(&other, &messenger);
    window.layout()->addWidget(otherPage);
    spin(20);
    otherPage->button(QStringLiteral("导入"))->click();
    d = dialog();
    ASSERT_NE(d, nullptr);
    ASSERT_EQ(d->windowTitle(), QStringLiteral("选择要导入的配置"));
    press(d, QStringLiteral("导入"));
    d = dialog();
    ASSERT_EQ(d->windowTitle(), QStringLiteral("导入后的监听配置"));
    press(d, QStringLiteral("切换"));
    ASSERT_EQ(other.configs().size(), 3u);
    for (std::size_t i = 0; i < 2; ++i) {
        // Place 0 is the other library's own configuration, and the imported two follow in the
        // order of the pack, hence the offset of 1.
        const RawConfig& back = other.configs()[i + 1];
        // The id travels with the configuration; no new one is given on import.
        EXPECT_EQ(back.id(), mine[i].id());
        EXPECT_EQ(back.name(), mine[i].name());
        EXPECT_EQ(back.settings(), mine[i].settings());
        EXPECT_EQ(back.alertCount(), mine[i].alertCount());
        EXPECT_EQ(back.links(), mine[i].links());
    }
    // Switching takes the first one in the pack, not the one that was active in the library it
    // came from.
    EXPECT_EQ(other.active().name(), mine[0].name());
    EXPECT_EQ(other.configs()[2].links().size(), 1u);
    // saveLink was given a bare address; the link holds a full URL with the http scheme, port 8080
    // and a closing slash.
    EXPECT_EQ(other.configs()[2].links().front().url(), QStringLiteral("http://192.168.3.122:8080/"));
}
