/*
 * Pins the four palettes to fixed colours and checks the ways to reach one: by name, through the
 * style and mode settings, and from a widget below an applied theme. Many checks compare
 * addresses, so the accessors are held to handing out shared objects and not copies. Applying a
 * theme styles a widget tree and marks its root, and a lookup from a descendant ends at the
 * nearest mark above it. The system dark probe is state shared by the whole process, so its test
 * removes the probe before it ends.
 */
#include "qx_mobile/theme/qx_theme.h"

#include <QGuiApplication>
#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>
#include <gtest/gtest.h>

using namespace qx;

namespace {
// Keeps the alpha byte, which rgb() would replace with 0xFF; the translucent overlays, such as
// 0x120F1A2E, could not be compared without it.
QRgb argb(const QColor& c) { return c.rgba(); }
} // namespace

TEST(QxColors, SpotValuesOfEachPalette)
{
    const struct {
        // A reference, so that &r.p below is the palette's own address. A copy would make the
        // byName check fail.
        const QxColors& p;
        const char* name;
        QRgb background, surface, surfaceRaised, text, primary, warnSoft, alarmText, overlay, mono, series0, series31;
        bool dark;
    } rows[] = {
        { QxColors::light(), "light", 0xFFEDF1F7, 0xFFFFFFFF, 0xFFE9EDF4, 0xFF0F1A2E, 0xFF1677FF, 0xFFFCF1D8,
            0xFFB42332, 0x120F1A2E, 0xFF47536B, 0xFFA8372A, 0xFFBF679D, false },
        { QxColors::darkPalette(), "dark", 0xFF0C1220, 0xFF151D2F, 0xFF222D45, 0xFFEAF0FA, 0xFF4C8DFF, 0xFF332710,
            0xFFFF9499, 0x12EAF0FA, 0xFFA9B5CC, 0xFFC65B4C, 0xFFC677A7, true },
        { QxColors::industrial(), "industrial", 0xFF071422, 0xFF0E2A4A, 0xFF173E66, 0xFFE7F2FF, 0xFF3DB7FF, 0xFF3A3010,
            0xFFFF9AA3, 0x14E7F2FF, 0xFFA9C7E8, 0xFFC65B4C, 0xFFC677A7, true },
        { QxColors::night(), "night", 0xFF000000, 0xFF0A0A0A, 0xFF1C1C1C, 0xFFF2F2F2, 0xFF4C8DFF, 0xFF2A220F,
            0xFFFFA8AD, 0x14F2F2F2, 0xFFB5B5B5, 0xFFC65B4C, 0xFFC677A7, true },
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(r.p.name, QString::fromLatin1(r.name));
        EXPECT_EQ(QxColors::byName(r.p.name), &r.p);
        EXPECT_EQ(argb(r.p.background), r.background);
        EXPECT_EQ(argb(r.p.surface), r.surface);
        EXPECT_EQ(argb(r.p.surfaceRaised), r.surfaceRaised);
        EXPECT_EQ(argb(r.p.text), r.text);
        EXPECT_EQ(argb(r.p.primary), r.primary);
        EXPECT_EQ(argb(r.p.warnSoft), r.warnSoft);
        EXPECT_EQ(argb(r.p.alarmText), r.alarmText);
        EXPECT_EQ(argb(r.p.overlay), r.overlay);
        EXPECT_EQ(argb(r.p.mono), r.mono);
        // The first and last of the 32 entries; a list that is shifted or cut short shows up here.
        EXPECT_EQ(argb(r.p.series.front()), r.series0);
        EXPECT_EQ(argb(r.p.series.back()), r.series31);
        EXPECT_EQ(r.p.dark, r.dark);
        // The information tone repeats the accent text colour in every palette.
        EXPECT_EQ(r.p.info, r.p.primaryText);
        EXPECT_EQ(r.p.infoSoft, r.p.primarySoft);
    }
    // "basic" is a style setting and not a palette name. Here it finds nothing, while
    // QxTheme::forStyle falls back to light for it.
    EXPECT_EQ(QxColors::byName(QStringLiteral("basic")), nullptr);
    // The three dark palettes share one series list; the light one has its own.
    EXPECT_EQ(QxColors::darkPalette().series, QxColors::night().series);
    EXPECT_EQ(QxColors::darkPalette().series, QxColors::industrial().series);
    EXPECT_NE(QxColors::light().series, QxColors::night().series);
    // Entries from the middle of the lists, so a slip between the two ends is noticed too.
    EXPECT_EQ(argb(QxColors::light().series[5]), 0xFF2B5FB7u);
    EXPECT_EQ(argb(QxColors::night().series[17]), 0xFF07ABA4u);
}

