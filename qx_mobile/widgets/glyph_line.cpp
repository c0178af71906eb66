#include "qx_mobile/widgets/glyph_line.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QTextLayout>
#include <limits>

namespace qx {

GlyphLine::GlyphLine(const QFont& font)
    : font_(font)
    , raw_(QRawFont::fromFont(font))
{
    if (!raw_.isValid())
        return;
    const QFontMetricsF fm(font_);
    QString all;
    for (int c = kFirst; c < kFirst + kCount; ++c)
        all += QChar(c);
    const QList<quint32> glyphs = raw_.glyphIndexesForString(all);
    if (glyphs.size() != kCount)
        return;
    for (int i = 0; i < kCount; ++i) {
        // A character the font lacks would come from another font.
        if (glyphs[i] == 0)
            return;
        glyphs_[std::size_t(i)] = glyphs[i];
        advances_[std::size_t(i)] = fm.horizontalAdvance(QChar(kFirst + i));
    }
    // Where pairs kern, a line is more than its characters side by side.
    usable_ = fm.horizontalAdvance(all) == [&] {
        qreal sum = 0;
        for (qreal a : advances_)
            sum += a;
        return sum;
    }();
    run_.setRawFont(raw_);
}

void GlyphLine::draw(QPainter& p, QPointF origin, QStringView text)
{
    bool plain = usable_;
    for (QChar c : text)
        plain = plain && c.unicode() >= kFirst && c.unicode() < kFirst + kCount;
    if (!plain) {
        p.setFont(font_);
        p.drawText(origin, text.toString());
        return;
    }
    runGlyphs_.resize(std::size_t(text.size()));
    runPositions_.resize(std::size_t(text.size()));
    qreal x = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const auto k = std::size_t(text[i].unicode() - kFirst);
        runGlyphs_[std::size_t(i)] = glyphs_[k];
        runPositions_[std::size_t(i)] = QPointF(x, 0);
        x += advances_[k];
    }
    run_.setRawData(runGlyphs_.data(), runPositions_.data(), int(text.size()));
    p.drawGlyphRun(origin, run_);
}

void ShapedLine::set(const QString& text, const QFont& font, int width)
{
    const auto shape = [&](const QString& t) {
        QTextLayout layout(t, font);
        layout.beginLayout();
        QTextLine line = layout.createLine();
        line.setLineWidth(std::numeric_limits<int>::max() / 4);
        layout.endLayout();
        ascent_ = line.ascent();
        return std::make_pair(layout.glyphRuns(), line.naturalTextWidth());
    };
    auto [runs, w] = shape(text);
    // Shaped again only where it may not fit; the metrics in whole pixels decide.
    if (w > width - 1)
        runs = shape(QFontMetrics(font).elidedText(text, Qt::ElideRight, width)).first;
    runs_ = std::move(runs);
}

void ShapedLine::draw(QPainter& p, QPointF baselineStart) const
{
    for (const QGlyphRun& r : runs_)
        p.drawGlyphRun(baselineStart - QPointF(0, ascent_), r);
}

} // namespace qx
