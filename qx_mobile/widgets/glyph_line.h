#pragma once
// Lines drawn from kept glyphs rather than shaped at every paint: for lists that draw many lines
// each frame, fresh ones under a flood and the same ones otherwise.
#include <QFont>
#include <QGlyphRun>
#include <QList>
#include <QRawFont>
#include <QStringView>
#include <array>
#include <vector>

class QPainter;

namespace qx {

// Printable ASCII in a monospaced font, from a table of its glyphs and advances.
class GlyphLine {
public:
    explicit GlyphLine(const QFont& font = QFont());

    const QFont& font() const { return font_; }
    // Draws text with its baseline starting at origin, as drawText would in that font; a line with
    // anything but printable ASCII, or a font that kerns, goes through drawText.
    void draw(QPainter& p, QPointF origin, QStringView text);

private:
    static constexpr int kFirst = 0x20, kCount = 0x7F - 0x20;
    QFont font_;
    QRawFont raw_;
    bool usable_ = false;
    std::array<quint32, kCount> glyphs_ {};
    std::array<qreal, kCount> advances_ {};
    std::vector<quint32> runGlyphs_;
    std::vector<QPointF> runPositions_;
    QGlyphRun run_;
};

// One line of any text, shaped once and elided to a width, kept as glyph runs.
class ShapedLine {
public:
    void set(const QString& text, const QFont& font, int width);
    // As drawText(baselineStart, text) in that font draws it.
    void draw(QPainter& p, QPointF baselineStart) const;

private:
    QList<QGlyphRun> runs_;
    qreal ascent_ = 0;
};

} // namespace qx
