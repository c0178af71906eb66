/*
 * Drives the configuration library through an in-memory preference store and checks both the live
 * object and the text it saves. Loading takes the stored document, a kept copy, older per-key
 * preferences or a fresh default, and reports a stored text it can't read. Later edits are written
 * to the store first and show in memory only if the write succeeds. The revision counter rises
 * when the active configuration is switched or replaced from inside the library, and stays put for
 * renames, bookmarks and captures. Most tests start from a helper that stores a document and loads
 * it, because edits need a loaded library.
 */
#include "qx_mobile/platform/pref_store.h"
#include "qx_mobile/services/platform/config_keep.h"
#include "qx_mobile/services/pv/pv_records.h"
#include "qx_mobile/services/rawdaq/acquire/raw_daq_controller.h"
#include "qx_mobile/services/rawdaq/config/raw_config_library.h"
#include "qx_mobile/services/rawdaq/config/raw_config_pack.h"
#include "qx_mobile/services/rawdaq/formats/format_error.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

using qx::Json;
using qx::MemoryPrefStore;
using qx::RawConfig;
using qx::RawConfigLibrary;
using qx::RawSettingsDoc;

namespace {

// The preference key under which the library keeps its whole document; the tests read and write it
// directly to get behind the library's back.
const QString kKey = QStringLiteral("qx.raw.configPack");

// Without an id the configuration keeps the one that freshConfig gave it; tests pass an id when
// they must refer to the configuration later.
RawConfig named(const QString& name, const QString& id = {})
{
    const RawConfig c = qx::freshConfig(name);
    return id.isEmpty() ? c : c.copyWith({ .id = id });
}

Json storedDoc(const MemoryPrefStore& prefs)
{
    // A missing key is parsed as JSON null, so a test that expected a stored document fails on its
    // comparison and not on a parse exception.
    return Json::parse(prefs.getString(kKey).value_or("null").toStdString());
}

// A library loaded from a stored document holding these configurations.
struct Loaded {
    // Must stay declared before lib, which is built from it: members are constructed in
    // declaration order and destroyed in reverse.
    MemoryPrefStore prefs;
    RawConfigLibrary lib { prefs };

