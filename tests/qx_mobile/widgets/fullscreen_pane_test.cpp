#include "qx_mobile/widgets/fullscreen_pane.h"

#include "qx_mobile/platform/pref_store.h"
#include "qx_mobile/state/settings_store.h"
#include "qx_mobile/widgets/common_views.h"
#include "qx_mobile/widgets/help_button.h"
#include "qx_mobile/widgets/page_stack.h"

#include <QLabel>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

using namespace qx;

namespace {

// A window with a page stack whose home holds the slot; a settings store is the change source.
struct Window : ::testing::Test {
    MemoryPrefStore prefs;
    SettingsStore source { prefs };
    QWidget home;
    PageStack* stack = nullptr;
    std::unique_ptr<PageStack> owner;

    template <class Slot> Slot* mount(Slot* slot)
    {
        auto* h = new QWidget;
        (new QVBoxLayout(h))->addWidget(slot);
        owner = std::make_unique<PageStack>(h);
        stack = owner.get();
        stack->resize(400, 300);
        stack->show();
        return slot;
    }
};

TypedSlot<QLabel>::Builder labelBuilder(int* builds)
{
    return [builds](bool fullscreen) {
        ++*builds;
        return new QLabel(fullscreen ? QStringLiteral("full") : QStringLiteral("inline"));
    };
}

} // namespace

TEST_F(Window, NotificationsRefreshBothCopiesOncePerFrame)
{
    int builds = 0;
    QStringList refreshed;
    auto* slot = mount(new TypedSlot<QLabel>(QStringLiteral("波长"), FullscreenFit::flex, labelBuilder(&builds)));
    slot->setListenable(Listenable(&source, &SettingsStore::changed), [&](QLabel* content, bool fullscreen) {
        refreshed << QStringLiteral("%1:%2").arg(fullscreen ? "full" : "inline", source.visualStyle());
        content->setText(source.visualStyle());
    });
    QLabel* inlineCopy = slot->content();
    ASSERT_EQ(inlineCopy->text(), QStringLiteral("inline"));

    slot->button()->click();
    FullscreenPage* page = slot->fullscreenPage();
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(stack->top(), page);
    EXPECT_EQ(slot->fullscreenContent()->text(), QStringLiteral("full"));
    EXPECT_EQ(page->restoreButton()->toolTip(), QStringLiteral("复原"));
    EXPECT_EQ(builds, 2);

    // A burst of notifications gives one refresh of each copy, not one per notification.
    source.setVisualStyle(QStringLiteral("night"));
    source.setVisualStyle(QStringLiteral("industrial"));
    source.setKeepAwake(false);
    ASSERT_TRUE(QTest::qWaitFor([&] { return refreshed.size() >= 2; }, 2000));
    QTest::qWait(50);
    refreshed.sort();
    EXPECT_EQ(refreshed, (QStringList { "full:industrial", "inline:industrial" }));
    EXPECT_EQ(inlineCopy->text(), QStringLiteral("industrial"));
    EXPECT_EQ(slot->fullscreenContent()->text(), QStringLiteral("industrial"));
    EXPECT_EQ(slot->content(), inlineCopy); // refreshed in place, not rebuilt
    EXPECT_EQ(builds, 2);

    // A second press while open opens nothing more; the restore button closes the page.
    slot->openFullscreen();
    EXPECT_EQ(stack->depth(), 2);
    page->restoreButton()->click();
    EXPECT_EQ(stack->depth(), 1);
    EXPECT_EQ(slot->fullscreenPage(), nullptr);

    // The inline copy goes on refreshing after the page is gone.
    refreshed.clear();
    source.setVisualStyle(QStringLiteral("basic"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !refreshed.isEmpty(); }, 2000));
    EXPECT_EQ(refreshed, QStringList { "inline:basic" });
}

TEST_F(Window, WithoutARefresherEachCopyIsBuiltAnew)
{
    int builds = 0;
    auto* slot = mount(new FullscreenSlot(QStringLiteral("光谱"), FullscreenFit::fill, labelBuilder(&builds)));
    slot->setListenable(Listenable(&source, &SettingsStore::changed));
    slot->openFullscreen();
    QPointer<QWidget> oldInline = slot->content();
    QPointer<QWidget> oldFull = slot->fullscreenPage()->content();
    source.setKeepAwake(false);
    ASSERT_TRUE(QTest::qWaitFor([&] { return builds == 4; }, 2000));
    EXPECT_NE(slot->content(), oldInline.data());
    EXPECT_NE(slot->fullscreenPage()->content(), oldFull.data());
    EXPECT_EQ(slot->content()->parentWidget(), slot);
    EXPECT_TRUE(QTest::qWaitFor([&] { return oldInline.isNull() && oldFull.isNull(); }, 2000));
    // Without a source nothing refreshes.
    int still = 0;
    auto* quiet = new FullscreenSlot(QStringLiteral("x"), FullscreenFit::hug, labelBuilder(&still), stack->home());
    source.setKeepAwake(true);
    QTest::qWait(60);
    EXPECT_EQ(still, 1);
    delete quiet;
}

