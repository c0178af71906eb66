#pragma once
// The warning band a live page puts above its data when the data stopped updating.
#include <QWidget>

namespace qx {

class StaleDataBanner : public QWidget {
    Q_OBJECT
public:
    explicit StaleDataBanner(const QString& text, QWidget* parent = nullptr);
    QString text() const { return text_; }
    // The same band with another text (the time in it moves on); repaints only on a change.
    void setText(const QString& text);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QString text_;
};

} // namespace qx
