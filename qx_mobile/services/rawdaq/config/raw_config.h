#pragma once
// One monitoring configuration: settings, sensor and alarm lists and web bookmarks, under a name.
#include "qx_mobile/services/rawdaq/config/raw_settings_doc.h"
#include "qx_mobile/utils/web_link.h"

#include <QString>
#include <optional>
#include <vector>

namespace qx {

// Immutable value; copyWith makes a changed one.
class RawConfig {
public:
    static constexpr int kVersion = 1;
    static constexpr int kMaxLinks = 40;

    struct Changes {
        std::optional<QString> id;
        std::optional<QString> name;
        std::optional<RawSettingsDoc> settings;
        std::optional<QString> sensorsJson;
        std::optional<QString> alertsJson;
        std::optional<std::vector<WebBookmark>> links;
    };

    RawConfig(QString id, QString name, QString note, RawSettingsDoc settings, QString sensorsJson, QString alertsJson,
        std::vector<WebBookmark> links);

    const QString& id() const { return id_; }
    const QString& name() const { return name_; }
    const QString& note() const { return note_; }
    const RawSettingsDoc& settings() const { return settings_; }
    const QString& sensorsJson() const { return sensorsJson_; }
    const QString& alertsJson() const { return alertsJson_; }
    const std::vector<WebBookmark>& links() const { return links_; }

    // The note always comes from this configuration.
    RawConfig copyWith(const Changes& changes) const;

    // The configuration file object; throws JsonError when a list text is not JSON.
    Json toFileJson() const;
    QString encodeFile() const;

    // Entries of the JSON array; 0 for anything that is not one.
    int sensorCount() const;
    int alertCount() const;

    // Settings, then sensors and alarms.
    void applyTo(RawDaqController& daq) const;

    bool operator==(const RawConfig&) const = default;

private:
    QString id_;
    QString name_;
    QString note_;
    RawSettingsDoc settings_;
    QString sensorsJson_;
    QString alertsJson_;
    std::vector<WebBookmark> links_;
};

// "cfg" + microseconds since the epoch + a process-wide sequence number.
QString newConfigId();

// The first n UTF-16 units of s, one fewer when the cut would split a surrogate pair.
QString leftUnits(const QString& s, qsizetype n);

// A new configuration with the settings of a newly made controller, no sensors and the factory alarm.
RawConfig freshConfig(const QString& name);

} // namespace qx
