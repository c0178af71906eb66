/*
 * Drives the settings card through its buttons and checkbox, and checks both what it shows and
 * what lands in the preference store. A press goes from the card to SettingsStore and on to the
 * preferences, while the store's changed signal brings the card's selection, description and
 * checkbox up to date.
 */
#include "qx_mobile/widgets/field_view_settings.h"

#include "qx_mobile/platform/pref_store.h"
#include "qx_mobile/state/settings_store.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <gtest/gtest.h>

using namespace qx;

namespace {
// Declaration order matters: settings is built on prefs and card on settings, and destruction runs
// the other way.
struct Card : ::testing::Test {
    MemoryPrefStore prefs;
    SettingsStore settings { prefs };
    FieldViewSettings card { &settings };
    // Joins the texts of the selected buttons, so two selected at once, or none, would also fail a
    // comparison with one name.
    QString selectedText() const
    {
        QString s;
        for (int i = 0; i < 3; ++i)
            if (card.viewButton(i)->property("qxSelected").toBool())
                s += card.viewButton(i)->text();
        return s;
    }
};
} // namespace

TEST_F(Card, NoStoredViewShowsRegularAndPressingItStoresIt)
{
    EXPECT_EQ(card.titleLabel()->text(), QStringLiteral("模式"));
    EXPECT_EQ(card.rememberBox()->text(), QStringLiteral("记住"));
    EXPECT_EQ(card.viewButton(0)->text(), QStringLiteral("简洁"));
    EXPECT_EQ(card.viewButton(2)->text(), QStringLiteral("专家"));
    EXPECT_EQ(card.viewButton(1)->height(), 32);
    EXPECT_EQ(selectedText(), QStringLiteral("常规"));
    EXPECT_EQ(card.description()->text(), QStringLiteral("再加物理量、传感器、报警"));
    EXPECT_FALSE(card.rememberBox()->isChecked());

    QSignalSpy spy(&settings, &SettingsStore::changed);
    // Regular is already shown as selected, but nothing is stored yet, so the press must still
    // write and signal once.
    card.viewButton(1)->click();
    EXPECT_EQ(spy.count(), 1);
    EXPECT_EQ(prefs.getString(QStringLiteral("qx.fieldView")), QStringLiteral("regular"));
    EXPECT_EQ(prefs.getBool(QStringLiteral("qx.fieldView.remember")), false);
}

TEST_F(Card, ButtonsAndRememberFlagWriteThroughTheStore)
{
    QPushButton* const simple = card.viewButton(0);
    card.rememberBox()->click(); // tick: stores the flag with the current (normalised) view
    EXPECT_EQ(prefs.getString(QStringLiteral("qx.fieldView")), QStringLiteral("regular"));
    EXPECT_EQ(prefs.getBool(QStringLiteral("qx.fieldView.remember")), true);

    simple->click(); // keeps the remember flag
    EXPECT_EQ(settings.fieldView(), QStringLiteral("simple"));
    EXPECT_TRUE(settings.fieldViewRemember());
    EXPECT_EQ(selectedText(), QStringLiteral("简洁"));
    EXPECT_EQ(card.description()->text(), QStringLiteral("波长、高速、光谱、回放、统计、设置、帮助"));

    card.rememberBox()->click();
    EXPECT_EQ(settings.fieldView(), QStringLiteral("simple"));
    EXPECT_FALSE(settings.fieldViewRemember());

    // A change made elsewhere shows at once, on the same buttons.
    settings.setFieldView(QStringLiteral("expert"), true);
    EXPECT_EQ(selectedText(), QStringLiteral("专家"));
    EXPECT_EQ(card.description()->text(), QStringLiteral("全部页签"));
    EXPECT_TRUE(card.rememberBox()->isChecked());
    // The same pointer as at the start: the card updates its buttons and does not build new ones.
    EXPECT_EQ(card.viewButton(0), simple);

    // A damaged stored view shows as regular.
    prefs.setString(QStringLiteral("qx.fieldView"), QStringLiteral("pro"));
    // The line above writes past the settings store, which signals nothing. Changing an unrelated
    // setting makes the card read the view again.
    settings.setKeepAwake(true);
    EXPECT_EQ(selectedText(), QStringLiteral("常规"));
}
