#pragma once
// A palette turned into the look of the whole window: a QPalette plus one generated style sheet.
// Applying a theme to a root restyles everything under it in place; no screen is rebuilt.
#include "qx_mobile/state/settings_store.h"
#include "qx_mobile/theme/qx_colors.h"

#include <QPalette>
#include <QString>
#include <functional>
#include <optional>

class QVariant;
class QWidget;

namespace qx {

class QxTheme {
public:
    static const QxTheme& light();
    static const QxTheme& dark();
    // "industrial" and "night" give their palettes; every other text the light theme.
    static const QxTheme& forStyle(const QString& style);
    // The theme the root shows: for "basic" the light/dark pair by the mode (following the
    // system when asked), for the other styles their own theme whatever the mode.
    static const QxTheme& forSettings(const QString& style, ThemeMode mode, bool systemIsDark);

    const QxColors& colors() const { return *colors_; }
    const QPalette& palette() const { return palette_; }
    const QString& styleSheet() const { return styleSheet_; }

    // Marks the root with the colour set, sets palette and style sheet, and repaints what is under it.
    void apply(QWidget* root) const;

    // Whether the desktop is in a dark colour scheme. Qt 6.4 has no scheme query, so by default
    // this is the lightness of the platform palette; a platform layer (the Windows registry
    // value) can answer instead through setSystemDarkProbe.
    static bool systemIsDark();
    // An empty probe, or one that answers none, falls back to the palette's lightness.
    static void setSystemDarkProbe(std::function<std::optional<bool>()> probe);

private:
    explicit QxTheme(const QxColors& colors);
    static const QxTheme& build_(const QxColors& colors);
    const QxColors* colors_;
    QPalette palette_;
    QString styleSheet_;
};

// Sets a property that the style sheet selects on, when it is another value, and re-polishes the widget:
// a changed property takes effect in the style sheet only after that.
void restyle(QWidget* widget, const char* property, const QVariant& value);

} // namespace qx
