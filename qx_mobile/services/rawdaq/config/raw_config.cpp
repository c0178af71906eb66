/*
 * Holds one configuration as a value and turns it into its file form, into controller settings or
 * into a changed copy. The two lists stay JSON text: counting them parses leniently, while
 * toFileJson parses strictly, so a broken list goes unnoticed until the configuration is encoded.
 * Ids and cut names come from the free functions at the end.
 */
#include "qx_mobile/services/rawdaq/config/raw_config.h"

#include "qx_mobile/services/pv/pv_records.h"
#include "qx_mobile/services/rawdaq/acquire/raw_daq_controller.h"
#include "qx_mobile/utils/clock.h"

#include <atomic>

namespace qx {

namespace {

int arrayCount(const QString& text)
{
    const auto doc = json::parseLenient(text.toUtf8());
    return doc && doc->is_array() ? int(doc->size()) : 0;
}

} // namespace

RawConfig::RawConfig(QString id, QString name, QString note, RawSettingsDoc settings, QString sensorsJson,
    QString alertsJson, std::vector<WebBookmark> links)
    : id_(std::move(id))
    , name_(std::move(name))
    , note_(std::move(note))
    , settings_(std::move(settings))
    , sensorsJson_(std::move(sensorsJson))
    , alertsJson_(std::move(alertsJson))
    , links_(std::move(links))
{ }

RawConfig RawConfig::copyWith(const Changes& c) const
{
    // An unset change keeps the present value; a set one wins even when it is an empty text or
    // list.
    return RawConfig(c.id.value_or(id_), c.name.value_or(name_), note_, c.settings.value_or(settings_),
        c.sensorsJson.value_or(sensorsJson_), c.alertsJson.value_or(alertsJson_), c.links.value_or(links_));
}

Json RawConfig::toFileJson() const
{
    Json j = Json::object();
    j["kind"] = "qx-mobile-raw-config";
    j["version"] = kVersion;
    j["id"] = id_.toStdString();
    j["name"] = name_.toStdString();
    j["note"] = note_.toStdString();
    j["settings"] = settings_.toJson();
    j["sensors"] = json::parseStrict(sensorsJson_.toUtf8());
    j["alerts"] = json::parseStrict(alertsJson_.toUtf8());
    Json links = Json::array();
    for (const WebBookmark& b : links_)
        links.push_back(b.toJson());
    j["links"] = std::move(links);
    return j;
}

QString RawConfig::encodeFile() const { return json::dumpText(toFileJson(), 2); }

int RawConfig::sensorCount() const { return arrayCount(sensorsJson_); }

int RawConfig::alertCount() const { return arrayCount(alertsJson_); }

void RawConfig::applyTo(RawDaqController& daq) const
{
    settings_.apply(daq);
    daq.setPvConfig(sensorsJson_, alertsJson_);
}

QString newConfigId()
{
    // The counter separates ids made in the same microsecond: at 1000, sequence 0 and 1 give
    // "cfg10000" and "cfg10001".
    static std::atomic<quint64> sequence { 0 };
    const auto micros = nowEpochMicros();
    return QStringLiteral("cfg") + QString::number(qint64(micros)) + QString::number(sequence.fetch_add(1));
}

QString leftUnits(const QString& s, qsizetype n)
{
    if (s.size() <= n)
        return s;
    // For "a" followed by one surrogate pair and n = 2, unit 1 is the high half, so n drops to 1
    // and "a" remains.
    if (n > 0 && s.at(n - 1).isHighSurrogate())
        --n;
    return s.left(n);
}

RawConfig freshConfig(const QString& name)
{
    return RawConfig(newConfigId(), name, QString(), RawSettingsDoc::fromDaq(DaqSettings {}), QStringLiteral("[]"),
        PvAlert::factoryText(), {});
}

} // namespace qx
