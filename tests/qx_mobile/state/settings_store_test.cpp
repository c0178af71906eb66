/*
 * Exercises the typed settings that SettingsStore lays over a plain preference store. Values are
 * written through one side and read through the other: setters are checked against the raw keys,
 * and raw writes against the getters. A signal spy counts the notifications, since some setters
 * stay silent when nothing changes while others always notify. The getters supply defaults for
 * missing or unusable values, so damaged preferences are tolerated on reading and not repaired.
 */
#include "qx_mobile/state/settings_store.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

using namespace qx;

namespace {

// The members build on each other in this order: the store uses prefs and the spy watches the
// store. Each test gets a fresh, empty set.
struct Store : ::testing::Test {
    MemoryPrefStore prefs;
    SettingsStore store { prefs };
    QSignalSpy spy { &store, &SettingsStore::changed };
};

} // namespace

TEST_F(Store, DefaultsOnEmptyPreferences)
{
    EXPECT_TRUE(store.keepAwake());
    EXPECT_EQ(store.wlPollMs(), 500);
    EXPECT_EQ(store.spectrumRefreshMs(), 500);
    EXPECT_EQ(store.visualStyle(), QStringLiteral("basic"));
    EXPECT_EQ(store.themeMode(), ThemeMode::system);
    // A mode that was never stored is reported as absent, not replaced by a default.
    EXPECT_EQ(store.lastModeOf(QStringLiteral("dev1")), std::nullopt);
    EXPECT_EQ(store.fieldView(), QString());
    EXPECT_FALSE(store.fieldViewRemember());
}

TEST_F(Store, DamagedOrForeignValuesFallBack)
{
    // Wrong types, out-of-range numbers and unknown texts never leak through a getter.
    prefs.setString(QStringLiteral("qx.keepAwake"), QStringLiteral("false"));
    // Numbers stored as text are not converted: "200" is ignored and the default of 500 is read.
    prefs.setString(QStringLiteral("qx.wlPollMs"), QStringLiteral("200"));
    // 2^40 does not fit a 32-bit int, and a plain narrowing would turn it into 0. The cast on the
    // left operand makes the shift itself 64 bits wide.
    prefs.setInt(QStringLiteral("qx.spectrumRefreshMs"), qint64(1) << 40);
    prefs.setString(QStringLiteral("qx.raw.style"), QStringLiteral("retro"));
    prefs.setString(QStringLiteral("qx.theme"), QStringLiteral("dim"));
    prefs.setString(QStringLiteral("qx.lastMode.d"), QStringLiteral("hs"));
    prefs.setInt(QStringLiteral("qx.fieldView"), 3);
    prefs.setString(QStringLiteral("qx.fieldView.remember"), QStringLiteral("true"));
    EXPECT_TRUE(store.keepAwake());
    EXPECT_EQ(store.wlPollMs(), 500);
    EXPECT_EQ(store.spectrumRefreshMs(), 500);
    EXPECT_EQ(store.visualStyle(), QStringLiteral("basic"));
    EXPECT_EQ(store.themeMode(), ThemeMode::system);
    EXPECT_EQ(store.lastModeOf(QStringLiteral("d")), std::nullopt);
    EXPECT_EQ(store.fieldView(), QString());
    EXPECT_FALSE(store.fieldViewRemember());

    // Theme names are exact.
    const struct {
        const char* stored;
        ThemeMode want;
    } themes[] = { { "light", ThemeMode::light }, { "dark", ThemeMode::dark }, { "system", ThemeMode::system },
        { "Dark", ThemeMode::system }, { "", ThemeMode::system } };
    // The match is case-sensitive: "Dark" reads as system, just like empty text.
    for (const auto& c : themes) {
        prefs.setString(QStringLiteral("qx.theme"), QString::fromLatin1(c.stored));
        EXPECT_EQ(store.themeMode(), c.want) << c.stored;
    }
    // Neither the direct writes to the preferences nor the reads made the store notify.
    EXPECT_EQ(spy.count(), 0);
}

