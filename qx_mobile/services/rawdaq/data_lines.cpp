/*
 * Builds one text line per sample in a caller-supplied string, replacing its old content. Each
 * line begins with the time in ms; commas separate the entries and colons the parts within an
 * entry.
 */
#include "qx_mobile/services/rawdaq/data_lines.h"

#include "qx_mobile/utils/number_text.h"

#include <cmath>

namespace qx::data_lines {

namespace {

// Digits are written backwards from the end of the buffer. Negating in unsigned arithmetic also
// covers the smallest qint64, and the do loop makes 0 come out as "0".
void appendInt(QString& out, qint64 v)
{
    char buf[24];
    char* end = buf + sizeof buf;
    char* p = end;
    const bool neg = v < 0;
    quint64 u = neg ? quint64(0) - quint64(v) : quint64(v);
    do {
        *--p = char('0' + u % 10);
        u /= 10;
    } while (u);
    if (neg)
        *--p = '-';
    out.append(QLatin1StringView(p, end - p));
}

// A missing value adds nothing, leaving an empty part between its separators so that later parts
// keep their position.
void appendValue(QString& out, const std::optional<double>& v)
{
    if (!v)
        return;
    if (std::isnan(*v)) {
        out += QLatin1StringView("NaN");
        return;
    }
    out += num::fixed(*v, 4);
}

} // namespace

// Time 1000 with channel 1 at 1550000 gives "1000,1:1550000"; without points only the time
// remains.
void wl(QString& out, qint64 ms, std::span<const RawWlPoint> points)
{
    out.clear();
    appendInt(out, ms);
    for (const auto& p : points) {
        out += QLatin1Char(',');
        appendInt(out, p.channel);
        out += QLatin1Char(':');
        appendInt(out, p.pm);
    }
}

void os(QString& out, qint64 ms, const RawOsFrame& frame)
{
    out.clear();
    appendInt(out, ms);
    out += QLatin1Char(',');
    appendInt(out, frame.channel);
    out += QLatin1Char(',');
    // The count precedes the values: "1000,2,3,10,20,30" holds three values for channel 2.
    appendInt(out, qint64(frame.values.size()));
    for (const quint16 v : frame.values) {
        out += QLatin1Char(',');
        appendInt(out, v);
    }
}

void pv(QString& out, qint64 ms, std::span<const PvLinePoint> points)
{
    out.clear();
    appendInt(out, ms);
    for (const auto& p : points) {
        out += QLatin1Char(',');
        appendInt(out, p.id);
        out += QLatin1Char(':');
        appendValue(out, p.value);
        out += QLatin1Char(':');
        // Works on a copy of the unit, whose commas become spaces because a comma starts the next
        // entry.
        QString unit = p.unit;
        out += unit.replace(QLatin1Char(','), QLatin1Char(' '));
        out += QLatin1Char(':');
        // A missing value takes precedence over the level.
        if (!p.value)
            out += p.isVirtual ? QStringLiteral("失败") : QStringLiteral("未匹配");
        else if (p.level == 2)
            out += QStringLiteral("报警");
        else if (p.level == 1)
            out += QStringLiteral("预警");
        else
            out += QStringLiteral("正常");
        out += QLatin1Char(':');
        appendInt(out, p.channel);
        out += QLatin1Char(':');
        appendValue(out, p.wl);
    }
}

} // namespace qx::data_lines