    explicit Loaded(const std::vector<RawConfig>& configs, const QString& activeId = {})
    {
        // An empty activeId selects the first configuration, so configs must not be empty: front()
        // on an empty vector is undefined.
        prefs.setString(kKey, qx::encodeLibraryText(configs, activeId.isEmpty() ? configs.front().id() : activeId));
        lib.load();
    }
};

TEST(ConfigLibrary, FirstStartMigratesPerKeyPreferencesWithoutConsumingThem)
{
    // Each old key below exercises one repair rule: out-of-range numbers are clamped, values of
    // the wrong type are ignored, and unreadable list items are dropped.
    MemoryPrefStore prefs;
    prefs.setInt(QStringLiteral("qx.raw.wlDevYellow"), 60);
    // Red must lie above yellow, so with yellow at 60 this 50 is raised to 61.
    prefs.setInt(QStringLiteral("qx.raw.wlDevRed"), 50);
    // Only 3 and 5 survive: x is not a number and 12000 is not accepted as a pick.
    prefs.setString(QStringLiteral("qx.raw.wlPick"), QStringLiteral("3, x,5,12000"));
    // Above the upper limit, so it is expected to come out as 500.
    prefs.setInt(QStringLiteral("qx.raw.rawLimit"), 9999);
    prefs.setString(QStringLiteral("qx.raw.sampleHz"), QStringLiteral("100")); // wrong type: ignored
    prefs.setBool(QStringLiteral("qx.raw.trendAuto"), false);
    prefs.setString(QStringLiteral("qx.raw.trendStyle"), QStringLiteral("scope"));
    prefs.setString(QStringLiteral("qx.raw.wlwindow"), QStringLiteral("1500000, 1600000"));
    prefs.setString(QStringLiteral("qx.raw.style"), QStringLiteral("night"));
    prefs.setString(QStringLiteral("qx.raw.sensorsJson"), QStringLiteral("[{\"id\": 3}]"));
    prefs.setString(QStringLiteral("qx.raw.alertsJson"), QStringLiteral("{not json"));
    // Taken before load, so that the loop further down can prove that migration left every old key
    // in place.
    const QStringList before = prefs.keys();

    RawConfigLibrary lib(prefs);
    // Connected before load, because the notifications sent while loading are part of what is
    // checked.
    QSignalSpy spy(&lib, &RawConfigLibrary::changed);
    lib.load();
    ASSERT_EQ(lib.configs().size(), 1u);
    const RawConfig& c = lib.active();
    EXPECT_EQ(c.name(), QStringLiteral("默认"));
    EXPECT_EQ(c.settings().wlDevRed, 61);
    EXPECT_EQ(c.settings().wlPick, (std::vector<int> { 3, 5 }));
    EXPECT_EQ(c.settings().rawLimit, 500);
    EXPECT_EQ(c.settings().sampleHz, 0);
    EXPECT_FALSE(c.settings().trendAuto);
    EXPECT_EQ(c.settings().trendStyle, QStringLiteral("scope"));
    EXPECT_EQ(c.settings().osMinPm, 1500000);
    EXPECT_EQ(c.settings().style, QStringLiteral("night"));
    // The sensor list is parsed and written again, which removes the space after the colon.
    EXPECT_EQ(c.sensorsJson(), QStringLiteral("[{\"id\":3}]"));
    EXPECT_EQ(c.alertsJson(), qx::PvAlert::factoryText()); // unreadable text: refilled with the factory alarm
    EXPECT_GE(spy.count(), 2);
    // Loading, even with a migration, leaves the revision at 0; only later changes count.
    EXPECT_EQ(lib.revision(), 0);
    EXPECT_FALSE(lib.loadProblem());

    for (const QString& k : before)
        EXPECT_TRUE(prefs.contains(k)) << k.toStdString();
    EXPECT_EQ(prefs.getString(QStringLiteral("qx.raw.style")), QStringLiteral("night"));
    EXPECT_EQ(prefs.getString(QStringLiteral("qx.raw.alertsJson")), QStringLiteral("{not json"));

    // The stored document reads back to the same library, and the migration does not run again.
    prefs.setInt(QStringLiteral("qx.raw.rawLimit"), 3);
    // The old rawLimit key now says 3. Had the migration run a second time, the limit would no
    // longer be 500 and the comparison with c would fail.
    RawConfigLibrary again(prefs);
    again.load();
    ASSERT_EQ(again.configs().size(), 1u);
    // Lists come back written compactly; everything else exactly.
    EXPECT_EQ(again.active().copyWith({ .alertsJson = c.alertsJson() }), c);
    // Compared as parsed JSON, since the factory text and its reloaded form may differ in spacing.
    EXPECT_EQ(Json::parse(again.active().alertsJson().toStdString()), Json::parse(c.alertsJson().toStdString()));
}

TEST(ConfigLibrary, EmptyStartGivesTheFreshDefault)
{
    MemoryPrefStore prefs;
    // A readable document with no configurations still leads to a usable library, because one
    // default configuration is created.
    prefs.setString(kKey, QStringLiteral("{\"configs\": []}"));
    RawConfigLibrary lib(prefs);
    lib.load();
    ASSERT_EQ(lib.configs().size(), 1u);
    EXPECT_EQ(lib.active().settings(), RawSettingsDoc());
    EXPECT_EQ(lib.active().sensorsJson(), QStringLiteral("[]"));
    // The single alert comes from the default itself, while sensors and bookmarks start empty.
    EXPECT_EQ(lib.active().alertCount(), 1);
    EXPECT_TRUE(lib.active().links().empty());
    // The default is also written back, in place of the empty list, and it is named as the active
    // one.
    const Json doc = storedDoc(prefs);
    EXPECT_EQ(doc["kind"], "qx-mobile-raw-config-pack");
    EXPECT_EQ(doc["activeId"], lib.active().id().toStdString());
}

TEST(ConfigLibrary, ActiveIdNamingNothingSelectsTheFirstWithoutWriting)
{
    MemoryPrefStore prefs;
    // Kept as text so that the last check can compare byte for byte and notice a rewrite, even one
    // with the same meaning.
    const QString text = qx::encodeLibraryText({ named("A", "a"), named("B", "b") }, QStringLiteral("gone"));
    prefs.setString(kKey, text);
    RawConfigLibrary lib(prefs);
    lib.load();
    EXPECT_EQ(lib.active().id(), QStringLiteral("a"));
    EXPECT_EQ(prefs.getString(kKey), text);
}

TEST(ConfigLibrary, StoredDocumentOpensAsALoosePack)
{
    Loaded l({ named("A", "a"), named("B", "b") }, QStringLiteral("b"));
    // The stored text is plain JSON and not a zip, so it takes the opener's path for loose JSON.
    // This keeps a copy of the preference value importable as a file.
    const qx::OpenedPack p = qx::openPack(l.prefs.getString(kKey)->toUtf8(), QStringLiteral("copy.json"));
    EXPECT_FALSE(p.message);
    EXPECT_EQ(p.activeId, QStringLiteral("b"));
    EXPECT_EQ(p.package, QStringLiteral("multiple"));
    ASSERT_EQ(p.configs.size(), 2u);
    EXPECT_EQ(p.configs[0].config->id(), QStringLiteral("a"));
    EXPECT_EQ(*p.configs[1].config, l.lib.configs()[1]);
}

TEST(ConfigLibrary, KeptCopyIsUsedWhenTheStoredOneIsNotReadable)
{
    MemoryPrefStore prefs;
    const QString kept = qx::encodeLibraryText({ named("K", "k") }, QStringLiteral("k"));
    RawConfigLibrary lib(prefs);
    // Nothing is stored, so the copy handed in becomes the library and is also written to the main
    // key unchanged.
    lib.load(kept);
    EXPECT_EQ(lib.active().id(), QStringLiteral("k"));
    EXPECT_EQ(prefs.getString(kKey), kept);

    using qx::config_keep::preferKeptConfig;
    // Parses well but holds no configuration, so it does not count as usable and can't displace a
    // copy that has one.
    const QString empty = QStringLiteral("{\"configs\": []}");
    EXPECT_EQ(preferKeptConfig(empty, kept), kept);
    EXPECT_EQ(preferKeptConfig(kept, empty), kept);
    // With no usable text on either side the result is empty, which leaves the choice of a default
    // to the caller.
    EXPECT_FALSE(preferKeptConfig(empty, QStringLiteral("{")));
    EXPECT_FALSE(preferKeptConfig(std::nullopt, std::nullopt));
}

TEST(ConfigLibrary, UnreadableStoredLibraryIsKeptAndReported)
{
    // One text is not JSON at all, the other is a valid document whose only entry has the wrong
    // kind. The closing quote in the search text matters: without it the kind of the enclosing
    // pack, which continues with -pack, would be changed as well.
    const QString broken[] = {
        QStringLiteral("{ this is the user's work"),
        qx::encodeLibraryText({ named("A") }, {})
            .replace(QStringLiteral("qx-mobile-raw-config\""), QStringLiteral("something-else\"")),
    };
    for (const QString& text : broken) {
        MemoryPrefStore prefs;
        prefs.setString(kKey, text);
        RawConfigLibrary lib(prefs);
        lib.load();
        // The user still gets a working library, but the problem is reported and names the key
        // that holds the saved text.
        ASSERT_EQ(lib.configs().size(), 1u);
        ASSERT_TRUE(lib.loadProblem());
        EXPECT_TRUE(lib.loadProblem()->contains(RawConfigLibrary::kBackupKey));
        EXPECT_EQ(prefs.getString(RawConfigLibrary::kBackupKey), text);
        // A later change may replace the main key; the kept text stays.
        EXPECT_FALSE(lib.add(QStringLiteral("新")));
        // The add above has written a new document to the main key, so this key is now the one
        // place where the old text survives.
        EXPECT_EQ(prefs.getString(RawConfigLibrary::kBackupKey), text);
    }
}

TEST(ConfigLibrary, AddCopyRenameRemoveActivateAndRevision)
{
    Loaded l({ named("A", "a") });
    RawConfigLibrary& lib = l.lib;
    // Connected after the load, so only the edits below are counted.
    QSignalSpy spy(&lib, &RawConfigLibrary::changed);

    // An empty result means success and a text is the message for the user. The name is trimmed
    // before it is stored and checked, and the new configuration becomes active, which raises the
    // revision.
    EXPECT_FALSE(lib.add(QStringLiteral("  B ")));
    EXPECT_EQ(lib.active().name(), QStringLiteral("B"));
    EXPECT_EQ(lib.revision(), 1);
    EXPECT_EQ(lib.add(QStringLiteral("B")), QStringLiteral("已经有同名配置"));
    EXPECT_EQ(lib.add(QString(41, QLatin1Char('x'))), QStringLiteral("名称请填 1–40 个字"));
    // Blank after trimming, so it fails the same length rule as the name with 41 characters.
    EXPECT_EQ(lib.add(QStringLiteral("  ")), QStringLiteral("名称请填 1–40 个字"));

    // A copy becomes active at once and gets an id of its own, so later calls with the old id
    // still reach the original.
    EXPECT_FALSE(lib.copy(QStringLiteral("a"), QStringLiteral("A2")));
    EXPECT_EQ(lib.active().name(), QStringLiteral("A2"));
    EXPECT_NE(lib.active().id(), QStringLiteral("a"));
    EXPECT_EQ(lib.revision(), 2);
    EXPECT_EQ(lib.copy(QStringLiteral("zz"), QStringLiteral("C")), QStringLiteral("找不到要拷贝的配置"));

    // Trimmed, this is the name the configuration already has. The duplicate check must leave out
    // the configuration being renamed, or saving an unchanged name would fail.
    EXPECT_FALSE(lib.rename(QStringLiteral("a"), QStringLiteral(" A ")));
    EXPECT_EQ(lib.rename(QStringLiteral("a"), QStringLiteral("B")), QStringLiteral("已经有同名配置"));
    EXPECT_EQ(lib.rename(QStringLiteral("zz"), QStringLiteral("Q")), QStringLiteral("找不到这份配置"));
    // Renaming changes no settings, so the revision stays at 2.
    EXPECT_EQ(lib.revision(), 2);
    EXPECT_EQ(lib.names(), (QStringList { QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("A2") }));

    // Activating the current configuration or an unknown id must be a silent no-op: no signal and
    // no new revision.
    const int notices = int(spy.count());
    lib.activate(lib.activeId());
    lib.activate(QStringLiteral("zz"));
    EXPECT_EQ(spy.count(), notices);
    EXPECT_EQ(lib.revision(), 2);
    lib.activate(QStringLiteral("a"));
    EXPECT_EQ(lib.revision(), 3);
    EXPECT_EQ(storedDoc(l.prefs)["activeId"], "a");

    // This is B, which is not active. Removing it leaves the revision alone, whereas removing the
    // active one selects another and raises it.
    const QString other = lib.configs()[1].id();
    EXPECT_FALSE(lib.remove(other));
    EXPECT_EQ(lib.revision(), 3);
    EXPECT_FALSE(lib.remove(QStringLiteral("a")));
    EXPECT_EQ(lib.revision(), 4);
    EXPECT_EQ(lib.active().name(), QStringLiteral("A2"));
    // The id is unknown too, but the check for the last remaining configuration comes first and
    // decides the message.
    EXPECT_EQ(lib.remove(QStringLiteral("zz")), QStringLiteral("至少留一份配置"));
    EXPECT_EQ(storedDoc(l.prefs)["configs"].size(), 1u);
}

TEST(ConfigLibrary, FortyConfigurationsAtMost)
{
    // One configuration plus the 39 added in the loop fills the library to its limit of 40.
    Loaded l({ named("0") });
    for (int i = 1; i < 40; ++i)
        ASSERT_FALSE(l.lib.add(QString::number(i)));
    EXPECT_EQ(l.lib.add(QStringLiteral("41st")), QStringLiteral("最多 40 份配置"));
    EXPECT_EQ(l.lib.copy(l.lib.activeId(), QStringLiteral("41st")), QStringLiteral("最多 40 份配置"));

    const QString before = l.prefs.getString(kKey).value();
    // Merge reports failure by throwing, unlike add and copy, which return a message. The count
    // and the stored text are checked afterwards to show that nothing was half applied.
    EXPECT_THROW(l.lib.merge({ named("new") }, false, false), qx::FormatError);
    EXPECT_EQ(l.lib.configs().size(), 40u);
    EXPECT_EQ(l.prefs.getString(kKey), before);
    // Overwriting in place still fits.
    EXPECT_NO_THROW(l.lib.merge({ named("5") }, true, false));
}

TEST(ConfigLibrary, MergeNamesIdsAndRevision)
{
    {
        // The two flags of merge are overwrite on equal name, then activate the result. Z is
        // active here, so overwriting A must not count as a change to the active configuration.
        Loaded l({ named("A", "a"), named("Z", "z") }, QStringLiteral("z"));
        RawConfig first = named("A", "in1").copyWith({ .sensorsJson = QStringLiteral("[{\"id\":9}]") });
        // Two incoming configurations share the name A. The first replaces the existing A and
        // takes over its id; the second must not overwrite the first, so it is added under a copy
        // name and keeps its own free id.
        const auto id = l.lib.merge({ first, named("A", "in2") }, true, false);
        EXPECT_EQ(id, QStringLiteral("a"));
        EXPECT_EQ(l.lib.names(), (QStringList { QStringLiteral("A"), QStringLiteral("Z"), QStringLiteral("A 副本") }));
        EXPECT_EQ(l.lib.configs()[0].sensorsJson(), QStringLiteral("[{\"id\":9}]"));
        EXPECT_EQ(l.lib.configs()[2].id(), QStringLiteral("in2"));
        EXPECT_EQ(l.lib.activeId(), QStringLiteral("z"));
        EXPECT_EQ(l.lib.revision(), 0); // the active one was not touched
    }
    {
        // The first copy name is already taken, which pushes the incoming A on to the numbered
        // one.
        Loaded l({ named("A", "a"), named("A 副本", "b") });
        const auto placed = l.lib.merge({ named("A", "a") }, false, true);
        EXPECT_EQ(placed, l.lib.configs().back().id());
        EXPECT_EQ(l.lib.names().back(), QStringLiteral("A 副本 2"));
        EXPECT_NE(l.lib.configs().back().id(), QStringLiteral("a")); // taken id: a new one
        EXPECT_EQ(l.lib.activeId(), l.lib.configs().back().id());
        EXPECT_EQ(l.lib.revision(), 1);
        // An empty merge places nothing, returns no id and leaves the revision alone even with
        // both flags set.
        EXPECT_FALSE(l.lib.merge({}, true, true));
        EXPECT_EQ(l.lib.revision(), 1);
    }
    {
        // Overwriting the active configuration must reach the controllers.
        Loaded l({ named("A", "a") });
        l.lib.merge({ named("A", "x").copyWith({ .alertsJson = QStringLiteral("[{\"id\":2}]") }) }, true, false);
        EXPECT_EQ(l.lib.revision(), 1);
        EXPECT_EQ(l.lib.active().id(), QStringLiteral("a"));
        EXPECT_EQ(l.lib.active().alertsJson(), QStringLiteral("[{\"id\":2}]"));
    }
    {
        // Copy names never grow past what the loader accepts.
        const QString forty(40, QChar(u'名'));
        Loaded l({ named(forty, "a") });
        l.lib.merge({ named(forty, "b"), named(forty, "c") }, false, false);
        for (const QString& n : l.lib.names())
            EXPECT_LE(n.size(), 40) << n.toStdString();
        EXPECT_EQ(l.lib.names().size(), 3);
        const QStringList names = l.lib.names();
        // Shortening must not make two names equal; the set would then hold fewer than three.
        EXPECT_EQ(QSet<QString>(names.begin(), names.end()).size(), 3);
        // Reading the result back shows that the loader accepts every name that merge produced.
        RawConfigLibrary again(l.prefs);
        again.load();
        EXPECT_FALSE(again.loadProblem());
        EXPECT_EQ(again.names(), l.lib.names());
    }
}

TEST(ConfigLibrary, CaptureKeepsIdentityAndStaysReadable)
{
    Loaded l({ named("A", "a") });
    // Added before the capture, because a controller holds no bookmarks and the capture must keep
    // those of the active configuration.
    l.lib.saveLink(QStringLiteral("页"), QStringLiteral("10.0.0.1"));
    qx::RawDaqController daq;
    daq.setSampleHz(300);
    // The sensor text is valid and the alert text is not, so one is taken over and the other must
    // leave the factory alarm in place.
    daq.setPvConfig(QStringLiteral("[{\"id\":1}]"), QStringLiteral("not json"));
    l.lib.capture(daq, QStringLiteral("industrial"));
    const RawConfig& c = l.lib.active();
    EXPECT_EQ(c.id(), QStringLiteral("a"));
    EXPECT_EQ(c.links().size(), 1u);
    EXPECT_EQ(c.settings().sampleHz, 300);
    EXPECT_EQ(c.settings().style, QStringLiteral("industrial"));
    EXPECT_EQ(c.sensorsJson(), QStringLiteral("[{\"id\":1}]"));
    // A refused text leaves the stored one.
    EXPECT_EQ(Json::parse(c.alertsJson().toStdString()), Json::parse(qx::PvAlert::factoryText().toStdString()));
    // A capture copies what the controller already has, so there is nothing to send back and the
    // revision must not rise.
    EXPECT_EQ(l.lib.revision(), 0);

    daq.setWlStats({ .devYellow = 70, .devRed = 60 }); // yellow above red
    l.lib.capture(daq, {});
    // The inverted pair never reaches the document: red reads 50, not 60. The reload below
    // confirms that what was written is still accepted.
    EXPECT_EQ(l.lib.active().settings().wlDevRed, 50);
    RawConfigLibrary again(l.prefs);
    again.load();
    EXPECT_FALSE(again.loadProblem());
}

TEST(ConfigLibrary, ApplyToAControllerAndCaptureBack)
{
    // The values differ from one another and cover numbers, a list, a window bound, text and a
    // nested structure, so a field lost on the way to the controller or back shows up.
    RawSettingsDoc s;
    s.sampleHz = 50;
    s.trendCount = 5;
    s.wlPick = { 2, 7 };
    s.osMinPm = 1510000;
    s.style = QStringLiteral("night");
    s.autoConf.namePre = QStringLiteral("t");
    const RawConfig stored = named("A", "a").copyWith({ .settings = s, .sensorsJson = QStringLiteral("[{\"id\":3}]") });
    Loaded l({ stored });
    qx::RawDaqController controller;
    l.lib.active().applyTo(controller);
    EXPECT_EQ(controller.settings().sampleHz, 50);
    EXPECT_EQ(controller.settings().osWindow.startPm, 1510000);
    EXPECT_EQ(controller.pvDocs().sensorsJson, QStringLiteral("[{\"id\":3}]"));

    controller.setRawLimit(9);
    l.lib.capture(controller, QStringLiteral("night"));
    // Only rawLimit was changed on the controller, so the captured settings must equal the
    // original in every other field.
    RawSettingsDoc expected = s;
    expected.rawLimit = 9;
    EXPECT_EQ(l.lib.active().settings(), expected);
    EXPECT_EQ(l.lib.active().sensorsJson(), QStringLiteral("[{\"id\":3}]"));
    EXPECT_EQ(l.lib.revision(), 0);
}

// Preferences that can be told to refuse every write.
class RefusingPrefs final : public qx::PrefStore {
public:
    // Can be switched during a test, so the same library can see writes succeed first and fail
    // later.
    bool refuse = false;
    // Holds the real values; reads go straight to it even while writes are refused, so a test can
    // see what is still stored.
    MemoryPrefStore inner;
    std::optional<QString> getString(const QString& k) const override { return inner.getString(k); }
    std::optional<qint64> getInt(const QString& k) const override { return inner.getInt(k); }
    std::optional<bool> getBool(const QString& k) const override { return inner.getBool(k); }
    std::optional<double> getDouble(const QString& k) const override { return inner.getDouble(k); }
    std::optional<QStringList> getStringList(const QString& k) const override { return inner.getStringList(k); }
    // When refuse is set, the && stops before the inner store is called, so a refused write
    // returns false and changes nothing. The other writers work the same way.
    bool setString(const QString& k, const QString& v) override { return !refuse && inner.setString(k, v); }
    bool setInt(const QString& k, qint64 v) override { return !refuse && inner.setInt(k, v); }
    bool setBool(const QString& k, bool v) override { return !refuse && inner.setBool(k, v); }
    bool setDouble(const QString& k, double v) override { return !refuse && inner.setDouble(k, v); }
    bool setStringList(const QString& k, const QStringList& v) override { return !refuse && inner.setStringList(k, v); }
    bool remove(const QString& k) override { return !refuse && inner.remove(k); }
    bool contains(const QString& k) const override { return inner.contains(k); }
    QStringList keys() const override { return inner.keys(); }
};

TEST(ConfigLibrary, RefusedWritesChangeNothing)
{
    RefusingPrefs prefs;
    prefs.refuse = true;
    RawConfigLibrary lib(prefs);
    lib.load(); // still usable, held in memory
    ASSERT_EQ(lib.configs().size(), 1u);

    prefs.refuse = false;
    // The first write that succeeds stores the whole library, including the default that until now
    // existed only in memory.
    ASSERT_FALSE(lib.add(QStringLiteral("B")));
    const QString stored = prefs.getString(kKey).value();
    prefs.refuse = true;
    // Connected after the successful add, so any signal counted later would come from a refused
    // change.
    QSignalSpy spy(&lib, &RawConfigLibrary::changed);
    EXPECT_EQ(lib.add(QStringLiteral("C")), QStringLiteral("配置没有保存成功"));
    EXPECT_THROW(lib.merge({ named("D") }, false, true), qx::FormatError);
    // B is active at this point, so switching to the first configuration would be a real change;
    // it must be dropped when it can't be saved.
    lib.activate(lib.configs().front().id());
    EXPECT_EQ(lib.names(), (QStringList { QStringLiteral("默认"), QStringLiteral("B") }));
    // Still the revision from adding B; none of the three refused changes raised it.
    EXPECT_EQ(lib.revision(), 1);
    EXPECT_EQ(spy.count(), 0);
    EXPECT_EQ(prefs.getString(kKey), stored);
}

TEST(ConfigLibrary, Bookmarks)
{
    Loaded l({ named("A", "a") });
    RawConfigLibrary& lib = l.lib;
    EXPECT_FALSE(lib.saveLink(QStringLiteral("一号"), QStringLiteral("192.168.3.122")));
    EXPECT_FALSE(lib.saveLink(QStringLiteral("二号"), QStringLiteral("192.168.3.123")));
    const QString firstId = lib.active().links()[0].id();
    // The bare address saved first and this full form with port 8080 count as the same target. The
    // existing bookmark is renamed and keeps its id and place, so the list stays at two.
    EXPECT_FALSE(lib.saveLink(QStringLiteral("改名"), QStringLiteral("http://192.168.3.122:8080/")));
    ASSERT_EQ(lib.active().links().size(), 2u);
    EXPECT_EQ(lib.active().links()[0].id(), firstId);
    EXPECT_EQ(lib.active().links()[0].name(), QStringLiteral("改名"));
    EXPECT_EQ(lib.saveLink(QStringLiteral("x"), QStringLiteral("ftp://h")),
        QStringLiteral("地址请写成 IP、IP:端口，或 http 网址"));

    // Unlike saving, copying may repeat an address: the copy gets a trimmed name and stands as a
    // third entry.
    EXPECT_FALSE(lib.copyLink(firstId, QStringLiteral(" 副本 ")));
    EXPECT_EQ(lib.active().links()[2].url(), lib.active().links()[0].url());
    EXPECT_EQ(lib.active().links()[2].name(), QStringLiteral("副本"));
    EXPECT_EQ(lib.copyLink(QStringLiteral("none"), QStringLiteral("n")), QStringLiteral("找不到要复制的收藏"));
    EXPECT_EQ(lib.copyLink(firstId, QString()), QStringLiteral("名称请填 1–40 个字"));

    // Updating goes by id, so the address can change while the id stays, and a missing scheme is
    // filled in.
    EXPECT_FALSE(lib.updateLink(firstId, QStringLiteral("新"), QStringLiteral("10.1.1.1:81")));
    EXPECT_EQ(lib.active().links()[0].url(), QStringLiteral("http://10.1.1.1:81/"));
    EXPECT_EQ(lib.active().links()[0].id(), firstId);
    EXPECT_EQ(lib.updateLink(QStringLiteral("none"), QStringLiteral("n"), QStringLiteral("1.1.1.1")),
        QStringLiteral("找不到这条收藏"));

    lib.removeLink(firstId);
    EXPECT_EQ(lib.active().links().size(), 2u);
    // Each round needs a new address. A repeated one would update an existing bookmark, the list
    // would stop growing and the loop would not end.
    for (int i = 0; lib.active().links().size() < 40; ++i)
        ASSERT_FALSE(lib.saveLink(QStringLiteral("n"), QStringLiteral("10.2.0.%1").arg(i)));
    EXPECT_EQ(lib.saveLink(QStringLiteral("n"), QStringLiteral("10.3.0.1")), QStringLiteral("最多 40 条收藏"));
    EXPECT_EQ(lib.copyLink(lib.active().links()[0].id(), QStringLiteral("n")), QStringLiteral("最多 40 条收藏"));
    // Bookmarks are not part of what a controller runs with, so none of these edits raised the
    // revision.
    EXPECT_EQ(lib.revision(), 0);
    EXPECT_EQ(storedDoc(l.prefs)["configs"][0]["links"].size(), 40u);

    // Never loaded, so there is no active configuration that could take the bookmark.
    MemoryPrefStore empty;
    RawConfigLibrary unloaded(empty);
    EXPECT_EQ(unloaded.saveLink(QStringLiteral("n"), QStringLiteral("1.1.1.1")), QStringLiteral("还没有监测配置"));
}

} // namespace
