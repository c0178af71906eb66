#pragma once
// Fonts at a pixel size, as the painted live elements use them.
#include <QFont>
#include <QStringList>
#include <algorithm>
#include <cmath>

namespace qx {

inline QFont pixelFont(const QFont& base, qreal px, QFont::Weight weight = QFont::Normal)
{
    QFont f = base;
    f.setPixelSize(std::max(1, int(std::lround(px))));
    f.setWeight(weight);
    return f;
}

// Figures of equal width for counters and rates.
inline QFont monoFont(const QFont& base, qreal px, QFont::Weight weight = QFont::Normal)
{
    QFont f = pixelFont(base, px, weight);
    f.setFamilies({ QStringLiteral("DejaVu Sans Mono"), QStringLiteral("Consolas"), QStringLiteral("monospace") });
    f.setStyleHint(QFont::Monospace);
    return f;
}

} // namespace qx
