/*
 * Draws single lines of text while avoiding the cost of shaping them each time. GlyphLine looks up
 * glyphs and advances in a table for a run of ASCII characters and the ellipsis, and leaves other
 * text to drawText. ShapedLines takes any text, shapes it once and keeps the glyph runs by text;
 * use() sets the font and width they hold for and comes before draw().
 */
#include "qx_mobile/widgets/glyph_line.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QTextLayout>
#include <limits>

namespace qx {

namespace {

constexpr char16_t kEllipsis = 0x2026;

} // namespace

int GlyphLine::slot(QChar c)
{
    if (c.unicode() >= kFirst && c.unicode() < kFirst + kAscii)
        return c.unicode() - kFirst;
    // The ellipsis takes the slot right after the ASCII ones, the order in which the constructor
    // fills the table; -1 means not in the table.
    return c.unicode() == kEllipsis ? kAscii : -1;
}

GlyphLine::GlyphLine(const QFont& font)
    : font_(font)
    , raw_(QRawFont::fromFont(font))
{
    if (!raw_.isValid())
        return;
    const QFontMetricsF fm(font_);
    QString all;
    for (int c = kFirst; c < kFirst + kAscii; ++c)
        all += QChar(c);
    all += QChar(kEllipsis);
    const QList<quint32> glyphs = raw_.glyphIndexesForString(all);
    if (glyphs.size() != kCount)
        return;
    qreal sum = 0;
    for (int i = 0; i < kCount; ++i) {
        // A character the font lacks would come from another font.
        if (glyphs[i] == 0)
            return;
        glyphs_[std::size_t(i)] = glyphs[i];
        advances_[std::size_t(i)] = fm.horizontalAdvance(all[i]);
        sum += advances_[std::size_t(i)];
    }
    // Where pairs kern, a line is more than its characters side by side.
    usable_ = fm.horizontalAdvance(all) == sum;
    run_.setRawFont(raw_);
}

void GlyphLine::draw(QPainter& p, QPointF origin, QStringView text)
{
    bool plain = usable_;
    for (QChar c : text)
        plain = plain && slot(c) >= 0;
    // One character outside the table sends the whole line through drawText.
    if (!plain) {
        p.setFont(font_);
        p.drawText(origin, text.toString());
        return;
    }
    runGlyphs_.resize(std::size_t(text.size()));
    runPositions_.resize(std::size_t(text.size()));
    qreal x = 0;
    std::size_t n = 0;
    for (QChar c : text) {
        const auto k = std::size_t(slot(c));
        // A space draws nothing; a third of a line of bytes is spaces.
        if (c != QLatin1Char(' ')) {
            runGlyphs_[n] = glyphs_[k];
            runPositions_[n++] = QPointF(x, 0);
        }
        // Spaces still move x: with advances of 7 for "a" and 4 for a space, "a b" gives two
        // glyphs, at 0 and 11.
        x += advances_[k];
    }
    // setRawData does not copy, so the arrays are members and must stay unchanged until the run is
    // drawn.
    run_.setRawData(runGlyphs_.data(), runPositions_.data(), int(n));
    p.drawGlyphRun(origin, run_);
}

void ShapedLines::use(const QFont& font, int width)
{
    // The kept runs depend on both font and width, as elision does, so a change of either drops
    // them.
    if (font == font_ && width == width_)
        return;
    font_ = font;
    width_ = width;
    lines_.clear();
}

ShapedLines::Line ShapedLines::shape(const QString& text) const
{
    Line out;
    const auto layOut = [&](const QString& t) {
        QTextLayout layout(t, font_);
        layout.beginLayout();
        QTextLine line = layout.createLine();
        // Wide enough that the text stays on one line; the real limit is checked below.
        line.setLineWidth(std::numeric_limits<int>::max() / 4);
        layout.endLayout();
        out.runs = layout.glyphRuns();
        out.ascent = line.ascent();
        return line.naturalTextWidth();
    };
    // Shaped again only where it may not fit; the metrics in whole pixels decide.
    if (layOut(text) > width_ - 1)
        layOut(QFontMetrics(font_).elidedText(text, Qt::ElideRight, width_));
    return out;
}

void ShapedLines::draw(QPainter& p, QPointF baselineStart, const QString& text)
{
    auto it = lines_.constFind(text);
    if (it == lines_.constEnd()) {
        // Emptied before the insert, so the iterator to the new entry stays valid for the loop
        // below.
        if (lines_.size() >= kLimit)
            lines_.clear();
        it = lines_.insert(text, shape(text));
    }
    // The runs are placed from the top of the line: with the baseline at 20 and an ascent of 12
    // they are drawn from 8.
    for (const QGlyphRun& r : it->runs)
        p.drawGlyphRun(baselineStart - QPointF(0, it->ascent), r);
}

} // namespace qx
