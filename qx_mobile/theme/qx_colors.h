#pragma once
// The colour sets of the four palettes (light, dark, industrial, night) and the status tones.
// Every screen element asks QxColors::of(itself) at paint time, so a theme switch needs no rebuild.
#include <QColor>
#include <QString>
#include <array>

class QWidget;

namespace qx {

enum class QxStatus { ok, warn, alarm, unknown };

struct QxTone {
    QColor strong;
    QColor soft;
    QColor text;
};

struct QxColors {
    QString name; // "light", "dark", "industrial", "night"
    QColor background, surface, surfaceAlt, surfaceRaised, border, borderStrong;
    QColor text, textSecondary, textMuted;
    QColor primary, primaryLight, primaryDark, primaryText, primarySoft;
    QColor ok, okSoft, okText, warn, warnSoft, warnText, alarm, alarmSoft, alarmText;
    QColor info, infoSoft, infoText, overlay, mono;
    std::array<QColor, 32> series;
    bool dark = false;

    static const QxColors& light();
    static const QxColors& darkPalette();
    static const QxColors& industrial();
    static const QxColors& night();
    // One of the four by name; none for any other text.
    static const QxColors* byName(const QString& name);

    // The colour set of the theme in effect at this place; the light palette when none carries one.
    static const QxColors& of(const QWidget* place);
    // The colour set a theme left on exactly this widget, or none. Set by QxTheme::apply.
    static const QxColors* markOf(const QWidget* widget);
    static void mark(QWidget* widget, const QxColors& colors);
    // The parent for a dialog opened from this place: the widget that carries the theme, so the dialog
    // takes its style sheet (the program's window holds the themed root; the window itself carries
    // none); the place's window when nothing is themed.
    static QWidget* dialogParent(QWidget* place);

    // Channel n counted from 1: entry (n − 1) modulo 32, taken non-negative.
    const QColor& seriesColor(int channel) const;
    QxTone tone(QxStatus status) const;
};

// WCAG contrast ratio of two opaque colours, 1 to 21.
double contrastRatio(const QColor& a, const QColor& b);

namespace qx_status {
// "正常", "注意", "告警", "未知".
QString label(QxStatus status);
} // namespace qx_status

} // namespace qx
