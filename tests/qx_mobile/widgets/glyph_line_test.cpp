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
    EXPECT_EQ(drawn([&](QPainter& p) { line.draw(p, at, QStringView(body).mid(4, 6)); }), drawn([&](QPainter& p) {
        p.setFont(mono);
        p.drawText(at, body.mid(4, 6));
    }));
}

TEST(WidthBound, IsNeverBelowTheWidthAsShaped)
{
    for (int px : { 10, 16 }) {
        const QFont font = pixelFont(QApplication::font(), px);
        const WidthBound bound(font);
        const QFontMetricsF fm(font);
        for (const QString& text : { QStringLiteral("12:03:04.567  192.168.1.20  47 B  十六进制"),
                 QStringLiteral("AVAWAYTo Ty LT 11 B  文本"), QStringLiteral("wwwwwwwwww"), QString() }) {
            EXPECT_GE(bound.of(text), fm.horizontalAdvance(text)) << px << " " << qPrintable(text);
            // Loose enough to be no use only in very narrow rows.
            EXPECT_LE(bound.of(text), 2 * fm.horizontalAdvance(text) + text.size() + 60) << px;
        }
    }
}
