#pragma once
// The bar at the top of a pushed page: a leading icon button and the title.
#include <QWidget>

class QLabel;

namespace qx {

class IconButton;

class TopBar : public QWidget {
    Q_OBJECT
public:
    // leading may be null; the bar takes it.
    TopBar(const QString& title, IconButton* leading, QWidget* parent = nullptr);
    QLabel* titleLabel() const { return title_; }
    IconButton* leading() const { return leading_; }

private:
    QLabel* title_;
    IconButton* leading_;
};

// A pushed page with a top bar whose back button closes it; body goes below the bar.
QWidget* makeBarPage(const QString& title, IconButton* leading, QWidget* body);

} // namespace qx
