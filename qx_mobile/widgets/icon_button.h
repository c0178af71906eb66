#pragma once
// A square tap area with a painted icon whose colour comes from the palette at paint time.
#include "qx_mobile/theme/qx_colors.h"
#include "qx_mobile/widgets/qx_icons.h"

#include <QAbstractButton>
#include <functional>

namespace qx {

class IconButton : public QAbstractButton {
    Q_OBJECT
public:
    using ColorRole = std::function<QColor(const QxColors&)>;
    // box: the tap area's side; iconSize: the drawn icon's side.
    IconButton(QxIcon icon, int box, int iconSize, ColorRole color, const QString& tooltip, QWidget* parent = nullptr);

    QxIcon icon() const { return icon_; }
    void setIcon(QxIcon icon);
    // For buttons whose icon follows a state: changes icon, colour and tooltip, and only repaints.
    void setLook(QxIcon icon, ColorRole color, const QString& tooltip);
    QColor iconColor() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override;
    bool hitButton(const QPoint& pos) const override { return rect().contains(pos); }

private:
    QxIcon icon_;
    int box_;
    int iconSize_;
    ColorRole color_;
};

} // namespace qx
