/*
 * Checks the tables that decide which tabs and settings groups each of the three views shows.
 * Every key is tried in the three known views and in several unknown view names, which must act
 * like the regular one. The two tables differ for keys they don't know: an unknown tab shows in
 * the expert view, an unknown settings group in none.
 */
#include "qx_mobile/models/field_view.h"

#include <gtest/gtest.h>

using namespace qx;

namespace {
// Columns: simple, regular, expert. Empty and unknown views behave as regular.
struct Row {
    // A tab key or a settings group key, depending on which test uses the row.
    const char* key;
    // The tables fill these with 1 and 0, which brace initialisation accepts for bool because they
    // are constants that fit.
    bool simple, regular, expert;
};
// "Simple" and "EXPERT" are here because view names are case-sensitive: with the wrong capitals
// they are unknown.
const char* const kOddViews[] = { "", "foo", "Simple", "EXPERT" };
} // namespace

// An unknown name is reported as unknown by known(), while normalize() turns it into "regular". A
// caller that wants to detect a bad name must therefore ask before normalizing.
TEST(FieldView, KnownAndNormalize)
{
    for (const char* v : { "simple", "regular", "expert" }) {
        EXPECT_TRUE(FieldView::known(QString::fromLatin1(v)));
        EXPECT_EQ(FieldView::normalize(QString::fromLatin1(v)), QString::fromLatin1(v));
    }
    EXPECT_FALSE(FieldView::known(QString()));
    for (const char* v : kOddViews) {
        EXPECT_FALSE(FieldView::known(QString::fromLatin1(v))) << v;
        EXPECT_EQ(FieldView::normalize(QString::fromLatin1(v)), QStringLiteral("regular")) << v;
    }
    // The order is part of the check, from the fewest fields to the most.
    EXPECT_EQ(FieldView::views(), (QStringList { "simple", "regular", "expert" }));
    EXPECT_EQ(FieldView::label(QStringLiteral("simple")), QStringLiteral("简洁"));
    EXPECT_EQ(FieldView::label(QStringLiteral("regular")), QStringLiteral("常规"));
    EXPECT_EQ(FieldView::label(QStringLiteral("expert")), QStringLiteral("专家"));
}

// Each step from simple to expert only adds tabs: no row has a 1 followed by a 0.
TEST(FieldView, TabsOfEveryView)
{
    // The made-up "nosuch" and the empty key follow the expert-only rows, so a tab missing from
    // the table is hidden from the simple and regular views.
    const Row rows[] = { { "wl", 1, 1, 1 }, { "hs", 1, 1, 1 }, { "os", 1, 1, 1 }, { "play", 1, 1, 1 },
        { "stats", 1, 1, 1 }, { "set", 1, 1, 1 }, { "help", 1, 1, 1 }, { "pv", 0, 1, 1 }, { "sensor", 0, 1, 1 },
        { "alert", 0, 1, 1 }, { "raw", 0, 0, 1 }, { "save", 0, 0, 1 }, { "data", 0, 0, 1 }, { "cmd", 0, 0, 1 },
        { "term", 0, 0, 1 }, { "nosuch", 0, 0, 1 }, { "", 0, 0, 1 } };
    for (const auto& r : rows) {
        const QString key = QString::fromLatin1(r.key);
        EXPECT_EQ(FieldView::shows(QStringLiteral("simple"), key), r.simple) << r.key;
        EXPECT_EQ(FieldView::shows(QStringLiteral("regular"), key), r.regular) << r.key;
        EXPECT_EQ(FieldView::shows(QStringLiteral("expert"), key), r.expert) << r.key;
        for (const char* v : kOddViews)
            EXPECT_EQ(FieldView::shows(QString::fromLatin1(v), key), r.regular) << r.key << " in " << v;
    }
}

TEST(FieldView, SettingsGroupsOfEveryView)
{
    // Group keys are case-sensitive too: "name" shows in every view, "Name" in none.
    const Row rows[] = { { "name", 1, 1, 1 }, { "mode", 1, 1, 1 }, { "style", 1, 1, 1 }, { "wlFont", 1, 1, 1 },
        { "apply", 1, 1, 1 }, { "listen", 1, 1, 1 }, { "close", 1, 1, 1 }, { "pv", 0, 1, 1 }, { "raw", 0, 0, 1 },
        { "term", 0, 0, 1 }, { "sync", 0, 1, 1 }, { "rate", 0, 1, 1 }, { "trend", 0, 1, 1 }, { "wlStats", 0, 1, 1 },
        { "spectrum", 0, 1, 1 }, { "osRange", 0, 1, 1 }, { "configPack", 0, 1, 1 },
        // A tab key is not a settings group, and unknown groups are never shown.
        { "help", 0, 0, 0 }, { "save", 0, 0, 0 }, { "Name", 0, 0, 0 }, { "", 0, 0, 0 } };
    for (const auto& r : rows) {
        const QString key = QString::fromLatin1(r.key);
        EXPECT_EQ(FieldView::settingsVisible(QStringLiteral("simple"), key), r.simple) << r.key;
        EXPECT_EQ(FieldView::settingsVisible(QStringLiteral("regular"), key), r.regular) << r.key;
        EXPECT_EQ(FieldView::settingsVisible(QStringLiteral("expert"), key), r.expert) << r.key;
        for (const char* v : kOddViews)
            EXPECT_EQ(FieldView::settingsVisible(QString::fromLatin1(v), key), r.regular) << r.key << " in " << v;
    }
}
