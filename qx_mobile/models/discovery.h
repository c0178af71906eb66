#pragma once
// One instrument announcement heard on the discovery ports, in its JSON or "key:value|…" form. Any host can
// send one: it is only ever shown, never acted on by itself.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QtGlobal>
#include <optional>

namespace qx {

struct DiscoveryPacket {
    static constexpr int kDefaultPort = 8080;

    qint64 receivedAt = 0; // µs since the epoch
    QString address; // the sender's IPv4 address, dotted
    std::optional<QString> idn;
    std::optional<QString> sn;
    std::optional<QString> ver;
    QStringList ips; // the addresses the instrument announces, in order
    int port = kDefaultPort; // 1..65535

    // None when the payload is no announcement; never throws. receivedAt is nowUs or the system clock.
    static std::optional<DiscoveryPacket> parse(
        const QByteArray& payload, const QString& address, std::optional<qint64> nowUs = std::nullopt);

    // The serial number, else the identification, else "未知设备"; then " · " and a non-empty version.
    QString display() const;
    // The announced address in the sender's /16, else the first announced one, else the sender's address.
    QString bestHost() const;
    // The serial number, else the identification, else "?"; "|"; bestHost.
    QString entryKey() const;
};

} // namespace qx
