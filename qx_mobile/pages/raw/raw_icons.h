#pragma once
// The line icons of the live pages and the shell's toolbar, and a tap area that draws one of them
// in a palette colour read at paint time.
#include "qx_mobile/theme/qx_colors.h"

#include <QAbstractButton>
#include <QRectF>
#include <functional>

class QPainter;

namespace qx {

// The toolbar's own icons; the shared ones are QxIcon.
enum class RawIcon { chart, lineScale, sweep, check };

namespace raw_icons {
void paint(QPainter& p, RawIcon icon, const QRectF& box, const QColor& color);
} // namespace raw_icons

class GlyphButton : public QAbstractButton {
    Q_OBJECT
public:
    using Role = std::function<QColor(const QxColors&)>;
    GlyphButton(RawIcon icon, int box, int iconSize, Role color, const QString& tooltip, QWidget* parent = nullptr);

    RawIcon icon() const { return icon_; }
    void setIcon(RawIcon icon);
    QSize sizeHint() const override { return { box_, box_ }; }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override;
    bool hitButton(const QPoint& pos) const override { return rect().contains(pos); }

private:
    RawIcon icon_;
    int box_;
    int iconSize_;
    Role color_;
};

} // namespace qx
