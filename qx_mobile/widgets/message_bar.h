#pragma once
// The short message at the foot of the window: floats over the content for 4 s; a new message
// replaces the one shown.
#include <QTimer>
#include <QWidget>

class QLabel;

namespace qx {

class MessageBar : public QWidget {
    Q_OBJECT
public:
    static constexpr int kDurationMs = 4000;
    // The text of an outcome: plain, or in the ok or alarm status colours.
    enum class Tone { plain, ok, alarm };

    // Shows text in the bar of the window that holds place (the themed root when there is one).
    static MessageBar* show(QWidget* place, const QString& text, Tone tone = Tone::plain);
    // The bar of that window, if one was made.
    static MessageBar* of(QWidget* place);

    QString text() const;
    Tone tone() const { return tone_; }
    QLabel* label() const { return label_; }
    int durationMs() const { return timer_.interval(); }
    bool isShowing() const { return isVisible(); }
    void dismiss();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit MessageBar(QWidget* host);
    static QWidget* hostOf(QWidget* place);
    void place();
    QLabel* label_;
    QTimer timer_;
    Tone tone_ = Tone::plain;
};

} // namespace qx
