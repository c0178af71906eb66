#pragma once
// The caption and the three placeholders for waiting, failure and emptiness.
#include <QLabel>
#include <QTimer>
#include <QWidget>
#include <functional>

class QPushButton;
class QScrollArea;

namespace qx {

class FieldLabel : public QLabel {
    Q_OBJECT
public:
    explicit FieldLabel(const QString& text, QWidget* parent = nullptr);
};

// A turning ring in the accent colour; it only runs while shown.
class ProgressRing : public QWidget {
    Q_OBJECT
public:
    explicit ProgressRing(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent*) override;
    void showEvent(QShowEvent*) override;
    void hideEvent(QHideEvent*) override;

private:
    QTimer tick_;
    int angle_ = 0;
};

class LoadingView : public QWidget {
    Q_OBJECT
public:
    explicit LoadingView(const QString& text, QWidget* parent = nullptr);
    QLabel* label() const { return label_; }

private:
    QLabel* label_;
};

class ErrorView : public QWidget {
    Q_OBJECT
public:
    ErrorView(const QString& message, std::function<void()> onRetry, QWidget* parent = nullptr);
    QLabel* messageLabel() const { return message_; }
    QPushButton* retryButton() const { return retry_; }

private:
    QLabel* message_;
    QPushButton* retry_;
};

class EmptyView : public QWidget {
    Q_OBJECT
public:
    explicit EmptyView(const QString& text, QWidget* parent = nullptr);
    QLabel* label() const { return label_; }

private:
    QLabel* label_;
};

// Whether a scrolling body may also scroll sideways, or always fits the width.
enum class Sideways { asNeeded, never };

// Fills owner with a frameless vertical scroll area and returns the widget it scrolls, for the caller's
// own layout.
QWidget* scrollingBody(QWidget* owner, Sideways sideways = Sideways::asNeeded);
// The same set-up on a scroll area the caller places (or is) itself: frameless, resizable, around a
// new body that it returns.
QWidget* scrollingBody(QScrollArea* scroll, Sideways sideways = Sideways::asNeeded);

} // namespace qx
