// Instrument announcements: both datagram forms, their lenient fields and ports, and the values the device
// pane shows and connects to.
#include "qx_mobile/models/discovery.h"
#include "tests/support/gtest_qt.h"

#include <gtest/gtest.h>

using namespace qx;

namespace {
// Stands for the address the datagram came from, which is separate from the addresses announced
// inside it.
const QString kSender = QStringLiteral("192.168.3.2");
// Passes 42 as the receive time, a value no clock would give, so the tests can see that it is
// carried through unchanged.
std::optional<DiscoveryPacket> parse(const char* text, const QString& from = kSender)
{
    return DiscoveryPacket::parse(QByteArray(text), from, 42);
}
} // namespace

// Each row is one datagram, JSON or key:value pairs separated by bars, with the fields it must
// yield.
TEST(DiscoveryPacket, ParsesBothForms)
{
    struct Case {
        const char* datagram;
        std::optional<QString> idn, sn, ver;
        QStringList ips;
        int port;
    };
    // Absent and empty are different results. The text form keeps "sn:" as an empty string, while
    // an empty "idn" in JSON counts as absent.
    const std::optional<QString> none;
    // The port is looked for in "port" first, then in "ports", and falls back to 8080. Numbers
    // must be whole and in range, so 0, 8080.5 and 70000 are passed over, though 65535.0000000001
    // is close enough to count. Text may carry a leading colon or be hexadecimal: 0x1f91 is 8081
    // and 0x2329 is 9001, which is why "ports:9000" is not reached in that row.
    const Case cases[] = {
        { R"({"sn":"A123","ver":"2.1","ips":["192.168.1.20","10.0.0.5"],"port":8080})", none, "A123", "2.1",
            { "192.168.1.20", "10.0.0.5" }, 8080 },
        { " \r\n{\"SN\":\"A1\",\"PORT\":\"9000\"}\t", none, "A1", none, {}, 9000 },
        { R"({"sn":"A1","port":8080.5,"ports":[0,"x",":9001"]})", none, "A1", none, {}, 9001 },
        { R"({"sn":"A1","port":8080.5})", none, "A1", none, {}, 8080 },
        { R"({"sn":12345,"idn":true,"ver":2.5})", "true", "12345", "2.5", {}, 8080 },
        { R"({"Sn":"old","sN":"new","idn":"","ips":"10.0.0.5, 192.168.1.7"})", none, "new", none,
            { "10.0.0.5", "192.168.1.7" }, 8080 },
        { R"({"idn":"D7","ips":[" 1.1.1.1 ,2.2.2.2",3,null],"port":0,"ports":[65535.0000000001]})", "D7", none, none,
            { "1.1.1.1", "2.2.2.2", "3" }, 65535 },
        { R"({"idn":"D7","ips":7,"port":"0x1f91"})", "D7", none, none, {}, 8081 },
        { R"({"idn":"D7","port":"  : 8081 "})", "D7", none, none, {}, 8081 },
        { "sn:A123|ver:2.1|ips:192.168.1.20,10.0.0.5|port:8080", none, "A123", "2.1", { "192.168.1.20", "10.0.0.5" },
            8080 },
        { "idn:D7", "D7", none, none, {}, 8080 },
        { "sn:A1|port::9002", none, "A1", none, {}, 9002 },
        { "sn:A1|port:70000", none, "A1", none, {}, 8080 },
        { "sn:A1|port:0x2329|ports:9000", none, "A1", none, {}, 9001 },
        { ":x|sn:A1|junk", none, "A1", none, {}, 8080 },
        { "idn:D7|sn:", "D7", "", none, {}, 8080 },
        { " SN : a:b | sn:A2 | Ver: | IPS: 1.2.3.4 5.6.7.8", none, "A2", "", { "1.2.3.4", "5.6.7.8" }, 8080 },
    };
    // Key names ignore case, and where two spellings collide the rows expect "sN" to beat "Sn" and
    // the later "sn:A2" to beat "SN". A value may itself contain colons, since a pair is split at
    // its first one.
    for (const Case& c : cases) {
        const auto p = parse(c.datagram);
        // Ends the test at the first refused datagram, because the checks below dereference the
        // result.
        ASSERT_TRUE(p.has_value()) << c.datagram;
        EXPECT_EQ(p->idn, c.idn) << c.datagram;
        EXPECT_EQ(p->sn, c.sn) << c.datagram;
        EXPECT_EQ(p->ver, c.ver) << c.datagram;
        EXPECT_EQ(p->ips, c.ips) << c.datagram;
        EXPECT_EQ(p->port, c.port) << c.datagram;
        EXPECT_EQ(p->address, kSender);
        EXPECT_EQ(p->receivedAt, 42);
    }
}

