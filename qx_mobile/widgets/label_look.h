#pragma once
// The one factory for the screens' text labels: a look names what a label sets beyond a bare QLabel.
#include <QLabel>

namespace qx {

// Each field left at its default sets nothing, so a default look gives a bare QLabel.
struct LabelLook {
    const char* role = nullptr; // the style sheet's qxRole
    bool plainText = false; // shown as written, never read as rich text
    bool wrap = false;
    int fontPx = 0; // a font size of its own, for labels that scale with a page's font setting
    Qt::Alignment align = {};
};

QLabel* makeLabel(const QString& text, const LabelLook& look, QWidget* parent);

} // namespace qx
