#pragma once
// Lines drawn from kept glyphs rather than shaped at every paint: for lists that draw many lines
// each frame, fresh ones under a flood and the same ones otherwise.
#include <QFont>
#include <QGlyphRun>
#include <QHash>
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

// Lines of any text shaped once and kept as glyph runs, elided to one width: for lines that repeat
// from row to row and frame to frame, as a list's headers do. Keeps a bounded number.
class ShapedLines {
public:
    // Forgets every line when the font or the width is another.
    void use(const QFont& font, int width);
    // Draws text as drawText(baselineStart, text) in that font would, elided to the width.
    void draw(QPainter& p, QPointF baselineStart, const QString& text);
    int kept() const { return int(lines_.size()); }

private:
    static constexpr int kLimit = 256;
    struct Line {
        QList<QGlyphRun> runs;
        qreal ascent = 0;
    };
    Line shape(const QString& text) const;
    QFont font_;
    int width_ = -1;
    QHash<QString, Line> lines_;
};

} // namespace qx
