#pragma once
// Small pieces the device web pages share: plain-text labels in a theme role and key-value rows.
#include <QString>

class QLabel;
class QVBoxLayout;
class QWidget;

namespace qx::web {

// A label that shows its text as plain text (instrument text is never rich text), in a theme role.
QLabel* plainLabel(const QString& text, const char* role, QWidget* parent);

// A row of a fixed-width label and its value in the secondary colour at 13 px, added to the column;
// gives the value label. setKvShown shows or hides the whole row.
QLabel* addKv(QVBoxLayout* column, const QString& label, QWidget* parent);
void setKvShown(QLabel* value, bool shown);

} // namespace qx::web
