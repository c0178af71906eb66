/*
 * Checks the INI preference store against a real file in a temporary folder, and the codec that
 * turns typed values into text by itself. Two of the store tests write with one instance and read
 * with another on the same path, so what they read must have come from disk. The rest cover reads
 * of the wrong type, empty keys and a path that can't be created. Malformed text is tried at both
 * levels, in a hand-written file and directly in the codec.
 */
#include "qx_mobile/platform/ini_pref_store.h"
#include "qx_mobile/platform/pref_codec.h"

#include <QFile>
#include <QTemporaryDir>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>

namespace {

// The temporary folder goes away with the fixture. The file lies in a subfolder that doesn't exist
// at first, so the store has to create it.
class IniPrefStoreTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString path() const { return dir.filePath("sub/qx2.ini"); }
};

TEST_F(IniPrefStoreTest, ValuesKeepTheirTypesAcrossAReopen)
{
    // Items that a plain comma-separated form would damage: a comma inside an item, an empty item,
    // non-ASCII text and an equals sign.
    const QStringList list { "a, b", "", "中文", "x=y" };
    {
        // This store is gone before the second one opens, which leaves the file as the only
        // source.
        qx::IniPrefStore s(path());
        EXPECT_TRUE(s.setString("qx.theme", "42"));
        EXPECT_TRUE(s.setInt("qx.wlPollMs", std::numeric_limits<qint64>::min()));
        EXPECT_TRUE(s.setBool("qx.keepAwake", false));
        EXPECT_TRUE(s.setDouble("qx.scale", 0.1));
        EXPECT_TRUE(s.setDouble("qx.big", 1.5e300));
        EXPECT_TRUE(s.setStringList("qx.list", list));
        EXPECT_TRUE(s.setStringList("qx.empty", {}));
        // This string looks like the stored form of an integer, so it has to be marked in the file
        // to come back as text.
        EXPECT_TRUE(s.setString("qx.gui.closeAction", "i:5"));
        // A slash could be taken for a group separator and %2F for an escaped slash. The key must
        // come back literally, and its part before the slash must not exist as a key.
        EXPECT_TRUE(s.setString("qx.lastMode.a/b\\c%2F", "wl"));
    }
    ASSERT_TRUE(QFile::exists(path()));
    qx::IniPrefStore s(path());
    EXPECT_EQ(s.getString("qx.theme"), QString("42"));
    EXPECT_EQ(s.getInt("qx.wlPollMs"), std::numeric_limits<qint64>::min());
    EXPECT_EQ(s.getBool("qx.keepAwake"), false);
    EXPECT_EQ(s.getDouble("qx.scale"), 0.1);
    EXPECT_EQ(s.getDouble("qx.big"), 1.5e300);
    EXPECT_EQ(s.getStringList("qx.list"), list);
    EXPECT_EQ(s.getStringList("qx.empty"), QStringList {});
    EXPECT_EQ(s.getString("qx.gui.closeAction"), QString("i:5"));
    EXPECT_EQ(s.getString("qx.lastMode.a/b\\c%2F"), QString("wl"));
    EXPECT_FALSE(s.contains("qx.lastMode.a"));
    EXPECT_TRUE(s.keys().contains("qx.lastMode.a/b\\c%2F"));
}

TEST_F(IniPrefStoreTest, ReadsOfAnotherTypeOrAbsentKeysGiveNone)
{
    qx::IniPrefStore s(path());
    s.setString("str", "12");
    s.setInt("int", 12);
    s.setBool("bool", true);
    s.setDouble("dbl", 12.0);
    // A getter answers only for the stored type: the text 12 is no integer, 12.0 is no integer,
    // and the integer 12 isn't widened to a double.
    EXPECT_FALSE(s.getInt("str"));
    EXPECT_FALSE(s.getString("int"));
    EXPECT_FALSE(s.getDouble("int"));
    EXPECT_FALSE(s.getInt("bool"));
    EXPECT_FALSE(s.getInt("dbl"));
    EXPECT_FALSE(s.getStringList("str"));
    EXPECT_FALSE(s.getString("absent"));
    EXPECT_FALSE(s.getString(""));
}