TEST_F(Store, EachSetterWritesItsKeyThenNotifiesOnce)
{
    // Every write is visible to a listener at the moment it is told.
    QStringList seen;
    // The listener reads all six values back through the getters during the signal. A setter that
    // notified before writing would leave the old value in its row.
    QObject::connect(&store, &SettingsStore::changed, [&] {
        seen << QStringLiteral("%1|%2|%3|%4|%5|%6")
                    .arg(store.keepAwake())
                    .arg(store.wlPollMs())
                    .arg(store.spectrumRefreshMs())
                    .arg(store.visualStyle(), theme_mode::name(store.themeMode()),
                        store.lastModeOf(QStringLiteral("d7")).value_or(QStringLiteral("-")));
    });

    // Each call sets a value other than the default, so each row of the expected list differs from
    // the one before in a single column.
    store.setKeepAwake(false);
    store.setWlPollMs(1000);
    store.setSpectrumRefreshMs(250);
    store.setVisualStyle(QStringLiteral("night"));
    store.setThemeMode(ThemeMode::dark);
    store.setLastMode(QStringLiteral("d7"), QStringLiteral("os"));
    EXPECT_EQ(spy.count(), 6);
    EXPECT_EQ(seen,
        (QStringList { QStringLiteral("0|500|500|basic|system|-"), QStringLiteral("0|1000|500|basic|system|-"),
            QStringLiteral("0|1000|250|basic|system|-"), QStringLiteral("0|1000|250|night|system|-"),
            QStringLiteral("0|1000|250|night|dark|-"), QStringLiteral("0|1000|250|night|dark|os") }));

    EXPECT_EQ(prefs.getBool(QStringLiteral("qx.keepAwake")), false);
    EXPECT_EQ(prefs.getInt(QStringLiteral("qx.wlPollMs")), 1000);
    EXPECT_EQ(prefs.getInt(QStringLiteral("qx.spectrumRefreshMs")), 250);
    EXPECT_EQ(prefs.getString(QStringLiteral("qx.raw.style")), QStringLiteral("night"));
    EXPECT_EQ(prefs.getString(QStringLiteral("qx.theme")), QStringLiteral("dark"));
    EXPECT_EQ(prefs.getString(QStringLiteral("qx.lastMode.d7")), QStringLiteral("os"));

    store.setThemeMode(ThemeMode::system);
    // Going back to the default writes the word "system" and does not remove the key.
    EXPECT_EQ(prefs.getString(QStringLiteral("qx.theme")), QStringLiteral("system"));
    EXPECT_EQ(spy.count(), 7);
}

TEST_F(Store, StyleIgnoresUnknownAndCurrentValues)
{
    prefs.setString(QStringLiteral("qx.raw.style"), QStringLiteral("retro"));
    // The setter compares with the value as it is read, not with the raw text. "retro" reads as
    // basic, so setting basic changes nothing and the unknown text stays stored.
    store.setVisualStyle(QStringLiteral("basic")); // already reads as basic
    EXPECT_EQ(prefs.getString(QStringLiteral("qx.raw.style")), QStringLiteral("retro"));
    // Style names are case-sensitive, and an unknown or empty one is dropped without a write or a
    // notification.
    store.setVisualStyle(QStringLiteral("Industrial"));
    store.setVisualStyle(QString());
    EXPECT_EQ(spy.count(), 0);

    store.setVisualStyle(QStringLiteral("industrial"));
    store.setVisualStyle(QStringLiteral("industrial"));
    // The repeated call found the style already current, so only the first one counts.
    EXPECT_EQ(spy.count(), 1);
    store.setVisualStyle(QStringLiteral("basic"));
    EXPECT_EQ(store.visualStyle(), QStringLiteral("basic"));
    EXPECT_EQ(spy.count(), 2);
}

