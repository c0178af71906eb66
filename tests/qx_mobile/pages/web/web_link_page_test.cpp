/*
 * Drives the web link page in a shown window the way a user would, over a real library backed by
 * in-memory preferences. A test adds links through the sheet, clicks a painted card by row and
 * action, then compares the library's active configuration with the page, its dialogs and the
 * message bar. Cards follow the library with a delay and dialogs are waited for, so the helpers
 * spin the event loop around their steps. On a card, action 0 edits, 1 copies and 2 deletes; a
 * click on the card body opens the address through the browser channel.
 */
#include "qx_mobile/pages/card_list.h"
#include "qx_mobile/pages/web/web_link_page.h"
#include "qx_mobile/platform/channel_names.h"
#include "qx_mobile/platform/in_process_messenger.h"
#include "qx_mobile/platform/pref_store.h"
#include "qx_mobile/services/platform/platform_helpers.h"
#include "qx_mobile/services/rawdaq/config/raw_config_library.h"
#include "qx_mobile/theme/qx_theme.h"
#include "qx_mobile/widgets/message_bar.h"
#include "tests/support/spin.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

using namespace qx;
using namespace qx::test;
using web::BookmarkSheet;
using web::WebLinkPage;

namespace {

// The page over a real library in a themed window; cards are clicked where they are painted.
class WebLinks : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Loaded before the page is built, because the page shows the active configuration's name
        // and links.
        library.load();
        QxTheme::forStyle(QStringLiteral("basic")).apply(&window);
        auto* box = new QVBoxLayout(&window);
        page = new WebLinkPage(&library, &messenger);
        box->addWidget(page);
        window.resize(900, 800);
        window.show();
        // Gives the window time to lay out and paint; later clicks aim at the cards' painted
        // rectangles.
        spin(30);
    }
    // Replaces the browser handler with an empty function. The handler set by the opening test
    // refers to a local of a test body that has ended by now.
    void TearDown() override { messenger.setHandler(channel::kBrowser, {}); }

    // Polls for up to two seconds for a dialog open over the window, then casts it to the wanted
    // type. Null means either that none opened or that the open one is of another type.
    template <class D = QDialog> D* dialog()
    {
        QDialog* d = nullptr;
        (void)QTest::qWaitFor([&] { return (d = WebLinkPage::openDialog(&window)) != nullptr; }, 2000);
        return qobject_cast<D*>(d);
    }
    // Finds the button by its exact text, clicks it and spins so that the outcome is applied. A
    // failed assertion leaves only this helper, so the calling test carries on after it.
    static void press(QDialog* d, const QString& label)
    {
        ASSERT_NE(d, nullptr) << qPrintable(label);
        for (QPushButton* b : d->findChildren<QPushButton*>())
            if (b->text() == label) {
                b->click();
                spin(20);
                // Leaves without looking at further buttons, since the click may have closed the
                // dialog.
                return;
            }
        FAIL() << "no button " << qPrintable(label);
    }
    // Sends a real mouse click to a card: to its body when no action is given, otherwise to the
    // rectangle of that action.
    void click(int row, int action = -1)
    {
        spin(30); // the cards follow the library once per frame
        CardList* cards = page->cards();
        // Cutting 50 pixels off the bottom moves the centre up by 25, so a click meant for the
        // card lands in its upper part and not on an action.
        const QRect r = action < 0 ? cards->cardRect(row).adjusted(0, 0, 0, -50) : cards->actionRect(row, action);
        QTest::mouseClick(cards, Qt::LeftButton, {}, r.center());
        spin(20);
    }
    // Adds a link through the page's own sheet. It doesn't check that the link was accepted: the
    // test of the full list also uses it for an entry that is refused.
    void addLink(const QString& name, const QString& address)
    {
        page->addButton()->click();
        auto* sheet = dialog<BookmarkSheet>();
        ASSERT_NE(sheet, nullptr);
        sheet->nameField()->setText(name);
        sheet->addressField()->setText(address);
        sheet->submit();
        spin(20);
    }
    // Gives a null string both when there is no bar and when it is hidden, so "no message" is
    // checked against QString(). The cast is needed because the window is const inside this
    // method.
    QString message() const
    {
        MessageBar* bar = MessageBar::of(const_cast<QWidget*>(&window));
        return bar && bar->isShowing() ? bar->text() : QString();
    }
    QStringList names() const
    {
        QStringList out;
        for (const WebBookmark& b : library.active().links())
            out.append(b.name());
        return out;
    }

    // The order of these members matters. The library is built on the preferences, and the page,
    // which the window owns through its layout, holds pointers to the library and the messenger.
    // Destruction runs in reverse, so the window and its page go first.
    MemoryPrefStore prefs;
    RawConfigLibrary library { prefs };
    InProcessMessenger messenger;
    QWidget window;
    WebLinkPage* page = nullptr;
};

} // namespace

