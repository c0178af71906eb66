/*
 * Checks that raw-mode preferences travel correctly between a RawDaqController and a PrefStore,
 * and that the one-time adjustments and the recorder's first bind mark themselves as done. A test
 * puts values on a controller or into a store, calls a prefs_ function and reads the result back
 * from the other side. The store stands for what survives between two starts, so several tests
 * call the same function twice on one store. NotingPrefs makes write order and refused writes
 * visible, and EnvScope redirects environment variables for one block.
 */
#include "qx_mobile/platform/pref_store.h"
#include "qx_mobile/services/rawdaq/acquire/raw_daq_controller.h"
#include "qx_mobile/services/rawdaq/config/raw_mode_prefs.h"
#include "qx_mobile/services/rawdaq/record/data_recorder.h"
#include "qx_mobile/services/rawdaq/record/save_settings.h"
#include "tests/support/gtest_qt.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace qx;
namespace prefs_ = qx::raw_mode_prefs;

namespace {

// Memory preferences that note the order of writes and can refuse one key.
class NotingPrefs final : public PrefStore {
public:
    QStringList written;
    // Starts as a null string, which Qt treats as equal to an empty one, so no named key is
    // refused until a test sets this.
    QString refuse;

    std::optional<QString> getString(const QString& k) const override { return mem.getString(k); }
    std::optional<qint64> getInt(const QString& k) const override { return mem.getInt(k); }
    std::optional<bool> getBool(const QString& k) const override { return mem.getBool(k); }
    std::optional<double> getDouble(const QString& k) const override { return mem.getDouble(k); }
    std::optional<QStringList> getStringList(const QString& k) const override { return mem.getStringList(k); }
    // The && keeps a refused write away from mem: the setter returns false and the key keeps
    // whatever state it had before.
    bool setString(const QString& k, const QString& v) override { return note(k) && mem.setString(k, v); }
    bool setInt(const QString& k, qint64 v) override { return note(k) && mem.setInt(k, v); }
    bool setBool(const QString& k, bool v) override { return note(k) && mem.setBool(k, v); }
    bool setDouble(const QString& k, double v) override { return note(k) && mem.setDouble(k, v); }
    bool setStringList(const QString& k, const QStringList& v) override { return note(k) && mem.setStringList(k, v); }
    // Removals are not noted, so written holds attempted sets only.
    bool remove(const QString& k) override { return mem.remove(k); }
    bool contains(const QString& k) const override { return mem.contains(k); }
    QStringList keys() const override { return mem.keys(); }

private:
    bool note(const QString& k)
    {
        // Appended before the comparison, so a refused key still shows up in written.
        written.append(k);
        return k != refuse;
    }
    MemoryPrefStore mem;
};

// Points the variables at a place for the scope's life, then puts them back.
class EnvScope {
public:
    // The names must differ from one another: a repeated name would be saved a second time with
    // the new value, and the destructor, which walks the list forwards, would end on that one.
    EnvScope(std::initializer_list<const char*> names, const QString& value)
    {
        for (const char* n : names) {
            // The old value has to be read before qputenv replaces it.
            kept_.push_back({ n, qgetenv(n), qEnvironmentVariableIsSet(n) });
            qputenv(n, value.toLocal8Bit());
        }
    }
    ~EnvScope()
    {
        for (const auto& [n, v, set] : kept_)
            set ? (void)qputenv(n, v) : (void)qunsetenv(n);
    }

private:
    // The flag is needed because qgetenv gives an empty array both for an unset variable and for
    // one set to nothing. The name is kept as a bare pointer, so its text must outlive the scope,
    // as a string literal does.
    struct Kept {
        const char* name;
        QByteArray value;
        bool set;
    };
    std::vector<Kept> kept_;
};

} // namespace

