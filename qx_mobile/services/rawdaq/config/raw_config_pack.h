#pragma once
// ".qx2cfg" configuration packs: a stored ZIP with one JSON file per configuration, an index and a
// README; the reader also takes loose JSON and reports, never throws. Also the name suggestions and
// the first-start migration from per-key preferences.
#include "qx_mobile/services/rawdaq/config/raw_config.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

namespace qx {

class PrefStore;

namespace config_pack {
// The media type of a pack, fixed by the file format.
inline constexpr char kMime[] = "application/vnd.velmor.qx2cfg";
inline constexpr char kSuffix[] = "qx2cfg";
inline constexpr char kDataSuffix[] = "qx2dat";
inline constexpr char kPackKind[] = "qx-mobile-raw-config-pack";
inline constexpr int kStructureVersion = 1;
inline constexpr int kContainerVersion = 1;
inline constexpr qint64 kMaxBytes = 8388608;
inline constexpr int kMaxEntries = 64;
} // namespace config_pack

// Exactly one of config and error is set.
struct OpenedConfig {
    std::optional<RawConfig> config;
    QStringList notes;
    QStringList unrecognizedFields;
    std::optional<QString> error;

    bool isRead() const { return config.has_value() && !error; }
};

struct OpenedPack {
    std::optional<QString> message; // set when the file cannot be used at all
    QString role = QStringLiteral("config");
    QString suffix = QStringLiteral("qx2cfg");
    std::optional<qint64> structureVersion;
    std::optional<qint64> containerVersion;
    QString package = QStringLiteral("single");
    bool containerNewer = false;
    bool containerOlder = false;
    QStringList unrecognizedFields;
    QStringList notes;
    std::vector<OpenedConfig> configs;
    std::optional<QString> activeId;

    bool isData() const { return role == QLatin1String("data") || suffix == QLatin1String("qx2dat"); }
};

// Throws FormatError("没有可导出的配置") for an empty list, JsonError when a list text is not JSON. exportMicros: local
// export time in µs since the epoch, now when negative.
QByteArray buildConfigPack(const std::vector<RawConfig>& configs, const QString& activeId, qint64 exportMicros = -1);

// A file-name stem: separators, blanks and control characters become "_", reserved device names are
// avoided, at most 40 characters, "配置" when nothing is left.
QString safeFileStem(const QString& name);

OpenedPack openPack(const QByteArray& bytes, const QString& filename = {});

// At least one configuration read and at least one not.
bool shouldOfferPartial(const OpenedPack& pack);

QString suggestNewName(const QStringList& names);
QString suggestCopyName(const QString& name, const QStringList& names);

// The first-start configuration "默认" from the older per-key "qx.raw." preferences; reads, never removes.
RawConfig configFromLegacy(const PrefStore& prefs);

} // namespace qx
