/*
 * Builds configuration packs and hand-made variants of them, opens them again and checks the
 * configurations, notes and messages that come out. The opener accepts a zip with an index, a zip
 * of loose files, or plain JSON that is a pack, one configuration or an older settings document. A
 * problem with the whole input sets the pack's message and yields no configurations, while a
 * problem with one entry sets that entry's error and leaves the others readable. Helpers turn JSON
 * and name-and-bytes pairs into input, so each test changes just the detail it is about.
 */
#include "qx_mobile/services/pv/pv_records.h"
#include "qx_mobile/services/rawdaq/config/raw_config_pack.h"
#include "qx_mobile/services/rawdaq/formats/format_error.h"
#include "qx_mobile/services/rawdaq/formats/zip_store.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using qx::Json;
using qx::OpenedConfig;
using qx::OpenedPack;
using qx::RawConfig;
using qx::RawSettingsDoc;
using qx::WebBookmark;
using qx::ZipEntries;
using qx::ZipStore;

namespace {

// Converts UTF-8 literals, so the expected Chinese notes can be written plainly.
QStringList list(std::initializer_list<const char*> items)
{
    QStringList out;
    for (const char* s : items)
        out << QString::fromUtf8(s);
    return out;
}

// The settings differ from the defaults and the sensor text has extra spaces, so lost values and
// rewritten lists both show up after a round trip.
RawConfig sample(const char* id, const char* name)
{
    RawSettingsDoc s;
    s.sampleHz = 25;
    s.wlPick = { 4, 2 };
    return RawConfig(QString::fromUtf8(id), QString::fromUtf8(name), QStringLiteral("备注 ") + QString::fromUtf8(name),
        s, QStringLiteral("[ {\"id\": 1, \"channel\": 2, \"pv\": {\"fun\": \"x\"}} ]"), qx::PvAlert::factoryText(),
        { WebBookmark(QStringLiteral("lnk1"), QStringLiteral("页"), QStringLiteral("http://10.0.0.1:8080/")) });
}

// The file form as an editable JSON value, from which tests remove or replace single members.
Json configJson(const RawConfig& c) { return Json::parse(c.encodeFile().toStdString()); }

QByteArray bytesOf(const Json& j) { return QByteArray::fromStdString(j.dump()); }

// Writes the given files into a real zip, which lets a test leave out the index or give it
// contents that the pack builder would not produce.
QByteArray zipOf(std::initializer_list<std::pair<const char*, QByteArray>> files)
{
    ZipEntries e;
    for (const auto& [name, bytes] : files)
        e.set(QString::fromUtf8(name), bytes);
    return ZipStore::write(e);
}

// A list text compared as JSON, whatever its spacing.
Json parsed(const QString& text) { return Json::parse(text.toStdString()); }

TEST(ConfigPack, WriteThenOpenKeepsEveryConfiguration)
{
    const RawConfig a = sample("cfgA", "A");
    const RawConfig b = sample("cfgB", "B");
    // The second configuration is made active, so a reader that simply took the first would be
    // noticed.
    const QByteArray pack = qx::buildConfigPack({ a, b }, b.id());
    const ZipEntries entries = ZipStore::read(pack);
    // Two configuration files, the index and the readme. Files are numbered by position and not
    // named after the configuration, so names need no escaping inside the zip.
    ASSERT_EQ(entries.size(), 4);
    EXPECT_EQ(entries.at(0).first, QStringLiteral("configs/01.json"));
    EXPECT_EQ(entries.at(1).first, QStringLiteral("configs/02.json"));
    EXPECT_EQ(entries.at(2).first, QStringLiteral("index.json"));
    EXPECT_EQ(entries.at(3).first, QStringLiteral("README.txt"));
    const QString readme = QString::fromUtf8(*entries.find(QStringLiteral("README.txt")));
    EXPECT_TRUE(readme.contains(QStringLiteral("\n包类型：多份配置打在一起（共 2 份）\n")));
    // Since the files carry only numbers, the readme ends with the list that maps them back to
    // names.
    EXPECT_TRUE(readme.endsWith(QStringLiteral("\n01.json = A\n02.json = B\n")));

    const OpenedPack opened = qx::openPack(pack, QStringLiteral("x.qx2cfg"));
    EXPECT_FALSE(opened.message);
    EXPECT_EQ(opened.package, QStringLiteral("multiple"));
    EXPECT_EQ(opened.activeId, b.id());
    EXPECT_EQ(opened.structureVersion, 1);
    EXPECT_EQ(opened.containerVersion, 1);
    // No notes and no unknown fields: a pack the program wrote itself must open without any
    // remark.
    EXPECT_TRUE(opened.notes.isEmpty());
    EXPECT_TRUE(opened.unrecognizedFields.isEmpty());
    ASSERT_EQ(opened.configs.size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        const RawConfig& written = i == 0 ? a : b;
        ASSERT_TRUE(opened.configs[i].isRead());
        const RawConfig& read = *opened.configs[i].config;
        EXPECT_EQ(read.id(), written.id());
        EXPECT_EQ(read.name(), written.name());
        EXPECT_EQ(read.note(), written.note());
        EXPECT_EQ(read.settings(), written.settings());
        EXPECT_EQ(read.links(), written.links());
        EXPECT_EQ(parsed(read.sensorsJson()), parsed(written.sensorsJson()));
        // The reader stores the compact form, so the spaces in the sample are gone although the
        // parsed content is equal.
        EXPECT_EQ(read.sensorsJson(), QString::fromStdString(parsed(written.sensorsJson()).dump()));
        EXPECT_EQ(parsed(read.alertsJson()), parsed(written.alertsJson()));
        EXPECT_TRUE(opened.configs[i].notes.isEmpty());
    }
    // Everything was read, so there is no partial import to offer.
    EXPECT_FALSE(qx::shouldOfferPartial(opened));
}

TEST(ConfigPack, SinglePackIndexAndExportTime)
{
    // 2024-05-06 07:08:09.123456 local time.
    const QDateTime local(QDate(2024, 5, 6), QTime(7, 8, 9, 123));
    // Times are passed in microseconds. QDateTime holds only milliseconds, so the last three
    // digits are added by hand: 123 ms and 456 µs give .123456.
    const qint64 micros = local.toMSecsSinceEpoch() * 1000 + 456;
    // The requested active id is not in the pack, so the index must name the one configuration
    // that is.
    const QByteArray pack = qx::buildConfigPack({ sample("cfgA", "默认") }, QStringLiteral("other"), micros);
    const ZipEntries entries = ZipStore::read(pack);
    ASSERT_EQ(entries.size(), 3);
    const Json index = Json::parse(entries.find(QStringLiteral("index.json"))->toStdString());
    EXPECT_EQ(index["package"], "single");
    EXPECT_EQ(index["activeId"], "cfgA");
    EXPECT_EQ(index["exportedAt"], "2024-05-06T07:08:09.123456");
    EXPECT_EQ(index["configs"][0]["file"], "configs/01.json");
    EXPECT_EQ(index["reservedSuffix"].dump(), R"({"config":"qx2cfg","data":"qx2dat"})");
    const QString readme = QString::fromUtf8(*entries.find(QStringLiteral("README.txt")));
    EXPECT_TRUE(readme.startsWith(
        QStringLiteral("QX2 监测配置\n导出时间：2024-05-06T07:08:09.123456\n包类型：单独一份配置\n")));

    // With no microseconds left over, the fraction is written with three digits instead of six.
    const QByteArray whole = qx::buildConfigPack({ sample("cfgA", "A") }, {}, local.toMSecsSinceEpoch() * 1000);
    const Json index2 = Json::parse(ZipStore::read(whole).find(QStringLiteral("index.json"))->toStdString());
    EXPECT_EQ(index2["exportedAt"], "2024-05-06T07:08:09.123");
    // A pack needs at least one configuration.
    EXPECT_THROW(qx::buildConfigPack({}, {}), qx::FormatError);
}

TEST(ConfigPack, StandardUnzipAcceptsThePack)
{
    // Uses an independent program to check the zip, since the reader and writer in the project
    // could share the same mistake. Machines without it skip the test.
    const QString unzip = QStandardPaths::findExecutable(QStringLiteral("unzip"));
    if (unzip.isEmpty())
        GTEST_SKIP() << "unzip not installed";
    QTemporaryDir dir;
    QFile f(dir.filePath(QStringLiteral("p.qx2cfg")));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(qx::buildConfigPack({ sample("a", "A"), sample("b", "B") }, {}));
    // Closing flushes the file; otherwise unzip might see only part of it.
    f.close();
    QProcess p;
    // The -t option tests the archive, including checksums, without extracting anything.
    p.start(unzip, { QStringLiteral("-t"), f.fileName() });
    ASSERT_TRUE(p.waitForFinished(10000));
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardOutput().toStdString();
}

// Names become file stems that must also work on Windows, where device names such as CON are
// reserved in any letter case and even with an extension. They get a leading underscore, while
// CONSOLE merely starts like one and stays as it is.
TEST(ConfigPack, SafeFileStem)
{
    // A run of forbidden characters collapses into one underscore, and a name with nothing usable
    // left gets a default. The last case has 39 letters plus an emoji of two UTF-16 units, 41 in
    // all; cutting at 40 would split the emoji, so it is dropped whole. The split literal keeps
    // the c from being read as part of the hex escape.
    const std::pair<QString, QString> cases[] = {
        { QStringLiteral(" a/b:c "), QStringLiteral("a_b_c") },
        { QStringLiteral("***"), QStringLiteral("配置") },
        { QString(50, QLatin1Char('x')), QString(40, QLatin1Char('x')) },
        { QStringLiteral("a\tb\x01\x7f"
                         "c"),
            QStringLiteral("a_b_c") },
        { QStringLiteral("CON"), QStringLiteral("_CON") },
        { QStringLiteral("nul.txt"), QStringLiteral("_nul.txt") },
        { QStringLiteral("Com1"), QStringLiteral("_Com1") },
        { QStringLiteral("CONSOLE"), QStringLiteral("CONSOLE") },
        { QStringLiteral("监测 配置?1"), QStringLiteral("监测_配置_1") },
        { QString(39, QLatin1Char('x')) + QStringLiteral("😀"), QString(39, QLatin1Char('x')) },
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(qx::safeFileStem(in), out) << in.toStdString();
}

TEST(ConfigPack, WholeFileRefusals)
{
    // The content is a valid configuration pack, so the refusal rests on the file name alone, and
    // the suffix is matched in any letter case.
    const OpenedPack data = qx::openPack(qx::buildConfigPack({ sample("a", "A") }, {}), QStringLiteral("x.QX2DAT"));
    EXPECT_EQ(data.message, QStringLiteral("这是数据文件（.qx2dat），不是配置。请在保存页查看。配置请用 .qx2cfg。"));
    EXPECT_TRUE(data.isData());
    EXPECT_TRUE(data.configs.empty());

    // The limit is 8 × 1024 × 1024 = 8388608 bytes. One byte more is refused for its size; exactly
    // the limit passes on to the content check and fails there.
    EXPECT_EQ(qx::openPack(QByteArray(8388609, ' ')).message, QStringLiteral("文件超过 8MB，没有导入"));
    EXPECT_EQ(qx::openPack(QByteArray(8388608, ' ')).message, QStringLiteral("不是配置压缩包，也不是 JSON"));

    // Records the zip reader's own message, so the test shows that the opener passes it on without
    // repeating its wording here.
    std::string garbage;
    try {
        ZipStore::read(QByteArray("PK\x05\x06garbage"));
    } catch (const qx::FormatError& e) {
        garbage = e.what();
    }
    // Stops here if the reader did not throw, because the comparison below would then mean
    // nothing.
    ASSERT_FALSE(garbage.empty());
    EXPECT_EQ(qx::openPack(QByteArray("PK\x05\x06garbage")).message, QString::fromStdString(garbage));

    // The entry count is checked before any content, so 65 tiny files are enough to be refused.
    ZipEntries many;
    for (int i = 0; i < 65; ++i)
        many.set(QStringLiteral("f%1.json").arg(i), "{}");
    EXPECT_EQ(qx::openPack(ZipStore::write(many)).message, QStringLiteral("压缩包里文件太多"));

    // The index cases get one step further each: syntax, shape, kind, role, versions, then the
    // list. The data case has no versions and still gets the data message, so the role must be
    // checked before them.
    const std::pair<QByteArray, const char*> cases[] = {
        { zipOf({ { "index.json", "{" } }), "index.json 不是合法的 JSON" },
        { zipOf({ { "index.json", "[]" } }), "index.json 必须是对象" },
        { zipOf({ { "index.json", R"({"kind":"other"})" } }), "这不是监测配置包" },
        { zipOf({ { "index.json", R"({"kind":"qx-mobile-raw-config-pack","role":"data","suffix":"qx2dat"})" } }),
            "这是数据文件（.qx2dat），不是配置。请在保存页查看。" },
        { zipOf({ { "index.json", R"({"kind":"qx-mobile-raw-config-pack","structureVersion":1})" } }),
            "index.json 缺少文件结构版本或压缩构建版本" },
        { zipOf({ { "index.json",
              R"({"kind":"qx-mobile-raw-config-pack","structureVersion":1,"containerVersion":1,"configs":{}})" } }),
            "index.json 的 configs 必须是数组" },
        { zipOf({ { "notes.txt", "x" }, { "a.json", "[]" } }), "压缩包里没有能认出的配置" },
        { QByteArray("\xff\xfe"), "不是配置压缩包，也不是 JSON" },
    };
    for (const auto& [bytes, message] : cases) {
        const OpenedPack p = qx::openPack(bytes);
        EXPECT_EQ(p.message, QString::fromUtf8(message));
        EXPECT_TRUE(p.configs.empty());
    }
}

// An otherwise valid index with both versions at 1. Tests then change single members, so any note
// they see comes from that change.
Json indexFor(Json configs, const char* package = "multiple")
{
    return Json { { "kind", "qx-mobile-raw-config-pack" }, { "structureVersion", 1 }, { "containerVersion", 1 },
        { "package", package }, { "configs", std::move(configs) } };
}

TEST(ConfigPack, IndexNotesMissingFilesAndNewerVersions)
{
    const RawConfig a = sample("a", "A");
    // Three entries: one good, one whose file is missing and one that is not an object. The index
    // also claims to be single, which the count contradicts.
    Json idx = indexFor(Json::array({ Json { { "id", "a" }, { "file", "configs/01.json" }, { "x", 1 } },
                            Json { { "file", "configs/09.json" } }, 5 }),
        "single");
    // A newer container sets only the flag, while the newer structure version below also produces
    // a note. Neither stops the reading.
    idx["containerVersion"] = 2;
    idx["structureVersion"] = 3;
    idx["extra"] = true;
    const OpenedPack p
        = qx::openPack(zipOf({ { "configs/01.json", a.encodeFile().toUtf8() }, { "index.json", bytesOf(idx) } }));
    EXPECT_FALSE(p.message);
    EXPECT_TRUE(p.containerNewer);
    EXPECT_FALSE(p.containerOlder);
    EXPECT_EQ(p.package, QStringLiteral("multiple"));
    EXPECT_EQ(p.notes, list({ "文件结构版本是 3，本程序是 1。只读了认识的项目", "索引写成单独一份，实际有 3 份" }));
    // Unknown members inside an entry are reported with the prefix configs, which tells them apart
    // from those at the top level.
    EXPECT_EQ(p.unrecognizedFields, list({ "extra", "configs.x" }));
    // Failed entries keep their place in the list with an error each, so the user can see what was
    // skipped.
    ASSERT_EQ(p.configs.size(), 3u);
    EXPECT_TRUE(p.configs[0].isRead());
    EXPECT_EQ(p.configs[1].error, QStringLiteral("缺少文件 configs/09.json"));
    EXPECT_EQ(p.configs[2].error, QStringLiteral("索引里有一条不是对象"));
    // One entry was read and two failed, which is the case where importing just the readable part
    // is offered.
    EXPECT_TRUE(qx::shouldOfferPartial(p));

    // The configuration file has no name of its own, so the trimmed name from the index is used.
    Json one = indexFor(Json::array({ Json { { "file", "c.json" }, { "name", "  来自索引 " } } }));
    one["structureVersion"] = 0;
    Json cfg = configJson(a);
    cfg.erase("name");
    const OpenedPack q = qx::openPack(zipOf({ { "c.json", bytesOf(cfg) }, { "index.json", bytesOf(one) } }));
    EXPECT_EQ(q.notes, list({ "文件结构版本是 0，缺的项目用了现在的缺省值", "索引写成多份，实际只有 1 份" }));
    ASSERT_TRUE(q.configs.at(0).isRead());
    EXPECT_EQ(q.configs[0].config->name(), QStringLiteral("来自索引"));
    // This index names no active configuration, and the opener does not pick one itself.
    EXPECT_FALSE(q.activeId);
}

TEST(ConfigPack, LooseFilesInAZip)
{
    // Without an index each .json file is tried, in any letter case, and other files are ignored.
    // A broken .json file is still listed, with its error.
    const OpenedPack p = qx::openPack(zipOf(
        { { "a.json", sample("a", "A").encodeFile().toUtf8() }, { "readme.txt", "x" }, { "b.JSON", "not json" } }));
    EXPECT_FALSE(p.message);
    // Only one of the two files could be read, so the package counts as single here. With an
    // index, the number of entries decides instead.
    EXPECT_EQ(p.package, QStringLiteral("single"));
    EXPECT_EQ(p.notes, list({ "压缩包里没有 index.json，已按能认出的配置文件收集" }));
    ASSERT_EQ(p.configs.size(), 2u);
    EXPECT_TRUE(p.configs[0].isRead());
    EXPECT_EQ(p.configs[1].error, QStringLiteral("配置文件不是 JSON"));
    EXPECT_FALSE(p.activeId);
}

TEST(ConfigPack, LooseJsonShapes)
{
    // An older single settings document.
    Json settings = RawSettingsDoc().toJson();
    settings["version"] = 1;
    const OpenedPack old = qx::openPack(bytesOf(settings));
    ASSERT_EQ(old.configs.size(), 1u);
    ASSERT_TRUE(old.configs[0].isRead());
    const RawConfig& c = *old.configs[0].config;
    EXPECT_EQ(c.name(), QStringLiteral("导入的设置"));
    EXPECT_EQ(c.sensorsJson(), QStringLiteral("[]"));
    EXPECT_EQ(c.alertsJson(), qx::PvAlert::factoryText());
    EXPECT_EQ(old.notes,
        list({ "这是旧的单份设置，已收成一份配置。传感器是空的，报警用了出厂常规温度设置",
            "设置版本是 1，缺的项目用了现在的缺省值" }));
    // The document has no id, so the expected value is the one given to the new configuration.
    EXPECT_EQ(old.activeId, c.id());

    // One configuration file with unknown members at both levels.
    Json cfg = configJson(sample("cfgX", "X"));
    cfg["foo"] = 1;
    cfg["settings"]["bar"] = 2;
    cfg["version"] = 4;
    const OpenedPack single = qx::openPack(bytesOf(cfg));
    ASSERT_TRUE(single.configs.at(0).isRead());
    // Field names are listed from the outside in, while the notes come in reading order: version,
    // settings, then the outer members.
    EXPECT_EQ(single.unrecognizedFields, list({ "foo", "bar" }));
    EXPECT_EQ(single.notes,
        list({ "配置版本是 4，本程序是 1。只读了认识的项目", "设置里有不认识的字段：bar", "有不认识的字段：foo" }));
    // A file with one configuration shows the same notes on the pack and on the entry.
    EXPECT_EQ(single.configs[0].notes, single.notes);
    EXPECT_EQ(single.activeId, QStringLiteral("cfgX"));

    // A pack-shaped document, such as a copy of the stored library.
    const Json lib { { "kind", "qx-mobile-raw-config-pack" }, { "role", "config" }, { "structureVersion", 1 },
        { "activeId", "b" },
        { "configs", Json::array({ configJson(sample("a", "A")), configJson(sample("b", "B")) }) } };
    const OpenedPack shaped = qx::openPack(bytesOf(lib));
    EXPECT_EQ(shaped.package, QStringLiteral("multiple"));
    EXPECT_EQ(shaped.activeId, QStringLiteral("b"));
    ASSERT_EQ(shaped.configs.size(), 2u);
    EXPECT_EQ(shaped.configs[1].config->name(), QStringLiteral("B"));
    EXPECT_TRUE(shaped.notes.isEmpty());
}

TEST(ConfigPack, ConfigurationReaderErrors)
{
    const Json good = configJson(sample("a", "A"));
    // Copies the good document each time, so every case contains exactly one fault.
    auto with = [&](const char* key, Json v) {
        Json j = good;
        j[key] = std::move(v);
        return j;
    };
    Json noName = good;
    noName.erase("name");
    Json badSettings = good;
    // Zero lies below the allowed range, and the unknown member is added to show that it is still
    // reported when the settings are refused.
    badSettings["settings"]["rawLimit"] = 0;
    badSettings["settings"]["zzz"] = 0;
    const std::pair<Json, const char*> cases[] = {
        { Json::array(), "配置必须是 JSON 对象" },
        { with("kind", "other"), "不是监测配置" },
        { with("version", "1"), "配置缺少 version" },
        { with("name", "   "), "配置没有名称" },
        { with("name", std::string(41, 'n')), "名称超过 40 个字" },
        { with("settings", 3), "settings 必须是对象" },
        { with("settings", Json { { "kind", "qx-mobile-raw-settings" } }), "设置缺少 version" },
        { badSettings, "rawLimit 必须在 1–500" },
        { with("sensors", Json::object()), "传感器必须是数组" },
        { with("alerts", "[]"), "报警必须是数组" },
    };
    // An error in the configuration belongs to the entry: the pack has no message of its own, and
    // the entry has an error and no configuration.
    for (const auto& [doc, message] : cases) {
        const OpenedPack p = qx::openPack(bytesOf(doc));
        EXPECT_FALSE(p.message);
        ASSERT_EQ(p.configs.size(), 1u);
        EXPECT_EQ(p.configs[0].error, QString::fromUtf8(message)) << doc.dump();
        EXPECT_FALSE(p.configs[0].config);
    }
    const OpenedPack bad = qx::openPack(bytesOf(badSettings));
    EXPECT_EQ(bad.configs[0].unrecognizedFields, list({ "zzz" }));
    // The unknown field is listed, but no note is made for a configuration that was not read.
    EXPECT_TRUE(bad.configs[0].notes.isEmpty());

    // Absent lists, a null note and the fallback name when "name" is null.
    Json sparse = good;
    sparse.erase("sensors");
    sparse["alerts"] = nullptr;
    sparse["note"] = nullptr;
    sparse["name"] = nullptr;
    // An id that is not a string is not converted; a new one starting with cfg takes its place.
    sparse["id"] = 5;
    const OpenedConfig s = qx::openPack(bytesOf(sparse)).configs.at(0);
    ASSERT_TRUE(s.isRead());
    EXPECT_EQ(s.config->sensorsJson(), QStringLiteral("[]"));
    EXPECT_EQ(s.config->alertsJson(), QStringLiteral("[]"));
    EXPECT_EQ(s.config->note(), QString());
    EXPECT_EQ(s.config->name(), QStringLiteral("导入的设置"));
    EXPECT_TRUE(s.config->id().startsWith(QStringLiteral("cfg")));
}

TEST(ConfigPack, BookmarkRule)
{
    Json cfg = configJson(sample("a", "A"));
    Json links = Json::array();
    // The first two bookmarks share an id and 45 exceed the limit of 40, so one list covers both
    // rules.
    for (int i = 0; i < 45; ++i) {
        // Appended, not concatenated: GCC 12 at -O3 sees a false -Wrestrict in "literal" + std::string.
        std::string id = i < 2 ? "same" : "l";
        if (i >= 2)
            id += std::to_string(i);
        std::string url = "http://10.0.0.";
        url += std::to_string(i + 1);
        url += '/';
        links.push_back(Json { { "id", id }, { "name", "n" }, { "url", url } });
    }
    // A bookmark without a name, placed among the first 40 to show that a skipped entry does not
    // use up a place.
    links.insert(links.begin() + 3, Json { { "name", "" }, { "url", "http://h/" } });
    cfg["links"] = links;
    const OpenedConfig c = qx::openPack(bytesOf(cfg)).configs.at(0);
    ASSERT_TRUE(c.isRead());
    ASSERT_EQ(c.config->links().size(), 40u);
    // The first holder of a repeated id keeps it and the second gets a new one, so lookups by id
    // stay unambiguous.
    EXPECT_NE(c.config->links()[0].id(), c.config->links()[1].id());
    EXPECT_EQ(c.config->links()[0].id(), QStringLiteral("same"));
    // The skipped entry leaves the numbering intact, so place 39 holds address number 40. The last
    // five are cut without a note.
    EXPECT_EQ(c.config->links()[39].url(), QStringLiteral("http://10.0.0.40/"));
    EXPECT_EQ(c.notes, list({ "有一条收藏读不出来，已跳过" }));

    // A bookmark list of the wrong type costs only the bookmarks and a note, whereas sensors or
    // alerts of the wrong type refuse the whole configuration.
    cfg["links"] = Json::object();
    const OpenedConfig skipped = qx::openPack(bytesOf(cfg)).configs.at(0);
    ASSERT_TRUE(skipped.isRead());
    EXPECT_TRUE(skipped.config->links().empty());
    EXPECT_EQ(skipped.notes, list({ "收藏夹不是列表，已跳过" }));
}

TEST(ConfigPack, NameSuggestions)
{
    EXPECT_EQ(qx::suggestNewName({}), QStringLiteral("新配置"));
    // The plain name counts as the first, so numbering starts at 2 and the first free number here
    // is 3.
    EXPECT_EQ(qx::suggestNewName(list({ "新配置", "新配置 2" })), QStringLiteral("新配置 3"));
    EXPECT_EQ(qx::suggestCopyName(QStringLiteral("A"), list({ "A" })), QStringLiteral("A 副本"));
    EXPECT_EQ(qx::suggestCopyName(QStringLiteral("A"), list({ "A", "A 副本" })), QStringLiteral("A 副本 2"));
}

} // namespace
