// Remembered instruments: the stored list, its reading (one bad entry costs only itself), and the rules of
// addOrTouch and markConnected.
#include "qx_mobile/state/device_repository.h"
#include "tests/support/gtest_qt.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

using namespace qx;

namespace {

// A hand-set clock in microseconds. Tests pass it through std::ref so that later changes to us
// reach the repository; a plain copy would stay at the starting time. The trailing 456 lies below
// a millisecond and so reveals where precision is lost.
struct Clock {
    qint64 us = 1767225600123456; // 2026-01-01, with microseconds
    qint64 operator()() const { return us; }
};

// Keeps the order of the list, so a comparison checks the sequence as well as the content.
QStringList hostsOf(const std::vector<DeviceProfilePtr>& list)
{
    QStringList out;
    for (const auto& p : list)
        out.append(p->host);
    return out;
}

} // namespace

TEST(DeviceProfile, SubtitleAndStoredForm)
{
    DeviceProfile p;
    p.id = QStringLiteral("dev1");
    p.name = QStringLiteral("Lab \"A\" \\ 光栅");
    p.host = QStringLiteral("192.168.1.20");
    p.port = 8081;
    EXPECT_EQ(p.displaySubtitle(), QStringLiteral("192.168.1.20:8081"));
    // A serial number that is present but empty counts as none, so no bare "SN" is appended.
    p.sn = QString();
    EXPECT_EQ(p.displaySubtitle(), QStringLiteral("192.168.1.20:8081"));
    p.sn = QStringLiteral("A123");
    EXPECT_EQ(p.displaySubtitle(), QStringLiteral("192.168.1.20:8081 · SN A123"));

    p.lastConnectedAt = 1767225600123999; // stored as whole milliseconds, rounded down
    p.linkType = LinkType::remote;
    // Compared as text, not as parsed JSON, which also fixes the key order, the explicit null for
    // absent values and the unescaped non-ASCII characters.
    EXPECT_EQ(json::dump(p.toJson(), -1),
        QByteArray(
            R"({"id":"dev1","name":"Lab \"A\" \\ 光栅","host":"192.168.1.20","port":8081,"sn":"A123",)"
            R"("idn":null,"ver":null,"linkType":"remote","username":"debian","lastConnectedAt":1767225600123})"));
    DeviceProfile before;
    // -1500 microseconds is -1.5 ms and gives -2; plain C++ integer division would give -1.
    before.lastConnectedAt = -1500; // before the epoch: still down, not toward zero
    EXPECT_EQ(before.toJson()["lastConnectedAt"], -2);
}

TEST(DeviceProfile, FromJsonDefaultsAndStrictness)
{
    // Only id and host are required. The missing name is taken from the host, and an unknown link
    // type reads as lan instead of being rejected.
    const auto bare = DeviceProfile::fromJson(json::parseStrict(R"({"id":"d","host":"h","linkType":"cable"})"));
    ASSERT_TRUE(bare.has_value());
    EXPECT_EQ(bare->name, QStringLiteral("h"));
    EXPECT_EQ(bare->port, 8080);
    EXPECT_EQ(bare->username, QStringLiteral("debian"));
    EXPECT_EQ(bare->linkType, LinkType::lan);
    EXPECT_FALSE(bare->sn || bare->idn || bare->ver || bare->lastConnectedAt);
    // A fractional port is cut, 9000.9 to 9000, and the stored milliseconds become microseconds,
    // 1500 to 1500000.
    const auto full = DeviceProfile::fromJson(json::parseStrict(
        R"({"id":"d","host":"h","port":9000.9,"linkType":"hotspot","username":"ops","lastConnectedAt":1500})"));
    EXPECT_EQ(full->port, 9000);
    EXPECT_EQ(full->linkType, LinkType::hotspot);
    EXPECT_EQ(full->lastConnectedAt, 1500000);

    // A missing or null required field gives an empty result without throwing, unlike the wrong
    // types below.
    for (const char* missing : { R"({"host":"h"})", R"({"id":"d"})", R"({"id":"d","host":null})" })
        EXPECT_FALSE(DeviceProfile::fromJson(json::parseStrict(missing)).has_value()) << missing;
    // Values that are present but unusable throw. Besides wrong types these are a fractional time,
    // a port beyond the integer range, and a millisecond count that fits 64 bits but would
    // overflow when multiplied by 1000.
    for (const char* wrong :
        { R"({"id":1,"host":"h"})", R"({"id":"d","host":"h","port":"8080"})", R"({"id":"d","host":"h","name":5})",
            R"({"id":"d","host":"h","sn":[]})", R"({"id":"d","host":"h","lastConnectedAt":1.5})",
            R"({"id":"d","host":"h","port":1e300})", R"({"id":"d","host":"h","lastConnectedAt":9223372036854775807})" })
        EXPECT_THROW(DeviceProfile::fromJson(json::parseStrict(wrong)), JsonError) << wrong;
}