TEST_F(WebLinks, TheSheetKeepsInputErrorsAndAddsWhatItAccepts)
{
    EXPECT_FALSE(page->emptyLabel()->isHidden());
    EXPECT_EQ(page->note()->text(),
        QStringLiteral("保存在「") + library.active().name()
            + QStringLiteral("」。随监测配置导出。点选以浏览器打开。"));

    page->addButton()->click();
    auto* sheet = dialog<BookmarkSheet>();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->windowTitle(), QStringLiteral("添加网页"));
    EXPECT_EQ(sheet->actionButton()->text(), QStringLiteral("添加"));
    // Each row breaks one rule. The first two leave one field blank and the other valid, so the
    // message can only come from that field. The next two fail on form, by a scheme other than
    // http and by an underscore in the host. The last is well formed but has port 0, which gets
    // the message about the range.
    const struct {
        const char* name;
        const char* address;
        const char* error;
    } rows[] = {
        { "   ", "192.168.3.122", "名称请填 1–40 个字" },
        { "一号", "  ", "请填写地址" },
        { "一号", "ftp://192.168.3.122", "地址请写成 IP、IP:端口，或 http 网址" },
        { "一号", "my_host", "地址请写成 IP、IP:端口，或 http 网址" },
        { "一号", "192.168.3.122:0", "端口要在 1–65535" },
    };
    for (const auto& r : rows) {
        sheet->nameField()->setText(QString::fromUtf8(r.name));
        sheet->addressField()->setText(QString::fromUtf8(r.address));
        sheet->actionButton()->click();
        spin(10);
        EXPECT_EQ(sheet->errorText(), QString::fromUtf8(r.error)) << r.address;
        // Comparing pointers shows that it is still the same sheet and not a new one.
        EXPECT_EQ(WebLinkPage::openDialog(&window), sheet) << "the sheet stays open";
    }
    EXPECT_TRUE(library.active().links().empty());

    sheet->nameField()->setText(QStringLiteral(" 一号 "));
    sheet->addressField()->setText(QStringLiteral("192.168.3.122"));
    sheet->actionButton()->click();
    spin(40);
    EXPECT_EQ(WebLinkPage::openDialog(&window), nullptr);
    ASSERT_EQ(library.active().links().size(), 1u);
    EXPECT_EQ(library.active().links()[0].name(), QStringLiteral("一号"));
    EXPECT_EQ(library.active().links()[0].url(), QStringLiteral("http://192.168.3.122:8080/"));
    ASSERT_EQ(page->cards()->rowCount(), 1);
    EXPECT_EQ(page->cards()->rows()[0].detail, QStringLiteral("http://192.168.3.122:8080/"));
    EXPECT_TRUE(page->emptyLabel()->isHidden());

    // A sheet closed any other way saves nothing.
    page->addButton()->click();
    dialog()->reject();
    spin(20);
    EXPECT_EQ(library.active().links().size(), 1u);
}

TEST_F(WebLinks, EditKeepsTheIdAndCopiesAreNumbered)
{
    addLink(QStringLiteral("A"), QStringLiteral("10.0.0.1:80"));
    const QString id = library.active().links()[0].id();

    click(0, 0);
    auto* sheet = dialog<BookmarkSheet>();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->windowTitle(), QStringLiteral("修改网页"));
    EXPECT_EQ(sheet->nameField()->text(), QStringLiteral("A"));
    EXPECT_EQ(sheet->addressField()->text(), QStringLiteral("http://10.0.0.1:80/"));
    sheet->nameField()->setText(QStringLiteral("甲"));
    press(sheet, QStringLiteral("保存"));
    ASSERT_EQ(library.active().links().size(), 1u);
    // Saving changes the entry in place: there is still one link, and its id is the one read
    // before the edit.
    EXPECT_EQ(library.active().links()[0].id(), id);
    EXPECT_EQ(library.active().links()[0].name(), QStringLiteral("甲"));

    // Both rounds copy row 0, whose name stays 甲. The first finds 甲 副本 free; the second finds it
    // taken and proposes the same name with a 2.
    for (const char* expected : { "甲 副本", "甲 副本 2" }) {
        click(0, 1);
        QDialog* d = dialog();
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->windowTitle(), QStringLiteral("复制网页"));
        EXPECT_EQ(d->findChild<QLineEdit*>(QStringLiteral("name"))->text(), QString::fromUtf8(expected));
        press(d, QStringLiteral("复制"));
    }
    EXPECT_EQ(names(), (QStringList { QStringLiteral("甲"), QStringLiteral("甲 副本"), QStringLiteral("甲 副本 2") }));
    const std::vector<WebBookmark> links = library.active().links();
    // A copy shares the address of its source but gets an id of its own.
    EXPECT_EQ(links[2].url(), links[0].url());
    EXPECT_NE(links[2].id(), links[0].id());

    // The library checks a copied name; its message is shown and nothing is added.
    click(0, 1);
    QDialog* d = dialog();
    d->findChild<QLineEdit*>(QStringLiteral("name"))->setText(QStringLiteral("  "));
    press(d, QStringLiteral("复制"));
    EXPECT_EQ(message(), QStringLiteral("名称请填 1–40 个字"));
    EXPECT_EQ(library.active().links().size(), 3u);
}

