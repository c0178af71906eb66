#pragma once
// The spectrum chart: the latest spectrum of each chosen channel of a SpectrumStore as intensity
// over wavelength, with drag to pan, wheel or pinch to zoom and double click to reset. It reads
// the store on a periodic check of its version; it keeps no settings and owns no controller.
#include "qx_mobile/models/wavelength.h"
#include "qx_mobile/widgets/fast_stroke.h"
#include "qx_mobile/widgets/spectrum_math.h"

#include <QImage>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

namespace qx {

class SpectrumStore;
struct QxColors;

// Paints one built state of the chart; made anew at each build.
class SpectrumPainter {
public:
    struct Input {
        std::shared_ptr<const SpectrumFrames> frames; // in drawing order
        WlViewport viewport;
        const QxColors* colors = nullptr;
        double fontSize = 10;
        QString plotStyle;
        qint64 nowUs = 0; // decides which frames are stale
    };
    // Buffers a painter may reuse between paints, and the curves drawn last: painted again from
    // there while the frames, window, size, colours, look and staleness stay the same.
    struct Scratch {
        struct Drawn {
            std::shared_ptr<const SpectrumFrames> frames; // held, so its address is not reused
            WlViewport viewport;
            QRectF plot;
            QSize pixels;
            const QxColors* colors = nullptr;
            bool scope = false;
            std::vector<bool> stale;
            bool operator==(const Drawn&) const = default;
        };
        std::vector<QPointF> points;
        std::vector<std::vector<QPointF>> paths; // each frame's, in drawing order
        std::vector<bool> columnPaths; // which of them are per-column
        std::vector<QRect> spans;
        fast_stroke::SpanLayer glow; // a third of the size, blurred
        fast_stroke::SpanLayer curves; // the glow laid down first, then the curves
        std::optional<Drawn> drawn;
        int curveDraws = 0; // how often the curves were drawn anew
    };

    explicit SpectrumPainter(Input in);

    void paint(QPainter& p, QSizeF size) const;
    void paint(QPainter& p, QSizeF size, Scratch& scratch) const;
    bool shouldRepaint(const SpectrumPainter& old) const;

    const Input& input() const { return in_; }
    bool scope() const { return in_.plotStyle == QLatin1String("scope"); }
    // Every frame is older than 10 s (and there is one): the stale note shows.
    bool allStale() const;

    static const QString kStaleNote;
    static const QString kAxisTitle;

private:
    void drawGrid(QPainter& p, const QRectF& plot) const;
    void drawCurves(QPainter& p, QSizeF size, const QRectF& plot, double yMax, Scratch& s) const;
    void drawCurveLayers(QSizeF size, qreal dpr, const QRectF& plot, double yMax, Scratch& s) const;
    // Each frame's path into the scratch, and the glow of the fresh ones into its layer.
    void buildPaths(const QRectF& plot, double yMax, Scratch& s) const;
    void drawAxisLabels(QPainter& p, const QRectF& plot, double yMax) const;
    void drawStaleMark(QPainter& p, const QRectF& plot) const;
    QColor curveColor(int channel) const;
    Input in_;
};

class SpectrumChart : public QWidget {
    Q_OBJECT
public:
    using Clock = std::function<qint64()>; // µs since the epoch
    // Asks for the device's wavelength window and answers once, possibly later.
    using WlConfigLoader = std::function<void(std::function<void(std::optional<WavelengthConfig>)>)>;
    using Channels = std::shared_ptr<const std::vector<int>>;

    struct Args {
        SpectrumStore* store = nullptr;
        Channels channels; // drawn in this order; read at every build
        int refreshMs = 500;
        WlConfigLoader loadWlConfig; // none for the live tab
        double fontSize = 10;
        QString plotStyle = QStringLiteral("basic");
        Clock clock; // the system clock when empty
    };
    explicit SpectrumChart(Args args, QWidget* parent = nullptr);

    // A new configuration; only what changed takes effect.
    void setRefreshMs(int ms);
    void setChannels(Channels channels);
    void setFontSize(double size);
    void setPlotStyle(const QString& style);

    // Back to the automatic window until the device window arrives.
    void resetViewport();
    // Builds from the store now (the periodic check does this when the store changed).
    void rebuild();

    const std::optional<WlViewport>& userViewport() const { return user_; }
    const SpectrumPainter& painter() const { return painter_; }
    int refreshMs() const { return refreshMs_; }
    int builds() const { return builds_; }
    int repaintsAsked() const { return repaintsAsked_; }

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void wheelEvent(QWheelEvent* e) override;
    bool event(QEvent* e) override;
    void showEvent(QShowEvent* e) override;
    void hideEvent(QHideEvent* e) override;
    void changeEvent(QEvent* e) override;

private:
    qint64 now() const;
    void tick();
    int staleCount() const;
    WlViewport& effectiveViewport();
    void zoomAt(double ratio, double x);
    void markGesture();
    void loadViewport();

    QPointer<SpectrumStore> store_;
    Channels channels_;
    int refreshMs_;
    WlConfigLoader loadWlConfig_;
    double fontSize_;
    QString plotStyle_;
    Clock clock_;

    std::optional<WlViewport> user_;
    QTimer timer_;
    qint64 seenVersion_ = -1;
    qint64 gestureSeq_ = 0;
    qint64 seenGesture_ = -1;
    int seenStale_ = 0;
    std::optional<QPointF> lastFocal_;
    SpectrumPainter painter_;
    SpectrumPainter::Scratch scratch_;
    int builds_ = 0;
    int repaintsAsked_ = 0;
    quint64 loadTicket_ = 0;
};

} // namespace qx
