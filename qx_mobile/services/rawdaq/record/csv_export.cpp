/*
 * Converts saved recordings to CSV and packs several results into one uncompressed zip.
 * exportSavedFiles queues exportSavedFilesNow on a one-thread pool; text kinds then pass through
 * an optional decoder, LineFeeder and FrameWriter, capture kinds through Qx2Items and captureRows
 * or StatsCsv. Each CSV is an Output in a temporary working folder and enters the shared Work once
 * it has rows. The finished file or archive is moved to the output folder as the last step, so a
 * failed export leaves no result there. The export_temp functions track temporary folders that are
 * deleted on release or at shutdown.
 */
#include "qx_mobile/services/rawdaq/record/csv_export.h"

#include "qx_mobile/platform/shutdown_hooks.h"
#include "qx_mobile/services/rawdaq/formats/codecs.h"
#include "qx_mobile/services/rawdaq/formats/qx2_items.h"
#include "qx_mobile/services/rawdaq/formats/zip_store.h"
#include "qx_mobile/services/rawdaq/record/saved_files.h"
#include "qx_mobile/utils/number_text.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QtConcurrent>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <set>
#include <zlib.h>

namespace qx {

namespace {

// Upper bound of one read in readRange, so memory use does not grow with the size of the source
// file.
constexpr qsizetype kChunk = 1048576;

struct KindRow {
    // Used both as part of output names and as the value a text recording must carry in its
    // "Type:" line.
    const char* code;
    const char16_t* label;
    // Compared with savedFileKind to decide whether a capture file belongs to the requested kind.
    const char16_t* group;
};
// Looked up with the numeric value of QxExportKind, so the rows must stay in the order of that
// enum.
constexpr std::array<KindRow, 7> kKindRows { {
    { "wl", u"波长", u"波长" },
    { "os", u"光谱", u"光谱" },
    { "pv", u"物理量", u"物理量" },
    { "packets", u"逐包", u"原数" },
    { "events", u"事件", u"原数" },
    { "stats", u"统计", u"原数" },
    { "frames", u"高速帧", u"高速" },
} };

bool isTextKind(QxExportKind k)
{
    return k == QxExportKind::wavelength || k == QxExportKind::spectrum || k == QxExportKind::physical;
}

// ---- numbers in data lines

std::optional<qint64> intOf(QByteArrayView s)
{
    const char* b = s.data();
    const char* e = b + s.size();
    // std::from_chars takes a minus sign but no plus sign, so a plus is stepped over first.
    if (b != e && *b == '+')
        ++b;
    if (b == e)
        return std::nullopt;
    qint64 v = 0;
    const auto [end, ec] = std::from_chars(b, e, v);
    // The whole text must be consumed and fit 64 bits: "12a" and "12.0" yield none, and so does a
    // number that overflows.
    if (ec != std::errc() || end != e)
        return std::nullopt;
    return v;
}

// An integer or a decimal number (optionally with an exponent); none for anything else, NaN included.
std::optional<double> numberOf(QByteArrayView s)
{
    const char* b = s.data();
    const char* e = b + s.size();
    const char* p = b;
    if (p != e && (*p == '+' || *p == '-'))
        ++p;
    // Digits on both sides of the point share one count, so "5." and ".5" pass while "." and a
    // lone sign do not.
    int digits = 0;
    while (p != e && *p >= '0' && *p <= '9')
        ++p, ++digits;
    if (p != e && *p == '.') {
        ++p;
        while (p != e && *p >= '0' && *p <= '9')
            ++p, ++digits;
    }
    if (digits == 0)
        return std::nullopt;
    if (p != e && (*p == 'e' || *p == 'E')) {
        ++p;
        if (p != e && (*p == '+' || *p == '-'))
            ++p;
        int exp = 0;
        while (p != e && *p >= '0' && *p <= '9')
            ++p, ++exp;
        if (exp == 0)
            return std::nullopt;
    }
    if (p != e)
        return std::nullopt;
    // The shape is checked before the conversion, so words such as "inf" or "nan" are already gone
    // here. The finite check drops a well-formed text whose value exceeds the range of a double.
    const std::optional<double> v = num::parseDouble(b, e);
    if (!v || !std::isfinite(*v))
        return std::nullopt;
    return v;
}

// The longest 64-bit value takes 20 characters with its sign, so the buffer cannot be too small
// and the result needs no check.
void appendInt(std::string& out, qint64 v)
{
    char buf[24];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, r.ptr);
}

// Pads with zeros but does not cut: 42 at width 6 becomes 000042, while a longer number is written
// in full. The value must not be negative, as the zeros would land before the minus sign.
void appendDigits(std::string& out, qint64 v, int width)
{
    char buf[24];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    for (qsizetype n = r.ptr - buf; n < width; ++n)
        out.push_back('0');
    out.append(buf, r.ptr);
}

// A number field read once: whole numbers keep their digits, others go through the decimal reader.
struct Number {
    // Set when the text was an integer that fits 64 bits. The double beside it rounds large
    // integers beyond 2^53, so output prefers this member.
    std::optional<qint64> whole;
    double value = 0;
    bool isZero() const { return whole ? *whole == 0 : value == 0; }
};
// The integer reading comes first to keep digits exact. "1550.5" falls through to the decimal
// reader, and so does an integer too long for 64 bits, which then loses precision but is not
// dropped.
std::optional<Number> readNumber(QByteArrayView text)
{
    if (const std::optional<qint64> i = intOf(text))
        return Number { i, double(*i) };
    if (const std::optional<double> d = numberOf(text))
        return Number { std::nullopt, *d };
    return std::nullopt;
}

// Six decimals; whole numbers are written from their digits, so large ones stay exact.
void appendSix(std::string& out, const Number& n)
{
    if (n.whole) {
        appendInt(out, *n.whole);
        out.append(".000000");
        return;
    }
    num::appendFixed(out, n.value, 6);
}

// ---- time pair

qint64 floorDiv(qint64 a, qint64 b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

// The local date of one second is computed once and reused while the rows stay in that second.
class TimeText {
public:
    void append(std::string& out, qint64 timeNs)
    {
        // Rounding toward minus infinity keeps the fraction within 0 to 999999 before 1970 too: −1
        // ns becomes −1 µs, which is second −1 with fraction 999999.
        const qint64 us = floorDiv(timeNs, 1000);
        const qint64 sec = floorDiv(us, 1000000);
        const qint64 frac = us - sec * 1000000;
        // The flag is needed because second_ starts at 0, which is a real second; without it a
        // first row in that second would get an empty date.
        if (!cached_ || sec != second_) {
            local(sec);
            second_ = sec;
            cached_ = true;
        }
        out.append(prefix_);
        appendDigits(out, frac, 6);
        out.push_back(',');
        // The second column is written as sign and magnitude. For −1 µs the whole part is 0 and
        // would lose the sign, so the minus is written apart, giving -0.000001.
        const qint64 mag = us < 0 ? -us : us;
        if (us < 0)
            out.push_back('-');
        appendInt(out, mag / 1000000);
        out.push_back('.');
        appendDigits(out, mag % 1000000, 6);
    }

private:
    void local(qint64 sec)
    {
        QDateTime t = QDateTime::fromSecsSinceEpoch(sec, Qt::LocalTime);
        // A second that has no valid local date is shown in UTC, so the row still gets a readable
        // time.
        if (!t.isValid())
            t = QDateTime::fromSecsSinceEpoch(sec, Qt::UTC);
        const QDate d = t.date();
        const QTime h = t.time();
        prefix_.clear();
        appendInt(prefix_, d.year());
        prefix_.push_back('-');
        appendDigits(prefix_, d.month(), 2);
        prefix_.push_back('-');
        appendDigits(prefix_, d.day(), 2);
        prefix_.push_back(' ');
        appendDigits(prefix_, h.hour(), 2);
        prefix_.push_back(':');
        appendDigits(prefix_, h.minute(), 2);
        prefix_.push_back(':');
        appendDigits(prefix_, h.second(), 2);
        // The prefix ends with the point, so append can add the six fraction digits directly
        // behind it.
        prefix_.push_back('.');
    }

    bool cached_ = false;
    qint64 second_ = 0;
    std::string prefix_;
};

// One cache per thread: timePair can be called from any thread while an export runs on the pool,
// and neither needs a lock.
thread_local TimeText tTime;

void appendTimePair(std::string& out, qint64 timeNs) { tTime.append(out, timeNs); }

void appendField(std::string& out, QByteArrayView field)
{
    // Quotes are added just for fields that would break the row. Inner quotes are doubled, so
    // a"b,c is written as "a""b,c".
    bool quote = false;
    for (char c : field)
        if (c == '"' || c == ',' || c == '\r' || c == '\n') {
            quote = true;
            break;
        }
    if (!quote) {
        out.append(field.data(), size_t(field.size()));
        return;
    }
    out.push_back('"');
    for (char c : field) {
        if (c == '"')
            out.push_back('"');
        out.push_back(c);
    }
    out.push_back('"');
}

// The temporary UTF-8 array lives until the call has returned, so the view passed on stays valid
// throughout.
void appendField(std::string& out, const QString& field) { appendField(out, QByteArrayView(field.toUtf8())); }

// ---- splitting lines

// Calls fn(field, index) for each part of s between separators.
template <class F> void eachPart(QByteArrayView s, char sep, F&& fn)
{
    // An empty text still gives one call with an empty part, and a trailing separator gives a last
    // empty part: "a,,b" yields three parts and "a," yields two.
    const char* p = s.data();
    const char* e = p + s.size();
    int index = 0;
    while (true) {
        const char* q = static_cast<const char*>(std::memchr(p, sep, size_t(e - p)));
        const char* end = q ? q : e;
        fn(QByteArrayView(p, end - p), index++);
        if (!q)
            return;
        p = q + 1;
    }
}

struct Parts {
    // Views into the line that was split, so they are valid only as long as its bytes. Entries
    // beyond the number of parts stay empty.
    std::array<QByteArrayView, 6> at {};
    int count = 0;
};
Parts splitParts(QByteArrayView s)
{
    Parts r;
    eachPart(s, ':', [&](QByteArrayView part, int i) {
        if (i < 6)
            r.at[size_t(i)] = part;
        // The count goes on past six although further parts are not stored; the row functions test
        // it before they rely on an optional part.
        r.count = i + 1;
    });
    return r;
}

// The line's time in ns, or none when the first field is not an integer (or too large for ns).
std::optional<qint64> lineTimeNs(QByteArrayView first)
{
    const std::optional<qint64> ms = intOf(first);
    constexpr qint64 kMaxMs = std::numeric_limits<qint64>::max() / 1000000;
    // The limit is checked before the multiplication, since a signed overflow would be undefined.
    // It allows about 9.2 × 10^12 ms in either direction.
    if (!ms || *ms > kMaxMs || *ms < -kMaxMs)
        return std::nullopt;
    return *ms * 1000000;
}

QByteArrayView firstField(QByteArrayView line, QByteArrayView& rest)
{
    // Both "100" and "100," leave the rest empty. A caller that must tell them apart compares the
    // length of the returned field with that of the line.
    const qsizetype comma = line.indexOf(',');
    if (comma < 0) {
        rest = {};
        return line;
    }
    rest = line.sliced(comma + 1);
    return line.first(comma);
}

// The state words are encoded once, so each entry's state can be compared byte by byte without
// decoding it.
const QByteArray kUnmatched = QStringLiteral("未匹配").toUtf8();
const QByteArray kFailed = QStringLiteral("失败").toUtf8();
const QByteArray kAlarm = QStringLiteral("报警").toUtf8();
const QByteArray kWarning = QStringLiteral("预警").toUtf8();

// The usual entry, a channel and a non-zero wavelength in canonical digits, is copied without reading the
// numbers; anything else (signs, leading zeros, decimals, extra parts) takes the general path.
bool copyPlainEntry(QByteArrayView field, std::string& out)
{
    const char* p = field.data();
    const char* e = p + field.size();
    // The first digit must be 1 to 9, which rules out zero, leading zeros and signs. The length
    // limit keeps the number within 64 bits, so copied digits equal what the general path would
    // print.
    auto digits = [&](const char*& q, int most) {
        const char* b = q;
        if (q == e || *q < '1' || *q > '9')
            return false;
        while (q != e && *q >= '0' && *q <= '9')
            ++q;
        return q - b <= most;
    };
    const char* c = p;
    if (!digits(c, 9) || c == e || *c != ':')
        return false;
    const char* v = c + 1;
    const char* end = v;
    if (!digits(end, 15) || end != e)
        return false;
    // Nothing is appended before both numbers have passed, so a refused entry leaves the output
    // untouched for the general path. "3:1550123" becomes ",3,1550123.000000".
    out.push_back(',');
    out.append(p, size_t(c - p));
    out.push_back(',');
    out.append(v, size_t(end - v));
    out.append(".000000");
    return true;
}

// Appends a channel and a wavelength for each usable entry and reports whether there was one. From
// "1:1550123,2:0,3:x" just the first survives: the second is zero and the third is not a number.
bool wavelengthRow(QByteArrayView rest, bool hasRest, std::string& out)
{
    bool any = false;
    if (!hasRest)
        return false;
    eachPart(rest, ',', [&](QByteArrayView field, int) {
        if (copyPlainEntry(field, out)) {
            any = true;
            return;
        }
        const Parts p = splitParts(field);
        if (p.count < 2)
            return;
        const std::optional<qint64> channel = intOf(p.at[0]);
        const std::optional<Number> value = channel ? readNumber(p.at[1]) : std::nullopt;
        if (!value || value->isZero())
            return;
        out.push_back(',');
        appendInt(out, *channel);
        out.push_back(',');
        appendSix(out, *value);
        any = true;
    });
    return any;
}

// Reorders one entry into the columns announced by the header that FrameWriter writes.
// "7:21.5:C:报警:2:1550" becomes ",7,2,0,1550.000000,21.500000,2,0": id, channel, error code,
// wavelength, value and the two alarm columns. The third part is not used.
void physicalEntry(const Parts& p, qint64 id, std::string& out)
{
    const QByteArrayView state = p.at[3];
    const bool failed = state == QByteArrayView(kUnmatched) || state == QByteArrayView(kFailed);
    out.push_back(',');
    appendInt(out, id);
    out.push_back(',');
    // Channel and wavelength are optional trailing parts; a missing or unreadable one becomes
    // zero, so the entry keeps its full number of columns.
    std::optional<qint64> channel = p.count >= 5 ? intOf(p.at[4]) : std::nullopt;
    appendInt(out, channel.value_or(0));
    out.append(failed ? ",-1," : ",0,");
    const std::optional<Number> wavelength = p.count >= 6 ? readNumber(p.at[5]) : std::nullopt;
    if (wavelength)
        appendSix(out, *wavelength);
    else
        out.append("0.000000");
    out.push_back(',');
    // For an unmatched or failed sensor the value text is ignored and zero is written, so no
    // number stands beside error code −1.
    const std::optional<Number> value = failed ? std::nullopt : readNumber(p.at[1]);
    if (value)
        appendSix(out, *value);
    else
        out.append("0.000000");
    if (state == QByteArrayView(kAlarm))
        out.append(",2,0");
    else if (state == QByteArrayView(kWarning))
        out.append(",1,0");
    else
        out.append(",0,0");
}

bool physicalRow(QByteArrayView rest, bool hasRest, std::string& out)
{
    bool any = false;
    if (!hasRest)
        return false;
    eachPart(rest, ',', [&](QByteArrayView field, int) {
        const Parts p = splitParts(field);
        // Four parts are the minimum because the state is the fourth one.
        if (p.count < 4)
            return;
        const std::optional<qint64> id = intOf(p.at[0]);
        if (!id)
            return;
        physicalEntry(p, *id, out);
        any = true;
    });
    return any;
}

void spectrumRow(QByteArrayView rest, std::string& out)
{
    eachPart(rest, ',', [&](QByteArrayView field, int i) {
        // The first two parts are the channel, which the caller has already written, and the point
        // count. With "2,3,10,20,30" this adds ",10,20,30"; a field that is not an integer adds no
        // column.
        if (i < 2)
            return;
        if (const std::optional<qint64> v = intOf(field)) {
            out.push_back(',');
            appendInt(out, *v);
        }
    });
}

} // namespace

// ---- kinds

QString exportKindCode(QxExportKind k) { return QString::fromLatin1(kKindRows[size_t(k)].code); }
QString exportKindLabel(QxExportKind k) { return QString::fromUtf16(kKindRows[size_t(k)].label); }
QString exportKindGroup(QxExportKind k) { return QString::fromUtf16(kKindRows[size_t(k)].group); }

std::vector<QxExportKind> exportKindsFor(const QStringList& names)
{
    // One flag per kind, so several files of one type offer it once and the result follows the
    // order of kExportKinds, not that of the names.
    std::array<bool, 7> offered {};
    for (const QString& name : names) {
        if (hasSavedSuffix(name, u".pcapng")) {
            if (savedFileKind(name) == exportKindGroup(QxExportKind::highSpeed)) {
                offered[size_t(QxExportKind::highSpeed)] = true;
            } else {
                for (QxExportKind k : { QxExportKind::packets, QxExportKind::events, QxExportKind::stats })
                    offered[size_t(k)] = true;
            }
        } else if (hasSavedSuffix(name, u".qx2dat")) {
            for (QxExportKind k : { QxExportKind::wavelength, QxExportKind::spectrum, QxExportKind::physical })
                offered[size_t(k)] = true;
        }
    }
    std::vector<QxExportKind> kinds;
    for (QxExportKind k : kExportKinds)
        if (offered[size_t(k)])
            kinds.push_back(k);
    // Names were given but none was recognised: all kinds are offered. An empty list of names
    // gives an empty result.
    if (kinds.empty() && !names.isEmpty())
        kinds.assign(kExportKinds.begin(), kExportKinds.end());
    return kinds;
}

namespace csv_export {

QString timePair(qint64 timeNs)
{
    std::string out;
    appendTimePair(out, timeNs);
    return QString::fromStdString(out);
}

QString csvField(const QString& field)
{
    std::string out;
    appendField(out, field);
    return QString::fromStdString(out);
}

// ---- names

QString entryBase(const QString& name)
{
    static const QRegularExpression separators(QStringLiteral("[/\\\\]"));
    const QStringList parts = name.split(separators);
    const QString last = parts.isEmpty() ? QString() : parts.last();
    // Folder parts are dropped, so "a/b.txt" becomes "b.txt". A name with ".." anywhere in its
    // path, or with nothing usable at its end, is refused rather than shortened.
    const bool unsafe = last.isEmpty() || last == u"." || last == u".." || parts.contains(QStringLiteral(".."));
    if (unsafe)
        throw FormatError(QStringLiteral("压缩包路径不安全：") + name);
    return last;
}

namespace {
// Control characters and the characters Windows forbids in names would make the output name unusable (or,
// with ":", a stream of another file), so they become "_".
QString fileNameSafe(QString name)
{
    for (QChar& c : name)
        if (c.unicode() < 0x20 || c.unicode() == 0x7F || QStringView(u"<>:\"|?*").contains(c))
            c = u'_';
    return name;
}
} // namespace

QString csvName(const QString& name)
{
    QString base = fileNameSafe(entryBase(name));
    // The suffixes are tried once each in this order, and the recording suffix after them:
    // "x.qx2dat.gz" loses ".gz", then ".qx2dat", and ends as "x.csv".
    for (QStringView s : { QStringView(u".zip"), QStringView(u".gz"), QStringView(u".xz"), QStringView(u".bz2") })
        if (base.endsWith(s))
            base.chop(s.size());
    if (base.endsWith(u".qx2dat"))
        base.chop(7);
    return base.isEmpty() ? QStringLiteral("export.csv") : base + QStringLiteral(".csv");
}

QString pcapngCsvName(const QString& name, QxExportKind kind)
{
    const QString base = fileNameSafe(savedFileBase(entryBase(name)));
    // The kind's code is part of the name because one capture can be exported as packets, events
    // or stats, for example "a.packets.csv".
    return (base.isEmpty() ? QStringLiteral("export") : base) + u'.' + exportKindCode(kind) + QStringLiteral(".csv");
}

QString uniqueName(const QString& name, const QSet<QString>& taken)
{
    if (!taken.contains(name))
        return name;
    // The counter goes in front, which leaves the extension alone: a second "a.csv" becomes
    // "2_a.csv" and a third "3_a.csv".
    for (int n = 2;; ++n) {
        const QString next = QString::number(n) + u'_' + name;
        if (!taken.contains(next))
            return next;
    }
}

QString zipName(int count, const QDateTime& local)
{
    return QStringLiteral("exported_") + QString::number(count) + QStringLiteral("_files_")
        + local.toString(QStringLiteral("yyyyMMdd_HHmmss")) + QStringLiteral(".zip");
}

// ---- text rows

FrameWriter::FrameWriter(QxExportKind kind)
    : kind_(kind)
{ }

// Works in two phases. Header lines are read for the type until "EndOfHeader"; after that, lines
// become rows if the type matched the requested kind. A recording of another type, or without a
// type line, therefore runs through without output. The result tells whether something was
// appended to out.
bool FrameWriter::take(QByteArrayView line, std::string& out)
{
    if (!inBody_) {
        if (line.startsWith("Type:")) {
            type_ = QString::fromUtf8(line.sliced(5)).trimmed();
            typeMatches_ = isTextKind(kind_) && type_ == exportKindCode(kind_);
        } else if (line == "EndOfHeader") {
            inBody_ = true;
            if (typeMatches_ && kind_ == QxExportKind::physical) {
                // Returns true without setting wrote_, so a recording that ends after its header
                // does not count as having data and its file is dropped.
                out.append("ISO时间,Unix时间,计数器,ID,通道,错误码,波长,物理值,阈值报警,变化率报警\n");
                return true;
            }
        }
        return false;
    }
    if (!typeMatches_ || line.isEmpty())
        return false;
    // Counts non-empty body lines before they are parsed. The counter column therefore shows the
    // position in the recording and has gaps where a line gave no row.
    ++lines_;
    if (!row(line, out))
        return false;
    wrote_ = true;
    return true;
}

bool FrameWriter::row(QByteArrayView line, std::string& out)
{
    QByteArrayView rest;
    const QByteArrayView first = firstField(line, rest);
    const bool hasRest = first.size() < line.size();
    const std::optional<qint64> ns = lineTimeNs(first);
    if (!ns)
        return false;
    // Time and counter are written before it is known whether the line holds a usable entry. If it
    // does not, the output is cut back to this mark, so no partial row remains.
    const size_t mark = out.size();
    appendTimePair(out, *ns);
    out.push_back(',');
    appendInt(out, lines_);
    bool made = false;
    switch (kind_) {
    case QxExportKind::wavelength: made = wavelengthRow(rest, hasRest, out); break;
    case QxExportKind::physical: made = physicalRow(rest, hasRest, out); break;
    case QxExportKind::spectrum: {
        QByteArrayView tail;
        const QByteArrayView channelText = hasRest ? firstField(rest, tail) : QByteArrayView();
        const std::optional<qint64> channel = hasRest ? intOf(channelText) : std::nullopt;
        // Time, channel and point count at least.
        if (channel && channelText.size() < rest.size()) {
            out.push_back(',');
            appendInt(out, *channel);
            spectrumRow(rest, out);
            made = true;
        }
        break;
    }
    default: break;
    }
    if (!made) {
        out.resize(mark);
        return false;
    }
    out.push_back('\n');
    return true;
}

// Accepts chunks cut at any byte. Complete lines inside a chunk are passed on as views without
// copying; the unfinished tail waits in carry_ for the next chunk. Both carriage return and line
// feed end a line, so a CR LF pair adds an empty line, which the writer ignores, even when the
// pair is split between chunks.
void LineFeeder::feed(QByteArrayView bytes)
{
    qsizetype start = 0;
    const qsizetype n = bytes.size();
    const char* p = bytes.data();
    for (qsizetype i = 0; i < n; ++i) {
        // Most bytes are neither break; find the next line feed fast, then look for a carriage return before it.
        if (p[i] != '\n' && p[i] != '\r') {
            const void* lf = std::memchr(p + i, '\n', size_t(n - i));
            const qsizetype end = lf ? static_cast<const char*>(lf) - p : n;
            const void* cr = std::memchr(p + i, '\r', size_t(end - i));
            i = cr ? static_cast<const char*>(cr) - p : end;
            // No break is left in this chunk; what follows start is kept as the tail below.
            if (i >= n)
                break;
        }
        // The line began in an earlier chunk, so its end is joined to the stored part, which must
        // then be emptied before the next line.
        if (!carry_.isEmpty()) {
            carry_.append(p + start, i - start);
            line(carry_);
            carry_.clear();
        } else {
            line(QByteArrayView(p + start, i - start));
        }
        start = i + 1;
    }
    if (start < n)
        carry_.append(p + start, n - start);
}

// Needed after the last chunk, since a final line without a break is still waiting. The tail is
// taken out of carry_, so a second call does nothing.
void LineFeeder::finish()
{
    if (!carry_.isEmpty())
        line(std::exchange(carry_, {}));
}

void LineFeeder::line(QByteArrayView raw)
{
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f'; };
    qsizetype b = 0, e = raw.size();
    while (b < e && blank(raw[b]))
        ++b;
    while (e > b && blank(raw[e - 1]))
        --e;
    QByteArrayView trimmed = raw.sliced(b, e - b);
    // Blanks beyond ASCII are trimmed by the text's own rules; that needs the decoded line.
    QByteArray wide;
    if (!trimmed.isEmpty() && (uchar(trimmed.front()) >= 0x80 || uchar(trimmed.back()) >= 0x80)) {
        // The view is pointed at the new array, which is why that array is declared outside this
        // block.
        wide = QString::fromUtf8(trimmed).trimmed().toUtf8();
        trimmed = wide;
    }
    // Hands the buffer over at every 200th body line, provided that line gave output; otherwise
    // the rows wait for a later multiple of 200 or the final write.
    if (writer_.take(trimmed, out_) && writer_.lines() % 200 == 0)
        flush_(out_);
}

} // namespace csv_export

namespace {

using csv_export::FrameWriter;
using csv_export::LineFeeder;

// ---- the run

struct Work {
    QString dir;
    // Names of finished files. An output that is discarded does not enter, so its name stays free
    // for the next one.
    QSet<QString> taken;
    std::vector<QString> produced; // full paths in order
};

void writeAll(QFile& file, std::string& out)
{
    if (out.empty())
        return;
    // A short write counts as a failure. The buffer is emptied after a full write, so callers go
    // on appending to the same string.
    if (file.write(out.data(), qint64(out.size())) != qint64(out.size()))
        throw std::runtime_error("write failed");
    out.clear();
}

// Opens the output file under a name unique in this export; keep() registers it.
class Output {
public:
    // The members are initialised in the order of their declaration: the name needs the set of
    // taken names, and the file needs the name.
    Output(Work& work, const QString& name)
        : work_(work)
        , name_(csv_export::uniqueName(name, work.taken))
        , file_(QDir(work.dir).filePath(name_))
    {
        if (!file_.open(QIODevice::WriteOnly | QIODevice::Truncate))
            throw std::runtime_error("cannot create output");
    }
    ~Output()
    {
        // Covers both an exception on the way and an end without keeping: the file is closed and
        // removed, so the working folder holds no half-written CSV.
        if (!kept_) {
            file_.close();
            file_.remove();
        }
    }
    QFile& file() { return file_; }
    void end(bool keep)
    {
        // Flushing first brings out write errors while the file is still unregistered; a file
        // enters the list of results after its bytes were accepted.
        if (!file_.flush())
            throw std::runtime_error("write failed");
        file_.close();
        if (!keep)
            return; // the destructor removes it
        kept_ = true;
        work_.taken.insert(name_);
        work_.produced.push_back(file_.fileName());
    }

private:
    Work& work_;
    QString name_;
    QFile file_;
    bool kept_ = false;
};

// Gives the bytes of a source to the sink; the producer throws what its decoder throws.
using Producer = std::function<void(const codecs::Sink&)>;

void writeFrames(Work& work, QxExportKind kind, const QString& outName, const Producer& produce)
{
    try {
        Output output(work, outName);
        FrameWriter writer(kind);
        std::string out;
        out.reserve(size_t(kChunk) / 4);
        // The feeder fills the buffer and calls back to empty it, so memory stays small for a long
        // recording. The last partial line and the last rows still need finish and writeAll, in
        // this order, before the output ends.
        LineFeeder feeder(writer, out, [&](std::string& o) { writeAll(output.file(), o); });
        produce([&](QByteArrayView bytes) { feeder.feed(bytes); });
        feeder.finish();
        writeAll(output.file(), out);
        // A source without a single data row leaves no file; that is how a recording of another
        // type is skipped.
        output.end(writer.wrote());
    } catch (const FormatError&) {
        // A format error keeps its own message. Other standard exceptions, such as a failed read
        // or write, are turned into one general format error.
        throw;
    } catch (const std::exception&) {
        throw FormatError(QStringLiteral("解不开"));
    }
}

void readRange(QFile& file, qint64 from, qint64 length, const codecs::Sink& sink)
{
    if (!file.seek(from))
        throw std::runtime_error("seek failed");
    QByteArray chunk;
    while (length > 0) {
        chunk.resize(qsizetype(std::min<qint64>(length, kChunk)));
        const qint64 got = file.read(chunk.data(), chunk.size());
        // Reaching the end before the requested length means the file is shorter than expected,
        // which is an error and not a quiet stop. A length of zero does not call the sink at all.
        if (got <= 0)
            throw std::runtime_error("read failed");
        sink(QByteArrayView(chunk.constData(), got));
        length -= got;
    }
}

// Reads byte by byte, so neither the machine's byte order nor alignment matters. The unsigned
// casts keep bytes from 0x80 up from spreading their sign.
quint16 le16(const char* p) { return quint16(uchar(p[0]) | uchar(p[1]) << 8); }
quint32 le32(const char* p) { return quint32(le16(p)) | quint32(le16(p + 2)) << 16; }

void zipFrames(Work& work, QxExportKind kind, const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw FormatError(QStringLiteral("解不开"));
    const qint64 size = file.size();
    qint64 pos = 0;
    bool found = false;
    while (true) {
        // A local file header has 30 fixed bytes. Fewer left means the walk is over, which is an
        // error just when no entry was seen.
        if (size - pos < 30) {
            if (!found)
                throw FormatError(QStringLiteral("压缩包是空的"));
            return;
        }
        char h[30];
        if (!file.seek(pos) || file.read(h, 30) != 30)
            throw FormatError(QStringLiteral("解不开"));
        // The walk goes from one local header to the next and does not use the central directory.
        // The first other signature after an entry, normally that directory, ends it.
        if (le32(h) != 0x04034B50) {
            if (!found)
                throw FormatError(QStringLiteral("不是压缩包"));
            return;
        }
        found = true;
        const quint16 flags = le16(h + 6);
        if (flags & 1)
            throw FormatError(QStringLiteral("不支持加密的压缩包"));
        // With this flag the sizes follow the data, so the header cannot tell where the entry ends
        // and the next one begins.
        if (flags & 8)
            throw FormatError(QStringLiteral("压缩包把长度写在文件尾，没法按帧读"));
        const quint16 method = le16(h + 8);
        const qint64 compressed = le32(h + 18);
        const int nameLength = le16(h + 26);
        const int extraLength = le16(h + 28);
        // Name and extra field lie between the fixed header and the data: at position 0, with an
        // 8-byte name and no extra field, the data starts at 38.
        const qint64 dataStart = pos + 30 + nameLength + extraLength;
        const qint64 dataEnd = dataStart + compressed;
        if (dataEnd > size)
            throw FormatError(QStringLiteral("压缩包内容不完整"));
        // Relies on the read position left right after the 30 header bytes, so no seek may come
        // between the two reads.
        const QString name = QString::fromUtf8(file.read(nameLength));
        // Moved on before the entry is examined, so skipping a folder entry continues with the
        // next header instead of reading this one again.
        pos = dataEnd;
        if (name.isEmpty() || name.endsWith(u'/'))
            continue;
        const QString outName = csv_export::csvName(name);
        // Methods 0 (stored) and 8 (deflate) are handled. The check comes before an output file is
        // created.
        if (method != 0 && method != 8)
            throw FormatError(QStringLiteral("不认识的压缩方式"));
        writeFrames(work, kind, outName, [&](const codecs::Sink& sink) {
            if (method == 0) {
                readRange(file, dataStart, compressed, sink);
                return;
            }
            codecs::StreamDecoder inflate(Codec::deflate, codecs::kNoLimit);
            readRange(file, dataStart, compressed, [&](QByteArrayView in) { inflate.write(in, sink); });
            inflate.finish(sink);
        });
    }
}

void convertText(Work& work, QxExportKind kind, const ExportInput& in)
{
    // An archive can give one CSV per entry; the other sources give at most one.
    if (in.name.endsWith(u".zip")) {
        zipFrames(work, kind, in.path);
        return;
    }
    std::optional<Codec> codec;
    if (in.name.endsWith(u".gz"))
        codec = Codec::gzip;
    else if (in.name.endsWith(u".xz"))
        codec = Codec::xz;
    else if (in.name.endsWith(u".bz2"))
        codec = Codec::bzip2;
    const QString outName = csv_export::csvName(in.name);
    writeFrames(work, kind, outName, [&](const codecs::Sink& sink) {
        QFile file(in.path);
        // Thrown inside the producer, so writeFrames removes the output it has just created and
        // reports a format error.
        if (!file.open(QIODevice::ReadOnly))
            throw std::runtime_error("cannot open");
        const qint64 size = file.size();
        if (!codec) {
            readRange(file, 0, size, sink);
            return;
        }
        codecs::StreamDecoder decoder(*codec, codecs::kNoLimit);
        readRange(file, 0, size, [&](QByteArrayView in) { decoder.write(in, sink); });
        decoder.finish(sink);
    });
}

// ---- capture rows

const char kHex[] = "0123456789abcdef";

// Collects all statistics records first, because the set of columns is known only after the last
// one has been seen.
class StatsCsv {
public:
    void take(const Qx2EventItem& e)
    {
        if (e.name != u"stats")
            return;
        Row row;
        row.timeNs = e.timeNs;
        for (const QString& token : e.detail.split(u' ', Qt::SkipEmptyParts)) {
            // Splits at the first "=", so a value may contain another one: "a=b=c" gives key "a"
            // and value "b=c". Tokens without "=" or with an empty key are skipped.
            const qsizetype eq = token.indexOf(u'=');
            if (eq < 1)
                continue;
            row.values[token.left(eq)] = token.mid(eq + 1);
        }
        const auto it = row.values.find(QStringLiteral("if"));
        if (it != row.values.end()) {
            row.ifName = it->second;
            // The interface has its own column; left among the values it would appear again as an
            // extra one.
            row.values.erase(it);
        }
        for (const auto& [key, value] : row.values)
            if (!fixedKeys().contains(key))
                extraKeys_.insert(key);
        rows_.push_back(std::move(row));
    }
    // The number of rows written.
    qint64 write(QFile& file) const
    {
        // Nothing is written, not even a header, and the zero makes the caller discard the file.
        if (rows_.empty())
            return 0;
        std::string out = "ISO时间,Unix时间,接口";
        // Fixed columns come first, then the extra keys in sorted order, each once.
        QStringList columns = fixedKeys();
        for (const QString& key : extraKeys_)
            columns << key;
        for (const QString& c : columns) {
            out.push_back(',');
            appendField(out, c);
        }
        out.push_back('\n');
        qint64 n = 0;
        for (const Row& r : rows_) {
            appendTimePair(out, r.timeNs);
            out.push_back(',');
            appendField(out, r.ifName);
            for (const QString& c : columns) {
                out.push_back(',');
                const auto it = r.values.find(c);
                // A record without this key leaves the cell empty; the comma is already written,
                // so later values stay under their headings.
                if (it != r.values.end())
                    appendField(out, it->second);
            }
            out.push_back('\n');
            if (++n % 200 == 0)
                writeAll(file, out);
        }
        writeAll(file, out);
        return n;
    }

private:
    struct Row {
        qint64 timeNs = 0;
        QString ifName;
        std::map<QString, QString> values;
    };
    static const QStringList& fixedKeys()
    {
        static const QStringList keys { QStringLiteral("recv"), QStringLiteral("kernel_drop"),
            QStringLiteral("filter_reject"), QStringLiteral("paused_drop"), QStringLiteral("ring_drop"),
            QStringLiteral("saved") };
        return keys;
    }
    std::vector<Row> rows_;
    std::set<QString> extraKeys_;
};

// Adds no quoting; text that may contain commas, quotes or line breaks has to go through
// appendField.
void appendUtf8(std::string& out, const QString& text)
{
    const QByteArray b = text.toUtf8();
    out.append(b.constData(), size_t(b.size()));
}

// Appends the record's rows for the kind; their number.
int captureRows(const Qx2Item& item, QxExportKind kind, std::string& out)
{
    if (kind == QxExportKind::packets) {
        if (const auto* d = std::get_if<Qx2Datagram>(&item)) {
            appendTimePair(out, d->timeNs);
            out.push_back(',');
            appendUtf8(out, d->address);
            out.push_back(',');
            appendInt(out, d->port);
            out.push_back(',');
            appendInt(out, d->payload.size());
            out.push_back(',');
            const size_t at = out.size();
            // The space for the payload is made in one step, two characters per byte, and filled
            // through a pointer: byte 0xAF becomes "af". The unsigned cast keeps the table index
            // from turning negative.
            out.resize(at + size_t(d->payload.size()) * 2);
            char* h = out.data() + at;
            for (char c : d->payload) {
                *h++ = kHex[uchar(c) >> 4];
                *h++ = kHex[uchar(c) & 15];
            }
            out.push_back(',');
            if (d->originalLength != d->payload.size()) {
                out.append("截断，原有 ");
                appendInt(out, d->originalLength);
                out.append(" 字节");
            }
            out.push_back('\n');
            return 1;
        }
        if (const auto* l = std::get_if<Qx2Loss>(&item)) {
            appendTimePair(out, l->timeNs);
            // The five commas leave address, port, size and payload empty, so the loss text lands
            // in the remark column.
            out.append(",,,,,丢失 ");
            appendInt(out, l->count);
            out.append(" 个（");
            appendUtf8(out, l->stage ? qx2LossStageLabel(*l->stage) : QStringLiteral("未知环节"));
            out.append("）\n");
            return 1;
        }
        return 0;
    }
    if (kind == QxExportKind::events) {
        const auto* e = std::get_if<Qx2EventItem>(&item);
        // Statistics records are events too, but have their own export kind and are left out here.
        if (!e || e->name == u"stats")
            return 0;
        appendTimePair(out, e->timeNs);
        out.push_back(',');
        appendUtf8(out, qx2SeverityName(e->severity));
        out.push_back(',');
        appendField(out, e->name);
        out.push_back(',');
        appendField(out, e->detail);
        out.push_back('\n');
        return 1;
    }
    if (kind == QxExportKind::highSpeed) {
        const auto* b = std::get_if<Qx2HsFrames>(&item);
        if (!b)
            return 0;
        // A record stores the number of its first frame; the others count on from it, and each
        // frame's time is the record's time plus its own offset.
        quint32 seq = b->firstSeq;
        for (const Qx2HsFrame& f : b->frames) {
            appendTimePair(out, b->timeNs + qint64(f.dtNs));
            out.push_back(',');
            appendInt(out, seq++);
            for (qint64 pm : f.pm) {
                out.push_back(',');
                appendInt(out, pm);
            }
            out.push_back('\n');
        }
        return int(b->frames.size());
    }
    return 0;
}

std::string captureHeader(QxExportKind kind, const Qx2Item& first)
{
    if (kind == QxExportKind::packets)
        return "ISO时间,Unix时间,来源地址,来源端口,字节数,负载十六进制,备注\n";
    if (kind == QxExportKind::events)
        return "ISO时间,Unix时间,级别,事件,内容\n";
    std::string h = "ISO时间,Unix时间,帧序号";
    // The number of channel columns comes from the first record that produced rows.
    const auto* b = std::get_if<Qx2HsFrames>(&first);
    for (int c = 1; b && c <= b->channels; ++c) {
        h.append(",通道");
        appendInt(h, c);
    }
    h.push_back('\n');
    return h;
}

void writePcapngCsv(Work& work, QxExportKind kind, const QString& outName, Qx2Items& items)
{
    Output output(work, outName);
    if (kind == QxExportKind::stats) {
        StatsCsv stats;
        while (const std::optional<Qx2Item> item = items.next())
            if (const auto* e = std::get_if<Qx2EventItem>(&*item))
                stats.take(*e);
        output.end(stats.write(output.file()) > 0);
        return;
    }
    std::string out;
    qint64 rows = 0, sinceFlush = 0;
    while (const std::optional<Qx2Item> item = items.next()) {
        const size_t mark = out.size();
        const int n = captureRows(*item, kind, out);
        if (n == 0)
            continue;
        if (rows == 0) {
            const std::string header = captureHeader(kind, *item);
            // The header waits for the first record that gives rows, since it may depend on it,
            // and goes in before those rows. A capture without matching records thus stays empty
            // and is dropped.
            out.insert(mark, header);
        }
        rows += n;
        sinceFlush += n;
        // Rows since the last write are counted apart because one record can add many: going from
        // 150 to 250 would miss an exact multiple of 200.
        if (sinceFlush >= 200) {
            writeAll(output.file(), out);
            sinceFlush = 0;
        }
    }
    writeAll(output.file(), out);
    output.end(rows > 0);
}

ZipEntries captureArchive(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw FormatError(QStringLiteral("打不开文件：") + QFileInfo(path).fileName());
    // Stored entries cost their size plus headers; beyond that the content cannot fit the limit.
    if (file.size() > csv_export::kCaptureArchiveLimit + 16 * 1048576)
        throw FormatError(QStringLiteral("压缩包解开后超过 256MB"));
    // The archive and its entries are held in memory, which is why this path has a size limit
    // while text recordings are streamed.
    const QByteArray bytes = file.readAll();
    try {
        ZipEntries entries = ZipStore::read(bytes, csv_export::kCaptureArchiveLimit, csv_export::kCaptureArchiveLimit);
        if (entries.isEmpty())
            throw FormatError(QStringLiteral("压缩包是空的"));
        return entries;
    } catch (const ZipLimitError&) {
        throw FormatError(QStringLiteral("压缩包解开后超过 256MB"));
    }
}

void convertCapture(Work& work, QxExportKind kind, const ExportInput& in)
{
    // A file of another group is passed over without an error. If that happens to all inputs,
    // exportSavedFilesNow finds nothing produced and reports it.
    if (savedFileKind(in.name) != exportKindGroup(kind))
        return;
    if (in.name.endsWith(u".zip")) {
        const ZipEntries entries = captureArchive(in.path);
        for (const auto& [name, bytes] : entries) {
            // Entries with equal base names do not collide: Output puts a number before a name
            // that is already taken.
            const QString outName = csv_export::pcapngCsvName(name, kind);
            Qx2Items items = Qx2Items::memory(bytes);
            writePcapngCsv(work, kind, outName, items);
        }
        return;
    }
    const QString outName = csv_export::pcapngCsvName(in.name, kind);
    Qx2Items items = Qx2Items::open(in.path);
    try {
        writePcapngCsv(work, kind, outName, items);
    } catch (...) {
        // The reader is closed before the exception moves on, as it is after a normal run.
        items.close();
        throw;
    }
    items.close();
}

// ---- result

QString vacant(const QString& folder, const QString& name)
{
    const QDir dir(folder);
    QString path = dir.filePath(name);
    // Tests the disk rather than the names of this export, so results of earlier exports are kept:
    // an existing "a.csv" leads to "2_a.csv".
    for (int n = 2; QFileInfo::exists(path); ++n)
        path = dir.filePath(QString::number(n) + u'_' + name);
    return path;
}

void put16(QByteArray& b, quint16 v)
{
    b.append(char(v & 0xFF));
    b.append(char(v >> 8));
}
void put32(QByteArray& b, quint32 v)
{
    // Low half first, so the value is little-endian as zip requires: 0x04034B50 is written as 50
    // 4B 03 04.
    put16(b, quint16(v & 0xFFFF));
    put16(b, quint16(v >> 16));
}

// The checksum stands in the header before the data, so each file is read once here and a second
// time when it is copied.
quint32 fileCrc(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        throw std::runtime_error("cannot read csv");
    uLong crc = ::crc32(0L, Z_NULL, 0);
    readRange(f, 0, f.size(),
        [&](QByteArrayView in) { crc = ::crc32(crc, reinterpret_cast<const Bytef*>(in.data()), uInt(in.size())); });
    return quint32(crc);
}

// The format has no room for more: refusing is better than writing an archive that lies about its sizes.
void checkZipLimits(const std::vector<QString>& files)
{
    if (qint64(files.size()) > csv_export::kZipMaxEntries)
        throw FormatError(QStringLiteral("导出的文件超过 65535 个，无法打包"));
    // 64-bit sums, so they can pass the limit and be compared with it without wrapping first.
    qint64 offset = 0, directory = 0;
    for (const QString& path : files) {
        const qint64 size = QFileInfo(path).size();
        const qint64 nameLength = QFileInfo(path).fileName().toUtf8().size();
        if (size > csv_export::kZipMaxBytes || offset > csv_export::kZipMaxBytes)
            throw FormatError(QStringLiteral("导出的文件合计超过 4GB，无法打包"));
        // Mirrors the layout written by writeStoredZip: 30 bytes plus name and data per file, and
        // 46 bytes plus name in the directory. A 100-byte file with a 5-byte name adds 135 and 51.
        // Both places must change together.
        offset += 30 + nameLength + size;
        directory += 46 + nameLength;
    }
    if (offset > csv_export::kZipMaxBytes || directory > csv_export::kZipMaxBytes)
        throw FormatError(QStringLiteral("导出的文件合计超过 4GB，无法打包"));
}

void writeStoredZip(const std::vector<QString>& files, const QString& target)
{
    // Runs before the target is created. The 32-bit offset and the 16-bit entry count below rely
    // on these limits.
    checkZipLimits(files);
    QFile out(target);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw std::runtime_error("cannot create zip");
    QByteArray directory;
    quint32 offset = 0;
    for (const QString& path : files) {
        const quint32 crc = fileCrc(path);
        const QByteArray name = QFileInfo(path).fileName().toUtf8();
        QFile in(path);
        if (!in.open(QIODevice::ReadOnly))
            throw std::runtime_error("cannot read csv");
        const quint32 size = quint32(in.size());
        QByteArray h;
        put32(h, 0x04034B50);
        put16(h, 20);
        // This flag marks the file name as UTF-8; names can contain non-ASCII characters.
        put16(h, 0x0800);
        put16(h, 0);
        put16(h, 0);
        put16(h, 0);
        put32(h, crc);
        // Compressed and uncompressed size are equal, since the data is stored as it is.
        put32(h, size);
        put32(h, size);
        put16(h, quint16(name.size()));
        put16(h, 0);
        h.append(name);
        if (out.write(h) != h.size())
            throw std::runtime_error("write failed");
        readRange(in, 0, size, [&](QByteArrayView bytes) {
            if (out.write(bytes.data(), bytes.size()) != bytes.size())
                throw std::runtime_error("write failed");
        });
        // The directory entry repeats the header's values and is collected in memory, because the
        // directory follows the data of the last file.
        put32(directory, 0x02014B50);
        put16(directory, 20);
        put16(directory, 20);
        put16(directory, 0x0800);
        put16(directory, 0);
        put16(directory, 0);
        put16(directory, 0);
        put32(directory, crc);
        put32(directory, size);
        put32(directory, size);
        put16(directory, quint16(name.size()));
        put16(directory, 0);
        put16(directory, 0);
        put16(directory, 0);
        put16(directory, 0);
        put32(directory, 0);
        // Position of this file's local header, so it must be taken before the offset moves past
        // the file below.
        put32(directory, offset);
        directory.append(name);
        offset += quint32(h.size()) + size;
    }
    // The closing record is appended to a copy, so the size of the directory alone can still be
    // read from the original.
    QByteArray end = directory;
    put32(end, 0x06054B50);
    put16(end, 0);
    put16(end, 0);
    put16(end, quint16(files.size()));
    put16(end, quint16(files.size()));
    put32(end, quint32(directory.size()));
    put32(end, offset);
    put16(end, 0);
    if (out.write(end) != end.size() || !out.flush())
        throw std::runtime_error("write failed");
    out.close();
}

} // namespace

QxCsvExport exportSavedFilesNow(const std::vector<ExportInput>& inputs, QxExportKind kind, const QString& outFolder)
{
    if (inputs.empty())
        throw FormatError(QStringLiteral("先选择文件"));
    if (!QDir().mkpath(outFolder))
        throw std::runtime_error("cannot create the output folder");
    // Removed with everything in it when this returns or throws.
    QTemporaryDir working(QDir(outFolder).filePath(QStringLiteral("frames-XXXXXX")));
    if (!working.isValid())
        throw std::runtime_error("cannot create the working folder");
    Work work;
    work.dir = working.path();
    // An exception from one input ends the whole export; files already converted go away with the
    // working folder.
    for (const ExportInput& in : inputs) {
        if (isTextKind(kind))
            convertText(work, kind, in);
        else
            convertCapture(work, kind, in);
    }
    if (work.produced.empty())
        throw FormatError(QStringLiteral("所选文件不是") + exportKindLabel(kind) + QStringLiteral("数据"));
    // A single CSV is moved as it is; two or more are packed, and both source and target are
    // replaced.
    QString source = work.produced.front();
    QString target = vacant(outFolder, QFileInfo(source).fileName());
    if (work.produced.size() > 1) {
        // Built inside the working folder and moved at the end, so a failure leaves no partial archive.
        source = QDir(work.dir).filePath(QStringLiteral("archive.zip.part"));
        writeStoredZip(work.produced, source);
        target = vacant(outFolder, csv_export::zipName(int(work.produced.size()), QDateTime::currentDateTime()));
    }
    // Renaming does not overwrite, so a file that took the chosen name in the meantime makes the
    // export fail instead of being lost.
    if (!QFile::rename(source, target))
        throw std::runtime_error("cannot move the result");
    return { QFileInfo(target).fileName(), target };
}

QThreadPool& exportPool()
{
    // One export at a time: each streams whole files and the page runs one at a time anyway.
    static QThreadPool pool;
    // A static initialiser runs once, even with several threads, so the limit is set before the
    // pool is first handed out.
    static const bool sized = [] {
        pool.setMaxThreadCount(1);
        return true;
    }();
    Q_UNUSED(sized);
    return pool;
}

namespace export_temp {

namespace {
// The list has no lock: make, release, held and the shutdown hook must run on the same thread. The
// pool's worker gets a copied path and does not touch it.
QStringList& folders()
{
    static QStringList held;
    return held;
}
} // namespace

std::optional<QString> make()
{
    QTemporaryDir temp(QDir(QDir::tempPath()).filePath(QStringLiteral("qx2-export-XXXXXX")));
    if (!temp.isValid())
        return std::nullopt;
    // Without this the folder would be deleted when the local object goes out of scope at the
    // return.
    temp.setAutoRemove(false);
    folders().append(temp.path());
    return temp.path();
}

void release(const QString& path)
{
    folders().removeAll(path);
    // Unlinking a result of gigabytes takes a while as well: in the export worker.
    exportPool().start([path] { QDir(path).removeRecursively(); });
}

QStringList held() { return folders(); }

void registerCleanup(ShutdownHooks* hooks)
{
    if (!hooks)
        return;
    hooks->add([] {
        // Work still running writes into these folders (or removes released ones); it ends first.
        exportPool().waitForDone();
        for (const QString& path : held())
            QDir(path).removeRecursively();
        folders().clear();
    });
}

} // namespace export_temp

QFuture<CsvExportOutcome> exportSavedFiles(std::vector<ExportInput> inputs, QxExportKind kind, QString outFolder)
{
    // The inputs are moved into the task, so the caller's objects need not outlive the call.
    return QtConcurrent::run(&exportPool(), [inputs = std::move(inputs), kind, outFolder = std::move(outFolder)] {
        // A format error adds its message. Another standard exception leaves the outcome as
        // constructed, without file or message, and does not pass through the future.
        CsvExportOutcome outcome;
        try {
            outcome.file = exportSavedFilesNow(inputs, kind, outFolder);
        } catch (const FormatError& e) {
            outcome.message = e.message();
        } catch (const std::exception&) { }
        return outcome;
    });
}

} // namespace qx