TEST(RawModePrefs, SavingWritesTheTwentyEightKeysInOrderWithTheControllersValues)
{
    RawDaqController daq;
    daq.pageView().setPageFont({ .wl = 14 });
    daq.pageView().setWlPick({ 3, 1, 7 });
    daq.pageView().setGrouped(true, false);
    daq.setOsRange(1530000, 1560000);
    NotingPrefs prefs;
    prefs_::saveRawPrefs(daq, prefs);

    // The list comparison is exact: a key written twice, left out or moved fails the test. The
    // same list is held against rawPrefKeys(), so a new key must be added there, in saveRawPrefs
    // and here, at the same position.
    const QStringList expected = { "qx.raw.rawLimit", "qx.raw.sampleHz", "qx.raw.listenPort", "qx.raw.wlFont",
        "qx.raw.osFont", "qx.raw.rawFont", "qx.raw.termFont", "qx.raw.wlStatLen", "qx.raw.wlDevYellow",
        "qx.raw.wlDevRed", "qx.raw.wlRateYellow", "qx.raw.wlRateRed", "qx.raw.spectrumPlot", "qx.raw.syncData",
        "qx.raw.pvEnabled", "qx.raw.trendLen", "qx.raw.trendCount", "qx.raw.trendHeight", "qx.raw.trendAuto",
        "qx.raw.trendRatio", "qx.raw.trendStyle", "qx.raw.wlPick", "qx.raw.pvPick", "qx.raw.wlGrouped",
        "qx.raw.pvGrouped", "qx.raw.sensorsJson", "qx.raw.alertsJson", "qx.raw.wlwindow" };
    EXPECT_EQ(prefs.written, expected);
    EXPECT_EQ(prefs_::rawPrefKeys(), expected);
    EXPECT_EQ(prefs.getInt(QStringLiteral("qx.raw.wlFont")), 14);
    EXPECT_EQ(prefs.getString(QStringLiteral("qx.raw.wlPick")), QStringLiteral("3,1,7"));
    // An optional without a value never equals a plain QString, so this also proves that the
    // untouched pick is written rather than skipped.
    EXPECT_EQ(prefs.getString(QStringLiteral("qx.raw.pvPick")), QString());
    EXPECT_EQ(prefs.getBool(QStringLiteral("qx.raw.pvGrouped")), true);
    EXPECT_EQ(prefs.getBool(QStringLiteral("qx.raw.syncData")), false);
    EXPECT_EQ(prefs.getString(QStringLiteral("qx.raw.wlwindow")), daq.settings().osWindow.encode());
}

TEST(RawModePrefs, TheLockIsRestoredOnWhenNeverStoredAndItsAddressKeyFollowsTheController)
{
    MemoryPrefStore prefs;
    RawDaqController first;
    prefs_::restoreModeAndLock(first, prefs);
    // With nothing stored the lock comes back on, with no address.
    EXPECT_EQ(prefs_::lockSig(first), prefs_::LockSig(true, std::nullopt));

    prefs_::saveLock(prefs, { false, QStringLiteral("192.168.1.20") });
    EXPECT_EQ(prefs.getBool(prefs_::kSourceLocked), false);
    EXPECT_EQ(prefs.getString(prefs_::kLockedIp), QStringLiteral("192.168.1.20"));
    prefs.setString(prefs_::kLastMode, QStringLiteral("os"));
    // A second controller stands for the next start, so its state can only come from the store.
    RawDaqController second;
    prefs_::restoreModeAndLock(second, prefs);
    EXPECT_EQ(prefs_::lockSig(second), prefs_::LockSig(false, QStringLiteral("192.168.1.20")));
    EXPECT_EQ(second.commandLink().issuedMode(), QStringLiteral("os"));

    // No address, or an empty one, removes the key.
    for (const auto& address : { std::optional<QString>(), std::optional<QString>(QString()) }) {
        // The key is put back on each pass; otherwise the second pass would find it already gone
        // and prove nothing.
        prefs.setString(prefs_::kLockedIp, QStringLiteral("10.0.0.1"));
        prefs_::saveLock(prefs, { true, address });
        EXPECT_FALSE(prefs.contains(prefs_::kLockedIp));
        EXPECT_EQ(prefs.getBool(prefs_::kSourceLocked), true);
    }
}

