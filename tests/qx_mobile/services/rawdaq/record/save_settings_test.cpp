/*
 * Checks how the recording settings turn into a JSON document and back. Most tests feed a small
 * hand-written document to parse() and compare the resulting jobs with literal values or with the
 * factory jobs, which fill in whatever a document leaves out or gets wrong. Settings are handled
 * as values: copy() changes fields of one job and replace() puts that job into a new set. Bad
 * single members are repaired quietly, while a document that is unusable as a whole raises a
 * FormatError with a fixed message.
 */
#include "qx_mobile/services/rawdaq/formats/format_error.h"
#include "qx_mobile/services/rawdaq/record/save_settings.h"

#include <gtest/gtest.h>

using namespace qx;

namespace {

// A document with one raw-or-other element whose SaveDist holds the given JSON members.
QByteArray docWith(const char* name, const std::string& distMembers, const char* docVer = "\"1.4\"",
    const std::string& elementExtra = "")
{
    // The pieces are pasted in as raw JSON. docVer therefore brings its own quotes, which lets a
    // caller pass a bare null, and elementExtra has to begin with its own comma.
    std::string s = std::string("{\"DocVer\":") + docVer + ",\"Configures\":[{\"Name\":\"" + name + "\"" + elementExtra
        + ",\"SaveDist\":{" + distMembers + "}}]}";
    return QByteArray::fromStdString(s);
}

} // namespace

// Pins the written form itself, because key order, number type and unescaped text would all be
// lost if only the parsed values were compared.
TEST(SaveSettings, FactoryDocumentHasFixedKeyOrderAndIntegerNumbers)
{
    const QByteArray text = SaveSettings::factory().encode();
    const Json doc = json::parseStrict(text);
    std::vector<std::string> top;
    // The walk has to give the keys in document order. A container that sorts its keys would put
    // "Configures" first and fail the comparison.
    for (auto it = doc.begin(); it != doc.end(); ++it)
        top.push_back(it.key());
    EXPECT_EQ(top, (std::vector<std::string> { "DocName", "DocVer", "Configures" }));
    EXPECT_EQ(doc["DocName"], "数据保存配置");
    EXPECT_TRUE(text.contains("数据保存配置")); // not escaped
    EXPECT_TRUE(text.contains("\n  \"DocVer\": \"1.4\""));

    const Json& list = doc["Configures"];
    ASSERT_EQ(list.size(), 4u);
    const char* names[] = { "wl", "pv", "os", "raw" };
    for (size_t i = 0; i < 4; ++i) {
        const Json& c = list[i];
        EXPECT_EQ(c["Name"], names[i]);
        std::vector<std::string> keys;
        for (auto it = c["SaveDist"].begin(); it != c["SaveDist"].end(); ++it) {
            keys.push_back(it.key());
            // All members but these three must be written as integers; a value such as 5.0 would
            // be a floating-point number and fail.
            if (it.key() != "FilePre" && it.key() != "FileExt" && it.key() != "CompressedType") {
                EXPECT_TRUE(it->is_number_integer()) << it.key();
            }
        }
        std::vector<std::string> want { "FilePre", "FileExt", "FileMaxSize_MB", "FileMaxFrame", "FileMaxCount",
            "VolumeMax_MB", "CompressedType", "CacheSize", "DiskSizeLimit" };
        // Only the raw job, the last in the list, carries the batch interval, and it comes after
        // the shared keys.
        if (i == 3)
            want.push_back("BatchSeconds");
        EXPECT_EQ(keys, want);
        EXPECT_EQ(c["SaveDist"]["CompressedType"], i == 3 ? "gz" : "zip");
        EXPECT_EQ(c["SaveDist"]["FileExt"], i == 3 ? "pcapng" : "qx2dat");
        EXPECT_EQ(c["SaveDist"]["CacheSize"], 1000);
    }
    EXPECT_EQ(list[2]["SaveDist"]["FileMaxSize_MB"], 5);
    EXPECT_EQ(list[2]["SaveDist"]["FileMaxFrame"], 6000);
}

