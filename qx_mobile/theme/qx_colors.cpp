/*
 * Holds the four palettes as constants and finds the one in effect for a widget. A themed root is
 * entered in a table by mark(), and of() climbs from the asking widget through its parents to the
 * nearest entry, ending at light() when there is none. The table keeps the addresses of palettes,
 * not copies, so a marked palette must outlive the widget, as the function-local statics here do.
 * From the palette found, tone() and seriesColor() pick the colours for a status or a channel.
 */
#include "qx_mobile/theme/qx_colors.h"

#include <QHash>
#include <QObject>
#include <QWidget>
#include <algorithm>
#include <cmath>

namespace qx {

namespace {
// fromRgba() keeps the alpha byte, which QColor's constructor from a QRgb ignores. The top byte
// must therefore be written out: 0x120F1A2E is a faint veil of alpha 18, and a literal without its
// FF would be fully transparent.
QColor c(quint32 argb) { return QColor::fromRgba(argb); }

// The dark palettes share one list of series colours.
const std::array<QColor, 32>& darkSeries()
{
    // The array must be filled to its 32 entries: a shorter list still compiles and leaves invalid
    // colours at the end.
    static const std::array<QColor, 32> list {
        c(0xFFC65B4Cu),
        c(0xFF9468C2u),
        c(0xFF009A7Cu),
        c(0xFF8C8BD9u),
        c(0xFF3EAB86u),
        c(0xFF4C7FD3u),
        c(0xFF69A765u),
        c(0xFF0089CBu),
        c(0xFFD2767Bu),
        c(0xFF3AA1CFu),
        c(0xFF86A14Eu),
        c(0xFFA960AEu),
        c(0xFF1B985Au),
        c(0xFFAF7FC6u),
        c(0xFF838700u),
        c(0xFFCD7695u),
        c(0xFF7274D1u),
        c(0xFF07ABA4u),
        c(0xFFCE7E53u),
        c(0xFF00A8BAu),
        c(0xFFC3873Eu),
        c(0xFF32A2CCu),
        c(0xFFC35775u),
        c(0xFF0091B9u),
        c(0xFFC06324u),
        c(0xFF008EC1u),
        c(0xFF599234u),
        c(0xFFB95A93u),
        c(0xFFAD9336u),
        c(0xFFC079B2u),
        c(0xFFB46E00u),
        c(0xFFC677A7u),
    };
    return list;
}
} // namespace

// The values are matched to the members of QxColors by position alone. Nearly all of them are
// QColor, so two swapped lines compile without complaint; a new member needs its value at the same
// place in all four palettes.
const QxColors& QxColors::light()
{
    // The one object of this palette. Its address serves as its identity in the mark table and in
    // QxTheme, so pass it by reference; a copy would not be recognised as the same palette.
    static const QxColors p {
        QStringLiteral("light"),
        c(0xFFEDF1F7u),
        c(0xFFFFFFFFu),
        c(0xFFF4F6FAu),
        c(0xFFE9EDF4u),
        c(0xFFE2E8F2u),
        c(0xFFC6CFDEu),
        c(0xFF0F1A2Eu),
        c(0xFF47536Bu),
        c(0xFF8A94A8u),
        c(0xFF1677FFu),
        c(0xFF3E8BFFu),
        c(0xFF0958D9u),
        c(0xFF0B62E0u),
        c(0xFFE8F1FFu),
        c(0xFF12935Bu),
        c(0xFFE2F6ECu),
        c(0xFF0B7A49u),
        c(0xFFB97A00u),
        c(0xFFFCF1D8u),
        c(0xFF96630Au),
        c(0xFFD9333Fu),
        c(0xFFFDE7E9u),
        c(0xFFB42332u),
        c(0xFF0B62E0u),
        c(0xFFE8F1FFu),
        c(0xFF0B62E0u),
        c(0x120F1A2Eu),
        c(0xFF47536Bu),
        {
            c(0xFFA8372Au),
            c(0xFF7847A6u),
            c(0xFF007D5Fu),
            c(0xFF807DD5u),
            c(0xFF00A178u),
            c(0xFF2B5FB7u),
            c(0xFF569D52u),
            c(0xFF006AAFu),
            c(0xFFCB656Cu),
            c(0xFF0096C9u),
            c(0xFF789633u),
            c(0xFF8C3F91u),
            c(0xFF007B3Au),
            c(0xFFA66FBFu),
            c(0xFF676A00u),
            c(0xFFC66589u),
            c(0xFF5654B5u),
            c(0xFF00A19Au),
            c(0xFFC76E3Bu),
            c(0xFF009EB1u),
            c(0xFFBB7819u),
            c(0xFF0097C6u),
            c(0xFFA53457u),
            c(0xFF00739Du),
            c(0xFFA34100u),
            c(0xFF0070A5u),
            c(0xFF397500u),
            c(0xFF9B3776u),
            c(0xFFA48600u),
            c(0xFFB869A9u),
            c(0xFF974E00u),
            c(0xFFBF679Du),
        },
        false,
    };
    return p;
}

const QxColors& QxColors::darkPalette()
{
    // In all four palettes the info colours repeat primaryText and primarySoft, mono repeats
    // textSecondary, and overlay is the text colour at a low alpha (18 here, 0x12). Whoever
    // changes one of a pair should look at the other.
    static const QxColors p {
        QStringLiteral("dark"),
        c(0xFF0C1220u),
        c(0xFF151D2Fu),
        c(0xFF1B2438u),
        c(0xFF222D45u),
        c(0xFF263149u),
        c(0xFF35415Eu),
        c(0xFFEAF0FAu),
        c(0xFFA9B5CCu),
        c(0xFF6F7D99u),
        c(0xFF4C8DFFu),
        c(0xFF6FA3FFu),
        c(0xFF2F6FE0u),
        c(0xFF7CB0FFu),
        c(0xFF14263Fu),
        c(0xFF3ECF8Eu),
        c(0xFF0E2B20u),
        c(0xFF5FDFA5u),
        c(0xFFE7B143u),
        c(0xFF332710u),
        c(0xFFF0C264u),
        c(0xFFFF7078u),
        c(0xFF3A1620u),
        c(0xFFFF9499u),
        c(0xFF7CB0FFu),
        c(0xFF14263Fu),
        c(0xFF7CB0FFu),
        c(0x12EAF0FAu),
        c(0xFFA9B5CCu),
        darkSeries(),
        true,
    };
    return p;
}

const QxColors& QxColors::industrial()
{
    static const QxColors p {
        QStringLiteral("industrial"),
        c(0xFF071422u),
        c(0xFF0E2A4Au),
        c(0xFF123456u),
        c(0xFF173E66u),
        c(0xFF1E5080u),
        c(0xFF2A6AABu),
        c(0xFFE7F2FFu),
        c(0xFFA9C7E8u),
        c(0xFF6E93B8u),
        c(0xFF3DB7FFu),
        c(0xFF67C8FFu),
        c(0xFF1A96E0u),
        c(0xFF7AD0FFu),
        c(0xFF0C3358u),
        c(0xFF3DDC97u),
        c(0xFF0C3328u),
        c(0xFF7DFFC4u),
        c(0xFFF0C14Au),
        c(0xFF3A3010u),
        c(0xFFFFD978u),
        c(0xFFFF5C6Au),
        c(0xFF3A1520u),
        c(0xFFFF9AA3u),
        c(0xFF7AD0FFu),
        c(0xFF0C3358u),
        c(0xFF7AD0FFu),
        c(0x14E7F2FFu),
        c(0xFFA9C7E8u),
        darkSeries(),
        true,
    };
    return p;
}

const QxColors& QxColors::night()
{
    // The surfaces rise from pure black in neutral greys, without the blue tint of the other dark
    // palettes; the series colours are the shared ones.
    static const QxColors p {
        QStringLiteral("night"),
        c(0xFF000000u),
        c(0xFF0A0A0Au),
        c(0xFF141414u),
        c(0xFF1C1C1Cu),
        c(0xFF2A2A2Au),
        c(0xFF3A3A3Au),
        c(0xFFF2F2F2u),
        c(0xFFB5B5B5u),
        c(0xFF7A7A7Au),
        c(0xFF4C8DFFu),
        c(0xFF6FA3FFu),
        c(0xFF2F6FE0u),
        c(0xFF9CC0FFu),
        c(0xFF121820u),
        c(0xFF5DCAA0u),
        c(0xFF10241Cu),
        c(0xFF8BE0BEu),
        c(0xFFE0B15Au),
        c(0xFF2A220Fu),
        c(0xFFF0C98Au),
        c(0xFFFF7A82u),
        c(0xFF2A1216u),
        c(0xFFFFA8ADu),
        c(0xFF9CC0FFu),
        c(0xFF121820u),
        c(0xFF9CC0FFu),
        c(0x14F2F2F2u),
        c(0xFFB5B5B5u),
        darkSeries(),
        true,
    };
    return p;
}

// The match is exact, so "Night" finds nothing. The pointer leads to a static palette and must not
// be deleted.
const QxColors* QxColors::byName(const QString& name)
{
    for (const QxColors* p : { &light(), &darkPalette(), &industrial(), &night() })
        if (p->name == name)
            return p;
    return nullptr;
}

namespace {
// Themed widgets are few (the roots); a lookup per painted element must stay cheap, cheaper than
// asking every widget above for a dynamic property. Screens live on the one GUI thread.
QHash<const QWidget*, const QxColors*>& marks()
{
    static QHash<const QWidget*, const QxColors*> m;
    return m;
}
} // namespace

// Looks at this widget alone, without climbing to its parents; QxTheme::apply() uses it to see
// whether a root already has the theme.
const QxColors* QxColors::markOf(const QWidget* widget) { return marks().value(widget, nullptr); }

void QxColors::mark(QWidget* widget, const QxColors& colors)
{
    if (!widget)
        return;
    auto& m = marks();
    // Connected on the first mark only, so repeated theme switches do not pile up connections. The
    // entry has to go with the widget, or a later widget at the same address would inherit its
    // palette. The address serves only as a key here, since the widget is already being destroyed
    // when the signal comes.
    if (!m.contains(widget))
        QObject::connect(widget, &QObject::destroyed, [widget] { marks().remove(widget); });
    // Replaces an earlier palette of the same widget.
    m.insert(widget, &colors);
}

QWidget* QxColors::dialogParent(QWidget* place)
{
    if (!place)
        return nullptr;
    const auto& m = marks();
    // The search begins with the place itself, so a themed root is its own answer.
    for (QWidget* w = place; w; w = w->parentWidget())
        if (m.contains(w))
            return w;
    return place->window();
}

const QxColors& QxColors::of(const QWidget* place)
{
    const auto& m = marks();
    // Without any themed widget the climb is skipped. Otherwise the nearest mark wins, so a themed
    // part inside a root of another theme keeps its own colours; a null place goes straight to
    // light().
    if (!m.isEmpty()) {
        for (const QWidget* w = place; w; w = w->parentWidget())
            if (const QxColors* p = m.value(w, nullptr))
                return *p;
    }
    return light();
}

const QColor& QxColors::seriesColor(int channel) const
{
    const int n = int(series.size());
    // C++ keeps the sign in %, hence the second step. Channel 1 gives 0 and channel 33 gives 0
    // again; channel 0 gives -1, then 31, the last entry, instead of an index below the array.
    const int i = ((channel - 1) % n + n) % n;
    return series[size_t(i)];
}

QxTone QxColors::tone(QxStatus status) const
{
    switch (status) {
    case QxStatus::ok: return { ok, okSoft, okText };
    case QxStatus::warn: return { warn, warnSoft, warnText };
    case QxStatus::alarm: return { alarm, alarmSoft, alarmText };
    case QxStatus::unknown: break;
    }
    // Unknown has no colours of its own and borrows the neutral ones; a value outside the
    // enumeration ends here too.
    return { textMuted, surfaceAlt, textMuted };
}

namespace qx_status {

QString label(QxStatus status)
{
    switch (status) {
    case QxStatus::ok: return QStringLiteral("正常");
    case QxStatus::warn: return QStringLiteral("注意");
    case QxStatus::alarm: return QStringLiteral("告警");
    case QxStatus::unknown: break;
    }
    return QStringLiteral("未知");
}

} // namespace qx_status

// Each colour is reduced to its relative luminance, and the lighter is divided by the darker.
// Alpha plays no part, so a translucent colour has to be blended with its ground first.
double contrastRatio(const QColor& a, const QColor& b)
{
    const auto luminance = [](const QColor& c) {
        // Undoes the sRGB curve, since luminance adds up only in linear light; near black the
        // curve is a straight line.
        const auto lin = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
        return 0.2126 * lin(c.redF()) + 0.7152 * lin(c.greenF()) + 0.0722 * lin(c.blueF());
    };
    const double la = luminance(a), lb = luminance(b);
    // Max over min makes the order of the arguments irrelevant. The 0.05 keeps black from dividing
    // by zero: white on black gives 1.05 / 0.05 = 21, equal colours give 1.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

} // namespace qx
