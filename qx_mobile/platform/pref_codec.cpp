/*
 * Turns typed preference values into tagged text and back, and escapes preference keys. encode()
 * picks a two-character tag from the value's type, and decode() tests the same tags and cuts off
 * two characters, so a new type or tag has to be added to both. A list is carried as a JSON array
 * behind its tag.
 */
#include "qx_mobile/platform/pref_codec.h"

#include "qx_mobile/utils/json_util.h"
#include "qx_mobile/utils/number_text.h"

#include <QStringList>

namespace qx::prefcodec {

namespace {
const QString kString = QStringLiteral("s:");
const QString kInt = QStringLiteral("i:");
const QString kBool = QStringLiteral("b:");
const QString kDouble = QStringLiteral("d:");
const QString kList = QStringLiteral("l:");

// One item that is not a string makes the whole list malformed, so a caller never gets a shortened
// list.
std::optional<QVariant> decodeList(const QString& payload)
{
    const auto doc = json::parseLenient(payload.toUtf8());
    if (!doc || !doc->is_array())
        return std::nullopt;
    QStringList out;
    for (const auto& item : *doc) {
        if (!item.is_string())
            return std::nullopt;
        out.append(json::toQString(item));
    }
    return QVariant(out);
}
} // namespace

QString encode(const QVariant& value)
{
    // The exact type id decides. A QVariant made from a plain int is not LongLong, so 5 would be
    // stored as "s:5" and read back as a string.
    switch (value.typeId()) {
    case QMetaType::LongLong: return kInt + QString::number(value.toLongLong());
    case QMetaType::Bool: return kBool + (value.toBool() ? QStringLiteral("true") : QStringLiteral("false"));
    case QMetaType::Double: return kDouble + num::text(value.toDouble());
    case QMetaType::QStringList: {
        Json arr = Json::array();
        for (const QString& s : value.toStringList())
            arr.push_back(json::fromQString(s));
        return kList + QString::fromUtf8(json::dump(arr, -1));
    }
    default: return kString + value.toString();
    }
}

std::optional<QVariant> decode(const QString& stored)
{
    // Just the first tag is cut off, so the string "i:5", stored as "s:i:5", comes back as "i:5"
    // and not as a number.
    if (stored.startsWith(kString))
        return QVariant(stored.mid(2));
    if (stored.startsWith(kInt)) {
        const auto v = num::parseDecimalInt(stored.mid(2));
        // Blanks around the digits make the entry malformed, whatever the parser accepts: "i: 5"
        // gives none.
        if (!v || stored.mid(2).trimmed() != stored.mid(2))
            return std::nullopt;
        return QVariant::fromValue<qint64>(*v);
    }
    if (stored.startsWith(kBool)) {
        const QString b = stored.mid(2);
        if (b == QLatin1String("true"))
            return QVariant(true);
        if (b == QLatin1String("false"))
            return QVariant(false);
        return std::nullopt;
    }
    if (stored.startsWith(kDouble)) {
        const QString d = stored.mid(2);
        const auto v = num::parseDouble(d);
        if (!v || d.trimmed() != d)
            return std::nullopt;
        return QVariant(*v);
    }
    if (stored.startsWith(kList))
        return decodeList(stored.mid(2));
    return QVariant(stored);
}

// The percent sign is escaped as well, which keeps decoding unambiguous: "a/b" becomes "a%2Fb",
// while a literal "a%2Fb" becomes "a%252Fb".
QString encodeKey(const QString& key)
{
    QString out;
    out.reserve(key.size());
    for (const QChar c : key) {
        if (c == u'%')
            out += QStringLiteral("%25");
        else if (c == u'/')
            out += QStringLiteral("%2F");
        else if (c == u'\\')
            out += QStringLiteral("%5C");
        else
            out += c;
    }
    return out;
}

QString decodeKey(const QString& stored)
{
    QString out;
    out.reserve(stored.size());
    for (qsizetype i = 0; i < stored.size(); ++i) {
        // Near the end the view is shorter than three characters, so a trailing "%2" matches
        // nothing and is copied as it stands. Decoded output is not scanned again: "%252F" gives
        // "%2F", not "/".
        const QStringView esc = QStringView(stored).mid(i, 3);
        if (esc.compare(u"%25", Qt::CaseInsensitive) == 0) {
            out += u'%';
            i += 2;
        } else if (esc.compare(u"%2F", Qt::CaseInsensitive) == 0) {
            out += u'/';
            i += 2;
        } else if (esc.compare(u"%5C", Qt::CaseInsensitive) == 0) {
            out += u'\\';
            i += 2;
        } else {
            out += stored.at(i);
        }
    }
    return out;
}

} // namespace qx::prefcodec
