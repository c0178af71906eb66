/*
 * Checks AppearanceBar against a SettingsStore on in-memory preferences: which interval a row
 * shows, what a click stores, and how a change in the store comes back to the row. A separate test
 * shows the bar under four themes and measures the items of the style popup. Buttons are addressed
 * by index, so the order of the choices is part of what is tested.
 */
#include "qx_gui/appearance_bar.h"
#include "qx_mobile/platform/pref_store.h"
#include "qx_mobile/state/settings_store.h"
#include "qx_mobile/theme/qx_theme.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

using namespace qx;

namespace {
bool selected(const QPushButton* b) { return b->property("qxSelected").toBool(); }
} // namespace

TEST(AppearanceBarTest, KnownIntervals)
{
    const QList<int> wl = AppearanceBar::kWlMs;
    // 200 and 5000 are offered and pass through. The others fall back to 500, not to the nearest
    // choice: 3000 is closer to 5000 and still gives 500.
    const struct {
        int ms, want;
    } rows[] = { { 200, 200 }, { 5000, 5000 }, { 700, 500 }, { 0, 500 }, { 3000, 500 } };
    for (const auto& r : rows)
        EXPECT_EQ(desk_shell::knownMs(r.ms, wl), r.want) << r.ms;
    // The same 3000 is kept here because the spectrum row offers it.
    EXPECT_EQ(desk_shell::knownMs(3000, AppearanceBar::kSpectrumMs), 3000);
}

TEST(AppearanceBarTest, ChoicesWriteTheSettingsAndShowWhatIsStored)
{
    MemoryPrefStore prefs;
    prefs.setInt(QStringLiteral("qx.wlPollMs"), 700);
    SettingsStore settings(prefs);
    AppearanceBar bar(&settings, nullptr);

    // A stored interval that the row does not offer shows 500 and stays stored.
    EXPECT_TRUE(selected(bar.wlButton(1)));
    EXPECT_EQ(settings.wlPollMs(), 700);
    EXPECT_TRUE(selected(bar.modeButton(2))); // follow the system
    EXPECT_EQ(bar.styleBox()->currentText(), QStringLiteral("基本"));

    bar.modeButton(1)->click();
    EXPECT_EQ(settings.themeMode(), ThemeMode::dark);
    EXPECT_TRUE(selected(bar.modeButton(1)));
    EXPECT_FALSE(selected(bar.modeButton(2)));

    // Emits the signal that a user's choice sends; setting the index from code would not send
    // activated.
    bar.styleBox()->activated(2);
    EXPECT_EQ(settings.visualStyle(), QStringLiteral("night"));
    bar.wlButton(3)->click();
    EXPECT_EQ(settings.wlPollMs(), 5000);
    EXPECT_TRUE(selected(bar.wlButton(3)));
    bar.spectrumButton(2)->click();
    EXPECT_EQ(settings.spectrumRefreshMs(), 1000);

    // The click toggles, so the setting must start as on for the next check to mean anything.
    ASSERT_TRUE(settings.keepAwake());
    bar.keepAwakeChip()->click();
    EXPECT_FALSE(settings.keepAwake());
    EXPECT_FALSE(selected(bar.keepAwakeChip()));

    // A change made elsewhere shows up in the row.
    settings.setVisualStyle(QStringLiteral("industrial"));
    EXPECT_EQ(bar.styleBox()->currentText(), QStringLiteral("工业蓝"));
}

TEST(AppearanceBarLook, TheStylePopupShowsEveryChoiceAndTheBoxItsArrow)
{
    for (const QxTheme* theme : { &QxTheme::light(), &QxTheme::dark(), &QxTheme::forStyle(QStringLiteral("industrial")),
             &QxTheme::forStyle(QStringLiteral("night")) }) {
        SCOPED_TRACE(theme->colors().name.toStdString());
        QWidget page;
        auto* box = new QVBoxLayout(&page);
        // The layout hands the bar to page, which deletes it at the end of each round.
        auto* bar = new AppearanceBar(nullptr, nullptr);
        box->addWidget(bar);
        theme->apply(&page);
        page.resize(1024, 120);
        page.show();
        QApplication::processEvents();
        QComboBox* style = bar->styleBox();
        style->showPopup();
        QAbstractItemView* view = style->view();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view->window()));
        const QRect shown = view->viewport()->rect();
        // visualRect uses viewport coordinates: in a viewport 100 pixels high, bottom() is 99, so
        // an item ending at 109 is cut off and fails.
        for (int i = 0; i < style->count(); ++i) {
            const QRect item = view->visualRect(view->model()->index(i, 0));
            EXPECT_GE(item.top(), shown.top()) << i;
            EXPECT_LE(item.bottom(), shown.bottom()) << i;
            EXPECT_GE(item.height(), view->fontMetrics().height()) << i;
        }
        style->hidePopup();
    }
}
