#pragma once
// This machine's IPv4 addresses and the rule that picks the local address to send from.
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

namespace qx::local_ip {

QStringList localIpv4();
// Injected where tests play the instrument on loopback addresses.
using Lister = std::function<QStringList()>;

std::optional<QString> pickSendIp(const QString& peer, const QStringList& locals);
int commonOctets(const QString& a, const QString& b);

} // namespace qx::local_ip
