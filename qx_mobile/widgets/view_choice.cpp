/*
 * Makes choice buttons styled through two properties: qxRole, set once at creation, and
 * qxSelected, which markSelected hands to restyle.
 */
#include "qx_mobile/widgets/view_choice.h"

#include "qx_mobile/theme/qx_theme.h"

#include <QPushButton>
#include <QVariant>

namespace qx {

QPushButton* viewChoice(const QString& label, QWidget* parent)
{
    auto* b = new QPushButton(label, parent);
    b->setProperty("qxRole", QStringLiteral("viewChoice"));
    b->setCursor(Qt::PointingHandCursor);
    return b;
}

void markSelected(QPushButton* button, bool on) { restyle(button, "qxSelected", on); }

} // namespace qx
