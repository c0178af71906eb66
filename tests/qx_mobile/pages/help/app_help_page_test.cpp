/*
 * Checks the in-app manual from its section table up to the page a user opens with a help button.
 * The page tests put a real page on a shown page stack and let events run, since scroll positions
 * and label sizes exist only after layout. One test reads the program's own sources, so it needs
 * the QX_SOURCE_DIR environment variable. The rest compare the texts, scroll positions and painted
 * pixels of live widgets.
 */
#include "qx_mobile/pages/help/app_help_page.h"

#include "qx_mobile/theme/qx_colors.h"
#include "qx_mobile/widgets/fullscreen_pane.h"
#include "qx_mobile/widgets/help_button.h"
#include "qx_mobile/widgets/page_stack.h"
#include "qx_mobile/widgets/top_bar.h"
#include "tests/support/spin.h"

#include <QDirIterator>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPropertyAnimation>
#include <QRegularExpression>
#include <QScrollBar>
#include <QVBoxLayout>
#include <gtest/gtest.h>

using namespace qx;

namespace {

// Lets the reveal run to its end: both scheduled passes and the scroll animation.
void settle(AppHelpPage* page)
{
    // The animation may not exist until the scheduled passes have run, so this wait comes first.
    // The loop then adds at most 40 times 25 ms, one second, so an animation that never stops
    // cannot hang the test.
    test::spin(150);
    for (int i = 0;
         i < 40 && page->revealAnimation() && page->revealAnimation()->state() == QAbstractAnimation::Running; ++i)
        test::spin(25);
}

// A visible page stack with one home page, whose text field lets a test see whether that page
// survived. Members are initialised in the order they are declared, so home must stay first: both
// the field and the stack are built from it.
struct Stack {
    QWidget* home = new QWidget;
    QLineEdit* edit = new QLineEdit(home);
    PageStack stack { home };
    Stack()
    {
        new QVBoxLayout(home);
        home->layout()->addWidget(edit);
        // The fixed size keeps the manual taller than its view, which the scroll checks rely on.
        stack.resize(800, 600);
        stack.show();
    }
};

} // namespace

// Pins the order, keys, titles and lengths of the sections, then the places of the screenshots.
// Changing the manual means changing this table too.
TEST(AppHelpPage, SectionsKeysTitlesAndParagraphs)
{
    struct Row {
        const char* key;
        const char* title;
        int paragraphs;
    };
    const Row rows[] = {
        { "overview", "QX2", 3 },
        { "view", "模式", 8 },
        { "connect", "局域网扫描", 6 },
        { "buttons", "标题栏", 4 },
        { "wavelength", "波长", 16 },
        { "physical", "物理量", 8 },
        { "spectrum", "光谱", 5 },
        { "raw", "原数", 5 },
        { "stats", "统计", 5 },
        { "terminal", "终端", 4 },
        { "sensor", "传感器", 6 },
        { "alert", "报警", 3 },
        { "save", "保存", 9 },
        { "data", "数据", 19 },
        { "settings", "设置", 12 },
        { "commands", "命令", 3 },
        { "session", "登录后", 2 },
    };
    const auto& list = help::sections();
    // Must be an assertion that stops the test, because the loop indexes the table with the list's
    // length.
    ASSERT_EQ(list.size(), std::size(rows));
    for (std::size_t i = 0; i < list.size(); ++i) {
        SCOPED_TRACE(rows[i].key);
        EXPECT_EQ(list[i].key, QLatin1String(rows[i].key));
        // The titles hold Chinese text and need UTF-8 decoding; the keys are plain Latin letters.
        EXPECT_EQ(list[i].title, QString::fromUtf8(rows[i].title));
        EXPECT_EQ(list[i].paragraphs(), rows[i].paragraphs);
        // The help button's own titles agree with the manual.
        EXPECT_EQ(HelpButton::sectionTitle(list[i].key), list[i].title);
    }

    // Screenshots stand after the paragraph they show.
    auto shotsAfter = [](const char* key) {
        // Pairs each picture with the number of paragraphs before it, so { 3, ... } means it
        // stands right after the third.
        std::vector<std::pair<int, QString>> at;
        int lines = 0;
        // The section is dereferenced unchecked, so the key must exist; an unknown one gives null,
        // as checked below.
        for (const auto& item : help::sectionOf(QLatin1String(key))->items) {
            if (std::holds_alternative<help::Line>(item))
                ++lines;
            else
                at.emplace_back(lines, std::get<help::Shot>(item).path);
        }
        return at;
    };
    using Shots = std::vector<std::pair<int, QString>>;
    EXPECT_EQ(shotsAfter("wavelength"),
        (Shots {
            { 3, QStringLiteral("assets/help/wl_count.jpg") }, { 6, QStringLiteral("assets/help/wl_list.jpg") } }));
    EXPECT_EQ(shotsAfter("spectrum"), (Shots { { 2, QStringLiteral("assets/help/spectrum.jpg") } }));
    EXPECT_EQ(shotsAfter("sensor"), (Shots { { 1, QStringLiteral("assets/help/sensor.jpg") } }));
    EXPECT_EQ(help::sectionOf(QStringLiteral("nope")), nullptr);

    // The pictures ship inside the program and are shown in their sections.
    AppHelpPage page;
    for (const char* key : { "wavelength", "spectrum", "sensor" })
        EXPECT_FALSE(page.anchor(QLatin1String(key))->findChildren<QLabel*>(QStringLiteral("helpShot")).isEmpty())
            << key;
    // Two in the wavelength section and one each for spectrum and sensor make four, so no other
    // section has a picture.
    EXPECT_EQ(page.findChildren<QLabel*>(QStringLiteral("helpShot")).size(), 4);
}