// A datagram counts only if it parses completely and names the device by a non-empty serial number
// or "idn"; a version or port alone is not enough.
TEST(DiscoveryPacket, RefusesWhatIsNoAnnouncement)
{
    for (const char* text : { "", "   \n\t", "[1,2]", "{\"sn\":", "{\"ver\":\"1\"}", "{\"sn\":\"\",\"idn\":null}",
             "{} trailing", "sn:|idn:", "ver:1|port:80", "hello", "{\"sn\":\"A\"}}" })
        EXPECT_FALSE(parse(text).has_value()) << text;
    // Bytes are characters one by one: no UTF-8 decoding, and no byte breaks the reader.
    const QByteArray latin("sn:\xe5\x85\x89|ver:\xff", 11);
    const auto p = DiscoveryPacket::parse(latin, kSender);
    ASSERT_TRUE(p.has_value());
    // Read as UTF-8 these three bytes would be a single character; here they stay three.
    EXPECT_EQ(p->sn, QString::fromLatin1("\xe5\x85\x89"));
    EXPECT_GT(p->receivedAt, 0); // the system clock without a given time
    const auto json = DiscoveryPacket::parse(QByteArray("{\"sn\":\"\xff\"}"), kSender);
    ASSERT_TRUE(json.has_value());
    // The byte 0xff never occurs in valid UTF-8, yet the JSON form accepts it as the character
    // U+00FF.
    EXPECT_EQ(json->sn, QString(QChar(0xff)));
}

// Checks the three values derived from a packet: the name shown, the host to connect to, and the
// key that tells list entries apart.
TEST(DiscoveryPacket, DisplayBestHostAndKey)
{
    const auto d7 = parse("idn:D7");
    EXPECT_EQ(d7->display(), QStringLiteral("D7"));
    // With no announced addresses the sender's own is used.
    EXPECT_EQ(d7->bestHost(), kSender);
    EXPECT_EQ(d7->entryKey(), QStringLiteral("D7|192.168.3.2"));

    // The serial number and version are joined by a dot; an empty version drops the dot as well.
    EXPECT_EQ(parse("sn:A123|ver:2.1")->display(), QStringLiteral("A123 · 2.1"));
    EXPECT_EQ(parse("sn:A123|ver:")->display(), QStringLiteral("A123"));
    // An empty but present serial number still takes precedence over "idn", in the shown name as
    // well as in the key.
    const auto emptySn = parse("idn:D7|sn:|ver:3");
    EXPECT_EQ(emptySn->display(), QStringLiteral(" · 3"));
    EXPECT_EQ(emptySn->entryKey(), QStringLiteral("|192.168.3.2"));
    // With no identity at all, the name is a placeholder and the key uses a question mark; the
    // address part stays empty.
    DiscoveryPacket anonymous;
    EXPECT_EQ(anonymous.display(), QStringLiteral("未知设备"));
    EXPECT_EQ(anonymous.entryKey(), QStringLiteral("?|"));

    struct Case {
        const char* from;
        const char* best;
    };
    const Case cases[] = {
        { "192.168.3.2", "192.168.1.7" }, // same /16
        { "172.16.0.9", "10.0.0.5" }, // none: the first one
        { "10.0.9.9", "10.0.0.5" },
        { "garbage", "10.0.0.5" },
    };
    for (const Case& c : cases) {
        const auto p = parse("sn:A|ips:10.0.0.5, 192.168.1.7", QString::fromLatin1(c.from));
        EXPECT_EQ(p->bestHost(), QString::fromLatin1(c.best)) << c.from;
    }
    // Announced addresses are taken as given text; only a four-part one can match the sender's network.
    EXPECT_EQ(parse("sn:A|ips:192.168,192.168.0.1.5,host.local", QStringLiteral("192.168.0.9"))->bestHost(),
        QStringLiteral("192.168"));
}
