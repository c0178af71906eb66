/*
 * Turns a wavelength window into an evenly spaced axis, and to and from its short text form. The
 * text keeps just the two rounded ends, so a decoded window is marked as cached whatever its
 * source was, and text that does not give a valid window is refused.
 */
#include "qx_mobile/services/rawdaq/acquire/os_window.h"

#include "qx_mobile/utils/number_text.h"

#include <QHashFunctions>
#include <QStringList>
#include <cmath>

namespace qx {

std::vector<double> OsWavelengthWindow::axis(int n) const
{
    std::vector<double> out;
    axisInto(n, out);
    return out;
}

void OsWavelengthWindow::axisInto(int n, std::vector<double>& out) const
{
    out.clear();
    if (n < 1)
        return;
    out.resize(std::size_t(n));
    out[0] = startPm;
    if (n == 1)
        return;
    // n points have n - 1 gaps: 1525000 to 1565000 with n = 5 gives a step of 10000. The last
    // point is stored as endPm itself, so rounding in the multiplication cannot move it.
    const double step = (endPm - startPm) / double(n - 1);
    for (int i = 1; i < n - 1; ++i)
        out[std::size_t(i)] = startPm + step * i;
    out[std::size_t(n - 1)] = endPm;
}

QString OsWavelengthWindow::encode() const
{
    return QString::number(std::llround(startPm)) + QLatin1Char(',') + QString::number(std::llround(endPm));
}

std::optional<OsWavelengthWindow> OsWavelengthWindow::decode(const std::optional<QString>& text)
{
    if (!text)
        return std::nullopt;
    const QStringList parts = text->split(QLatin1Char(','));
    if (parts.size() < 2)
        return std::nullopt;
    const auto start = num::parseDouble(parts[0].trimmed());
    const auto end = num::parseDouble(parts[1].trimmed());
    if (!start || !end)
        return std::nullopt;
    OsWavelengthWindow w { *start, *end, OsWindowSource::cached };
    if (!w.isValid())
        return std::nullopt;
    return w;
}

std::size_t qHash(const OsWavelengthWindow& w, std::size_t seed) noexcept
{
    return qHashMulti(seed, w.startPm, w.endPm, int(w.source));
}

} // namespace qx
