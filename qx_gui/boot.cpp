#include "qx_gui/boot.h"

#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>

namespace qx {

QWidget* boot(const AppHost&)
{
    auto* root = new QWidget;
    root->setObjectName(QStringLiteral("qxRoot"));
    auto* layout = new QVBoxLayout(root);
    auto* label = new QLabel(QStringLiteral("QX2"), root);
    label->setAlignment(Qt::AlignCenter);
    layout->addWidget(label);
    return root;
}

} // namespace qx
