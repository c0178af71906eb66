/*
 * Checks that two text drawers which keep their shaped text give the same pixels as
 * QPainter::drawText. Both pictures come from drawn(), so they share size, ground and pen, and
 * differ only in how the text is put down.
 */
#include "qx_mobile/widgets/glyph_line.h"

#include "qx_mobile/widgets/pixel_font.h"

#include <QApplication>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <functional>
#include <gtest/gtest.h>

using namespace qx;

namespace {

// The pen is set before the callback, so a drawer that ignored the painter's pen would show up as
// a difference.
QImage drawn(const std::function<void(QPainter&)>& draw)
{
    QImage img(420, 40, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::white);
    QPainter p(&img);
    p.setPen(QColor(20, 120, 60));
    draw(p);
    return img;
}

} // namespace

TEST(GlyphLine, DrawsAsDrawTextDoes)
{
    const QFont mono = monoFont(QApplication::font(), 12);
    GlyphLine line(mono);
    const QPointF at(10.5, 24);
    for (const QString& text : { QStringLiteral("FF FF 00 00 04 03 7a 30 ~ |{}"), QStringLiteral("*chw!;OK seq=97"),
             QStringLiteral("FF FF 01 … (75 B)"), QStringLiteral("温度 22.5"), QString() }) {
        const QImage want = drawn([&](QPainter& p) {
            p.setFont(mono);
            p.drawText(at, text);
        });
        EXPECT_EQ(drawn([&](QPainter& p) { line.draw(p, at, text); }), want) << qPrintable(text);
    }
    // A part of a longer text, as a wrapped line is.
    const QString body = QStringLiteral("0123456789abcdef");
    // The view covers "456789" inside the longer string, so the drawer must respect its length and
    // not read on.
    EXPECT_EQ(drawn([&](QPainter& p) { line.draw(p, at, QStringView(body).mid(4, 6)); }), drawn([&](QPainter& p) {
        p.setFont(mono);
        p.drawText(at, body.mid(4, 6));
    }));
}

TEST(ShapedLines, DrawAsDrawTextDoesElidedToTheirWidth)
{
    const QFont font = pixelFont(QApplication::font(), 11);
    const QString header = QStringLiteral("12:03:04  192.168.1.20  47 B  十六进制");
    const QPointF at(10, 22);
    ShapedLines lines;
    // Going back to 400 shows that a line elided for 120 is not used again at another width.
    for (int width : { 400, 120, 400 }) {
        lines.use(font, width);
        const QImage want = drawn([&](QPainter& p) {
            p.setFont(font);
            p.drawText(at, QFontMetrics(font).elidedText(header, Qt::ElideRight, width));
        });
        // Guards against a match of two blank pictures.
        EXPECT_NE(want, drawn([](QPainter&) {}));
        // The second round draws the same text again, when its line is already kept, and must look
        // no different.
        for (int again = 0; again < 2; ++again)
            EXPECT_EQ(drawn([&](QPainter& p) { lines.draw(p, at, header); }), want) << width << " " << again;
        EXPECT_EQ(lines.kept(), 1);
    }
    // Bounded however many different lines come.
    for (int i = 0; i < 1000; ++i)
        drawn([&](QPainter& p) { lines.draw(p, at, QString::number(i)); });
    EXPECT_LE(lines.kept(), 256);
}
