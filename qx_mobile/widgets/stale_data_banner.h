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

// The 28 × 28 place in a list header for the button that opens the list's full-screen page;
// it stays empty where no plain full-screen slot lies above it, so the header keeps its layout.
class IndexFullscreenButton : public QWidget {
    Q_OBJECT
public:
    explicit IndexFullscreenButton(QWidget* parent = nullptr);
    bool hasAction() const;
};

} // namespace qx