TEST(QxColors, SeriesColourOfAChannelWrapsModulo32)
{
    const QxColors& p = QxColors::light();
    // Channels count from 1 and the entry is (channel - 1) modulo 32, always brought into 0 to 31.
    // Channel 33 gives 32 mod 32 = 0, channel 0 gives -1 and so 31, and -32 gives -33, which is 31
    // after adding 64. The plain C++ remainder would be negative for the last two and index
    // outside the list.
    const struct {
        int channel;
        size_t entry;
    } cases[] = { { 1, 0 }, { 2, 1 }, { 32, 31 }, { 33, 0 }, { 64, 31 }, { 65, 0 }, { 0, 31 }, { -1, 30 }, { -31, 0 },
        { -32, 31 } };
    for (const auto& c : cases)
        EXPECT_EQ(p.seriesColor(c.channel), p.series[c.entry]) << c.channel;
}

TEST(QxColors, StatusTonesAndLabels)
{
    const QxColors& k = QxColors::industrial();
    // The unknown status has no colours of its own: muted text serves as both its strong and its
    // text colour, over surfaceAlt.
    const struct {
        QxStatus s;
        QColor strong, soft, text;
        const char* label;
    } rows[] = { { QxStatus::ok, k.ok, k.okSoft, k.okText, "正常" },
        { QxStatus::warn, k.warn, k.warnSoft, k.warnText, "注意" },
        { QxStatus::alarm, k.alarm, k.alarmSoft, k.alarmText, "告警" },
        { QxStatus::unknown, k.textMuted, k.surfaceAlt, k.textMuted, "未知" } };
    for (const auto& r : rows) {
        const QxTone t = k.tone(r.s);
        EXPECT_EQ(t.strong, r.strong);
        EXPECT_EQ(t.soft, r.soft);
        EXPECT_EQ(t.text, r.text);
        EXPECT_EQ(qx_status::label(r.s), QString::fromUtf8(r.label));
    }
}

TEST(QxTheme, ThemeForStyleAndMode)
{
    // Industrial and night win over the mode, and every other style, known or not, follows it. The
    // system flag counts only in system mode: basic with light stays light on a dark system, while
    // an empty style in system mode turns dark.
    const struct {
        const char* style;
        ThemeMode mode;
        bool systemDark;
        const char* want;
    } rows[] = {
        { "basic", ThemeMode::light, true, "light" },
        { "basic", ThemeMode::dark, false, "dark" },
        { "basic", ThemeMode::system, true, "dark" },
        { "basic", ThemeMode::system, false, "light" },
        { "industrial", ThemeMode::dark, false, "industrial" },
        { "industrial", ThemeMode::light, true, "industrial" },
        { "night", ThemeMode::system, false, "night" },
        { "retro", ThemeMode::dark, false, "dark" },
        { "", ThemeMode::system, true, "dark" },
    };
    for (const auto& r : rows)
        EXPECT_EQ(QxTheme::forSettings(QString::fromLatin1(r.style), r.mode, r.systemDark).colors().name,
            QString::fromLatin1(r.want))
            << r.style;
    // Style names are case-sensitive, and without a mode to go by, anything unrecognised gets the
    // light theme.
    for (const char* s : { "basic", "", "Industrial", "retro" })
        EXPECT_EQ(&QxTheme::forStyle(QString::fromLatin1(s)), &QxTheme::light()) << s;
    // A theme refers to the shared palette object itself, which lets callers compare palettes by
    // address.
    EXPECT_EQ(&QxTheme::forStyle(QStringLiteral("industrial")).colors(), &QxColors::industrial());
    EXPECT_EQ(&QxTheme::forStyle(QStringLiteral("night")).colors(), &QxColors::night());
    EXPECT_TRUE(QxTheme::forStyle(QStringLiteral("night")).colors().dark);
    EXPECT_EQ(&QxTheme::dark().colors(), &QxColors::darkPalette());
}

TEST(QxTheme, PaletteAndStyleSheetCarryThePaletteColours)
{
    const QxTheme& t = QxTheme::forStyle(QStringLiteral("industrial"));
    // QColor built from a QRgb ignores the alpha byte, which loses nothing for these opaque
    // colours.
    EXPECT_EQ(t.palette().color(QPalette::Window), QColor(0xFF071422));
    EXPECT_EQ(t.palette().color(QPalette::Highlight), QColor(0xFF3DB7FF));
    EXPECT_EQ(t.palette().color(QPalette::Active, QPalette::WindowText), QColor(0xFFE7F2FF));
    // The snack bar of a dark palette: surfaceRaised under text.
    const QString& css = t.styleSheet();
    EXPECT_TRUE(css.contains(QStringLiteral("QWidget[qxRole=\"snackBar\"] { background-color: #173e66;")))
        << qPrintable(css);
    EXPECT_TRUE(css.contains(QStringLiteral("QLabel[qxRole=\"snackText\"] { color: #e7f2ff;")));
    // The sheet writes the channels in decimal: E7 is 231, F2 is 242, FF is 255 and the alpha 0x14
    // is 20.
    EXPECT_TRUE(css.contains(QStringLiteral("rgba(231, 242, 255, 20)"))); // overlay 14E7F2FF
    EXPECT_FALSE(css.contains(QLatin1Char('@')));
    // A light palette puts the snack bar in the text colour with white on it.
    EXPECT_TRUE(QxTheme::light().styleSheet().contains(
        QStringLiteral("QWidget[qxRole=\"snackBar\"] { background-color: #0f1a2e;")));
    EXPECT_TRUE(
        QxTheme::light().styleSheet().contains(QStringLiteral("QLabel[qxRole=\"snackText\"] { color: #ffffff;")));
}