// The page must stay at the top when the first section, no section or an unknown one is named, and
// also when it is embedded, even with a real section.
TEST(AppHelpPage, OpensAtTheTopUnlessASectionIsNamed)
{
    struct Case {
        const char* section;
        bool embedded;
    };
    const Case cases[] = { { "overview", false }, { "", false }, { "alert", true }, { "no-such-section", false } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.section);
        Stack s;
        auto* page = new AppHelpPage(QString::fromUtf8(c.section), c.embedded);
        s.stack.push(page);
        settle(page);
        ASSERT_NE(page->scroller(), nullptr);
        // Shows that the page can scroll at all; otherwise a position of 0 would prove nothing.
        EXPECT_GT(page->scroller()->verticalScrollBar()->maximum(), 0);
        EXPECT_EQ(page->scroller()->verticalScrollBar()->value(), 0);
    }
}

// The counterpart of the test above: a page that is not embedded scrolls to the section it was
// given.
TEST(AppHelpPage, AlertScrollsItsTitleToTwoPercent)
{
    Stack s;
    auto* page = new AppHelpPage(QStringLiteral("alert"));
    s.stack.push(page);
    settle(page);
    ASSERT_NE(page->revealAnimation(), nullptr);
    EXPECT_EQ(page->revealAnimation()->duration(), 250);
    QLabel* title = page->titleOf(QStringLiteral("alert"));
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->text(), QStringLiteral("报警"));
    QWidget* view = page->scroller()->viewport();
    // Measured relative to the viewport, so the scroll position is already included in it.
    const int y = title->mapTo(view, QPoint(0, 0)).y();
    // In a viewport 500 pixels high the title would have to lie 10 pixels from the top, give or
    // take 2.
    EXPECT_NEAR(y, 0.02 * view->height(), 2.0);
    EXPECT_GT(page->scroller()->verticalScrollBar()->value(), 0);
}

// An embedded page has no title bar of its own and drops the section it was given, but can still
// be opened full screen. A pushed page is then built for comparison.
TEST(AppHelpPage, EmbeddedHasNoBarButKeepsFullScreen)
{
    Stack s;
    auto* embedded = new AppHelpPage(QStringLiteral("alert"), true);
    EXPECT_EQ(embedded->findChild<TopBar*>(), nullptr);
    EXPECT_TRUE(embedded->section().isEmpty());
    s.stack.push(embedded);
    test::spin(30);
    ASSERT_NE(embedded->slot()->button(), nullptr);
    embedded->slot()->openFullscreen();
    test::spin(30);
    ASSERT_NE(embedded->slot()->fullscreenPage(), nullptr);
    EXPECT_NE(embedded->slot()->fullscreenPage()->content(), nullptr);

    auto* pushed = new AppHelpPage(QStringLiteral("alert"));
    auto* bar = pushed->findChild<TopBar*>();
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->titleLabel()->text(), QStringLiteral("帮助"));
    EXPECT_EQ(bar->leading()->toolTip(), QStringLiteral("返回"));
    // This page never went onto a stack and has no parent, so it has to be deleted by hand.
    delete pushed;
}