// A build that gives nothing is shown as a blank stand-in, which is no T: the typed slot hands back
// none, to content() and to the refresher, until a build gives a T again.
TEST_F(Window, TypedSlotNeverHandsBackTheStandIn)
{
    bool give = false;
    std::vector<QLabel*> refreshed;
    auto* slot = mount(new TypedSlot<QLabel>(QStringLiteral("波长"), FullscreenFit::fill,
        [&](bool) { return give ? new QLabel(QStringLiteral("made")) : nullptr; }));
    const FullscreenSlot* untyped = slot;
    ASSERT_NE(untyped->content(), nullptr); // the stand-in is laid out
    EXPECT_EQ(slot->content(), nullptr);
    slot->setListenable(Listenable(&source, &SettingsStore::changed), [&](QLabel* c, bool) { refreshed.push_back(c); });
    source.setKeepAwake(false);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !refreshed.empty(); }, 2000));
    EXPECT_EQ(refreshed, std::vector<QLabel*> { nullptr });
    EXPECT_EQ(slot->fullscreenContent(), nullptr);

    // Without a refresher each notification builds anew: a T once the builder gives one.
    give = true;
    slot->setListenable(Listenable(&source, &SettingsStore::changed));
    slot->openFullscreen();
    ASSERT_NE(slot->fullscreenContent(), nullptr);
    EXPECT_EQ(slot->fullscreenContent()->text(), QStringLiteral("made"));
    source.setKeepAwake(true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return slot->content() != nullptr; }, 2000));
    EXPECT_EQ(slot->content()->text(), QStringLiteral("made"));
}

TEST_F(Window, ButtonRowByFit)
{
    const struct {
        FullscreenFit fit;
        bool button;
    } rows[] = { { FullscreenFit::hug, true }, { FullscreenFit::fill, true }, { FullscreenFit::flex, true },
        { FullscreenFit::plain, false } };
    for (const auto& r : rows) {
        int builds = 0;
        FullscreenSlot slot(QStringLiteral("t"), r.fit, labelBuilder(&builds));
        auto* help = new HelpButton(QStringLiteral("spectrum"), true);
        slot.setHelp(help);
        ASSERT_EQ(slot.button() != nullptr, r.button);
        if (r.button) {
            EXPECT_EQ(slot.button()->toolTip(), QStringLiteral("全屏"));
            EXPECT_EQ(slot.button()->sizeHint(), QSize(28, 28));
            EXPECT_EQ(help->parentWidget(), slot.button()->parentWidget()); // beside the button
        } else {
            EXPECT_EQ(slot.findChildren<FullscreenButton*>().size(), 0);
            EXPECT_EQ(help->parentWidget(), &slot); // owned, but not shown
            EXPECT_TRUE(help->isHidden());
        }
        // Without a stack around it, opening does nothing.
        slot.openFullscreen();
        EXPECT_EQ(slot.fullscreenPage(), nullptr);
    }
}

TEST_F(Window, PlainSlotOffersItsOpenActionToTheContent)
{
    FullscreenButton* indexButton = nullptr;
    FullscreenButton* lonely = FullscreenButton::nearest();
    auto* slot = mount(new FullscreenSlot(QStringLiteral("波长"), FullscreenFit::plain, [&](bool fullscreen) {
        auto* w = new QWidget;
        auto* b = FullscreenButton::nearest(w);
        (new QVBoxLayout(w))->addWidget(b);
        if (!fullscreen)
            indexButton = b;
        return w;
    }));
    ASSERT_NE(indexButton, nullptr);
    EXPECT_TRUE(bool(FullscreenOpen::maybeOf(indexButton)));
    EXPECT_TRUE(indexButton->hasAction());
    EXPECT_EQ(indexButton->size(), QSize(28, 28));

    // Outside any plain slot there is no action and the button takes no room.
    EXPECT_FALSE(bool(FullscreenOpen::maybeOf(lonely)));
    EXPECT_FALSE(bool(FullscreenOpen::maybeOf(stack->home())));
    lonely->show();
    EXPECT_FALSE(lonely->hasAction());
    EXPECT_EQ(lonely->size(), QSize(0, 0));
    lonely->click();
    delete lonely;

    indexButton->click();
    ASSERT_NE(slot->fullscreenPage(), nullptr);
    // The full-screen copy sits on its own page, outside the slot: its button draws nothing.
    auto* copyButton = slot->fullscreenPage()->content()->findChild<FullscreenButton*>();
    ASSERT_NE(copyButton, nullptr);
    EXPECT_FALSE(copyButton->hasAction());
}

TEST(IndexFullscreenButton, KeepsItsPlaceWithOrWithoutASlot)
{
    QWidget plainPage;
    IndexFullscreenButton* inside = nullptr;
    auto* slot = new FullscreenSlot(
        QStringLiteral("波长"), FullscreenFit::plain,
        [&](bool) {
            auto* w = new QWidget;
            inside = new IndexFullscreenButton(w);
            return w;
        },
        &plainPage);
    (void)slot;
    ASSERT_NE(inside, nullptr);
    EXPECT_TRUE(inside->hasAction());
    EXPECT_EQ(inside->size(), QSize(28, 28));

    QWidget bare;
    auto* outside = new IndexFullscreenButton(&bare);
    EXPECT_FALSE(outside->hasAction());
    EXPECT_EQ(outside->size(), QSize(28, 28));
}
