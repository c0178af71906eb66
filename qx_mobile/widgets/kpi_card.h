#pragma once
// Labelled key figures: KpiValue is one line of figures, KpiCard a framed label + value + unit.
#include "qx_mobile/theme/qx_colors.h"

#include <QFont>
#include <QWidget>
#include <optional>

namespace qx {

class KpiValue : public QWidget {
    Q_OBJECT
public:
    KpiValue(const QString& text, qreal size, std::optional<QColor> color = std::nullopt,
        QFont::Weight weight = QFont::Normal, QWidget* parent = nullptr);
    void setText(const QString& text);
    QString text() const { return text_; }
    // The colour drawn now: the given one, else the palette's main text colour.
    QColor effectiveColor() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QFont valueFont() const;
    QString text_;
    qreal size_;
    std::optional<QColor> color_;
    QFont::Weight weight_;
};

class KpiCard : public QWidget {
    Q_OBJECT
public:
    struct Spec {
        QString label;
        QString value;
        std::optional<QString> unit;
        std::optional<QxStatus> status;
        std::optional<QColor> valueColor;
        qreal valueSize = 22;
        bool compact = false;
    };
    explicit KpiCard(Spec spec, QWidget* parent = nullptr);

    const Spec& spec() const { return spec_; }
    void setValue(const QString& value);
    // None draws the value in the palette's main text colour.
    void setValueColor(std::optional<QColor> color);
    void setStatus(std::optional<QxStatus> status);

    // Colours as drawn under the current palette.
    QColor frameColor() const;
    std::optional<QColor> fillColor() const;
    QColor valueColor() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QFont labelFont() const;
    QFont valueFont() const;
    QFont unitFont() const;
    QMargins padding() const;
    int gap() const { return spec_.compact ? 2 : 4; }
    // The line of the value and unit: a new value repaints only there.
    QRect valueRow() const;
    static constexpr qreal kRadius = 12;
    Spec spec_;
};

} // namespace qx