TEST(QxTheme, ColoursOfAPlaceFollowTheNearestAppliedTheme)
{
    QWidget outside; // never themed
    QLabel loose(&outside);
    // Without a mark on any ancestor, or without a widget at all, the lookup ends at the light
    // palette, so callers need no null check.
    EXPECT_EQ(&QxColors::of(&loose), &QxColors::light());
    EXPECT_EQ(&QxColors::of(nullptr), &QxColors::light());
    outside.setProperty("qxPalette", QStringLiteral("night")); // only a theme marks a widget
    EXPECT_EQ(&QxColors::of(&loose), &QxColors::light());

    QWidget root;
    auto* inner = new QWidget(&root);
    auto* leaf = new QLabel(inner);
    QxTheme::forStyle(QStringLiteral("night")).apply(&root);
    // The label and its parent carry no mark at this point, so the lookup climbs two levels to the
    // root.
    EXPECT_EQ(&QxColors::of(leaf), &QxColors::night());
    QxTheme::dark().apply(inner); // a nested theme wins below it
    EXPECT_EQ(&QxColors::of(leaf), &QxColors::darkPalette());
    // A nested theme affects its own subtree only; the root keeps the mark it had.
    EXPECT_EQ(&QxColors::of(&root), &QxColors::night());

    // A destroyed root leaves no mark behind for a widget made at its address later.
    {
        auto* gone = new QWidget;
        QxTheme::dark().apply(gone);
        EXPECT_EQ(QxColors::markOf(gone), &QxColors::darkPalette());
        const QWidget* was = gone;
        delete gone;
        // The pointer now serves just as a lookup key. markOf has to answer from the address
        // alone, since the widget behind it no longer exists.
        EXPECT_EQ(QxColors::markOf(was), nullptr);
    }

    // Switching restyles the same widgets in place.
    QxTheme::light().apply(&root);
    // Equality with the whole sheet shows that the night sheet was replaced and not added to.
    EXPECT_EQ(root.styleSheet(), QxTheme::light().styleSheet());
    EXPECT_EQ(root.palette().color(QPalette::Window), QxColors::light().background);
}

TEST(QxTheme, SystemDarkProbeOverridesThePaletteGuess)
{
    // The probe has three answers: dark, light, or an empty optional for "cannot tell", which
    // falls back to the guess from the application palette.
    QxTheme::setSystemDarkProbe([] { return std::optional<bool>(true); });
    EXPECT_TRUE(QxTheme::systemIsDark());
    QxTheme::setSystemDarkProbe([] { return std::optional<bool>(false); });
    EXPECT_FALSE(QxTheme::systemIsDark());
    QxTheme::setSystemDarkProbe([] { return std::optional<bool>(); });
    // Lightness runs from 0 to 255, so a window colour in the lower half counts as dark. The value
    // is computed here because it depends on the platform the test runs on.
    const bool guess = QGuiApplication::palette().color(QPalette::Window).lightness() < 128;
    EXPECT_EQ(QxTheme::systemIsDark(), guess);
    // An empty function removes the probe. It also keeps the answers above from reaching tests
    // that run later in the same process.
    QxTheme::setSystemDarkProbe({});
    EXPECT_EQ(QxTheme::systemIsDark(), guess);
}

// The label roles the pages name come out in their size and palette colour once a theme is applied.
TEST(QxTheme, LabelRolesTakeTheirSizeAndColour)
{
    const QxColors& k = QxColors::light();
    const struct {
        const char* role;
        int px;
        QColor colour;
    } rows[] = { { "hint", 12, k.textMuted }, { "kvValue", 13, k.textSecondary }, { "sourceDetail", 11, k.textMuted },
        { "sourceBlocked", 11, k.alarm }, { "termStatus", 11, k.textMuted } };
    QWidget root;
    auto* box = new QVBoxLayout(&root);
    QList<QLabel*> labels;
    for (const auto& r : rows) {
        auto* l = new QLabel(QString::fromLatin1(r.role));
        // The role must be on the label before it is polished, because the style sheet selects by
        // this property.
        l->setProperty("qxRole", QString::fromLatin1(r.role));
        box->addWidget(l);
        labels << l;
    }
    QxTheme::light().apply(&root);
    root.show();
    // The labels were added in the order of the rows, so one index pairs a label with what is
    // expected of it.
    for (size_t i = 0; i < std::size(rows); ++i) {
        SCOPED_TRACE(rows[i].role);
        // Forces the style sheet to be resolved now; until then font() and palette() can still
        // report the unstyled values.
        labels[int(i)]->ensurePolished();
        EXPECT_EQ(labels[int(i)]->font().pixelSize(), rows[i].px);
        EXPECT_EQ(labels[int(i)]->palette().color(QPalette::WindowText), rows[i].colour);
    }
}
