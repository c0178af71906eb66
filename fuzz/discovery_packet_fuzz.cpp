// Any host on the network can send an announcement: every datagram must parse to a packet or to none.
#include "qx_mobile/models/discovery.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    static const QString senders[] = { QStringLiteral("192.168.1.9"), QStringLiteral("10.0.0.1"), QString() };
    const auto p = qx::DiscoveryPacket::parse(bytes, senders[size % 3], 1);
    if (!p)
        return 0;
    if (p->port < 1 || p->port > 65535 || (!p->sn && !p->idn))
        std::abort();
    (void)p->display();
    (void)p->entryKey();
    if (!p->ips.isEmpty() && !p->ips.contains(p->bestHost()))
        std::abort();
    return 0;
}
