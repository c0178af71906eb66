#pragma once
// Lines drawn from kept glyphs rather than shaped at every paint: for lists that draw many lines
// each frame, fresh ones under a flood and the same ones otherwise.
#include <QFont>
#include <QGlyphRun>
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
    // anything but printable ASCII and the ellipsis, or a font that kerns, goes through drawText.
    void draw(QPainter& p, QPointF origin, QStringView text);

private:
    static constexpr int kFirst = 0x20, kAscii = 0x7F - 0x20;
    static constexpr int kCount = kAscii + 1; // and the ellipsis cut texts end with
    static int slot(QChar c);
    QFont font_;
    QRawFont raw_;
    bool usable_ = false;
    std::array<quint32, kCount> glyphs_ {};
    std::array<qreal, kCount> advances_ {};
    std::vector<quint32> runGlyphs_;
    std::vector<QPointF> runPositions_;
    QGlyphRun run_;
};

// An upper bound of a line's width in a font, from a table of its ASCII advances: where the bound
// fits, a line needs no eliding, which would shape it once more.
class WidthBound {
public:
    explicit WidthBound(const QFont& font = QFont());

    const QFont& font() const { return font_; }
    qreal of(QStringView text) const;

private:
    static constexpr int kFirst = 0x20, kCount = 0x7F - 0x20;
    QFont font_;
    std::array<qreal, kCount> advances_ {};
    qreal other_ = 0; // any other character's bound
};

} // namespace qx
