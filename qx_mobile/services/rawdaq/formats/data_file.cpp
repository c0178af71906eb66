/*
 * Turns measurement frames into text lines of comma-separated fields and reads such lines back
 * into frames. The build functions fill a QString, the append functions add that line as UTF-8 to
 * a byte buffer, and wlLine, osLine and pvLine return it alone. On the way back, takeLines cuts
 * the bytes at line feeds and feeds them in file order to a DataFileReader, which learns the kind
 * from the header and then passes each body line to parseDataLine. Builders and parser share one
 * layout, so a change to one needs the same change in the other.
 */
#include "qx_mobile/services/rawdaq/formats/data_file.h"

#include "qx_mobile/services/rawdaq/formats/pcapng.h"
#include "qx_mobile/utils/number_text.h"

#include <QFile>
#include <QFileInfo>
#include <QStringEncoder>
#include <QStringList>
#include <cmath>
#include <limits>

namespace qx {

namespace {

// The ASCII lines are built as bytes in one buffer sized for the worst case and widened once:
// far cheaper than appending number by number to a QString.
constexpr std::size_t kIntChars = num::kMaxIntChars;
using num::putInt;

// Room for `fields` integers with their separators, plus one spare. The buffer belongs to the
// thread and is reused, so the pointer holds only until the next call on that thread; a builder
// must widen its text before anything else asks for scratch.
char* scratch(std::size_t fields)
{
    thread_local std::string b;
    if (b.size() < (fields + 1) * (kIntChars + 2))
        b.resize((fields + 1) * (kIntChars + 2));
    return b.data();
}

// Each byte becomes one QChar, which is right only because the integer lines are pure ASCII.
void widen(QString& out, const char* begin, const char* end)
{
    out.resize(qsizetype(end - begin));
    QChar* q = out.data();
    for (const char* c = begin; c != end; ++c)
        *q++ = QChar(uchar(*c));
}

// The text goes through a byte string kept per thread, so a line with many values need not
// allocate one for each.
void appendFixed4(QString& out, double v)
{
    thread_local std::string s;
    s.clear();
    num::appendFixed(s, v, 4);
    out.append(QLatin1StringView(s.data(), qsizetype(s.size())));
}

// Bets on ASCII: one byte is reserved per character and copied straight over. The first character
// from 0x80 up drops that attempt, and the whole line is encoded again from `at`, so bytes already
// in `out` stay untouched.
void appendUtf8(QByteArray& out, const QString& line)
{
    const qsizetype at = out.size();
    out.resize(at + line.size());
    char* d = out.data() + at;
    const ushort* p = line.utf16();
    for (qsizetype i = 0; i < line.size(); ++i) {
        if (p[i] >= 0x80) {
            // Encoded in place: a state or unit in Chinese is on nearly every "pv" line.
            QStringEncoder utf8(QStringEncoder::Utf8);
            // requiredSpace is an upper bound, so the buffer is cut back to the real end
            // afterwards. This resize may move the buffer, after which `d` must not be used.
            out.resize(at + utf8.requiredSpace(line.size()));
            char* const end = utf8.appendToBuffer(out.data() + at, line);
            out.resize(end - out.constData());
            return;
        }
        d[i] = char(p[i]);
    }
}

// A real id or channel as the integer the line holds; values that have none give 0.
qint64 truncated(std::optional<double> v)
{
    // NaN and infinity would make the cast below undefined, so they give 0 like a missing value.
    if (!v || !std::isfinite(*v))
        return 0;
    const double t = std::trunc(*v);
    // The bound lies a little below the largest qint64, about 9.223e18, so whatever passes fits
    // the cast. 12.9 becomes 12 and -3.7 becomes -3.
    if (t >= 9.2e18)
        return std::numeric_limits<qint64>::max();
    if (t <= -9.2e18)
        return std::numeric_limits<qint64>::min();
    return qint64(t);
}

// The unit sits in a "," separated line: commas, and line breaks that would split the line, become
// blanks. ":" stays: the reader takes the fixed parts from both ends.
void appendUnit(QString& out, const QString& unit)
{
    // Only the text added here is searched; the commas already in the line are its separators and
    // must stay.
    const qsizetype at = out.size();
    out += unit;
    for (QChar* c = out.data() + at; c != out.data() + out.size(); ++c)
        if (*c == QLatin1Char(',') || *c == QLatin1Char('\n') || *c == QLatin1Char('\r'))
            *c = QLatin1Char(' ');
}

QString stateOf(const DataPvPoint& p)
{
    // The alarm level counts only for a valid point. An invalid one is told apart by isVirtual
    // alone.
    if (p.valid)
        return p.alarmLevel == 2 ? QStringLiteral("报警")
            : p.alarmLevel == 1  ? QStringLiteral("预警")
                                 : QStringLiteral("正常");
    return p.isVirtual ? QStringLiteral("失败") : QStringLiteral("未匹配");
}

std::optional<qint64> intOf(QStringView s) { return num::parseDecimalInt(s.toString()); }
std::optional<double> realOf(QStringView s) { return num::parseDouble(s.toString()); }

int hexDigit(QChar c)
{
    const ushort u = c.unicode();
    if (u >= '0' && u <= '9')
        return u - '0';
    if (u >= 'a' && u <= 'f')
        return u - 'a' + 10;
    if (u >= 'A' && u <= 'F')
        return u - 'A' + 10;
    return -1;
}

// Needs at least four parts, which parseDataLine checks; the id, value, unit and state are read
// without a further test.
DataPvEntry pvEntryOf(const QList<QStringView>& parts)
{
    // A unit written elsewhere may hold ":": id and value are taken from the front, state, channel and
    // wavelength from the back, and the unit is what lies between.
    const qsizetype n = parts.size();
    // Up to six parts are read by position. With seven, as in "5:1.5:a:b:正常:2:1550", the last
    // three are state, channel and wavelength, and parts 2 and 3 join to the unit "a:b".
    const bool extra = n > 6;
    auto at = [&](qsizetype fromFront, qsizetype fromBack) -> std::optional<QStringView> {
        const qsizetype i = extra ? n - fromBack : fromFront;
        if (i < 0 || i >= n)
            return std::nullopt;
        return parts[i];
    };
    DataPvEntry e;
    e.id = intOf(parts[0]);
    e.value = realOf(parts[1]);
    if (extra) {
        QStringList unit;
        for (qsizetype i = 2; i < n - 3; ++i)
            unit << parts[i].toString();
        e.unit = unit.join(QLatin1Char(':'));
    } else {
        e.unit = parts[2].toString();
    }
    // Present in both cases: index 3 exists from four parts on, and with extra parts n - 3 is at
    // least 4.
    e.state = at(3, 3)->toString();
    // Lines with four or five parts lack the wavelength, and with four the channel too; those
    // fields then stay as they were.
    if (auto c = at(4, 2))
        e.channel = intOf(*c);
    if (auto w = at(5, 1))
        e.wavelengthPm = realOf(*w);
    return e;
}

} // namespace

QString dataFileCreatedText(std::chrono::system_clock::time_point t)
{
    using namespace std::chrono;
    // floor rounds down for times before 1970 too, so the time of day is never negative. The
    // calendar split uses no time zone, hence the "Z".
    const auto secs = floor<seconds>(t);
    const auto day = floor<days>(secs);
    const year_month_day ymd { day };
    const hh_mm_ss hms { secs - day };
    auto two = [](long v) { return QString::number(v).rightJustified(2, QLatin1Char('0')); };
    return QString::number(int(ymd.year())) + QLatin1Char('-') + two(unsigned(ymd.month())) + QLatin1Char('-')
        + two(unsigned(ymd.day())) + QLatin1Char('T') + two(hms.hours().count()) + QLatin1Char(':')
        + two(hms.minutes().count()) + QLatin1Char(':') + two(long(hms.seconds().count())) + QLatin1Char('Z');
}

// Time 1000 with peaks 1:1550123 and 2:1549000 gives "1000,1:1550123,2:1549000". Without peaks
// only the time is written, which still reads back as a frame.
void buildWlLine(QString& out, qint64 timeMs, std::span<const DataWlPeak> peaks)
{
    // Two integers for each peak and one for the time.
    char* const begin = scratch(2 * peaks.size() + 1);
    char* p = putInt(begin, timeMs);
    for (const DataWlPeak& pk : peaks) {
        *p++ = ',';
        p = putInt(p, pk.channel);
        *p++ = ':';
        p = putInt(p, pk.pm);
    }
    widen(out, begin, p);
}

// Channel 2 with the values 10, 20 and 30 at time 1000 gives "1000,2,3,10,20,30". The third field
// is the count that parseDataLine checks against the values it finds.
void buildOsLine(QString& out, qint64 timeMs, int channel, std::span<const quint16> values)
{
    char* const begin = scratch(values.size() + 3);
    char* p = putInt(begin, timeMs);
    *p++ = ',';
    p = putInt(p, channel);
    *p++ = ',';
    p = putInt(p, qint64(values.size()));
    for (const quint16 v : values) {
        *p++ = ',';
        p = putInt(p, v);
    }
    widen(out, begin, p);
}

// Each point has six parts: id, value, unit, state, channel and wavelength. A missing value or
// wavelength leaves its part empty but keeps the colons, since the reader goes by position.
void buildPvLine(QString& out, qint64 timeMs, std::span<const DataPvPoint> points)
{
    out.clear();
    num::appendInt(out, timeMs);
    for (const DataPvPoint& p : points) {
        out += QLatin1Char(',');
        num::appendInt(out, truncated(p.id));
        out += QLatin1Char(':');
        if (p.value)
            appendFixed4(out, *p.value);
        out += QLatin1Char(':');
        appendUnit(out, p.unit);
        out += QLatin1Char(':');
        out += stateOf(p);
        out += QLatin1Char(':');
        num::appendInt(out, truncated(p.channel));
        out += QLatin1Char(':');
        if (p.wavelengthPm)
            appendFixed4(out, *p.wavelengthPm);
    }
}

// No line feed is added. In a file the line needs one after it, or takeLines leaves it out.
void appendWlLine(QByteArray& out, qint64 timeMs, std::span<const DataWlPeak> peaks)
{
    thread_local QString line;
    buildWlLine(line, timeMs, peaks);
    appendUtf8(out, line);
}

void appendOsLine(QByteArray& out, qint64 timeMs, int channel, std::span<const quint16> values)
{
    thread_local QString line;
    buildOsLine(line, timeMs, channel, values);
    appendUtf8(out, line);
}

void appendPvLine(QByteArray& out, qint64 timeMs, std::span<const DataPvPoint> points)
{
    thread_local QString line;
    buildPvLine(line, timeMs, points);
    appendUtf8(out, line);
}

QByteArray wlLine(qint64 timeMs, std::span<const DataWlPeak> peaks)
{
    QByteArray out;
    appendWlLine(out, timeMs, peaks);
    return out;
}

QByteArray osLine(qint64 timeMs, int channel, std::span<const quint16> values)
{
    QByteArray out;
    appendOsLine(out, timeMs, channel, values);
    return out;
}

QByteArray pvLine(qint64 timeMs, std::span<const DataPvPoint> points)
{
    QByteArray out;
    appendPvLine(out, timeMs, points);
    return out;
}

// Gives nothing for a blank line or one whose first field is no integer. A kind that is not known
// here yields a frame holding just the time.
std::optional<DataFrame> parseDataLine(const QString& kind, QStringView line)
{
    line = line.trimmed();
    if (line.isEmpty())
        return std::nullopt;
    const QList<QStringView> fields = line.split(QLatin1Char(','));
    const std::optional<qint64> time = intOf(fields[0]);
    if (!time)
        return std::nullopt;
    DataFrame f;
    f.timeMs = *time;
    if (kind == QLatin1String("wl")) {
        for (qsizetype i = 1; i < fields.size(); ++i) {
            const QList<QStringView> parts = fields[i].split(QLatin1Char(':'));
            // A bad peak is skipped by itself and the others are kept, unlike a bad spectrum
            // value, which drops the whole line.
            if (parts.size() < 2)
                continue;
            const auto channel = intOf(parts[0]);
            const auto pm = intOf(parts[1]);
            if (channel && pm)
                f.peaks.push_back({ *channel, *pm });
        }
    } else if (kind == QLatin1String("os")) {
        // The count guards the values: a line cut short, or damaged, disagrees with it and is no frame.
        if (fields.size() >= 3) {
            const auto count = intOf(fields[2]);
            if (!count || *count != fields.size() - 3)
                return std::nullopt;
        }
        // A count of 0 passes the check above but leaves three fields, so the frame comes back
        // without a spectrum, as it does when the channel is unreadable.
        const auto channel = fields.size() >= 4 ? intOf(fields[1]) : std::nullopt;
        if (channel) {
            DataSpectrum s;
            s.channel = *channel;
            s.values.reserve(size_t(fields.size() - 3));
            for (qsizetype i = 3; i < fields.size(); ++i) {
                const auto v = intOf(fields[i]);
                if (!v)
                    return std::nullopt;
                // Leaving out one value would shift all later ones, so the line is given up.
                s.values.push_back(*v);
            }
            f.spectrum = std::move(s);
        }
    } else if (kind == QLatin1String("pv")) {
        for (qsizetype i = 1; i < fields.size(); ++i) {
            const QList<QStringView> parts = fields[i].split(QLatin1Char(':'));
            // Shorter entries are passed over: pvEntryOf reads four parts unchecked.
            if (parts.size() >= 4)
                f.points.push_back(pvEntryOf(parts));
        }
    } else if (kind == QLatin1String("raw")) {
        // The digits start at the third field; further fields are joined to them, so "1a,2f" gives
        // the bytes 1a and 2f. The second field is not read.
        QString hex;
        for (qsizetype i = 2; i < fields.size(); ++i)
            hex += fields[i];
        if (fields.size() >= 3 && hex.size() % 2 == 0) {
            QByteArray bytes;
            bytes.reserve(hex.size() / 2);
            bool ok = true;
            for (qsizetype i = 0; ok && i < hex.size(); i += 2) {
                const int hi = hexDigit(hex[i]);
                const int lo = hexDigit(hex[i + 1]);
                // A bad digit stops the loop. The byte appended below is then meaningless, but
                // `bytes` is thrown away and the frame keeps its time without a datagram.
                ok = hi >= 0 && lo >= 0;
                bytes.append(char(hi * 16 + lo));
            }
            if (ok)
                f.datagram = std::move(bytes);
        }
    }
    return f;
}

// Holds state from line to line, so each file needs its own reader and its lines in order. Header
// lines give no frame, and a later "Type:" line replaces an earlier one.
std::optional<DataFrame> DataFileReader::take(QStringView line)
{
    // Must come before the comparison with "EndOfHeader", which is exact: with a carriage return
    // left on, the body would never begin.
    if (line.endsWith(QLatin1Char('\r')))
        line.chop(1);
    if (!inBody_) {
        if (line == QLatin1String("EndOfHeader"))
            inBody_ = true;
        else if (line.startsWith(QLatin1String("Type:")))
            kind_ = line.mid(5).trimmed().toString();
        return std::nullopt;
    }
    return parseDataLine(kind_, line);
}

namespace {

// Lines are split as bytes (a UTF-8 sequence never holds a line feed) and decoded one at a time. A last
// line without its line feed was cut (a short write, a power cut, a cut copy) and is no frame: a cut
// time or value would read as a frame that never existed.
void takeLines(QByteArrayView bytes, DataFileReader& reader, DataFileContent& content)
{
    for (;;) {
        const qsizetype end = bytes.indexOf('\n');
        if (end < 0)
            return;
        // The decoded string is gone once `f` is set, so a frame may not keep views into the line;
        // this is why pvEntryOf copies its texts.
        if (auto f = reader.take(QString::fromUtf8(bytes.first(end))))
            content.frames.push_back(std::move(*f));
        bytes = bytes.sliced(end + 1);
    }
}

} // namespace

// Text without an "EndOfHeader" line gives no frames, however many data lines it holds.
DataFileContent readDataText(QByteArrayView bytes)
{
    DataFileReader reader;
    DataFileContent content;
    takeLines(bytes, reader, content);
    content.kind = reader.kind();
    return content;
}

DataFileContent readDataFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw FormatError(QStringLiteral("打不开文件：") + QFileInfo(path).fileName());
    // Compressed files are read and unpacked whole before any line is split.
    if (isCompressedName(path))
        return readDataText(inflatePcapngBytes(file.readAll(), path));
    // Plain files are read in chunks: only the frames are held, never the whole text.
    DataFileReader reader;
    DataFileContent content;
    // Holds the start of a line whose end has not been read yet. What remains here at the end of
    // the file had no line feed and is dropped.
    QByteArray rest;
    for (;;) {
        const QByteArray chunk = file.read(pcapng::kChunk);
        if (chunk.isEmpty())
            break;
        rest += chunk;
        // Only the new chunk needs searching, as `rest` held no line feed before it.
        const qsizetype inChunk = chunk.lastIndexOf('\n');
        if (inChunk < 0)
            continue;
        // With 10 bytes kept, a chunk of 100 and its last line feed at 90, `last` is 110 - 100 +
        // 90 = 100; 101 bytes are parsed and 9 stay for the next round.
        const qsizetype last = rest.size() - chunk.size() + inChunk;
        takeLines(QByteArrayView(rest).first(last + 1), reader, content);
        rest.remove(0, last + 1);
    }
    content.kind = reader.kind();
    return content;
}

} // namespace qx