TEST(DeviceRepository, SaveAndLoadRoundTrip)
{
    MemoryPrefStore prefs;
    Clock clock;
    DeviceRepository repo(prefs, std::ref(clock));
    QSignalSpy changes(&repo, &DeviceRepository::changed);
    const auto a = repo.addOrTouch(
        QStringLiteral("10.0.0.5"), 8080, QStringLiteral("QX-2000"), QStringLiteral("SN \"1\""), QStringLiteral("2.1"));
    clock.us += 1000;
    repo.addOrTouch(QStringLiteral("10.0.0.6"), 8080);
    repo.markConnected(a->id);
    // Two additions and one markConnected make three.
    EXPECT_EQ(changes.count(), 3); // after every save
    EXPECT_EQ(a->lastConnectedAt, clock.us);

    // A second repository on the same preferences sees only what was really written. Loading does
    // not emit changed.
    DeviceRepository again(prefs);
    QSignalSpy quiet(&again, &DeviceRepository::changed);
    again.load();
    EXPECT_EQ(quiet.count(), 0);
    const auto list = again.profiles();
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(hostsOf(list), (QStringList { "10.0.0.5", "10.0.0.6" }));
    // Equal although a still holds microseconds in memory, because toJson rounds both to the same
    // millisecond.
    EXPECT_EQ(list[0]->toJson(), a->toJson());
    EXPECT_EQ(list[0]->name, QStringLiteral("SN \"1\""));
    // The clock stands at 1767225600124456, so the value read back is 1767225600124000.
    EXPECT_EQ(*list[0]->lastConnectedAt, clock.us / 1000 * 1000); // millisecond precision
    EXPECT_EQ(again.byId(a->id), list[0]);
    EXPECT_EQ(again.byHost(QStringLiteral("10.0.0.6"), 8080), list[1]);
    // Lookup needs host and port to match; the right host with another port finds nothing.
    EXPECT_EQ(again.byHost(QStringLiteral("10.0.0.6"), 8081), nullptr);
    EXPECT_EQ(again.byId(QStringLiteral("nope")), nullptr);

    // A copy taken earlier does not follow later additions; the objects are shared.
    again.addOrTouch(QStringLiteral("10.0.0.7"), 8080);
    EXPECT_EQ(list.size(), 2u);
    // Compares pointers: the addition left the existing profile object in place.
    EXPECT_EQ(again.profiles()[0], list[0]);
}