TEST(RawModePrefs, ListFontAdjustment)
{
    // 15 and 16 both become 11, while the neighbours 14 and 17 stay, which pins both edges of the
    // replaced range. adoptListFont is handed no store, so it decides from the controller's
    // current font and not from a stored flag.
    const struct {
        int stored, shown;
        bool changed;
    } cases[] = { { 15, 11, true }, { 16, 11, true }, { 14, 14, false }, { 17, 17, false } };
    for (const auto& c : cases) {
        RawDaqController daq;
        daq.pageView().setPageFont({ .wl = c.stored });
        EXPECT_EQ(prefs_::adoptListFont(daq), c.changed) << c.stored;
        EXPECT_EQ(daq.settings().wlFont, c.shown) << c.stored;
    }
}

TEST(RawModePrefs, PickCountAdjustmentRunsOnceAndMapsTheOldCounts)
{
    // An empty next means that the count is kept: 5 and 2 give nothing, 1 and 8 give 2, and 12
    // gives 8.
    const struct {
        int count;
        std::optional<int> next;
    } table[] = { { 1, 2 }, { 8, 2 }, { 5, std::nullopt }, { 12, 8 }, { 2, std::nullopt } };
    for (const auto& c : table)
        EXPECT_EQ(prefs_::pickMaxFor(c.count), c.next) << c.count;

    const struct {
        int count, after;
        bool changed;
    } cases[] = { { 1, 2, true }, { 8, 2, true }, { 5, 5, false } };
    for (const auto& c : cases) {
        MemoryPrefStore prefs;
        RawDaqController daq;
        daq.setTrend({ .count = c.count });
        EXPECT_EQ(prefs_::adoptPickMax(daq, prefs), c.changed) << c.count;
        EXPECT_EQ(daq.settings().trendCount, c.after) << c.count;
        // The flag is set even when the count was left alone, as with 5, so the step is used up by
        // its first run whatever the outcome.
        EXPECT_EQ(prefs.getBool(prefs_::kPickMaxFlag), true);
        // Later starts leave the user's count alone.
        daq.setTrend({ .count = 8 });
        // On a first run 8 would become 2. That it stays 8 here shows that the stored flag, not
        // the value, stops the second run.
        EXPECT_FALSE(prefs_::adoptPickMax(daq, prefs));
        EXPECT_EQ(daq.settings().trendCount, 8);
    }
}

TEST(RawModePrefs, ComputationSwitchedOnOnceWhenAnEnabledSensorIsConfigured)
{
    // A sensor without an enable field counts as enabled, and one with enable false does not. The
    // third text lacks its closing bracket; broken JSON is treated like an empty list and does not
    // throw.
    const struct {
        const char* sensors;
        bool on;
    } cases[] = { { R"([{"id":1}])", true }, { R"([{"id":1,"enable":false}])", false }, { R"([{"id":1})", false },
        { "[]", false } };
    for (const auto& c : cases) {
        MemoryPrefStore prefs;
        RawDaqController daq;
        daq.setPvConfig(QString::fromUtf8(c.sensors), QString());
        // Switched off explicitly so that a true result below can only come from
        // adoptPvWithSensors.
        daq.setPvEnabled(false);
        EXPECT_EQ(prefs_::adoptPvWithSensors(daq, prefs), c.on) << c.sensors;
        EXPECT_EQ(daq.settings().pvEnabled, c.on) << c.sensors;
        // Also set for the broken and the empty list: the step is spent even if it switched
        // nothing on.
        EXPECT_EQ(prefs.getBool(prefs_::kPvSensorsFlag), true);
        // The user's later choice stays.
        daq.setPvEnabled(false);
        EXPECT_FALSE(prefs_::adoptPvWithSensors(daq, prefs));
        EXPECT_FALSE(daq.settings().pvEnabled);
    }
}

