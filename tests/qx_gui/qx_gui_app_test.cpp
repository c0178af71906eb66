/*
 * Checks which theme the program's root widget shows for the stored style and theme mode, and that
 * it changes while the window is open. The tests read the theme name back from the widgets and
 * compare style sheets with those the theme class builds. The answer to whether the desktop is
 * dark comes from a probe held globally by the theme class, so each test sets its own, directly or
 * through a plugin, and clears it at the end.
 */
#include "qx_gui/boot.h"
#include "qx_gui/qx_gui_app.h"
#include "qx_gui/system_theme.h"
#include "qx_mobile/platform/plugin_registry.h"
#include "qx_mobile/platform/pref_store.h"
#include "qx_mobile/state/settings_store.h"
#include "qx_mobile/theme/qx_theme.h"
#include "qx_mobile/widgets/page_stack.h"

#include <QGuiApplication>
#include <QLabel>
#include <gtest/gtest.h>

using namespace qx;

namespace {
// Asks for the colours that apply at the given widget, so it works for a child page as well as for
// the root.
QString shown(const QWidget* root) { return QxColors::of(root).name; }
} // namespace

TEST(QxGuiApp, FollowsStoredStyleAndThemeMode)
{
    // A fixed light desktop, so rows that follow the system do not depend on the machine running
    // the test.
    QxTheme::setSystemDarkProbe([] { return std::optional<bool>(false); });
    const struct {
        // The basic style obeys the theme mode, while industrial and night ignore it. An unknown
        // style counts as basic, so "retro" with "dark" gives dark; an unknown mode follows the
        // system, so "dim" gives light here.
        const char* style; // none stored when null
        const char* theme;
        const char* want;
    } rows[] = { { nullptr, nullptr, "light" }, { "basic", "dark", "dark" }, { "industrial", "dark", "industrial" },
        { "night", "light", "night" }, { "retro", "dark", "dark" }, { "basic", "dim", "light" } };
    for (const auto& r : rows) {
        MemoryPrefStore prefs;
        // A null leaves the key unset, which tests the default and not a stored empty value.
        if (r.style)
            prefs.setString(QStringLiteral("qx.raw.style"), QString::fromLatin1(r.style));
        if (r.theme)
            prefs.setString(QStringLiteral("qx.theme"), QString::fromLatin1(r.theme));
        std::unique_ptr<QWidget> root(boot(AppHost {}, prefs));
        EXPECT_EQ(shown(root.get()), QString::fromLatin1(r.want)) << (r.style ? r.style : "-");
        // A fresh store reads the same preferences back; the `false` repeats the probe's answer of
        // a light desktop.
        EXPECT_EQ(root->styleSheet(),
            QxTheme::forSettings(SettingsStore(prefs).visualStyle(), SettingsStore(prefs).themeMode(), false)
                .styleSheet());
    }
    // The probe is global and would otherwise still answer in the tests that run next.
    QxTheme::setSystemDarkProbe({});
}

TEST(QxGuiApp, SwitchingRestylesTheOpenWindowInPlace)
{
    QxTheme::setSystemDarkProbe([] { return std::optional<bool>(true); });
    MemoryPrefStore prefs;
    SettingsStore settings(prefs);
    // Kept as plain pointers so the end of the test can tell that the same two pages are still in
    // the stack.
    auto* home = new QLabel(QStringLiteral("home"));
    QxGuiApp root(&settings, home);
    auto* pushed = new QLabel(QStringLiteral("page"));
    root.pages()->push(pushed);
    EXPECT_EQ(shown(&root), QStringLiteral("dark")); // basic, following a dark desktop

    settings.setThemeMode(ThemeMode::light);
    // Read from the pushed page and below from the home page: a switch must reach pages on top and
    // pages covered by others.
    EXPECT_EQ(shown(pushed), QStringLiteral("light"));
    settings.setVisualStyle(QStringLiteral("industrial"));
    EXPECT_EQ(shown(home), QStringLiteral("industrial"));
    EXPECT_EQ(root.styleSheet(), QxTheme::forStyle(QStringLiteral("industrial")).styleSheet());
    settings.setThemeMode(ThemeMode::dark); // stored, but the industrial style keeps its own theme
    EXPECT_EQ(shown(&root), QStringLiteral("industrial"));
    settings.setVisualStyle(QStringLiteral("basic"));
    // The dark mode stored under the industrial style takes effect now. Had it been lost, the
    // light mode set earlier would show.
    EXPECT_EQ(shown(&root), QStringLiteral("dark"));
    EXPECT_EQ(root.palette().color(QPalette::Window), QxColors::darkPalette().background);
    // Nothing was rebuilt.
    EXPECT_EQ(root.pages()->home(), home);
    EXPECT_EQ(root.pages()->top(), pushed);
    QxTheme::setSystemDarkProbe({});
}

namespace {
struct FixedProbe final : SystemThemeProbe {
    // Changed between steps to play a desktop that switches; empty means the probe cannot tell.
    std::optional<bool> answer;
    std::optional<bool> prefersDark() const override { return answer; }
};
} // namespace

TEST(QxGuiApp, FollowsTheDesktopThroughTheProgramsProbe)
{
    FixedProbe probe;
    probe.answer = true;
    PluginRegistry plugins;
    // Registered by address, so later changes to `answer` are seen. The probe is declared before
    // the root and so outlives it.
    plugins.add(QString::fromLatin1(kSystemThemePlugin), &probe);
    AppHost host;
    host.plugins = &plugins;
    MemoryPrefStore prefs; // basic style, following the system
    std::unique_ptr<QWidget> root(boot(host, prefs));
    EXPECT_EQ(shown(root.get()), QStringLiteral("dark"));

    // The desktop turns light: the root follows on the palette-change notice.
    probe.answer = false;
    QEvent change(QEvent::ApplicationPaletteChange);
    // sendEvent() delivers at once, so the new theme can be checked on the next line without
    // running the event loop.
    QCoreApplication::sendEvent(root.get(), &change);
    EXPECT_EQ(shown(root.get()), QStringLiteral("light"));

    // A probe that cannot tell leaves the platform palette to decide.
    probe.answer = std::nullopt;
    // With no answer, a window colour with a lightness below 128, on a scale of 0 to 255, counts
    // as dark.
    EXPECT_EQ(QxTheme::systemIsDark(), QGuiApplication::palette().color(QPalette::Window).lightness() < 128);

    // A fixed mode does not follow the desktop.
    prefs.setString(QStringLiteral("qx.theme"), QStringLiteral("light"));
    // Dark on purpose: a root that still followed the desktop would now turn dark and fail the
    // check.
    probe.answer = true;
    QCoreApplication::sendEvent(root.get(), &change);
    EXPECT_EQ(shown(root.get()), QStringLiteral("light"));
    // The program's probe is a local of this test, so the theme class must stop using it before it
    // goes away.
    QxTheme::setSystemDarkProbe({});
}
