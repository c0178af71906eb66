#pragma once
// One remembered instrument of web mode: where it is, who it is, the account for its login page and when
// a session was last started for it.
#include "qx_mobile/utils/json_util.h"

#include <QString>
#include <QtGlobal>
#include <memory>
#include <optional>

namespace qx {

enum class LinkType { hotspot, lan, remote };

namespace link_type {
// "hotspot", "lan", "remote".
QString name(LinkType type);
// The member of that exact name, or none.
std::optional<LinkType> parse(const QString& text);
} // namespace link_type

struct DeviceProfile {
    static constexpr int kDefaultPort = 8080;
    static inline const QString kDefaultUsername = QStringLiteral("debian");

    QString id; // "dev" and the creation time in ms since the epoch
    QString name;
    QString host;
    int port = kDefaultPort;
    std::optional<QString> sn;
    std::optional<QString> idn;
    std::optional<QString> ver;
    LinkType linkType = LinkType::lan;
    QString username = kDefaultUsername;
    std::optional<qint64> lastConnectedAt; // µs since the epoch; stored as whole ms

    // "host:port", then " · SN " and the serial number when there is a non-empty one.
    QString displaySubtitle() const;
    // The stored object: id, name, host, port, sn, idn, ver, linkType, username, lastConnectedAt.
    Json toJson() const;
    // None without a text "id" and "host"; throws JsonError when a member has the wrong type.
    static std::optional<DeviceProfile> fromJson(const Json& obj);
};

// One object per instrument, shared by the repository and a session.
using DeviceProfilePtr = std::shared_ptr<DeviceProfile>;

} // namespace qx
