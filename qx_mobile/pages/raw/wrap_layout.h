/*
 * Declares a wrapping layout whose height depends on its width: the parent asks heightForWidth()
 * first, then setGeometry() places the items by the same pass.
 */
#pragma once
// A row of items that wraps onto further lines when the width runs out.
#include <QLayout>
#include <QList>

namespace qx {

class WrapLayout final : public QLayout {
public:
    explicit WrapLayout(QWidget* parent = nullptr, int hSpacing = 6, int vSpacing = 6);
    ~WrapLayout() override;

    void addItem(QLayoutItem* item) override;
    int count() const override { return int(items_.size()); }
    // value() yields null for an index out of range, which is how Qt's layout code detects the
    // end.
    QLayoutItem* itemAt(int index) const override { return items_.value(index); }
    QLayoutItem* takeAt(int index) override;
    Qt::Orientations expandingDirections() const override { return {}; }
    bool hasHeightForWidth() const override { return true; }
    // A dry run of arrange() that moves nothing.
    int heightForWidth(int width) const override { return arrange(QRect(0, 0, width, 0), false); }
    QSize sizeHint() const override { return minimumSize(); }
    QSize minimumSize() const override;
    void setGeometry(const QRect& rect) override;

private:
    int arrange(const QRect& rect, bool place) const;
    QList<QLayoutItem*> items_;
    int h_;
    int v_;
};

} // namespace qx