TEST_F(IniPrefStoreTest, RemoveDropsOneKeyAndAnEmptyKeyTouchesNothing)
{
    qx::IniPrefStore s(path());
    s.setString("qx.a", "1");
    s.setString("qx.b", "2");
    EXPECT_FALSE(s.remove(""));
    EXPECT_FALSE(s.setString("", "x"));
    EXPECT_EQ(s.keys().size(), 2);
    EXPECT_TRUE(s.remove("qx.a"));
    EXPECT_FALSE(s.contains("qx.a"));
    EXPECT_EQ(s.getString("qx.b"), QString("2"));
}

TEST_F(IniPrefStoreTest, HandEditedAndBrokenLinesReadAsNoneOrPlainText)
{
    QDir().mkpath(dir.filePath("sub"));
    QFile f(path());
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // One kind of damage per line: text without a type tag, an integer with a trailing letter, a
    // boolean spelled yes, a list of numbers, unquoted commas, bytes that aren't UTF-8 and an
    // unclosed section.
    f.write("[General]\n"
            "plain=dark\n"
            "badint=i:12x\n"
            "badbool=b:yes\n"
            "badlist=l:[1,2]\n"
            "commas=a, b, c\n"
            "garbage\xff\xfe=\x01\x02\n"
            "[\n");
    f.close();
    qx::IniPrefStore s(path());
    EXPECT_EQ(s.getString("plain"), QString("dark"));
    EXPECT_FALSE(s.getInt("badint"));
    // A bad value under a known tag isn't handed out as plain text either.
    EXPECT_FALSE(s.getString("badint"));
    EXPECT_FALSE(s.getBool("badbool"));
    EXPECT_FALSE(s.getStringList("badlist"));
    EXPECT_FALSE(s.getString("commas"));
    // Writing still works: the broken file is set aside and what was readable is carried over.
    EXPECT_TRUE(s.setInt("plain", 3));
    EXPECT_EQ(s.getInt("plain"), 3);
    EXPECT_TRUE(QFile::exists(path() + ".broken"));
    qx::IniPrefStore reopened(path());
    EXPECT_EQ(reopened.getInt("plain"), 3);
    EXPECT_FALSE(reopened.getBool("badbool"));
    // The unreadable value was carried over too: the key is still there, though it gives no
    // boolean.
    EXPECT_TRUE(reopened.contains("badbool"));
}

TEST_F(IniPrefStoreTest, AWriteThatCannotReachTheFileFails)
{
    QFile blocker(dir.filePath("sub"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly)); // a file where the folder should be
    blocker.close();
    qx::IniPrefStore s(path());
    EXPECT_FALSE(s.setString("qx.a", "1"));
}

TEST(PrefCodec, RoundTripsAndRejectsMalformedTexts)
{
    const QVariant values[] = { QVariant(QString()), QVariant(QString("s:x")), QVariant::fromValue<qint64>(-7),
        QVariant(true), QVariant(-0.0), QVariant(1e-7), QVariant(std::numeric_limits<double>::infinity()),
        QVariant(QStringList { "\"", "\\" }) };
    for (const QVariant& v : values) {
        const auto back = qx::prefcodec::decode(qx::prefcodec::encode(v));
        ASSERT_TRUE(back) << qPrintable(qx::prefcodec::encode(v));
        // Types are compared separately because QVariant may treat numbers of different types as
        // equal.
        EXPECT_EQ(back->typeId(), v.typeId());
        EXPECT_EQ(*back, v);
    }
    // NaN doesn't equal itself, so it can't go through the loop above.
    const auto nan = qx::prefcodec::decode(qx::prefcodec::encode(std::nan("")));
    ASSERT_TRUE(nan);
    EXPECT_TRUE(std::isnan(nan->toDouble()));

    // Near misses count as malformed as well: a space after the tag, a decimal comma, a list with
    // mixed items or without its closing bracket. The long integer lies beyond the qint64 maximum
    // of 9223372036854775807.
    for (const char* bad : { "i:", "i: 5", "i:99999999999999999999", "b:", "b:1", "d:", "d:1,5", "d: 1", "l:", "l:{}",
             "l:[\"a\",1]", "l:[\"a\"" })
        EXPECT_FALSE(qx::prefcodec::decode(QString::fromUtf8(bad))) << bad;
    // An unknown tag is no error; the whole text, prefix included, is taken as a string.
    EXPECT_EQ(qx::prefcodec::decode("x:5"), QVariant(QString("x:5")));
}

} // namespace