// Sends changed jobs through encode() and parse(). The values stay within the accepted ranges,
// several of them exactly on the upper limit, so clamping must leave them as they are.
TEST(SaveSettings, RoundTripKeepsEveryFieldExceptTypeOfUncompressedJobs)
{
    SaveSettings s = SaveSettings::factory();
    // The prefix mixes upper and lower case, an underscore, a dash and a digit, all of which have
    // to survive the check made on reading.
    s = s.replace(s.byId("wl").copy({ .enable = true, .filePre = QStringLiteral("A_b-9"), .fileMaxMb = 2048 }));
    s = s.replace(s.byId("pv").copy({ .pause = true, .fileMaxFrame = 1, .compressType = QStringLiteral("xz") }));
    s = s.replace(s.byId("os").copy({ .compress = false, .compressType = QStringLiteral("bz2") }));
    s = s.replace(s.byId("raw").copy({ .fileMaxCount = 10000,
        .volumeMaxMb = 102400,
        .diskLimit = 99,
        .compressType = QStringLiteral("zip"),
        .batchSeconds = 3600 }));
    const SaveSettings back = SaveSettings::parse(s.encode());
    EXPECT_EQ(back.byId("wl"), s.byId("wl"));
    EXPECT_EQ(back.byId("pv"), s.byId("pv"));
    EXPECT_EQ(back.byId("raw"), s.byId("raw"));
    // Compression off is written as "none": the type falls back to the factory one.
    EXPECT_FALSE(back.byId("os").compress);
    EXPECT_EQ(back.byId("os").compressType, "zip");
    // Putting "bz2" back makes the two jobs equal, which shows that the type was the only field
    // lost.
    EXPECT_EQ(back.byId("os").copy({ .compressType = QStringLiteral("bz2") }), s.byId("os"));
    EXPECT_EQ(back.jobs.size(), 4u);
}

TEST(SaveSettings, ReplaceAndCopyLeaveTheOriginalAlone)
{
    const SaveSettings s = SaveSettings::factory();
    const SaveSettings t = s.replace(s.byId("os").copy({ .enable = true }));
    EXPECT_FALSE(s.byId("os").enable);
    EXPECT_TRUE(t.byId("os").enable);
    // replace() keeps the job at its old index, so the order of the list does not depend on which
    // job was edited.
    EXPECT_EQ(t.jobs[2].name, "os");
    EXPECT_EQ(t.byId("os").label, "光谱");
    // An unknown job name is an error of the caller and throws, instead of giving some default
    // job.
    EXPECT_THROW(s.byId("xx"), std::invalid_argument);
    EXPECT_EQ(fileSuffixOf("raw"), "pcapng");
    EXPECT_EQ(fileSuffixOf("wl"), "qx2dat");
}

// Separates two outcomes: a number outside the range moves to the nearest limit, whereas a value
// that cannot be read as an integer leaves the factory value of 20.
TEST(SaveSettings, IntegerValuesAreReadLenientlyAndClamped)
{
    struct Case {
        const char* member;
        int want;
    };
    // Fractions are cut before clamping: 20.9 gives 20, and 0.5 becomes 0 and then the minimum of
    // 1. The number 18446744073709551615 must end at 2048; wrapped to a signed -1 it would end at
    // 1. A text with too many digits counts as unreadable and gives 20.
    const Case cases[] = {
        { "\"FileMaxSize_MB\":0", 1 },
        { "\"FileMaxSize_MB\":-7", 1 },
        { "\"FileMaxSize_MB\":5000", 2048 },
        { "\"FileMaxSize_MB\":1e300", 2048 },
        { "\"FileMaxSize_MB\":18446744073709551615", 2048 },
        { "\"FileMaxSize_MB\":\"20\"", 20 },
        { "\"FileMaxSize_MB\":\" 33 \"", 33 },
        { "\"FileMaxSize_MB\":20.9", 20 },
        { "\"FileMaxSize_MB\":0.5", 1 },
        { "\"FileMaxSize_MB\":true", 20 },
        { "\"FileMaxSize_MB\":null", 20 },
        { "\"FileMaxSize_MB\":\"20.5\"", 20 },
        { "\"FileMaxSize_MB\":{}", 20 },
        { "\"FileMaxSize_MB\":\"99999999999999999999999\"", 20 },
    };
    for (const Case& c : cases) {
        const SaveSettings s = SaveSettings::parse(docWith("wl", c.member));
        EXPECT_EQ(s.byId("wl").fileMaxMb, c.want) << c.member;
    }
    // Each value lies above its maximum, so every result below is that member's upper limit.
    const SaveSettings s = SaveSettings::parse(docWith("raw",
        "\"FileMaxFrame\":2000000,\"FileMaxCount\":20000,\"VolumeMax_MB\":200000,\"DiskSizeLimit\":100,"
        "\"BatchSeconds\":4000"));
    EXPECT_EQ(s.byId("raw").fileMaxFrame, 1000000);
    EXPECT_EQ(s.byId("raw").fileMaxCount, 10000);
    EXPECT_EQ(s.byId("raw").volumeMaxMb, 102400);
    EXPECT_EQ(s.byId("raw").diskLimit, 99);
    EXPECT_EQ(s.byId("raw").batchSeconds, 3600);
}

