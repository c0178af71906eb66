#pragma once
// The plots of the high-speed page: the time plot of the shown channels (a min/max envelope per pixel
// column), the averaged spectrum with its frequency axis and hover readout, both in the program's look
// or the oscilloscope look, and the labelled dropdown of the page's control row. The maths is pure.
#include "qx_mobile/theme/qx_colors.h"
#include "qx_mobile/widgets/box_cache.h"
#include "qx_mobile/widgets/fast_stroke.h"

#include <QAbstractButton>
#include <QImage>
#include <QPointF>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>
#include <span>
#include <utility>
#include <vector>

namespace qx {

class HsCapture;

namespace hs_page {
// "5000 Hz" below 10 kHz; above, kHz with one decimal unless within 0.05 of a whole number
// (12250 → "12.3 kHz", 20000 → "20 kHz", 10020 → "10 kHz").
QString hzText_(double x);
} // namespace hs_page

namespace hs_plots {

inline constexpr QRgb kScopeBackground = 0xFF050A07;
inline constexpr QRgb kScopeFrame = 0xFF3D8F5A;
inline constexpr QRgb kScopeGraticule = 0xFF1A3D28;
inline constexpr QRgb kScopeSpectrum = 0xFF3DFF8A;
inline constexpr QRgb kScopeHover = 0xFF9DDCB4;
inline constexpr QRgb kScopeText = 0xFFB7E2C4;
inline constexpr QRgb kScopeTraces[8]
    = { 0xFF3DFF8A, 0xFFFFE14A, 0xFF4DE4FF, 0xFFFF6AD5, 0xFFFF9A3C, 0xFFB388FF, 0xFF7CFFB2, 0xFFFF7A7A };
inline constexpr double kAxisStrip = 18; // below the spectrum, for its labels

// Channel i (its place among the shown ones, from 0) in the time plot.
QColor traceColor(const QxColors& k, std::size_t i, bool scope);

// The path of one series in a W × H plot: one point per pixel column (at least 2) through the column
// maxima, scaled to the series' own lowest minimum and highest maximum (a flat series lies on the bottom
// edge). Empty for an empty series.
void wavePoints(std::span<const double> series, double W, double H, std::vector<QPointF>& out);
// The path of bins 1 .. n−1 over the width, scaled between their smallest and largest; empty below 3 bins.
void specPoints(std::span<const double> spectrum, double W, double H, std::vector<QPointF>& out);
// The spectrum's plot height in a view of that height.
double specPlotHeight(double painted);
// The bin under the pointer at x in a plot W wide holding n bins (n ≥ 3): 1 .. n−1.
int hoverBin(double x, double W, int n);
// "1250 Hz  -12.3 dB": the bin's frequency, two blanks, its value with 1 decimal, and " dB" in dB mode.
QString hoverText(std::span<const double> spectrum, int bin, int sampleHz, int block, bool db);
enum class Align { left, centre, right };
// Left edge of a label w wide placed at x in a plot W wide; never outside the plot.
double labelLeft(Align align, double x, double w, double W);

} // namespace hs_plots

// Where the oscilloscope look composes a plot's traces before they go on the screen in one blit: each
// trace's glow (drawn at a third of the size and blurred) is laid down right before the trace itself,
// so that a later channel's glow lies over an earlier channel's trace. Reused between paints.
class TraceLayers {
public:
    // Empty layers for a plot of that size.
    void begin(QSizeF size, qreal dpr);
    // The soft, wider, translucent copy of a path, then the path (points relative to the plot).
    void glow(const std::vector<QPointF>& points, const QColor& color);
    void trace(const std::vector<QPointF>& points, const QColor& color);
    // The composed traces onto the screen with the plot's top left corner at `at`.
    void lay(QPainter& p, QPointF at) const;

private:
    fast_stroke::SpanLayer traces_;
    fast_stroke::SpanLayer glow_;
    std::vector<QPointF> small_;
    std::vector<QRect> spans_;
    qreal dpr_ = 1;
};

// Paints the time plot; keeps no data of its own beyond reused buffers.
struct WavePainter_ {
    std::span<const std::vector<double>> series;
    bool scope = false;
    void paint(QPainter& p, const QRectF& area, const QxColors& k, TraceLayers& layers,
        std::vector<std::vector<QPointF>>& paths) const;
};

// Paints the spectrum with its axis labels and, when hover is set, the readout.
struct SpecPainter_ {
    const std::vector<double>* spectrum = nullptr;
    bool db = false;
    int sampleHz = 20000;
    int block = 1024;
    std::optional<QPointF> hover;
    bool scope = false;
    void paint(
        QPainter& p, const QRectF& area, const QxColors& k, TraceLayers& layers, std::vector<QPointF>& path) const;
    static void axisText(QPainter& p, const QRectF& area, const QxColors& k, bool scope, const QString& text,
        hs_plots::Align align, double x, double y, bool above = false);
};

// The framed box of the time plot over the capture's kept samples.
class HsWaveView : public QWidget {
    Q_OBJECT
public:
    explicit HsWaveView(const HsCapture* capture, QWidget* parent = nullptr);
    void setScope(bool scope);
    bool scope() const { return scope_; }
    int paints() const { return paints_; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    const HsCapture* capture_;
    bool scope_ = false;
    int paints_ = 0;
    std::vector<std::vector<double>> series_;
    std::vector<std::vector<QPointF>> paths_;
    TraceLayers layers_;
    BoxCache box_;
};

// The framed spectrum box; tracks the pointer for the readout.
class SpecView_ : public QWidget {
    Q_OBJECT
public:
    explicit SpecView_(const HsCapture* capture, QWidget* parent = nullptr);
    void setScope(bool scope);
    bool scope() const { return scope_; }
    const std::optional<QPointF>& hover() const { return hover_; }
    void setHover(std::optional<QPointF> at);
    int paints() const { return paints_; }

protected:
    void paintEvent(QPaintEvent*) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void leaveEvent(QEvent* e) override;

private:
    const HsCapture* capture_;
    bool scope_ = false;
    std::optional<QPointF> hover_;
    int paints_ = 0;
    std::vector<QPointF> path_;
    TraceLayers layers_;
    BoxCache box_;
};

// The menu of a dropdown: one entry 40 high per option, its text at 13 px and, for the present one, a
// check mark of 18 px in the accent colour 20 px after the longest text. It runs the pick and closes;
// a click elsewhere or Esc closes it without a pick.
class ChoiceMenu_ : public QWidget {
    Q_OBJECT
public:
    static constexpr int kEntryHeight = 40;
    static constexpr int kPad = 4; // inside the frame, above and below the entries
    ChoiceMenu_(std::vector<QString> texts, int marked, std::function<void(int)> pick, QWidget* owner);
    int count() const { return int(texts_.size()); }
    int marked() const { return marked_; }
    int active() const { return active_; }
    QRect entryRect(int index) const;
    QRect checkRect(int index) const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void leaveEvent(QEvent* e) override;

private:
    int entryAt(QPoint at) const;
    void setActive(int index);
    void pick(int index);

    QPointer<QWidget> owner_; // its colours and fonts
    std::vector<QString> texts_;
    int marked_;
    int active_;
    std::function<void(int)> pick_;
};

// The labelled dropdown of the control row: label, present value and an arrow; a menu of the options,
// the present one marked.
class Choice_ : public QAbstractButton {
    Q_OBJECT
public:
    using Options = std::vector<std::pair<int, QString>>;
    Choice_(const QString& label, std::function<void(int)> onPick, std::function<void()> after = {},
        QWidget* parent = nullptr);
    void setState(const QString& current, Options options, bool enabled);
    QString label() const { return label_; }
    QString current() const { return current_; }
    const Options& options() const { return options_; }
    // The option texts in order, the present one first marked by equal text.
    int markedIndex() const;
    // What choosing entry i of the menu does: onPick with its value, then after.
    void choose(int index);
    // The open menu, or none.
    ChoiceMenu_* menu() const { return menu_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    void openMenu();

    QString label_;
    QString current_;
    Options options_;
    std::function<void(int)> onPick_;
    std::function<void()> after_;
    QPointer<ChoiceMenu_> menu_;
};

} // namespace qx
