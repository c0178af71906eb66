#pragma once
// Named web addresses kept with a monitoring configuration, and the checks of what the user types.
#include "qx_mobile/utils/json_util.h"

#include <QString>
#include <QUrl>
#include <optional>

namespace qx {

// Immutable; constructed without checks, read from JSON with them.
class WebBookmark {
public:
    WebBookmark(QString id, QString name, QString url)
        : id_(std::move(id))
        , name_(std::move(name))
        , url_(std::move(url))
    { }

    const QString& id() const { return id_; }
    const QString& name() const { return name_; }
    const QString& url() const { return url_; }

    Json toJson() const;
    // None unless an object with a 1–40 character name and an http(s) url with a host.
    // A password written into a stored address is dropped with its user name.
    static std::optional<WebBookmark> fromJson(const Json& value);

    bool operator==(const WebBookmark&) const = default;

private:
    QString id_;
    QString name_;
    QString url_;
};

// The outcome of checking a typed name and address; name and url are empty when error is set.
struct BookmarkInput {
    QString name;
    QString url;
    std::optional<QString> error;
};

// "lnk" + microseconds since the epoch + a process-wide sequence number.
QString newLinkId();

BookmarkInput readBookmarkInput(const QString& name, const QString& address);

namespace web_link {
constexpr int kMaxNameLength = 40;
// The refusal of a blank name or one longer than kMaxNameLength.
QString nameLengthError();
// "http://host:port/" with 8080 for a port outside 1–65535; empty for a blank host.
QString managementUrl(const QString& host, int port);
// Scheme http or https and a host.
bool isHttp(const QUrl& url);
} // namespace web_link

} // namespace qx