TEST(DeviceRepository, LoadKeepsEveryReadableEntry)
{
    struct Case {
        const char* stored;
        QStringList hosts;
    };
    // Text that does not parse to an array gives an empty list. That includes the last row, where
    // a readable first entry is lost because the array is never closed. Inside a valid array,
    // unusable entries are skipped and the others keep their order.
    const Case cases[] = {
        { "", {} },
        { "   ", {} },
        { "not json", {} },
        { R"({"id":"d","host":"h"})", {} },
        { R"(["a","b",3])", {} },
        { R"([{"id":"d1","host":"a"},"text",{"id":"d2"},{"id":"d3","host":"c"}])", { "a", "c" } },
        // A wrong type costs that entry alone, not the whole list.
        { R"([{"id":"d1","host":"a"},{"id":"d2","host":"b","port":"8080"},{"id":"d3","host":"c"}])", { "a", "c" } },
        { R"([{"id":"d1","host":"a","name":{}},{"id":"d2","host":"b","lastConnectedAt":"x"}])", {} },
        { R"([{"id":"d1","host":"a"},)", {} },
    };
    for (const Case& c : cases) {
        MemoryPrefStore prefs;
        prefs.setString(DeviceRepository::kKey, QString::fromUtf8(c.stored));
        DeviceRepository repo(prefs);
        repo.load();
        EXPECT_EQ(hostsOf(repo.profiles()), c.hosts) << c.stored;
    }
    // A number under the key, where text is expected, also reads as no list and does not stop the
    // load.
    MemoryPrefStore wrongType;
    wrongType.setInt(DeviceRepository::kKey, 5);
    DeviceRepository repo(wrongType);
    repo.load();
    EXPECT_TRUE(repo.profiles().empty());
}

TEST(DeviceRepository, AddOrTouchRules)
{
    MemoryPrefStore prefs;
    Clock clock;
    DeviceRepository repo(prefs, std::ref(clock));
    const auto p = repo.addOrTouch(
        QStringLiteral("192.168.1.20"), 8080, QStringLiteral("QX"), QStringLiteral("A1"), QStringLiteral("1.0"));
    // The id is "dev" followed by the clock in whole milliseconds: 1767225600123456 / 1000 gives
    // 1767225600123.
    EXPECT_EQ(p->id, QStringLiteral("dev1767225600123"));
    EXPECT_EQ(p->name, QStringLiteral("A1"));
    EXPECT_EQ(p->linkType, LinkType::lan);
    EXPECT_EQ(p->username, QStringLiteral("debian"));
    EXPECT_FALSE(p->lastConnectedAt.has_value());

    // Known address: given values replace, absent ones keep; the name stays; the account is reset.
    p->username = QStringLiteral("ops");
    p->name = QStringLiteral("Mine");
    p->linkType = LinkType::remote;
    const auto same
        = repo.addOrTouch(QStringLiteral("192.168.1.20"), 8080, std::nullopt, std::nullopt, QStringLiteral("1.1"));
    // The same object is returned, so holders of the earlier pointer see the update too.
    EXPECT_EQ(same, p);
    EXPECT_EQ(p->sn, QStringLiteral("A1"));
    EXPECT_EQ(p->idn, QStringLiteral("QX"));
    EXPECT_EQ(p->ver, QStringLiteral("1.1"));
    EXPECT_EQ(p->name, QStringLiteral("Mine"));
    EXPECT_EQ(p->username, QStringLiteral("debian"));
    // The link type is reset along with the account, even though the caller passed neither.
    EXPECT_EQ(p->linkType, LinkType::lan);

    // Same host, other port: another instrument. Made in the same millisecond, it still gets its own id.
    const auto other = repo.addOrTouch(QStringLiteral("192.168.1.20"), 8081);
    EXPECT_NE(other, p);
    // The clock has not moved since the first profile, so the time alone would have produced the
    // same id twice.
    EXPECT_NE(other->id, p->id);
    EXPECT_EQ(other->name, QStringLiteral("192.168.1.20"));
    // An empty serial number is passed here, not an absent one; the name still falls back to the
    // host.
    const auto emptySn = repo.addOrTouch(QStringLiteral("192.168.1.21"), 8080, std::nullopt, QString());
    EXPECT_EQ(emptySn->name, QStringLiteral("192.168.1.21"));
    EXPECT_EQ(repo.profiles().size(), 3u);

    QSignalSpy changes(&repo, &DeviceRepository::changed);
    repo.markConnected(QStringLiteral("unknown"));
    // An unknown id is ignored without a notification.
    EXPECT_EQ(changes.count(), 0);
    clock.us += 5;
    repo.markConnected(other->id);
    // In memory the full microseconds are kept, so even a step of 5 is visible.
    EXPECT_EQ(other->lastConnectedAt, clock.us);
    EXPECT_EQ(changes.count(), 1);
}
