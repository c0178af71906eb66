#pragma once
// The choice buttons of segment rows (view, style, rate, window…): the theme draws them by their role
// and marks the chosen one by a property.
#include <QString>

class QPushButton;
class QWidget;

namespace qx {

QPushButton* viewChoice(const QString& label, QWidget* parent);
// Marks or unmarks a button as the chosen one; nothing happens when it already is so.
void markSelected(QPushButton* button, bool on);

} // namespace qx
