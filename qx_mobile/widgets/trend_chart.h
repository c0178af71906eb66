#pragma once
// The trend chart of picked live rows (the program's look or an oscilloscope look) and the small
// pieces around it: row badge, count line, style switch and trend toggle.
#include "qx_mobile/widgets/box_cache.h"
#include "qx_mobile/widgets/icon_button.h"
#include "qx_mobile/widgets/trend_math.h"

#include <QAbstractButton>
#include <QImage>
#include <QWidget>
#include <functional>
#include <optional>
#include <span>
#include <vector>

class QHBoxLayout;

namespace qx {

// Paints a whole trend canvas (grid, labels, curves) into rect; the chart and the benchmark use it.
// glow is a reusable offscreen buffer for the scope look's blurred strokes.
struct TrendPaintInput {
    std::span<const std::vector<double>> curves;
    std::span<const int> labels;
    bool scope = false;
};
void paintTrend(QPainter& p, const QRectF& canvas, const TrendPaintInput& in, const QxColors& colors, QImage& glow,
    std::vector<QPointF>& scratch);

class QxTrendChart : public QWidget {
    Q_OBJECT
public:
    explicit QxTrendChart(QWidget* parent = nullptr);

    // Takes the newest values; repaints only when anything differs from the last drawing.
    void setData(std::span<const std::vector<double>> curves, std::span<const int> labels, const QString& style);
    // The chart's height when it does not expand; expand takes all the height offered.
    void setHeightMode(int height, bool expand);

    bool scope() const { return scope_; }
    const std::vector<std::vector<double>>& curves() const { return curves_; }
    const std::vector<int>& labels() const { return labels_; }
    int repaintsAsked() const { return repaintsAsked_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;
    void changeEvent(QEvent* e) override;

private:
    std::vector<std::vector<double>> curves_;
    std::vector<int> labels_;
    bool scope_ = false;
    const QxColors* paintedColors_ = nullptr;
    int height_ = 140;
    bool expand_ = false;
    int repaintsAsked_ = 0;
    QImage glow_;
    std::vector<QPointF> scratch_;
    BoxCache box_;
};

// The row-number badge: filled in the trend colour when picked.
class PickedIndex : public QWidget {
    Q_OBJECT
public:
    explicit PickedIndex(QWidget* parent = nullptr);
    void setState(int number, bool picked, const QColor& color, qreal fontSize);
    QSize sizeHint() const override;

    // The badge drawn into a 28-wide box (the lists paint it without a widget).
    static void paintBadge(QPainter& p, const QRectF& box, int number, bool picked, const QColor& color, qreal fontSize,
        const QColor& muted);
    static constexpr int kWidth = 28;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    int number_ = 1;
    bool picked_ = false;
    QColor color_;
    qreal fontSize_ = 12;
};

// One span of the count line.
struct CountSpan {
    QString text;
    bool bold = false;
    enum class Tone { muted, ok } tone = Tone::muted;
    bool operator==(const CountSpan&) const = default;
};
struct CountLine {
    std::vector<CountSpan> spans; // empty: the waiting text
    QString waiting;
};
CountLine frameCountLine(int points, qint64 lastAtUs, qint64 count, const QString& waitingText, double rate,
    std::optional<double> extraRate, qint64 nowUs);

// The count line over a live list with its trailing controls.
class FrameCountRow : public QWidget {
    Q_OBJECT
public:
    using Clock = std::function<qint64()>;
    explicit FrameCountRow(Clock clock = {}, QWidget* parent = nullptr);
    void setState(int points, qint64 lastAtUs, qint64 count, const QString& waitingText, double rate,
        std::optional<double> extraRate);
    // Appended at the right end, in order.
    void addAction(QWidget* action);
    const CountLine& line() const { return line_; }

private:
    class Text;
    Clock clock_;
    Text* text_;
    QHBoxLayout* row_;
    CountLine line_;
};

class PlotStyleSwitch : public QAbstractButton {
    Q_OBJECT
public:
    explicit PlotStyleSwitch(QWidget* parent = nullptr);
    void setScope(bool on);
    bool scope() const { return scope_; }
    QString label() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    bool scope_ = false;
};

class TrendToggle : public IconButton {
    Q_OBJECT
public:
    explicit TrendToggle(QWidget* parent = nullptr);
    void setShown(bool shown);
    bool shown() const { return shown_; }

private:
    bool shown_ = true;
};

} // namespace qx
