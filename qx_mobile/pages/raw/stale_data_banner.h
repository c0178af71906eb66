#pragma once
// The warning band that live pages put above their data when it has stopped updating.
#include <QWidget>

namespace qx {

class StaleDataBanner : public QWidget {
    Q_OBJECT
public:
    explicit StaleDataBanner(const QString& text, QWidget* parent = nullptr);
    void setText(const QString& text);
    QString text() const { return text_; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QFont textFont() const;
    QString text_;
};

// A 28 × 28 box in a list's header line: the full-screen button of the plain slot around it,
// or nothing, so the header keeps its layout either way.
class IndexFullscreenButton : public QWidget {
    Q_OBJECT
public:
    explicit IndexFullscreenButton(QWidget* parent = nullptr);
    // The button while a slot offers its open action; null otherwise.
    QWidget* button() const { return button_; }

protected:
    void showEvent(QShowEvent*) override;

private:
    void resolve();
    QWidget* button_ = nullptr;
};

} // namespace qx