TEST(SaveSettings, PrefixFlagsAndCompressionRules)
{
    struct Case {
        const char* name;
        std::string dist;
        // Raw JSON for the version. Its parts are compared as numbers, so "1.10" is newer than
        // "1.4" although it would be smaller as a decimal. A null, "1.x" or "2.0" is treated like
        // an old document.
        const char* docVer;
        std::string extra;
        // Blanks around the prefix are trimmed. A prefix that is empty, longer than 32 characters
        // or holds a character such as a space is replaced as a whole by the factory one, not
        // shortened or repaired.
        QString pre;
        // Only the JSON value true switches a job on; the text "true" and the number 1 leave it
        // off.
        bool enable;
        bool compress;
        // The type is matched after trimming and lowering its case, so " XZ " gives "xz". "None"
        // clears compress and leaves the factory type here; an unknown type such as "rar" also
        // gives the factory type but keeps compression on.
        QString type;
    };
    const Case cases[] = {
        { "wl", "\"FilePre\":\"  abc  \"", "\"1.4\"", "", "abc", false, true, "zip" },
        { "wl", "\"FilePre\":\"a b\"", "\"1.4\"", "", "wl", false, true, "zip" },
        { "wl", "\"FilePre\":\"\"", "\"1.4\"", "", "wl", false, true, "zip" },
        { "wl", "\"FilePre\":\"" + std::string(33, 'x') + "\"", "\"1.4\"", "", "wl", false, true, "zip" },
        { "wl", "\"FilePre\":\"" + std::string(32, 'x') + "\"", "\"1.4\"", "", QString(32, 'x'), false, true, "zip" },
        { "wl", "\"FilePre\":\"数据\"", "\"1.4\"", "", "wl", false, true, "zip" },
        { "os", "", "\"1.4\"", ",\"Enable\":\"true\"", "os", false, true, "zip" },
        { "os", "", "\"1.4\"", ",\"Enable\":true", "os", true, true, "zip" },
        { "os", "", "\"1.4\"", ",\"Enable\":1", "os", false, true, "zip" },
        { "os", "\"CompressedType\":\" XZ \"", "\"1.4\"", "", "os", false, true, "xz" },
        { "os", "\"CompressedType\":\"None\"", "\"1.4\"", "", "os", false, false, "zip" },
        { "os", "\"CompressedType\":\"\"", "\"1.4\"", "", "os", false, true, "zip" },
        { "os", "\"CompressedType\":\"rar\"", "\"1.4\"", "", "os", false, true, "zip" },
        { "os", "\"CompressedType\":\"bz2\"", "\"1.4\"", "", "os", false, true, "bz2" },
        // Older documents call the raw capture's gzip form "zip"; only the raw job is touched.
        { "raw", "\"CompressedType\":\"zip\"", "\"1.3\"", "", "raw", false, true, "gz" },
        { "raw", "\"CompressedType\":\"zip\"", "null", "", "raw", false, true, "gz" },
        { "raw", "\"CompressedType\":\"zip\"", "\"2.0\"", "", "raw", false, true, "gz" },
        { "raw", "\"CompressedType\":\"zip\"", "\"1.x\"", "", "raw", false, true, "gz" },
        { "raw", "\"CompressedType\":\"zip\"", "\"1.4\"", "", "raw", false, true, "zip" },
        { "raw", "\"CompressedType\":\"zip\"", "\"1.10\"", "", "raw", false, true, "zip" },
        { "wl", "\"CompressedType\":\"zip\"", "\"1.3\"", "", "wl", false, true, "zip" },
    };
    for (const Case& c : cases) {
        const SaveJob j = SaveSettings::parse(docWith(c.name, c.dist, c.docVer, c.extra)).byId(c.name);
        SCOPED_TRACE(c.dist + " ver " + c.docVer + c.extra);
        EXPECT_EQ(j.filePre, c.pre);
        EXPECT_EQ(j.enable, c.enable);
        EXPECT_EQ(j.compress, c.compress);
        EXPECT_EQ(j.compressType, c.type);
    }
    // A document without "DocVer" at all is legacy too.
    const SaveSettings old
        = SaveSettings::parse(QByteArray(R"({"Configures":[{"Name":"raw","SaveDist":{"CompressedType":"zip"}}]})"));
    EXPECT_EQ(old.byId("raw").compressType, "gz");
}

