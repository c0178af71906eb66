/*
 * Builds one comma-separated text line per frame, starting with the time. wl and os write bytes
 * into a per-thread buffer and widen them into `out` at the end, while pv appends to `out`
 * directly because its units and state words need not be ASCII.
 */
#include "qx_mobile/services/rawdaq/acquire/data_lines.h"

#include "qx_mobile/utils/number_text.h"

#include <cmath>
#include <string>

namespace qx::data_lines {

namespace {

void appendValue(QString& out, const std::optional<double>& v)
{
    // A missing value leaves its field empty, so the colons around it still keep the later fields
    // in place.
    if (!v)
        return;
    if (std::isnan(*v)) {
        out += QLatin1StringView("NaN");
        return;
    }
    out += num::fixed(*v, 4);
}

// The ASCII lines are built as bytes in one buffer sized for the worst case and widened once:
// far cheaper than appending number by number to a QString.
char* scratch(std::size_t fields)
{
    // The buffer only grows, and its pointer holds until the next scratch call on the same thread.
    thread_local std::string b;
    if (b.size() < (fields + 1) * (num::kMaxIntChars + 2))
        b.resize((fields + 1) * (num::kMaxIntChars + 2));
    return b.data();
}

void widen(QString& out, const char* begin, const char* end)
{
    out.resize(qsizetype(end - begin));
    QChar* q = out.data();
    for (const char* c = begin; c != end; ++c)
        *q++ = QChar(uchar(*c));
}

} // namespace

void wl(QString& out, qint64 ms, std::span<const RawWlPoint> points)
{
    // The time plus two numbers per point: channel 2 at 1550000 pm and time 1000 gives
    // "1000,2:1550000".
    char* const begin = scratch(2 * points.size() + 1);
    char* p = num::putInt(begin, ms);
    for (const auto& pt : points) {
        *p++ = ',';
        p = num::putInt(p, pt.channel);
        *p++ = ':';
        p = num::putInt(p, pt.pm);
    }
    widen(out, begin, p);
}

void os(QString& out, qint64 ms, const RawOsFrame& frame)
{
    // Three numbers precede the values: time, channel and count. Values 7 and 9 on channel 1 at
    // time 1000 give "1000,1,2,7,9".
    char* const begin = scratch(frame.values.size() + 3);
    char* p = num::putInt(begin, ms);
    *p++ = ',';
    p = num::putInt(p, frame.channel);
    *p++ = ',';
    p = num::putInt(p, qint64(frame.values.size()));
    for (const quint16 v : frame.values) {
        *p++ = ',';
        p = num::putInt(p, v);
    }
    widen(out, begin, p);
}

void pv(QString& out, qint64 ms, std::span<const PvLinePoint> points)
{
    out.clear();
    num::appendInt(out, ms);
    for (const auto& p : points) {
        out += QLatin1Char(',');
        num::appendInt(out, p.id);
        out += QLatin1Char(':');
        appendValue(out, p.value);
        out += QLatin1Char(':');
        QString unit = p.unit;
        // A comma inside the unit would look like the start of the next point.
        out += unit.replace(QLatin1Char(','), QLatin1Char(' '));
        out += QLatin1Char(':');
        // A missing value decides the state before the level is looked at.
        if (!p.value)
            out += p.isVirtual ? QStringLiteral("失败") : QStringLiteral("未匹配");
        else if (p.level == 2)
            out += QStringLiteral("报警");
        else if (p.level == 1)
            out += QStringLiteral("预警");
        else
            out += QStringLiteral("正常");
        out += QLatin1Char(':');
        num::appendInt(out, p.channel);
        out += QLatin1Char(':');
        appendValue(out, p.wl);
    }
}

} // namespace qx::data_lines
