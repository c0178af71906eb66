// Check boxes, drop-down arrows and icons stand out from what lies behind them in every palette,
// measured on the rendered pixels.
#include "qx_mobile/theme/qx_theme.h"
#include "qx_mobile/widgets/fullscreen_pane.h"
#include "qx_mobile/widgets/help_button.h"
#include "qx_mobile/widgets/message_bar.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QStyleOptionButton>
#include <QStyleOptionComboBox>
#include <QVBoxLayout>
#include <gtest/gtest.h>

using namespace qx;

namespace {

// Held as addresses taken during static initialisation, so the accessors must return objects that
// live as long as the test run.
const QxTheme* const kThemes[]
    = { &QxTheme::light(), &QxTheme::dark(), &QxTheme::forStyle("industrial"), &QxTheme::forStyle("night") };

// The best contrast any pixel of the area reaches against the colour behind it.
double bestContrast(const QImage& image, const QRect& area, const QColor& behind)
{
    // 1 is the ratio of a colour with itself, the lowest there is. An area with no pixels
    // therefore returns 1 and fails the checks below instead of passing them.
    double best = 1;
    // Reading a pixel outside the image is invalid in Qt, so the area is clipped first. An area
    // wholly outside becomes empty and the loops do not run.
    const QRect r = area.intersected(image.rect());
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            best = std::max(best, contrastRatio(QColor(image.pixel(x, y)), behind));
    return best;
}

// How many pixels of the area stand out (3:1) from the colour behind.
int standing(const QImage& image, const QRect& area, const QColor& behind)
{
    // Each comparison adds 1 or 0, so the result is a pixel count, and 0 for an empty area.
    int n = 0;
    const QRect r = area.intersected(image.rect());
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            n += contrastRatio(QColor(image.pixel(x, y)), behind) >= 3;
    return n;
}

// A themed page holding the controls, laid out and shown offscreen.
struct Sample {
    // The page owns the controls once the layout has taken them in, so the pointers below are
    // valid only as long as this Sample.
    QWidget page;
    QCheckBox* off;
    QCheckBox* on;
    QComboBox* combo;
    HelpButton* help;

    explicit Sample(const QxTheme& theme)
    {
        // Set before the theme is applied: Qt matches property selectors when it polishes a
        // widget, and a later change would not restyle it by itself.
        page.setProperty("qxRole", "page");
        auto* box = new QVBoxLayout(&page);
        off = new QCheckBox(QStringLiteral("开机启动"));
        on = new QCheckBox(QStringLiteral("记住"));
        on->setChecked(true);
        combo = new QComboBox;
        combo->addItems({ QStringLiteral("基本"), QStringLiteral("工业蓝"), QStringLiteral("夜晚") });
        help = new HelpButton(QStringLiteral("x"));
        for (QWidget* w : std::initializer_list<QWidget*> { off, on, combo, help })
            box->addWidget(w);
        // Applied once all the children are in place, then shown, so that the grab sees the
        // finished style and layout.
        theme.apply(&page);
        page.resize(320, 260);
        page.show();
        // Lets the pending show and layout events run; before that the geometry read by the tests
        // may not be final.
        QApplication::processEvents();
    }
};

} // namespace

TEST(ControlContrast, CheckBoxesArrowsAndIconsStandOutInEveryPalette)
{
    for (const QxTheme* theme : kThemes) {
        const QxColors& k = theme->colors();
        SCOPED_TRACE(k.name.toStdString());
        Sample s(*theme);
        const QImage image = s.page.grab().toImage();
        const QColor page = k.background;

        for (QCheckBox* box : { s.off, s.on }) {
            QStyleOptionButton opt;
            // initFrom copies the widget's rectangle and state. The style answers in the check
            // box's own coordinates, so the rectangle is moved by the box's origin on the page to
            // match the grabbed image.
            opt.initFrom(box);
            const QRect indicator = box->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &opt, box);
            const QRect at = indicator.translated(box->mapTo(&s.page, QPoint()));
            // 3:1 is the usual minimum for controls and icons, as against 4.5:1 for body text. One
            // pixel reaching it is enough here.
            EXPECT_GE(bestContrast(image, at, page), 3.0) << (box->isChecked() ? "checked" : "unchecked");
        }
        // Checked and unchecked do not look alike: the checked one fills its box.
        const auto area = [&](QCheckBox* box) {
            QStyleOptionButton opt;
            opt.initFrom(box);
            return box->style()
                ->subElementRect(QStyle::SE_CheckBoxIndicator, &opt, box)
                .translated(box->mapTo(&s.page, QPoint()));
        };
        // The margin keeps a few stray edge pixels from deciding: with 40 standing pixels in the
        // empty box, the checked one needs at least 45.
        EXPECT_GT(standing(image, area(s.on), page), standing(image, area(s.off), page) + 4);

        QStyleOptionComboBox copt;
        copt.initFrom(s.combo);
        copt.editable = false;
        const QRect arrow = s.combo->style()
                                ->subControlRect(QStyle::CC_ComboBox, &copt, QStyle::SC_ComboBoxArrow, s.combo)
                                .translated(s.combo->mapTo(&s.page, QPoint()));
        // Stops the test here with a clear cause; an empty rectangle would otherwise show up below
        // only as a contrast of 1.
        ASSERT_FALSE(arrow.isEmpty());
        // The arrow lies on the combo box's own fill, so it is measured against surfaceAlt and not
        // against the page.
        EXPECT_GE(bestContrast(image, arrow, k.surfaceAlt), 3.0) << "drop-down arrow";

        const QRect help = s.help->rect().translated(s.help->mapTo(&s.page, QPoint()));
        EXPECT_GE(bestContrast(image, help, page), 3.0) << "help icon";
    }
}

