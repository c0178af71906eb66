#pragma once
// Where the instrument is: host and HTTP port, and the addresses derived from them.
#include "qx_mobile/utils/api_error.h"

#include <QString>
#include <QUrl>
#include <optional>

namespace qx {

class DirectTransport {
public:
    DirectTransport(QString host, int port);

    const QString& host() const { return host_; }
    int port() const { return port_; }

    // "<host>:<port>"
    QString label() const;
    // "http://host:port"; an empty address when check() fails.
    QUrl baseUri() const;
    // "ws://host:port/ws/data"; an empty address when check() fails.
    QUrl wsUri() const;

    // An error of kind network unless the host is an IPv4 address or a name of ASCII letters, digits,
    // dots and hyphens and the port lies in 1..65535: nothing else may shape the address.
    std::optional<ApiError> check() const;

private:
    QString host_;
    int port_;
};

} // namespace qx
