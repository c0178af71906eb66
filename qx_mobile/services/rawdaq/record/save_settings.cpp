/*
 * Turns the save settings of the four recorded kinds into a JSON document and back, and holds
 * their factory values. Reading starts from the factory jobs and replaces the jobs the document
 * describes, so a partial document still gives a complete set. Numbers out of range are clamped
 * and unusable fields fall back to factory values; a document that cannot be parsed, has no job
 * list or names no known kind raises FormatError. The settings are handled as values: changing a
 * job or replacing it in a set returns a new copy.
 */
#include "qx_mobile/services/rawdaq/record/save_settings.h"

#include "qx_mobile/services/rawdaq/formats/format_error.h"
#include "qx_mobile/utils/number_text.h"

#include <QStringList>
#include <cmath>
#include <stdexcept>

namespace qx {

namespace {

struct FactoryRow {
    const char* name;
    const char* label;
    int fileMaxMb;
    int fileMaxFrame;
    int fileMaxCount;
    int volumeMaxMb;
    const char* compressType;
};

// The row order matters: factory() pushes the jobs in this order, and parse() uses a row's index
// as the job's index and as the index of its read flag.
const FactoryRow kFactory[] = {
    { "wl", "波长", 20, 60000, 200, 200, "zip" },
    { "pv", "物理量", 20, 60000, 200, 200, "zip" },
    { "os", "光谱", 5, 6000, 100, 100, "zip" },
    { "raw", "原数", 20, 60000, 200, 200, "gz" },
};

// Fields without a column here, such as enable, pause and diskLimit, keep the defaults of SaveJob.
// The file prefix starts as the kind's name.
SaveJob jobOf(const FactoryRow& row)
{
    SaveJob j;
    j.name = QString::fromUtf8(row.name);
    j.label = QString::fromUtf8(row.label);
    j.filePre = j.name;
    j.fileMaxMb = row.fileMaxMb;
    j.fileMaxFrame = row.fileMaxFrame;
    j.fileMaxCount = row.fileMaxCount;
    j.volumeMaxMb = row.volumeMaxMb;
    j.compressType = QString::fromUtf8(row.compressType);
    return j;
}

// The pointer refers into obj, so it is usable only while obj lives unchanged; null means the key
// is absent.
const Json* memberOf(const Json& obj, const char* key)
{
    auto it = obj.find(key);
    return it == obj.end() ? nullptr : &*it;
}

QString textOf(const Json& obj, const char* key)
{
    const Json* v = memberOf(obj, key);
    return v ? json::scalarText(*v) : QString();
}

// Accepts a number or its decimal text; anything else leaves the factory value. A fraction is cut
// towards zero, so 20.9 gives 20.
int clampInt(const Json& dist, const char* key, int factory, SaveLimitRange range)
{
    const Json* v = memberOf(dist, key);
    double value = factory;
    if (v) {
        if (v->is_number_integer() || v->is_number_unsigned() || v->is_number_float()) {
            value = std::trunc(v->get<double>());
        } else if (auto n = num::parseDecimalInt(json::scalarText(*v))) {
            value = double(*n);
        }
    }
    // The range check is done on the double, before the conversion to int, because a huge number
    // such as 1e12 would not fit an int.
    if (value < range.low)
        return range.low;
    if (value > range.high)
        return range.high;
    return int(value);
}

SaveJob jobFrom(const Json& element, const QString& kind, bool legacy)
{
    SaveJob job = SaveSettings::factoryJob(kind);
    // Static because dist is a reference that must stay valid for the whole function when SaveDist
    // is missing or not an object.
    static const Json kEmpty = Json::object();
    const Json* d = memberOf(element, "SaveDist");
    const Json& dist = d && d->is_object() ? *d : kEmpty;

    const Json* en = memberOf(element, "Enable");
    // Only a JSON true switches the job on; a missing key, the text "true" or the number 1 leaves
    // it off.
    job.enable = en && en->is_boolean() && en->get<bool>();
    const Json* pa = memberOf(element, "Pause");
    job.pause = pa && pa->is_boolean() && pa->get<bool>();

    const QString pre = textOf(dist, "FilePre").trimmed();
    if (save_limits::validPrefix(pre))
        job.filePre = pre;

    job.fileMaxMb = clampInt(dist, "FileMaxSize_MB", job.fileMaxMb, save_limits::kFileMaxMb);
    job.fileMaxFrame = clampInt(dist, "FileMaxFrame", job.fileMaxFrame, save_limits::kFileMaxFrame);
    job.fileMaxCount = clampInt(dist, "FileMaxCount", job.fileMaxCount, save_limits::kFileMaxCount);
    job.volumeMaxMb = clampInt(dist, "VolumeMax_MB", job.volumeMaxMb, save_limits::kVolumeMaxMb);
    job.diskLimit = clampInt(dist, "DiskSizeLimit", job.diskLimit, save_limits::kDiskLimit);
    job.batchSeconds = clampInt(dist, "BatchSeconds", job.batchSeconds, save_limits::kBatchSeconds);

    // A missing type leaves compression on with the factory type, as does an unknown one. "none"
    // turns compression off and keeps the factory type in compressType.
    QString type = textOf(dist, "CompressedType").trimmed().toLower();
    job.compress = type != QLatin1String("none");
    // Older documents named the raw capture's gzip form "zip".
    if (legacy && kind == QLatin1String("raw") && type == QLatin1String("zip"))
        type = QStringLiteral("gz");
    if (type == QLatin1String("zip") || type == QLatin1String("gz") || type == QLatin1String("xz")
        || type == QLatin1String("bz2"))
        job.compressType = type;
    return job;
}

// A missing version counts as legacy, and so does a last part that is not a number, read as 0.
// "1.3" gives 3 and is legacy; "1.4" gives 4 and is not.
bool isLegacy(const Json& doc)
{
    const QString ver = textOf(doc, "DocVer");
    if (ver.isEmpty())
        return true;
    const QString last = ver.split(QLatin1Char('.')).last();
    const qint64 minor = num::parseDecimalInt(last).value_or(0);
    return minor < 4;
}

// Several names lead to one kind, so a document can hold two elements for the same job; parse()
// settles which one counts.
QString kindOfName(const QString& name)
{
    if (name == QLatin1String("wl") || name == QLatin1String("wl_std") || name == QLatin1String("data_wl"))
        return QStringLiteral("wl");
    if (name == QLatin1String("pv") || name == QLatin1String("data_pv"))
        return QStringLiteral("pv");
    if (name == QLatin1String("os") || name == QLatin1String("os_std"))
        return QStringLiteral("os");
    if (name == QLatin1String("raw"))
        return QStringLiteral("raw");
    return {};
}

} // namespace

// With neither dot nor path separator allowed, a prefix can't add a suffix or lead into another
// folder. Letters outside ASCII are refused too.
bool save_limits::validPrefix(const QString& p)
{
    if (p.isEmpty() || p.size() > 32)
        return false;
    for (QChar c : p) {
        const ushort u = c.unicode();
        const bool ok
            = (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '_' || u == '-';
        if (!ok)
            return false;
    }
    return true;
}

// Fields left unset in the changes keep their present value. Given values are taken unchecked,
// since the clamping is done only when a document is read.
SaveJob SaveJob::copy(const Changes& c) const
{
    SaveJob j = *this;
    j.enable = c.enable.value_or(j.enable);
    j.pause = c.pause.value_or(j.pause);
    j.filePre = c.filePre.value_or(j.filePre);
    j.fileMaxMb = c.fileMaxMb.value_or(j.fileMaxMb);
    j.fileMaxFrame = c.fileMaxFrame.value_or(j.fileMaxFrame);
    j.fileMaxCount = c.fileMaxCount.value_or(j.fileMaxCount);
    j.volumeMaxMb = c.volumeMaxMb.value_or(j.volumeMaxMb);
    j.diskLimit = c.diskLimit.value_or(j.diskLimit);
    j.compress = c.compress.value_or(j.compress);
    j.compressType = c.compressType.value_or(j.compressType);
    j.batchSeconds = c.batchSeconds.value_or(j.batchSeconds);
    return j;
}

SaveSettings SaveSettings::factory()
{
    SaveSettings s;
    for (const FactoryRow& row : kFactory)
        s.jobs.push_back(jobOf(row));
    return s;
}

SaveJob SaveSettings::factoryJob(const QString& kind)
{
    for (const FactoryRow& row : kFactory)
        if (kind == QLatin1String(row.name))
            return jobOf(row);
    throw std::invalid_argument("unknown save kind: " + kind.toStdString());
}

// The reference points into jobs, so it must not outlive these settings or a change of that list.
const SaveJob& SaveSettings::byId(const QString& kind) const
{
    for (const SaveJob& j : jobs)
        if (j.name == kind)
            return j;
    throw std::invalid_argument("no save job of kind: " + kind.toStdString());
}

// A job whose name is not in the list changes nothing; it is not added.
SaveSettings SaveSettings::replace(const SaveJob& job) const
{
    SaveSettings s = *this;
    for (SaveJob& j : s.jobs)
        if (j.name == job.name)
            j = job;
    return s;
}

Json SaveSettings::toJson() const
{
    Json configures = Json::array();
    for (const SaveJob& j : jobs) {
        const bool raw = j.name == QLatin1String("raw");
        Json dist = Json::object();
        dist["FilePre"] = json::fromQString(j.filePre);
        dist["FileExt"] = raw ? "pcapng" : "qx2dat";
        dist["FileMaxSize_MB"] = j.fileMaxMb;
        dist["FileMaxFrame"] = j.fileMaxFrame;
        dist["FileMaxCount"] = j.fileMaxCount;
        dist["VolumeMax_MB"] = j.volumeMaxMb;
        // With compression off the chosen type is not stored: a wl job set to "xz" and then
        // switched off reads back with the factory "zip".
        dist["CompressedType"] = j.compress ? json::fromQString(j.compressType) : Json("none");
        dist["CacheSize"] = 1000;
        dist["DiskSizeLimit"] = j.diskLimit;
        if (raw)
            dist["BatchSeconds"] = j.batchSeconds;
        Json c = Json::object();
        c["Name"] = json::fromQString(j.name);
        c["Enable"] = j.enable;
        c["Pause"] = j.pause;
        c["SaveDist"] = std::move(dist);
        configures.push_back(std::move(c));
    }
    Json doc = Json::object();
    doc["DocName"] = "数据保存配置";
    // Must keep a last part of 4 or more, or isLegacy() would make parse() read a raw "zip" as
    // "gz".
    doc["DocVer"] = "1.4";
    doc["Configures"] = std::move(configures);
    return doc;
}

QByteArray SaveSettings::encode() const { return json::dump(toJson(), 2); }

SaveSettings SaveSettings::parse(const QByteArray& text)
{
    Json doc;
    try {
        doc = json::parseStrict(text);
    } catch (const JsonError&) {
        throw FormatError(QStringLiteral("保存配置无法解析"));
    }
    if (!doc.is_object())
        throw FormatError(QStringLiteral("保存配置须为对象"));
    const bool legacy = isLegacy(doc);
    const Json* list = memberOf(doc, "Configures");
    if (!list || !list->is_array())
        throw FormatError(QStringLiteral("保存配置缺少 Configures"));

    SaveSettings result = factory();
    bool read[4] = { false, false, false, false };
    // Held back until the loop ends, because a proper pv element may still follow and takes
    // precedence wherever it stands.
    std::optional<SaveJob> txtPv;
    auto indexOf = [&](const QString& kind) {
        for (int i = 0; i < 4; ++i)
            if (kind == QLatin1String(kFactory[i].name))
                return i;
        return -1;
    };
    for (const Json& element : *list) {
        if (!element.is_object())
            continue;
        const QString name = textOf(element, "Name");
        if (name == QLatin1String("txt_pv")) {
            txtPv = jobFrom(element, QStringLiteral("pv"), false);
            continue;
        }
        const QString kind = kindOfName(name);
        const int i = kind.isEmpty() ? -1 : indexOf(kind);
        // The first element of a kind wins; later duplicates and unknown names are skipped without
        // an error.
        if (i < 0 || read[i])
            continue;
        read[i] = true;
        result.jobs[size_t(i)] = jobFrom(element, kind, legacy);
    }
    const int pv = indexOf(QStringLiteral("pv"));
    if (txtPv && !read[pv]) {
        read[pv] = true;
        result.jobs[size_t(pv)] = *txtPv;
    }
    if (!read[0] && !read[1] && !read[2] && !read[3])
        throw FormatError(QStringLiteral("没有可识别的保存项"));
    return result;
}

// Must agree with the FileExt that toJson() writes, which is spelled out there separately.
QString fileSuffixOf(const QString& kind)
{
    return kind == QLatin1String("raw") ? QStringLiteral("pcapng") : QStringLiteral("qx2dat");
}

} // namespace qx