// Renders the same section with small and large text and compares the painted size of the glyphs,
// which must not grow with the font.
TEST(AppHelpPage, CurveGlyphKeepsItsSizeAtAnyTextSize)
{
    // The bounds of the curve's pixels in each of the title-bar section's one-glyph paragraphs.
    auto glyphBounds = [](int fontPx) {
        Stack s;
        auto* page = new AppHelpPage(QStringLiteral("buttons"));
        // The rule reaches only labels marked as help text, and is set before the page is shown so
        // that the first layout already uses it.
        page->setStyleSheet(QStringLiteral("QLabel[qxRole=\"helpText\"] { font-size: %1px; }").arg(fontPx));
        s.stack.push(page);
        settle(page);
        const QColor primary = QxColors::of(page).primary;
        // The text is grey: any pixel tinted like the primary colour belongs to the glyph.
        auto near = [&](const QColor& c) {
            // The spread between the strongest and weakest channel is 0 for any grey. A primary
            // colour of (200, 100, 50) would have a spread of 150, and a pixel would need more
            // than 37 to count, which lets paler edge pixels in.
            const int tint = std::max({ c.red(), c.green(), c.blue() }) - std::min({ c.red(), c.green(), c.blue() });
            const int own = std::max({ primary.red(), primary.green(), primary.blue() })
                - std::min({ primary.red(), primary.green(), primary.blue() });
            return tint > own / 4;
        };
        std::vector<QSize> sizes;
        for (QLabel* label : page->anchor(QStringLiteral("buttons"))->findChildren<QLabel*>()) {
            // Paragraphs with several images are skipped, because the bounds of two glyphs would
            // merge into one rectangle.
            if (!label->text().contains(QLatin1String("<img")) || label->text().count(QLatin1String("<img")) != 1)
                continue;
            const QImage image = label->grab().toImage();
            // Starts out null; uniting it with the first tinted pixel gives just that pixel, and
            // later ones widen it.
            QRect own;
            for (int y = 0; y < image.height(); ++y)
                for (int x = 0; x < image.width(); ++x)
                    if (near(image.pixelColor(x, y)))
                        own |= QRect(x, y, 1, 1);
            if (!own.isEmpty())
                sizes.push_back(own.size());
        }
        return sizes;
    };
    // The text size triples from 10 to 30 pixels, while each glyph may differ by one pixel at
    // most.
    const std::vector<QSize> small = glyphBounds(10), large = glyphBounds(30);
    ASSERT_EQ(small.size(), 2u); // the spectrum sign and the wavelength dots
    // Guards the loop below, which uses one index for both lists.
    ASSERT_EQ(large.size(), small.size());
    for (std::size_t i = 0; i < small.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_LE(small[i].width(), help::kCurveGlyph.width());
        EXPECT_LE(small[i].height(), help::kCurveGlyph.height());
        // Only painted pixels are measured, so the curve may fall a little short of its nominal
        // width, by up to 4 pixels.
        EXPECT_GE(small[i].width(), help::kCurveGlyph.width() - 4);
        EXPECT_NEAR(large[i].width(), small[i].width(), 1);
        EXPECT_NEAR(large[i].height(), small[i].height(), 1);
    }
}

// Scans the sources for help buttons, so a mistyped key fails here and not when a user presses the
// button.
TEST(AppHelpPage, EveryHelpButtonKeyNamesASection)
{
    const QString root = qEnvironmentVariable("QX_SOURCE_DIR");
    ASSERT_FALSE(root.isEmpty());
    // Captures the key when it is written as a literal first argument. The raw string needs its
    // own delimiter because the pattern contains a parenthesis followed by a quote.
    const QRegularExpression use(QStringLiteral(R"re(HelpButton\(\s*QStringLiteral\("([^"]*)"\))re"));
    // Counts every creation, whatever its argument; the comparison at the end uses this to expose
    // keys the first pattern cannot read.
    const QRegularExpression any(QStringLiteral(R"re(new HelpButton\()re"));
    int keys = 0, calls = 0;
    for (const char* dir : { "qx_mobile", "qx_gui" }) {
        QDirIterator it(root + QLatin1Char('/') + QLatin1String(dir), { QStringLiteral("*.cpp") }, QDir::Files,
            QDirIterator::Subdirectories);
        while (it.hasNext()) {
            QFile file(it.next());
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            const QString text = QString::fromUtf8(file.readAll());
            calls += int(text.count(any));
            for (auto m = use.globalMatch(text); m.hasNext();) {
                const QString key = m.next().captured(1);
                ++keys;
                EXPECT_NE(help::sectionOf(key), nullptr) << qPrintable(key) << " in " << qPrintable(file.fileName());
            }
        }
    }
    // Without this lower bound a scan that found nothing would pass, as 0 equals 0.
    EXPECT_GE(keys, 12);
    EXPECT_EQ(keys, calls); // every help button names its key where it is made
}

// Follows the whole round trip: a click on the button puts the manual on the stack at its section,
// and the back button returns to the same home page.
TEST(AppHelpPage, HelpButtonPushesTheManualAndBackReturnsToItsPage)
{
    // The opener is set on the class and not on one button, so it outlives this test unless it is
    // cleared at the end.
    HelpButton::setOpener(&AppHelpPage::open);
    Stack s;
    s.edit->setText(QStringLiteral("kept"));
    auto* button = new HelpButton(QStringLiteral("sensor"), true, s.home);
    s.home->layout()->addWidget(button);
    test::spin(20);
    button->click();
    // The cast gives null if anything other than the manual is on top, which the next line turns
    // into a clear failure.
    auto* page = qobject_cast<AppHelpPage*>(s.stack.top());
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->section(), QStringLiteral("sensor"));
    EXPECT_FALSE(page->embedded());
    settle(page);
    EXPECT_GT(page->scroller()->verticalScrollBar()->value(), 0);

    QPointer<AppHelpPage> gone = page;
    page->findChild<TopBar*>()->leading()->click();
    test::spin(20);
    EXPECT_EQ(s.stack.top(), s.home);
    // The typed text is still there, so the home page was kept underneath and not built anew.
    EXPECT_EQ(s.edit->text(), QStringLiteral("kept"));
    EXPECT_EQ(s.stack.depth(), 1);
    // Clears the opener so that later tests in the same process start without one.
    HelpButton::setOpener({});
}