TEST_F(Store, LastModeAcceptsOnlyWavelengthAndSpectrum)
{
    store.setLastMode(QStringLiteral("dev"), QStringLiteral("wl"));
    ASSERT_EQ(spy.count(), 1);
    // Rejected modes neither overwrite the stored "wl" nor notify.
    for (const char* bad : { "x", "", "WL", "hs" })
        store.setLastMode(QStringLiteral("dev"), QString::fromLatin1(bad));
    EXPECT_EQ(spy.count(), 1);
    EXPECT_EQ(store.lastModeOf(QStringLiteral("dev")), QStringLiteral("wl"));
    // Per device.
    EXPECT_EQ(store.lastModeOf(QStringLiteral("other")), std::nullopt);
}

TEST_F(Store, LastDeviceIdWritesAndRemovesAndAlwaysNotifies)
{
    // Removing a key that does not exist still notifies, unlike setting an unchanged style.
    store.setLastDeviceId(std::nullopt); // nothing stored yet
    EXPECT_EQ(spy.count(), 1);
    EXPECT_FALSE(prefs.contains(QStringLiteral("qx.lastDeviceId")));
    store.setLastDeviceId(QStringLiteral("dev42"));
    EXPECT_EQ(prefs.getString(QStringLiteral("qx.lastDeviceId")), QStringLiteral("dev42"));
    store.setLastDeviceId(std::nullopt);
    EXPECT_FALSE(prefs.contains(QStringLiteral("qx.lastDeviceId")));
    // One for each call: the removal with nothing stored, the write and the real removal.
    EXPECT_EQ(spy.count(), 3);
}

TEST_F(Store, FieldViewNormalisesAndNotifiesOnceAfterBothWrites)
{
    int notified = 0;
    // These expectations fit only the single call below, so this listener has to be disconnected
    // before the table runs.
    QObject::connect(&store, &SettingsStore::changed, [&] {
        ++notified;
        // Both values are in place before anyone hears of the change.
        EXPECT_EQ(store.fieldView(), QStringLiteral("regular"));
        EXPECT_TRUE(store.fieldViewRemember());
    });
    // The unknown view name is replaced by "regular" before it is stored, while the remember flag
    // is kept as given.
    store.setFieldView(QStringLiteral("foo"), true);
    EXPECT_EQ(notified, 1);
    EXPECT_EQ(prefs.getString(QStringLiteral("qx.fieldView")), QStringLiteral("regular"));

    // Empty text is also stored as "regular", although a view that was never set reads as empty.
    const struct {
        const char* view;
        bool remember;
        const char* stored;
    } cases[] = { { "simple", false, "simple" }, { "expert", true, "expert" }, { "", false, "regular" },
        { "Expert", false, "regular" } };
    // Removes all receivers of changed, including the fixture's own spy, which is why a new one is
    // created for the table.
    QObject::disconnect(&store, &SettingsStore::changed, nullptr, nullptr);
    spy.clear();
    QSignalSpy again(&store, &SettingsStore::changed);
    for (const auto& c : cases) {
        store.setFieldView(QString::fromLatin1(c.view), c.remember);
        EXPECT_EQ(store.fieldView(), QString::fromLatin1(c.stored)) << c.view;
        EXPECT_EQ(store.fieldViewRemember(), c.remember) << c.view;
    }
    // The last row stores the same pair as the one before, regular and false, and still notifies.
    EXPECT_EQ(again.count(), 4);
}

TEST_F(Store, GettersReadThroughWithoutCaching)
{
    // Other owners of the preferences store write their keys directly.
    EXPECT_EQ(store.visualStyle(), QStringLiteral("basic"));
    // Writing past the store shows that each getter asks the preferences again: the style was
    // already read once above, and a cached value would still be basic.
    prefs.setString(QStringLiteral("qx.raw.style"), QStringLiteral("industrial"));
    prefs.setBool(QStringLiteral("qx.keepAwake"), false);
    EXPECT_EQ(store.visualStyle(), QStringLiteral("industrial"));
    EXPECT_FALSE(store.keepAwake());
}
