#pragma once
// Small pieces the device web pages share: key-value rows, the title bar and the question asked before a
// save that changes the instrument.
#include <QString>
#include <functional>

class QLabel;
class QPushButton;
class QVBoxLayout;
class QWidget;

namespace qx::web {

// A row of a fixed-width label and its value in the secondary colour at 13 px, added to the column;
// gives the value label. setKvShown shows or hides the whole row.
QLabel* addKv(QVBoxLayout* column, const QString& label, QWidget* parent);
void setKvShown(QLabel* value, bool shown);

// The bar at the top of a page: its title and one text button on the right, added to the column; gives
// the button.
QPushButton* addTitleBar(QVBoxLayout* column, const QString& title, const QString& action, QWidget* page);

// Asks over the page, without blocking, whether to go on; answer(true) only for the button yesLabel.
void askToGoOn(QWidget* page, const QString& title, const QString& text, const QString& yesLabel,
    std::function<void(bool)> answer);

} // namespace qx::web
