#pragma once
// One line of text in a palette colour read at paint time, so a theme switch needs no rebuild;
// cut with an ellipsis when it does not fit.
#include "qx_mobile/theme/qx_colors.h"

#include <QWidget>
#include <functional>

namespace qx {

class ToneText : public QWidget {
    Q_OBJECT
public:
    using Role = std::function<QColor(const QxColors&)>;
    struct Style {
        int px = 13;
        QFont::Weight weight = QFont::Normal;
        bool mono = false;
        Qt::Alignment align = Qt::AlignLeft | Qt::AlignVCenter;
    };
    ToneText(const QString& text, Role color, Style style, QWidget* parent = nullptr);

    void setText(const QString& text);
    QString text() const { return text_; }
    void setColor(Role color);
    QColor color() const { return color_(QxColors::of(this)); }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QFont textFont() const;
    QString text_;
    Role color_;
    Style style_;
};

} // namespace qx