TEST(SaveSettings, AliasesFirstWinsAndTheTextPvCandidate)
{
    // The 7 and the "x" are skipped without rejecting the list. "wl_std" comes before "wl" and
    // wins, "WL" matches nothing because case counts, and "data_pv" is preferred to "txt_pv".
    const SaveSettings a = SaveSettings::parse(QByteArray(R"({"DocVer":"1.4","Configures":[
        7, "x", {"Name":"wl_std","SaveDist":{"FilePre":"first"}}, {"Name":"wl","SaveDist":{"FilePre":"second"}},
        {"Name":"data_pv","SaveDist":{"FilePre":"dpv"}}, {"Name":"txt_pv","SaveDist":{"FilePre":"tpv"}},
        {"Name":"os_std","Enable":true}, {"Name":"WL","SaveDist":{"FilePre":"upper"}}, {"Name":"other"}]})"));
    EXPECT_EQ(a.byId("wl").filePre, "first");
    EXPECT_EQ(a.byId("pv").filePre, "dpv");
    EXPECT_TRUE(a.byId("os").enable);
    EXPECT_EQ(a.byId("raw"), SaveSettings::factoryJob("raw"));
    // The jobs stand in their fixed order, whatever order the document lists them in.
    EXPECT_EQ(a.jobs[0].name, "wl");
    EXPECT_EQ(a.jobs[3].name, "raw");

    // With no other pv entry, "txt_pv" is used. Here the later of two entries wins, the reverse of
    // the rule for the other names.
    const SaveSettings b = SaveSettings::parse(QByteArray(R"({"Configures":[
        {"Name":"txt_pv","SaveDist":{"FilePre":"one"}}, {"Name":"txt_pv","Enable":true,"SaveDist":{"FilePre":"two"}}]})"));
    EXPECT_EQ(b.byId("pv").filePre, "two");
    EXPECT_TRUE(b.byId("pv").enable);
    EXPECT_EQ(b.byId("pv").name, "pv");
    EXPECT_EQ(b.byId("pv").label, "物理量");
    EXPECT_EQ(b.byId("wl"), SaveSettings::factoryJob("wl"));

    // Name and label come from the kind, never from the document.
    const SaveSettings c = SaveSettings::parse(QByteArray(R"({"Configures":[{"Name":"data_wl","label":"x"}]})"));
    EXPECT_EQ(c.byId("wl"), SaveSettings::factoryJob("wl"));
}

// Goes through the failures in the order in which they can be met: text that is not JSON, a root
// that is no object, a missing or mistyped list, and a list without a known name.
TEST(SaveSettings, DocumentsThatCannotBeUsedGiveTheirMessages)
{
    struct Case {
        QByteArray text;
        const char* message;
    };
    // The text of 100000 opening brackets must end in the ordinary parse message, so the parser
    // may not recurse without a limit and exhaust the stack.
    const Case cases[] = {
        { "", "保存配置无法解析" },
        { "{\"Configures\":[", "保存配置无法解析" },
        { "{} trailing", "保存配置无法解析" },
        { "\xff\xfe", "保存配置无法解析" },
        { QByteArray(100000, '['), "保存配置无法解析" },
        { "[]", "保存配置须为对象" },
        { "\"text\"", "保存配置须为对象" },
        { "{}", "保存配置缺少 Configures" },
        { "{\"Configures\":{}}", "保存配置缺少 Configures" },
        { "{\"Configures\":[]}", "没有可识别的保存项" },
        { "{\"Configures\":[{\"Name\":\"x\"},{\"Name\":1},[]]}", "没有可识别的保存项" },
    };
    for (const Case& c : cases) {
        try {
            SaveSettings::parse(c.text);
            // Reached only when parse() returns normally. An exception of another type passes the
            // handler below and fails the test as well.
            ADD_FAILURE() << "accepted: " << c.text.left(40).toStdString();
        } catch (const FormatError& e) {
            EXPECT_EQ(e.message(), QString::fromUtf8(c.message)) << c.text.left(40).toStdString();
        }
    }
}
