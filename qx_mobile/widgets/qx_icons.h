#pragma once
// The few line icons the common elements draw, painted in any colour at any size.
#include <QColor>
#include <QIcon>
#include <QRectF>

class QPainter;

namespace qx {

enum class QxIcon {
    fullscreen,
    fullscreenExit,
    help,
    lock,
    wifiOff,
    refresh,
    back,
    save,
    pause,
    play,
    eyeOff,
    lineChart,
    split,
    merge,
    clock,
    chart,
    lineScale,
    sweep,
    check,
    send,
    settings,
    logout,
    instrument,
    block,
    terminal,
    chevronRight,
    chevronDown,
    antenna,
    sliders,
    info,
    globe,
    lightning,
    document,
    lockOpen,
    selectAll,
    deselect,
    close,
    speed,
    ruler
};

namespace qx_icons {
// Draws the icon centred in the square that fits the box.
void paint(QPainter& p, QxIcon icon, const QRectF& box, const QColor& color);
// A fixed-colour icon for buttons whose foreground never changes with the palette.
QIcon make(QxIcon icon, const QColor& color, int size);
} // namespace qx_icons

} // namespace qx
