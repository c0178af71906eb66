/*
 * Writes configurations into a zip pack and reads them back from packs, loose zips and plain JSON.
 * openPack is the way in: it refuses by file name and size, then goes by the first bytes to the
 * zip or the JSON reader, and both end in parseConfigValue for each configuration. Problems with
 * one configuration stay in its own entry, while those of the file as a whole become a message
 * without configurations. Unknown fields and other versions are reported but do not stop the
 * reading. The rest makes safe file names, finds free names and collects a first configuration
 * from older preference keys.
 */
#include "qx_mobile/services/rawdaq/config/raw_config_pack.h"

#include "qx_mobile/platform/pref_store.h"
#include "qx_mobile/services/pv/pv_records.h"
#include "qx_mobile/services/rawdaq/config/raw_mode_prefs.h"
#include "qx_mobile/services/rawdaq/formats/format_error.h"
#include "qx_mobile/services/rawdaq/formats/zip_store.h"
#include "qx_mobile/utils/clock.h"
#include "qx_mobile/utils/log.h"
#include "qx_mobile/utils/number_text.h"

#include <QDateTime>
#include <QSet>
#include <algorithm>
#include <climits>
#include <type_traits>
#include <variant>

namespace qx {

namespace {

using namespace config_pack;

const QString kImportedName = QStringLiteral("导入的设置");
const QString kJoin = QStringLiteral("、");

// Accepts a value of another JSON type and gives null for it, so callers need not test first. The
// pointer leads into obj and lasts only as long as obj is alive and unchanged.
const Json* find(const Json& obj, const char* key)
{
    if (!obj.is_object())
        return nullptr;
    auto it = obj.find(key);
    return it == obj.end() ? nullptr : &*it;
}

// Treats an explicit null like a missing key, which find does not.
const Json* present(const Json& obj, const char* key)
{
    const Json* v = find(obj, key);
    return v && !v->is_null() ? v : nullptr;
}

QString textOf(const Json& obj, const char* key)
{
    const Json* v = find(obj, key);
    return v ? json::scalarText(*v) : QString();
}

// A number with a fraction part or a version written as text gives none, so it is later reported
// as missing. The unsigned test comes first because is_number_integer is true for unsigned numbers
// too; values beyond INT64_MAX are held at that limit.
std::optional<qint64> integerOf(const Json* v)
{
    if (!v)
        return std::nullopt;
    if (v->is_number_unsigned())
        return qint64(std::min<std::uint64_t>(v->get<std::uint64_t>(), std::uint64_t(INT64_MAX)));
    if (v->is_number_integer())
        return v->get<qint64>();
    return std::nullopt;
}

// The prefix shows where a field was found: with "configs." an unknown "color" is listed as
// "configs.color". obj is expected to be an object.
QStringList unknownMembers(const Json& obj, std::initializer_list<const char*> known, const QString& prefix = {})
{
    QStringList out;
    for (auto it = obj.begin(); it != obj.end(); ++it) {
        const bool ok = std::any_of(known.begin(), known.end(), [&](const char* k) { return it.key() == k; });
        if (!ok)
            out << prefix + QString::fromStdString(it.key());
    }
    return out;
}

// A different version gives a note for the user, not a refusal. With current 1, a 2 says that only
// known items were read and a 0 that missing items took the present defaults; a 1 gives none.
std::optional<QString> versionNote(const char* what, qint64 version, int current)
{
    if (version > current)
        return QString::fromUtf8(what) + num::intText(version) + QStringLiteral("，本程序是 ") + num::intText(current)
            + QStringLiteral("。只读了认识的项目");
    if (version < current)
        return QString::fromUtf8(what) + num::intText(version) + QStringLiteral("，缺的项目用了现在的缺省值");
    return std::nullopt;
}

// Either settings or error is set, and callers rely on it by reading *error whenever settings is
// empty.
struct SettingsRead {
    std::optional<RawSettingsDoc> settings;
    std::optional<QString> error;
    QStringList notes;
    QStringList unrecognizedFields;
};

SettingsRead readSettings(const Json* value)
{
    SettingsRead r;
    if (!value || !value->is_object()) {
        r.error = QStringLiteral("settings 必须是对象");
        return r;
    }
    // A copy, because the version is replaced and unknown fields are erased before decoding.
    Json doc = *value;
    const auto version = integerOf(find(doc, "version"));
    if (!version) {
        r.error = QStringLiteral("设置缺少 version");
        return r;
    }
    if (auto note = versionNote("设置版本是 ", *version, RawSettingsDoc::kVersion))
        r.notes << *note;
    // The file's own version has gone into the note by now; from here on the decoder meets only
    // the current number.
    doc["version"] = RawSettingsDoc::kVersion;
    const auto& known = RawSettingsDoc::knownKeys();
    // erase returns the next position, so the iterator is advanced by hand only when the key is
    // kept.
    for (auto it = doc.begin(); it != doc.end();) {
        const bool ok = std::any_of(known.begin(), known.end(), [&](const char* k) { return it.key() == k; });
        if (ok) {
            ++it;
            continue;
        }
        r.unrecognizedFields << QString::fromStdString(it.key());
        it = doc.erase(it);
    }
    if (!r.unrecognizedFields.isEmpty())
        r.notes << QStringLiteral("设置里有不认识的字段：") + r.unrecognizedFields.join(kJoin);
    try {
        r.settings = RawSettingsDoc::decodeValue(doc);
    } catch (const RawSettingsFormatException& e) {
        r.error = e.message();
        // The notes describe a successful reading and go with it, while the unknown fields stay
        // for the caller's report.
        r.notes.clear();
    }
    return r;
}

struct JsonList {
    QString text;
    std::optional<QString> error;
};

// A missing or null list counts as empty, any other non-array is an error. The records are decoded
// only as a check; what is returned is the compact text that passed it, not the text of the file.
JsonList readList(const Json* value, bool sensors)
{
    const QString label = sensors ? QStringLiteral("传感器") : QStringLiteral("报警");
    if (!value || value->is_null())
        return { QStringLiteral("[]"), std::nullopt };
    if (!value->is_array())
        return { {}, label + QStringLiteral("必须是数组") };
    const QByteArray compact = json::dump(*value, -1);
    try {
        if (sensors)
            PvSensor::decode(compact);
        else
            PvAlert::decode(compact);
    } catch (const JsonError& e) {
        return { {}, e.message() };
    }
    return { QString::fromUtf8(compact), std::nullopt };
}

struct LinkRead {
    std::vector<WebBookmark> links;
    QStringList notes;
};

// Links cannot make a configuration fail: a wrong shape or an unreadable entry is skipped with a
// note. Reading stops once kMaxLinks are collected, and unreadable entries do not count towards
// that.
LinkRead readLinks(const Json* value)
{
    LinkRead r;
    if (!value || value->is_null())
        return r;
    if (!value->is_array()) {
        r.notes << QStringLiteral("收藏夹不是列表，已跳过");
        return r;
    }
    QSet<QString> ids;
    for (const Json& e : *value) {
        if (int(r.links.size()) >= RawConfig::kMaxLinks)
            break;
        auto b = WebBookmark::fromJson(e);
        if (!b) {
            r.notes << QStringLiteral("有一条收藏读不出来，已跳过");
            continue;
        }
        // updateLink and removeLink find links by id, so a repeated one gets a new id. Of two
        // entries with id "x", the first keeps it.
        if (ids.contains(b->id()))
            b = WebBookmark(newLinkId(), b->name(), b->url());
        ids.insert(b->id());
        r.links.push_back(*b);
    }
    return r;
}

OpenedConfig failed(const QString& error, QStringList unrecognized = {})
{
    OpenedConfig c;
    c.error = error;
    c.unrecognizedFields = std::move(unrecognized);
    return c;
}

// Reads two shapes: a bare settings document, which is wrapped into a new configuration, and a
// full configuration. fallbackName serves when the value itself carries no name. A failure comes
// back as an entry with an error, along with the unknown fields found up to then.
OpenedConfig parseConfigValue(const Json& v, const std::optional<QString>& fallbackName)
{
    if (!v.is_object())
        return failed(QStringLiteral("配置必须是 JSON 对象"));
    const Json* kind = find(v, "kind");
    if (kind && kind->is_string() && kind->get_ref<const std::string&>() == RawSettingsDoc::kKind) {
        SettingsRead s = readSettings(&v);
        if (!s.settings)
            return failed(*s.error, s.unrecognizedFields);
        QString name = fallbackName.value_or(QString()).trimmed();
        if (name.isEmpty())
            name = kImportedName;
        OpenedConfig c;
        // A bare settings document has no lists of its own, so it starts without sensors and with
        // the factory alarms. Its name is borrowed, so it is cut to the limit instead of being
        // refused.
        c.config = RawConfig(newConfigId(), leftUnits(name, web_link::kMaxNameLength), QString(), *s.settings,
            QStringLiteral("[]"), PvAlert::factoryText(), {});
        c.notes << QStringLiteral("这是旧的单份设置，已收成一份配置。传感器是空的，报警用了出厂常规温度设置")
                << s.notes;
        c.unrecognizedFields = s.unrecognizedFields;
        return c;
    }
    // Collected before the kind is tested, so that even a refused object can report its unknown
    // fields.
    const QStringList own
        = unknownMembers(v, { "kind", "version", "id", "name", "note", "settings", "sensors", "alerts", "links" });
    if (!kind || !kind->is_string() || kind->get_ref<const std::string&>() != "qx-mobile-raw-config")
        return failed(QStringLiteral("不是监测配置"), own);
    const auto version = integerOf(find(v, "version"));
    if (!version)
        return failed(QStringLiteral("配置缺少 version"), own);
    const std::optional<QString> vNote = versionNote("配置版本是 ", *version, RawConfig::kVersion);

    // The fallback steps in only when the name is missing or null. A name that is written but
    // blank is refused below, whatever the fallback says.
    QString name = present(v, "name") ? textOf(v, "name") : fallbackName.value_or(QString());
    name = name.trimmed();
    if (name.isEmpty())
        return failed(QStringLiteral("配置没有名称"), own);
    if (name.size() > web_link::kMaxNameLength)
        return failed(QStringLiteral("名称超过 40 个字"), own);

    SettingsRead s = readSettings(find(v, "settings"));
    if (!s.settings)
        return failed(*s.error, s.unrecognizedFields);
    const JsonList sensors = readList(find(v, "sensors"), true);
    if (sensors.error)
        return failed(*sensors.error, own + s.unrecognizedFields);
    const JsonList alerts = readList(find(v, "alerts"), false);
    if (alerts.error)
        return failed(*alerts.error, own + s.unrecognizedFields);
    LinkRead links = readLinks(find(v, "links"));

    // An id from the file is kept, so that a pack's activeId can still match it; clashes with the
    // library are settled in merge. An id that is missing, empty or not a string is replaced by a
    // new one.
    const Json* idv = find(v, "id");
    QString id = idv && idv->is_string() ? json::toQString(*idv) : QString();
    if (id.isEmpty())
        id = newConfigId();
    const QString note = present(v, "note") ? textOf(v, "note") : QString();

    OpenedConfig c;
    c.config = RawConfig(id, name, note, *s.settings, sensors.text, alerts.text, std::move(links.links));
    if (vNote)
        c.notes << *vNote;
    c.notes << s.notes << links.notes;
    if (!own.isEmpty())
        c.notes << QStringLiteral("有不认识的字段：") + own.join(kJoin);
    c.unrecognizedFields = own + s.unrecognizedFields;
    return c;
}

OpenedConfig parseConfigBytes(const QByteArray& bytes, const std::optional<QString>& fallbackName)
{
    const auto doc = json::parseLenient(bytes);
    if (!doc)
        return failed(QStringLiteral("配置文件不是 JSON"));
    return parseConfigValue(*doc, fallbackName);
}

// The count 0 also gives "single".
QString packageOf(qsizetype count) { return count < 2 ? QStringLiteral("single") : QStringLiteral("multiple"); }

// The refusal of a whole file: a message and no configurations, which takeStored meets as an empty
// list.
OpenedPack whole(const QString& message)
{
    OpenedPack p;
    p.message = message;
    return p;
}

// Collects the JSON files of a zip without an index, in whatever folder they lie. Unreadable ones
// are kept as failed entries, so a partial import can be offered, but if none can be read the
// result is a single message. The package kind counts the readable ones only: one good and one
// broken file make "single".
OpenedPack openLooseFiles(const ZipEntries& entries)
{
    OpenedPack p;
    int read = 0;
    for (const auto& [name, bytes] : entries) {
        if (!name.endsWith(QLatin1String(".json"), Qt::CaseInsensitive) || name == QLatin1String("index.json"))
            continue;
        OpenedConfig c = parseConfigBytes(bytes, std::nullopt);
        if (c.isRead())
            ++read;
        p.unrecognizedFields << c.unrecognizedFields;
        p.configs.push_back(std::move(c));
    }
    if (read == 0)
        return whole(QStringLiteral("压缩包里没有能认出的配置"));
    p.package = packageOf(read);
    p.notes << QStringLiteral("压缩包里没有 index.json，已按能认出的配置文件收集");
    return p;
}

// The refusal of a pack whose index says it holds data, not configurations.
OpenedPack dataRefusal(const QString& suffix)
{
    OpenedPack data
        = whole(QStringLiteral("这是数据文件（.") + suffix + QStringLiteral("），不是配置。请在保存页查看。"));
    data.role = QStringLiteral("data");
    data.suffix = suffix;
    return data;
}

// One configuration per entry of the index's list, each from the file the entry names.
void readIndexedConfigs(const Json& list, const ZipEntries& entries, OpenedPack& p)
{
    // Every list entry yields exactly one element of p.configs, a failed one where the entry or
    // its file is unusable, so the count matches the index.
    for (const Json& e : list) {
        if (!e.is_object()) {
            p.configs.push_back(failed(QStringLiteral("索引里有一条不是对象")));
            continue;
        }
        p.unrecognizedFields << unknownMembers(e, { "id", "name", "file", "note" }, QStringLiteral("configs."));
        const QString file = textOf(e, "file");
        const QByteArray* entry = entries.find(file);
        if (!entry) {
            p.configs.push_back(failed(QStringLiteral("缺少文件 ") + file));
            continue;
        }
        // The name in the index is only a fallback for a file that has none; the name inside the
        // file wins.
        p.configs.push_back(parseConfigBytes(*entry, textOf(e, "name")));
    }
}

// The pack counts its configurations itself; an index that says otherwise is noted.
void notePackageCount(const Json& index, OpenedPack& p)
{
    // Counts failed entries as well. An index that says "multiple" but lists one configuration
    // gets a note, while a missing or unknown word is passed over.
    p.package = packageOf(qsizetype(p.configs.size()));
    const QString written = textOf(index, "package");
    if ((written == QLatin1String("single") || written == QLatin1String("multiple")) && written != p.package) {
        if (p.package == QLatin1String("single"))
            p.notes << QStringLiteral("索引写成多份，实际只有 1 份");
        else
            p.notes << QStringLiteral("索引写成单独一份，实际有 ") + num::intText(qint64(p.configs.size()))
                    + QStringLiteral(" 份");
    }
}

// A pack by its index: the index's own fields, then the configurations it lists.
OpenedPack openIndexed(const Json& index, const ZipEntries& entries)
{
    OpenedPack p;
    p.unrecognizedFields = unknownMembers(index,
        { "kind", "role", "suffix", "structureVersion", "containerVersion", "package", "title", "readme", "exportedAt",
            "activeId", "reservedSuffix", "configs" });
    const Json* kind = find(index, "kind");
    if (!kind || !kind->is_string() || kind->get_ref<const std::string&>() != kPackKind)
        return whole(QStringLiteral("这不是监测配置包"));
    const QString role = textOf(index, "role");
    const QString suffix = textOf(index, "suffix");
    p.role = role.isEmpty() ? QStringLiteral("config") : role;
    p.suffix = suffix.isEmpty() ? QString::fromLatin1(kSuffix) : suffix;
    // Tested before the versions and the list, so a data pack gets its own refusal even when those
    // are missing. A pack without a role counts as "config".
    if (p.isData())
        return dataRefusal(p.suffix);
    const auto structure = integerOf(find(index, "structureVersion"));
    const auto container = integerOf(find(index, "containerVersion"));
    if (!structure || !container)
        return whole(QStringLiteral("index.json 缺少文件结构版本或压缩构建版本"));
    const Json* list = find(index, "configs");
    if (!list || !list->is_array())
        return whole(QStringLiteral("index.json 的 configs 必须是数组"));
    if (auto note = versionNote("文件结构版本是 ", *structure, kStructureVersion))
        p.notes << *note;

    readIndexedConfigs(*list, entries, p);
    notePackageCount(index, p);
    p.structureVersion = structure;
    p.containerVersion = container;
    // A different container version is only flagged, and reading goes on; with equal versions both
    // flags are false.
    p.containerNewer = *container > kContainerVersion;
    p.containerOlder = *container < kContainerVersion;
    if (present(index, "activeId"))
        p.activeId = textOf(index, "activeId");
    // Gathers the unknown fields of the configurations behind those of the index and its entries,
    // so the pack holds one flat list of them.
    for (const OpenedConfig& c : p.configs)
        p.unrecognizedFields << c.unrecognizedFields;
    return p;
}

// The index decides the route: without index.json the files are collected loosely, but an index
// that is present and broken refuses the archive rather than falling back to that.
OpenedPack openZip(const QByteArray& bytes)
{
    ZipEntries entries;
    try {
        entries = ZipStore::read(bytes);
    } catch (const FormatError& e) {
        return whole(e.message());
    }
    if (entries.size() > kMaxEntries)
        return whole(QStringLiteral("压缩包里文件太多"));
    const QByteArray* indexBytes = entries.find(QStringLiteral("index.json"));
    if (!indexBytes)
        return openLooseFiles(entries);
    const auto parsed = json::parseLenient(*indexBytes);
    if (!parsed)
        return whole(QStringLiteral("index.json 不是合法的 JSON"));
    const Json& index = *parsed;
    if (!index.is_object())
        return whole(QStringLiteral("index.json 必须是对象"));
    return openIndexed(index, entries);
}

OpenedPack openLooseJson(const QByteArray& bytes)
{
    const auto parsed = json::parseLenient(bytes);
    if (!parsed)
        return whole(QStringLiteral("不是配置压缩包，也不是 JSON"));
    const Json& doc = *parsed;
    OpenedPack p;
    const Json* kind = find(doc, "kind");
    const Json* list = find(doc, "configs");
    // Asks for a first entry with its own settings, as encodeLibraryText writes it. The index.json
    // of a pack has the same kind but lists file names, so opened on its own it fails this test
    // and is then refused as a single configuration because of its kind.
    const bool packShaped = kind && kind->is_string() && kind->get_ref<const std::string&>() == kPackKind && list
        && list->is_array() && !list->empty() && list->front().is_object() && present(list->front(), "settings");
    if (packShaped) {
        for (const Json& e : *list) {
            // Entries are parsed one by one, and a broken one stays in the list as failed beside
            // the good ones.
            OpenedConfig c = parseConfigValue(e, kImportedName);
            p.unrecognizedFields << c.unrecognizedFields;
            p.configs.push_back(std::move(c));
        }
        p.package = packageOf(qsizetype(list->size()));
        if (present(doc, "activeId"))
            p.activeId = textOf(doc, "activeId");
        return p;
    }
    OpenedConfig c = parseConfigValue(doc, kImportedName);
    p.notes = c.notes;
    p.unrecognizedFields = c.unrecognizedFields;
    // A configuration that comes alone is its own active one.
    if (c.config)
        p.activeId = c.config->id();
    p.configs.push_back(std::move(c));
    return p;
}

QString twoDigits(int i) { return i < 10 ? QStringLiteral("0") + num::intText(i) : num::intText(i); }

// Local time without an offset. The last three digits of the microseconds are added only when they
// are not zero: a fraction of 123456 gives ".123456", 123005 gives ".123005" and 123000 just
// ".123".
QString exportStamp(qint64 micros)
{
    const QDateTime t = QDateTime::fromMSecsSinceEpoch(micros / 1000);
    QString s = t.toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss.zzz"));
    const int extra = int(micros % 1000);
    if (extra != 0)
        s += QStringLiteral("%1").arg(extra, 3, 10, QLatin1Char('0'));
    return s;
}

bool reservedDeviceName(const QString& stem)
{
    // Windows reserves these names with any extension and in any case, so only the part before the
    // first dot is compared: "nul.json" is found as "NUL".
    const QString base = stem.section(QLatin1Char('.'), 0, 0).toUpper();
    static const QSet<QString> names = [] {
        QSet<QString> s = { QStringLiteral("CON"), QStringLiteral("PRN"), QStringLiteral("AUX"), QStringLiteral("NUL"),
            QStringLiteral("CONIN$"), QStringLiteral("CONOUT$") };
        for (int i = 0; i <= 9; ++i) {
            s.insert(QStringLiteral("COM") + QString::number(i));
            s.insert(QStringLiteral("LPT") + QString::number(i));
        }
        return s;
    }();
    return names.contains(base);
}

// Covers the characters Windows forbids in file names, white space, and the control ranges below
// 0x20 and from 0x7f to 0x9f.
bool unsafeInName(QChar c)
{
    static const QString separators = QStringLiteral("\\/:*?\"<>|");
    const char16_t u = c.unicode();
    return separators.contains(c) || c.isSpace() || u < 0x20 || (u >= 0x7f && u <= 0x9f);
}

// Skips what it cannot use instead of failing: "3, x, 10000, 7" gives 3 and 7. After 32 numbers
// the rest is ignored.
std::vector<int> pickText(const std::optional<QString>& text)
{
    std::vector<int> out;
    if (!text || text->isEmpty())
        return out;
    for (const QString& item : text->split(QLatin1Char(','))) {
        const auto v = num::parseInt(item.trimmed());
        // Only entries the settings reader accepts, so the migrated library can be read back.
        if (v && *v >= 0 && *v <= 9999 && out.size() < 32)
            out.push_back(int(*v));
    }
    return out;
}

// A stored list text only when it is a JSON array the record reader takes.
QString legacyList(const PrefStore& prefs, const QString& key, bool sensors)
{
    const auto text = prefs.getString(key);
    if (!text)
        return QStringLiteral("[]");
    const auto doc = json::parseLenient(text->toUtf8());
    if (doc && doc->is_array()) {
        // Gives back the checked compact text, not the stored spelling.
        const JsonList list = readList(&*doc, sensors);
        if (!list.error)
            return list.text;
    }
    // A blank text is treated like a missing one and not logged. The stored text is only read
    // here, so it stays under its key.
    if (!text->trimmed().isEmpty())
        Log::w(QStringLiteral("rawcfg"), key + QStringLiteral(" is not a JSON list; left in place"));
    return QStringLiteral("[]");
}

// base, else base + " 2", " 3", … whichever is not taken first.
QString firstFree(const QString& base, const QStringList& names)
{
    if (!names.contains(base))
        return base;
    // Ends because names is finite; with "a" and "a 2" taken the result is "a 3".
    for (qint64 i = 2;; ++i) {
        const QString candidate = base + QLatin1Char(' ') + num::intText(i);
        if (!names.contains(candidate))
            return candidate;
    }
}

} // namespace

// Builds one file per configuration, an index that names them and a readme, then zips the three
// kinds together. Throws for an empty list, and an exception from encodeFile over a list text that
// is not JSON also reaches the caller.
QByteArray buildConfigPack(const std::vector<RawConfig>& configs, const QString& activeId, qint64 exportMicros)
{
    if (configs.empty())
        throw FormatError(QStringLiteral("没有可导出的配置"));
    // A negative time stands for the present moment. The stamp is made once, so index and readme
    // show the same time.
    if (exportMicros < 0)
        exportMicros = nowEpochMicros();
    const QString stamp = exportStamp(exportMicros);
    const int count = int(configs.size());

    ZipEntries entries;
    Json list = Json::array();
    QStringList lines;
    bool activeFound = false;
    for (int i = 0; i < count; ++i) {
        const RawConfig& c = configs[size_t(i)];
        // Files are numbered from 01 instead of named after the configuration, so a name with a
        // slash or an equal pair of names cannot spoil the archive paths. The index and the readme
        // link each number to its name.
        const QString file = QStringLiteral("configs/") + twoDigits(i + 1) + QStringLiteral(".json");
        entries.set(file, c.encodeFile().toUtf8());
        Json e = Json::object();
        e["id"] = c.id().toStdString();
        e["name"] = c.name().toStdString();
        e["file"] = file.toStdString();
        e["note"] = c.note().toStdString();
        list.push_back(std::move(e));
        lines << twoDigits(i + 1) + QStringLiteral(".json = ") + c.name();
        activeFound = activeFound || c.id() == activeId;
    }

    Json index = Json::object();
    index["kind"] = kPackKind;
    index["role"] = "config";
    index["suffix"] = kSuffix;
    index["structureVersion"] = kStructureVersion;
    index["containerVersion"] = kContainerVersion;
    index["package"] = count == 1 ? "single" : "multiple";
    index["title"] = "QX2 监测配置";
    index["readme"] = "README.txt";
    index["exportedAt"] = stamp.toStdString();
    // When only part of a library is exported the active configuration may be missing; the first
    // exported one then takes its place, so the id points into the pack.
    index["activeId"] = (activeFound ? activeId : configs.front().id()).toStdString();
    index["reservedSuffix"] = Json { { "config", kSuffix }, { "data", kDataSuffix } };
    index["configs"] = std::move(list);
    entries.set(QStringLiteral("index.json"), json::dump(index, 2));

    const QString kindLine = count == 1
        ? QStringLiteral("单独一份配置")
        : QStringLiteral("多份配置打在一起（共 ") + num::intText(count) + QStringLiteral(" 份）");
    // The versions and suffixes in this text are written out, so a change to the config_pack
    // constants needs a change here as well.
    QStringList readme = { QStringLiteral("QX2 监测配置"), QStringLiteral("导出时间：") + stamp,
        QStringLiteral("包类型：") + kindLine, QStringLiteral("后缀：.qx2cfg"), QStringLiteral("文件结构版本：1"),
        QStringLiteral("压缩构建版本：1"), QString(), QStringLiteral("这是配置包，不是数据文件。"),
        QStringLiteral(".qx2cfg 在手机里注册给 QX2。点开后可以选择导入其中哪些配置。"),
        QStringLiteral(".qx2dat 是监测数据，由保存页写入。点开不会当作配置导入。"), QString(),
        QStringLiteral("文件结构版本和配置版本只在格式改到对不上时才升高。只是增加字段时版本不动，新程序仍能导入。"),
        QStringLiteral("版本比手机新或旧时，认识的项目照常导入，不认识的字段会先问再丢掉。"),
        QStringLiteral("有的配置坏了，会问要不要导入其余还能用的。"),
        QStringLiteral("压缩构建版本表示 zip 怎么打。1 是不压缩的 zip，文件名用 UTF-8。较新时会先问再试。"), QString(),
        QStringLiteral("index.json 给程序看，README.txt 给人看。"),
        QStringLiteral("configs 里每个 json 是一份完整配置，含设置、传感器、报警和收藏的网页。"),
        QStringLiteral("传感器数组与解调仪 sensors.json 相同，报警数组与 alert.json 相同。"),
        QStringLiteral("可以改 name、note、settings、sensors、alerts。改了文件名要同时改 index.json 的 file。"),
        QString(), QStringLiteral("这份包里的配置：") };
    readme << lines << QString();
    entries.set(QStringLiteral("README.txt"), readme.join(QLatin1Char('\n')).toUtf8());
    return ZipStore::write(entries, false);
}

// Turns each run of unsafe characters into one underscore and strips underscores at both ends: "
// a//b? " becomes "_a_b_" and then "a_b". A name of nothing but such characters ends as the
// default stem.
QString safeFileStem(const QString& name)
{
    QString out;
    out.reserve(name.size());
    bool inRun = false;
    for (QChar c : name) {
        if (unsafeInName(c)) {
            if (!inRun)
                out += QLatin1Char('_');
            inRun = true;
            continue;
        }
        inRun = false;
        out += c;
    }
    qsizetype a = 0, b = out.size();
    while (a < b && out[a] == QLatin1Char('_'))
        ++a;
    while (b > a && out[b - 1] == QLatin1Char('_'))
        --b;
    out = out.mid(a, b - a);
    if (out.isEmpty())
        return QStringLiteral("配置");
    out = leftUnits(out, 40);
    // Tested after the cut, on the stem that will really be used. "CON" becomes "_CON", and the
    // second cut keeps the added character within 40.
    if (reservedDeviceName(out))
        out = leftUnits(QStringLiteral("_") + out, 40);
    return out;
}

// The checks run from cheap to costly: a data file is refused by its suffix before its bytes are
// looked at, and the size limit holds before anything is unpacked or parsed. Without a file name,
// as for the stored library, the contents alone decide.
OpenedPack openPack(const QByteArray& bytes, const QString& filename)
{
    if (filename.endsWith(QLatin1String(".qx2dat"), Qt::CaseInsensitive)) {
        OpenedPack p = whole(QStringLiteral("这是数据文件（.qx2dat），不是配置。请在保存页查看。配置请用 .qx2cfg。"));
        p.role = QStringLiteral("data");
        p.suffix = QString::fromLatin1(kDataSuffix);
        return p;
    }
    if (bytes.size() > kMaxBytes)
        return whole(QStringLiteral("文件超过 8MB，没有导入"));
    try {
        // Zip records begin with "PK", which no JSON text can, so the first bytes settle the route
        // whatever the file is called.
        if (bytes.size() >= 4 && bytes.startsWith("PK"))
            return openZip(bytes);
        return openLooseJson(bytes);
    } catch (const std::exception& e) {
        // Nothing in a file may escape as an exception; report it as unreadable.
        return whole(QStringLiteral("文件读不出来：") + QString::fromUtf8(e.what()));
    }
}

// False when all are readable, when none is, and for an empty list; only a mixture leaves a choice
// to offer.
bool shouldOfferPartial(const OpenedPack& pack)
{
    const bool some = std::any_of(pack.configs.begin(), pack.configs.end(), [](auto& c) { return c.isRead(); });
    const bool notAll = std::any_of(pack.configs.begin(), pack.configs.end(), [](auto& c) { return !c.isRead(); });
    return some && notAll;
}

QString suggestNewName(const QStringList& names) { return firstFree(QStringLiteral("新配置"), names); }

QString suggestCopyName(const QString& name, const QStringList& names)
{
    return firstFree(name + QStringLiteral(" 副本"), names);
}

// Starts from the defaults of DaqSettings and lays over them the values found under the older
// keys, so a missing key keeps its default. The preferences are only read; storing the result is
// up to the caller.
RawConfig configFromLegacy(const PrefStore& prefs)
{
    auto intPref = [&](const QString& key) -> std::optional<int> {
        const auto v = prefs.getInt(key);
        if (!v)
            return std::nullopt;
        // Limits the value before narrowing it: a plain cast to a 32-bit int would turn 4294967301
        // into 5, which would then pass as a valid setting.
        return int(std::clamp<qint64>(*v, INT_MIN, INT_MAX));
    };
    auto textPref = [&](const QString& key) { return prefs.getString(key); };
    auto boolPref = [&](const QString& key) { return prefs.getBool(key); };

    DaqSettings daq;
    const auto take = [](auto& field, const auto& value) {
        if (value)
            field = *value;
    };
    // The keys the raw-mode page mirrors its settings under.
    for (const raw_mode_prefs::MirrorKey& m : raw_mode_prefs::settingsMirror())
        std::visit(
            [&, key = QString::fromLatin1(m.key)](auto member) {
                auto& field = daq.*member;
                using T = std::decay_t<decltype(field)>;
                // The type of the member picks the preference reader; anything that is neither int
                // nor bool is read as text.
                if constexpr (std::is_same_v<T, int>)
                    take(field, intPref(key));
                else if constexpr (std::is_same_v<T, bool>)
                    take(field, boolPref(key));
                else
                    take(field, textPref(key));
            },
            m.field);
    take(daq.osWindow, OsWavelengthWindow::decode(textPref(raw_mode_prefs::kOsWindow)));
    daq.wlPick = pickText(textPref(raw_mode_prefs::kWlPick));
    daq.pvPick = pickText(textPref(raw_mode_prefs::kPvPick));
    // Must come before the threshold repair, which compares against the top of the range and
    // assumes that the values lie within it.
    daq = daq.clamped(DaqSettings {});
    const int top = DaqSettings::kThreshold.hi;
    // Red has to lie above yellow, and yellow is kept where there is room: yellow 50 with red 30
    // becomes 50 and 51, provided 50 is below the top.
    if (daq.wlDevYellow >= daq.wlDevRed && daq.wlDevYellow < top)
        daq.wlDevRed = daq.wlDevYellow + 1;
    if (daq.wlRateYellow >= daq.wlRateRed && daq.wlRateYellow < top)
        daq.wlRateRed = daq.wlRateYellow + 1;
    // Both at the top of the range: only lowering yellow gives a document the reader accepts.
    if (daq.wlDevYellow >= daq.wlDevRed)
        daq.wlDevYellow = daq.wlDevRed - 1;
    if (daq.wlRateYellow >= daq.wlRateRed)
        daq.wlRateYellow = daq.wlRateRed - 1;

    const auto style = textPref(QStringLiteral("qx.raw.style"));
    RawSettingsDoc settings = RawSettingsDoc::fromDaq(daq, style.value_or(QStringLiteral("basic")));
    // Both lists pass through legacyList, so an unreadable one becomes empty instead of spoiling
    // the new library. An alarm list left empty may still be filled by load.
    return RawConfig(newConfigId(), QStringLiteral("默认"), QString(), settings,
        legacyList(prefs, raw_mode_prefs::kSensorsJson, true), legacyList(prefs, raw_mode_prefs::kAlertsJson, false),
        {});
}

} // namespace qx
