/*
 * Lays out a rounded card as one column: a title row built once, then at most one child below it.
 * The constructor passes its child through setChild, the path later swaps take too, so placement
 * and deletion follow one rule.
 */
#include "qx_mobile/widgets/section_card.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace qx {

SectionCard::SectionCard(const QString& title, QWidget* child, QWidget* trailing, bool dense, QWidget* parent)
    : RoundedBox([](const QxColors& k) { return k.surface; }, [](const QxColors& k) { return k.border; }, 12,
        QMargins(12, dense ? 6 : 8, 12, 4), parent)
    , title_(new QLabel(title, this))
    , trailing_(trailing)
    , dense_(dense)
    , column_(new QVBoxLayout(this))
{
    const int pad = dense ? 10 : 14;
    const QMargins out = outerMargins();
    column_->setContentsMargins(out.left() + pad, out.top() + pad, out.right() + pad, out.bottom() + pad);
    column_->setSpacing(dense ? 6 : 10);
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    title_->setProperty("qxRole", QStringLiteral("sectionTitle"));
    title_->setProperty("qxDense", dense);
    row->addWidget(title_, 1);
    if (trailing_)
        row->addWidget(trailing_);
    column_->addLayout(row);
    setChild(child);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
}

void SectionCard::setChild(QWidget* child)
{
    if (child_) {
        column_->removeWidget(child_);
        // Deletion waits for the event loop, so a child whose own signal led to this call is not
        // destroyed while its code still runs.
        child_->deleteLater();
    }
    child_ = child;
    if (child_)
        column_->addWidget(child_);
}

} // namespace qx