TEST(RawModePrefs, FirstBindCompressesEveryKindAsZipAndStoresItOnce)
{
    QTemporaryDir dir;
    MemoryPrefStore prefs;
    prefs.setString(QStringLiteral("qx.raw.saveDir"), dir.path());
    {
        DataRecorder recorder;
        ASSERT_TRUE(prefs_::bindRecorder(recorder, prefs));
        EXPECT_EQ(recorder.directory(), dir.path());
        for (const SaveJob& job : recorder.settings().jobs) {
            EXPECT_TRUE(job.compress) << job.name.toStdString();
            EXPECT_EQ(job.compressType, QStringLiteral("zip")) << job.name.toStdString();
        }
        EXPECT_EQ(prefs.getBool(prefs_::kZipFlag), true);
        // The stored text is parsed back and compared as a whole, so the store and the running
        // recorder must agree on more than the two compression fields.
        EXPECT_EQ(
            SaveSettings::parse(prefs.getString(SaveSettings::kPrefKey).value_or(QString())), recorder.settings());
        recorder.close();
    }
    // A later choice of the user is read back, not overwritten.
    SaveSettings chosen = SaveSettings::factory();
    // Only the os job differs from the factory settings. Since xz is not what the first bind
    // imposes, finding it again shows that the second bind did not force zip.
    chosen = chosen.replace(chosen.byId(QStringLiteral("os")).copy({ .compressType = QStringLiteral("xz") }));
    prefs.setString(SaveSettings::kPrefKey, QString::fromUtf8(chosen.encode()));
    DataRecorder again;
    ASSERT_TRUE(prefs_::bindRecorder(again, prefs));
    EXPECT_EQ(again.settings().byId(QStringLiteral("os")).compressType, QStringLiteral("xz"));
    again.close();
}

TEST(RawModePrefs, ASaveFolderThatCannotBeMadeNotesTheFaultAndLeavesTheFlagUnset)
{
    QTemporaryDir dir;
    // Every folder the recorder may use lies under a plain file.
    const QString file = QDir(dir.path()).filePath(QStringLiteral("plain"));
    QFile f(file);
    // A plain file cannot have children, so creating a folder at or below this path fails whatever
    // the user's permissions are.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    {
        // Covers the usual data and temporary locations on Windows and Unix, so that a fallback
        // folder fails as well. Declared before the recorder, it is destroyed after it, and the
        // variables stay redirected for the recorder's whole life.
        const EnvScope env({ "APPDATA", "XDG_DATA_HOME", "TMPDIR" }, file);
        MemoryPrefStore prefs;
        prefs.setString(QStringLiteral("qx.raw.saveDir"), file);
        DataRecorder recorder;
        EXPECT_FALSE(prefs_::bindRecorder(recorder, prefs));
        EXPECT_EQ(recorder.notice(), QStringLiteral("无法建立保存目录"));
        EXPECT_FALSE(recorder.directory().has_value());
        // With the flag absent, the first-bind step does not count as done.
        EXPECT_FALSE(prefs.contains(prefs_::kZipFlag));
    }

    // Settings that cannot be stored leave the flag unset too.
    QTemporaryDir good;
    NotingPrefs refusing;
    refusing.setString(QStringLiteral("qx.raw.saveDir"), good.path());
    // The folder is usable this time, so the false result comes from the refused settings write
    // alone. The flag must not be stored ahead of the settings it vouches for.
    refusing.refuse = SaveSettings::kPrefKey;
    DataRecorder second;
    EXPECT_FALSE(prefs_::bindRecorder(second, refusing));
    EXPECT_FALSE(refusing.contains(prefs_::kZipFlag));
    second.close();
}
