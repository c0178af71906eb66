#pragma once
// A status pill: the status label in the tone of the status.
#include "qx_mobile/theme/qx_colors.h"

#include <QWidget>

namespace qx {

class StatusBadge : public QWidget {
    Q_OBJECT
public:
    explicit StatusBadge(QxStatus status, QWidget* parent = nullptr);
    QxStatus status() const { return status_; }
    void setStatus(QxStatus status);
    QString text() const { return qx_status::label(status_); }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QFont badgeFont() const;
    QxStatus status_;
};

} // namespace qx
