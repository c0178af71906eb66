/*
 * Lists this machine's IPv4 addresses and picks the one to use towards a peer. The choice compares
 * address texts octet by octet and does not consult netmasks.
 */
#include "qx_mobile/utils/local_ip.h"

#include <QNetworkInterface>

namespace qx::local_ip {

QStringList localIpv4()
{
    QStringList out;
    const auto ifaces = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface& iface : ifaces) {
        if (iface.flags().testFlag(QNetworkInterface::IsLoopBack))
            continue;
        for (const QNetworkAddressEntry& e : iface.addressEntries()) {
            const QHostAddress a = e.ip();
            if (a.protocol() != QAbstractSocket::IPv4Protocol || a.isLoopback())
                continue;
            const QString text = a.toString();
            // Leaves out link-local addresses, and lists an address found on two interfaces once.
            if (text.startsWith(QLatin1String("169.254.")) || out.contains(text))
                continue;
            out.append(text);
        }
    }
    return out;
}

int commonOctets(const QString& a, const QString& b)
{
    const QStringList pa = a.split(QLatin1Char('.'));
    const QStringList pb = b.split(QLatin1Char('.'));
    // Text without exactly four parts, such as an IPv6 address, scores 0.
    if (pa.size() != 4 || pb.size() != 4)
        return 0;
    int n = 0;
    while (n < 4 && pa[n] == pb[n])
        ++n;
    return n;
}

std::optional<QString> pickSendIp(const QString& peer, const QStringList& locals)
{
    if (peer.isEmpty() || locals.contains(peer))
        return std::nullopt;
    int best = -1;
    QString kept;
    for (const QString& l : locals) {
        const int c = commonOctets(l, peer);
        // Strictly greater, so the first of equally close addresses wins.
        if (c > best) {
            best = c;
            kept = l;
        }
    }
    if (best > 2)
        return kept;
    return std::nullopt;
}

} // namespace qx::local_ip