// Enter in the copy dialog copies once, under the name as typed; Escape copies nothing.
TEST_F(WebLinks, EnterInTheCopyDialogCopies)
{
    addLink(QStringLiteral("A"), QStringLiteral("10.0.0.1:80"));
    click(0, 1);
    QDialog* d = dialog();
    ASSERT_NE(d, nullptr);
    auto* field = d->findChild<QLineEdit*>(QStringLiteral("name"));
    ASSERT_NE(field, nullptr);
    field->setText(QStringLiteral("乙"));
    // The key goes to the text field and not to a button, so the dialog itself has to take Return
    // as its confirmation.
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_TRUE(waitFor([&] { return library.active().links().size() == 2; }));
    // Leaves time for an unwanted second copy to show up before the names are compared.
    spin(30);
    EXPECT_EQ(names(), (QStringList { QStringLiteral("A"), QStringLiteral("乙") }));
    EXPECT_EQ(WebLinkPage::openDialog(&window), nullptr);

    click(0, 1);
    d = dialog();
    ASSERT_NE(d, nullptr);
    QTest::keyClick(d, Qt::Key_Escape);
    spin(30);
    EXPECT_EQ(WebLinkPage::openDialog(&window), nullptr);
    EXPECT_EQ(library.active().links().size(), 2u);
}

TEST_F(WebLinks, DeleteAsksAndAFullListRefusesMore)
{
    addLink(QStringLiteral("一"), QStringLiteral("10.0.0.1"));
    addLink(QStringLiteral("二"), QStringLiteral("10.0.0.2"));
    click(0, 2);
    QDialog* d = dialog();
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->windowTitle(), QStringLiteral("删除「一」？"));
    press(d, QStringLiteral("取消"));
    EXPECT_EQ(names(), (QStringList { QStringLiteral("一"), QStringLiteral("二") }));
    click(0, 2);
    press(dialog(), QStringLiteral("删除"));
    EXPECT_EQ(names(), QStringList { QStringLiteral("二") });

    // Fills the list through the library to avoid 38 dialogs: one link is left, and 3 to 40 add
    // 38, which makes 39. An empty result from saveLink means the link was accepted. The page then
    // adds the 40th, and the next one is refused.
    for (int i = 3; i <= 40; ++i)
        ASSERT_FALSE(library.saveLink(QString::number(i), QStringLiteral("10.0.1.%1").arg(i)).has_value());
    spin(30);
    ASSERT_EQ(page->cards()->rowCount(), 39);
    addLink(QStringLiteral("四十"), QStringLiteral("10.0.2.1"));
    EXPECT_EQ(page->cards()->rowCount(), 40);
    addLink(QStringLiteral("多一条"), QStringLiteral("10.0.2.2"));
    EXPECT_EQ(message(), QStringLiteral("最多 40 条收藏"));
    EXPECT_EQ(library.active().links().size(), 40u);
}

TEST_F(WebLinks, OpeningGoesThroughTheBrowserChannel)
{
    addLink(QStringLiteral("一"), QStringLiteral("https://10.0.0.1:8443/a?b#c"));
    const QString url = QStringLiteral("https://10.0.0.1:8443/a?b#c");

    click(0); // nothing serves the browser channel
    ASSERT_TRUE(QTest::qWaitFor([&] { return message() == QStringLiteral("无法打开 ") + url; }, 2000));
    // The bar from the failed opening could otherwise still be showing at the end, where no
    // message is expected.
    MessageBar::of(&window)->dismiss();

    QStringList asked;
    messenger.setHandler(channel::kBrowser, [&](const QString&, const QVariant& args, ReplyFn reply) {
        asked.append(args.toMap().value(QStringLiteral("url")).toString());
        // A success reply holding true counts as opened, so no message may follow.
        reply(MethodReply::success(true));
    });
    click(0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !asked.isEmpty(); }, 2000));
    // Leaves time for a second request or a late message to appear before both are ruled out.
    spin(20);
    EXPECT_EQ(asked, QStringList { url });
    EXPECT_EQ(message(), QString());
}
