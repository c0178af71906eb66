/*
 * Checks named web addresses from two sources, user input and JSON, and builds management page
 * addresses. readBookmarkInput returns either a normalised address or one message, stopping at the
 * first broken rule; it judges the port from the typed text and the rest through QUrl.
 * WebBookmark::fromJson applies the same name limit and http test but returns nothing for a bad
 * entry, without a message. The counter in newLinkId is the only state that changes between calls.
 */
#include "qx_mobile/utils/web_link.h"

#include "qx_mobile/utils/clock.h"
#include "qx_mobile/utils/host_name.h"

#include <atomic>

namespace qx {

namespace {

const QString kAddressError = QStringLiteral("地址请写成 IP、IP:端口，或 http 网址");

// Expects text that is already trimmed. The size counts UTF-16 units, so a character outside the
// basic plane counts as two.
bool nameFits(const QString& trimmed) { return !trimmed.isEmpty() && trimmed.size() <= web_link::kMaxNameLength; }

// The authority as the user typed it: after the last "://", up to the first "/", "?" or "#".
QString typedAuthority(const QString& address)
{
    QString rest = address;
    const qsizetype scheme = rest.lastIndexOf(QLatin1String("://"));
    if (scheme >= 0)
        rest = rest.mid(scheme + 3);
    qsizetype cut = rest.size();
    for (QChar stop : { QLatin1Char('/'), QLatin1Char('?'), QLatin1Char('#') }) {
        const qsizetype at = rest.indexOf(stop);
        if (at >= 0 && at < cut)
            cut = at;
    }
    return rest.left(cut);
}

// The digits of a port the user wrote at the end of the authority; empty when none.
QString typedPortDigits(const QString& authority)
{
    QString hostPort = authority;
    // User info is cut off first, so that a colon and digits in it are not taken for a port.
    const qsizetype at = hostPort.lastIndexOf(QLatin1Char('@'));
    if (at >= 0)
        hostPort = hostPort.mid(at + 1);
    qsizetype i = hostPort.size();
    while (i > 0 && hostPort[i - 1].unicode() >= '0' && hostPort[i - 1].unicode() <= '9')
        --i;
    // Digits count only right after a colon: host5 ends in a digit but has no port, and a colon
    // with nothing after it gives none either.
    if (i == hostPort.size() || i == 0 || hostPort[i - 1] != QLatin1Char(':'))
        return {};
    return hostPort.mid(i);
}

BookmarkInput refused(const QString& message) { return { {}, {}, message }; }

} // namespace

Json WebBookmark::toJson() const
{
    Json j = Json::object();
    j["id"] = id_.toStdString();
    j["name"] = name_.toStdString();
    j["url"] = url_.toStdString();
    return j;
}

std::optional<WebBookmark> WebBookmark::fromJson(const Json& value)
{
    if (!value.is_object())
        return std::nullopt;
    auto text = [&](const char* key) {
        auto it = value.find(key);
        return it == value.end() ? QString() : json::scalarText(*it).trimmed();
    };
    const QString name = text("name");
    QString url = text("url");
    if (!nameFits(name))
        return std::nullopt;
    QUrl parsed(url, QUrl::StrictMode);
    if (!parsed.isValid() || !web_link::isHttp(parsed))
        return std::nullopt;
    if (!parsed.password().isEmpty()) {
        // A password must not live on in stored or imported configurations.
        parsed.setUserInfo({});
        // The text is re-encoded only in this case; otherwise the stored spelling is kept.
        url = parsed.toString(QUrl::FullyEncoded);
    }
    QString id = text("id");
    // An entry without an id gets a fresh one, so reading the same JSON twice then gives two
    // bookmarks that compare unequal.
    if (id.isEmpty())
        id = newLinkId();
    return WebBookmark(id, name, url);
}

QString newLinkId()
{
    // Ids made within the same microsecond, even on different threads, get different counter
    // values.
    static std::atomic<quint64> sequence { 0 };
    const auto micros = nowEpochMicros();
    return QStringLiteral("lnk") + QString::number(qint64(micros)) + QString::number(sequence.fetch_add(1));
}

BookmarkInput readBookmarkInput(const QString& nameText, const QString& addressText)
{
    const QString name = nameText.trimmed();
    const QString address = addressText.trimmed();
    if (!nameFits(name))
        return refused(web_link::nameLengthError());
    if (address.isEmpty())
        return refused(QStringLiteral("请填写地址"));
    const bool full = address.contains(QLatin1String("://"));
    const QString text = full ? address : QStringLiteral("http://") + address;

    // QUrl refuses ports above 65535 outright; check everything else with a stand-in port so
    // the user hears about the port, not about the whole address.
    const QString digits = typedPortDigits(typedAuthority(address));
    std::optional<qint64> writtenPort;
    QString parseText = text;
    if (!digits.isEmpty()) {
        // A long run of digits could overflow toLongLong, so more than nine become 2^40, which the
        // range check below refuses.
        writtenPort = digits.size() > 9 ? qint64(1) << 40 : digits.toLongLong();
        const qsizetype authStart = text.lastIndexOf(QLatin1String("://")) + 3;
        const qsizetype authEnd = authStart + typedAuthority(text).size();
        // The port digits are swapped for a 1: host:99999/x is parsed as host:1/x.
        parseText = text.left(authEnd - digits.size()) + QLatin1Char('1') + text.mid(authEnd);
    }
    const QUrl url(parseText, QUrl::StrictMode);
    if (!url.isValid() || !web_link::isHttp(url) || !isHostNameText(url.host()))
        return refused(kAddressError);
    // A user name alone is allowed and stays in the result.
    if (!url.password().isEmpty())
        return refused(QStringLiteral("地址里不能写密码，请去掉“用户名:密码@”"));

    const bool https = url.scheme() == QLatin1String("https");
    // A bare host gets 8080; an address typed with its scheme gets that scheme's usual port.
    qint64 port = 8080;
    if (writtenPort)
        port = *writtenPort;
    else if (full)
        port = https ? 443 : 80;
    if (port < 1 || port > 65535)
        return refused(QStringLiteral("端口要在 1–65535"));

    QString out = url.scheme() + QLatin1String("://");
    const QString userInfo = url.userInfo(QUrl::FullyEncoded);
    if (!userInfo.isEmpty())
        out += userInfo + QLatin1Char('@');
    out += url.host(QUrl::FullyEncoded);
    if (!full || writtenPort)
        out += QLatin1Char(':') + QString::number(port);
    const QString path = url.path(QUrl::FullyEncoded);
    out += path.isEmpty() ? QStringLiteral("/") : path;
    if (url.hasQuery())
        out += QLatin1Char('?') + url.query(QUrl::FullyEncoded);
    if (url.hasFragment())
        out += QLatin1Char('#') + url.fragment(QUrl::FullyEncoded);
    return { name, out, std::nullopt };
}

namespace web_link {

QString nameLengthError() { return QStringLiteral("名称请填 1–40 个字"); }

QString managementUrl(const QString& host, int port)
{
    const QString h = host.trimmed();
    if (h.isEmpty())
        return {};
    const int p = (port < 1 || port > 65535) ? 8080 : port;
    return QStringLiteral("http://") + h + QLatin1Char(':') + QString::number(p) + QLatin1Char('/');
}

bool isHttp(const QUrl& url)
{
    // QUrl keeps the scheme in lower case, so one typed in capitals passes too.
    const QString scheme = url.scheme();
    return (scheme == QLatin1String("http") || scheme == QLatin1String("https")) && !url.host().isEmpty();
}

} // namespace web_link

} // namespace qx
