#include "qx_mobile/widgets/view_choice.h"

#include <QPushButton>
#include <QStyle>
#include <QVariant>

namespace qx {

QPushButton* viewChoice(const QString& label, QWidget* parent)
{
    auto* b = new QPushButton(label, parent);
    b->setProperty("qxRole", QStringLiteral("viewChoice"));
    b->setCursor(Qt::PointingHandCursor);
    return b;
}

void markSelected(QPushButton* button, bool on)
{
    const QVariant was = button->property("qxSelected");
    if (was.isValid() && was.toBool() == on)
        return;
    button->setProperty("qxSelected", on);
    // A changed property only takes effect in the style sheet after a re-polish.
    button->style()->unpolish(button);
    button->style()->polish(button);
    button->update();
}

} // namespace qx
