/*
 * Builds a QLabel and applies just those settings of the look that differ from their defaults.
 */
#include "qx_mobile/widgets/label_look.h"

namespace qx {

QLabel* makeLabel(const QString& text, const LabelLook& look, QWidget* parent)
{
    auto* l = new QLabel(text, parent);
    if (look.role)
        l->setProperty("qxRole", QString::fromLatin1(look.role));
    if (look.plainText)
        l->setTextFormat(Qt::PlainText);
    if (look.wrap)
        l->setWordWrap(true);
    if (look.fontPx > 0)
        l->setStyleSheet(QStringLiteral("QLabel { font-size: %1px; }").arg(look.fontPx));
    // An empty alignment tests false and leaves QLabel's own in place.
    if (look.align)
        l->setAlignment(look.align);
    return l;
}

} // namespace qx
