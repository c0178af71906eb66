/*
 * Checks that makeLabel() applies the fields a LabelLook sets and leaves the rest at QLabel's own
 * defaults, one table row per look.
 */
#include "qx_mobile/widgets/label_look.h"

#include <QWidget>
#include <gtest/gtest.h>

using namespace qx;

TEST(LabelLook, SetsOnlyWhatTheLookNames)
{
    // The first row is an empty look, so its expected values are those of an untouched QLabel: no
    // role, automatic text format, no wrapping and no style sheet.
    const struct {
        LabelLook look;
        QVariant role;
        Qt::TextFormat format;
        bool wrap;
        QString styleSheet;
        Qt::Alignment align;
    } rows[] = {
        { {}, QVariant(), Qt::AutoText, false, QString(), Qt::AlignLeft | Qt::AlignVCenter },
        { { .role = "hint", .plainText = true, .wrap = true }, QStringLiteral("hint"), Qt::PlainText, true, QString(),
            Qt::AlignLeft | Qt::AlignVCenter },
        { { .fontPx = 13, .align = Qt::AlignCenter }, QVariant(), Qt::AutoText, false,
            QStringLiteral("QLabel { font-size: 13px; }"), Qt::AlignCenter },
    };
    for (const auto& r : rows) {
        QWidget parent;
        QLabel* l = makeLabel(QStringLiteral("<b>通道</b>"), r.look, &parent);
        EXPECT_EQ(l->parent(), &parent);
        // The tags stay in the text whatever the format, since the format affects how it is
        // displayed and not what is stored.
        EXPECT_EQ(l->text(), QStringLiteral("<b>通道</b>"));
        EXPECT_EQ(l->property("qxRole"), r.role);
        EXPECT_EQ(l->textFormat(), r.format);
        EXPECT_EQ(l->wordWrap(), r.wrap);
        EXPECT_EQ(l->styleSheet(), r.styleSheet);
        EXPECT_EQ(l->alignment(), r.align);
    }
}