TEST(ControlContrast, AFullscreenButtonOverAScopeChartStandsOut)
{
    for (const QxTheme* theme : kThemes) {
        const QxColors& k = theme->colors();
        SCOPED_TRACE(k.name.toStdString());
        // The same near-black in every palette, so the button cannot get its contrast from the
        // palette's page colour, least of all in the light one.
        const QColor scope(0x05, 0x0A, 0x08);
        QWidget page;
        auto* box = new QVBoxLayout(&page);
        auto* slot = new FullscreenSlot(
            QStringLiteral("趋势"), FullscreenFit::fill,
            [scope](bool) {
                auto* chart = new QWidget;
                // A plain QWidget does not fill itself by default; without this the palette colour
                // set below would not be painted and the button would lie over the page.
                chart->setAutoFillBackground(true);
                QPalette p = chart->palette();
                p.setColor(QPalette::Window, scope);
                chart->setPalette(p);
                // The same value goes into the palette and into the property, so the declared
                // backdrop and the painted one agree.
                chart->setProperty(kBackdropProperty, scope);
                chart->setMinimumSize(200, 120);
                return chart;
            },
            &page);
        box->addWidget(slot);
        theme->apply(&page);
        page.resize(260, 160);
        page.show();
        QApplication::processEvents();
        ASSERT_NE(slot->button(), nullptr);
        const QImage image = page.grab().toImage();
        const QRect at = slot->button()->rect().translated(slot->button()->mapTo(&page, QPoint()));
        EXPECT_GE(bestContrast(image, at, scope), 3.0);
    }
}

// The message bar's outcome texts (ok, alarm) are in the status text colours and read clearly on the bar
// behind them in every palette, as the plain text does.
TEST(ControlContrast, MessageBarTonesReadInEveryPalette)
{
    for (const QxTheme* theme : kThemes) {
        const QxColors& k = theme->colors();
        SCOPED_TRACE(k.name.toStdString());
        QWidget page;
        theme->apply(&page);
        page.resize(480, 300);
        page.show();
        // The plain tone carries an invalid colour, which skips the exact match below and leaves
        // just the contrast check.
        const struct {
            MessageBar::Tone tone;
            QColor text;
        } rows[] = { { MessageBar::Tone::ok, k.okText }, { MessageBar::Tone::alarm, k.alarmText },
            { MessageBar::Tone::plain, QColor() } };
        for (const auto& r : rows) {
            MessageBar* bar = MessageBar::show(&page, QStringLiteral("已保存"), r.tone);
            // The style sheet reaches the label's palette when the widget is polished, so events
            // run before the colour is read.
            QApplication::processEvents();
            const QColor shown = bar->label()->palette().color(QPalette::WindowText);
            if (r.text.isValid()) {
                EXPECT_EQ(shown, r.text);
            }
            const QImage image = bar->grab().toImage();
            // Samples the bar's fill at mid-width, 4 logical pixels below the top edge, to stay
            // above the text. The grab is in device pixels, so at a ratio of 2 the row is 8.
            const QColor behind(image.pixel(image.width() / 2, 4 * int(image.devicePixelRatio())));
            EXPECT_GE(contrastRatio(shown, behind), 4.5) << int(r.tone);
        }
    }
}
