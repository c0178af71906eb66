#pragma once
// A titled card: title row (title, optional trailing element) and an optional child below.
#include "qx_mobile/widgets/rounded_box.h"

class QLabel;
class QVBoxLayout;

namespace qx {

class SectionCard : public RoundedBox {
    Q_OBJECT
public:
    SectionCard(const QString& title, QWidget* child = nullptr, QWidget* trailing = nullptr, bool dense = false,
        QWidget* parent = nullptr);
    QLabel* titleLabel() const { return title_; }
    QWidget* child() const { return child_; }
    QWidget* trailing() const { return trailing_; }
    bool dense() const { return dense_; }
    // Puts the child below the title, replacing the one there.
    void setChild(QWidget* child);

private:
    QLabel* title_;
    QWidget* child_ = nullptr;
    QWidget* trailing_;
    bool dense_;
    QVBoxLayout* column_;
};

} // namespace qx
