#pragma once
// The 波长 tab of the web data page: the latest wavelength frame polled by the session's wavelength store,
// as one painted card per peak, with the status line, pause, the poll interval and the stale band.
#include "qx_mobile/models/wavelength.h"
#include "qx_mobile/utils/api_error.h"
#include "qx_mobile/utils/formatters.h"

#include <QAbstractScrollArea>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <optional>
#include <vector>

class QMenu;

namespace qx {
class ActiveSession;
class FullscreenSlot;
template <class T> class TypedSlot;
class IconButton;
class SettingsStore;
class StaleDataBanner;
class ToneText;
} // namespace qx

namespace qx::web {

class WlBody;

namespace wavelength_view {

inline constexpr int kPollChoices[] = { 200, 500, 1000, 2000, 5000 };

// What the body shows for the store's frame and error, in the order the rules are tried.
struct Body {
    enum class Kind { error, loading, deviceError, waiting, table };
    Kind kind = Kind::loading;
    QString text; // the message of the three text views
};
Body bodyFor(const std::optional<WlFrame>& frame, const std::optional<ApiError>& error);

// "等待数据…", or "帧 #" counter " · " time " · " points " 通道".
QString statusText(const std::optional<WlFrame>& frame, const formatters::NowFn& now = {});
// "数据过期（" time " 后无更新）".
QString staleText(const WlFrame& frame, const formatters::NowFn& now = {});

// The texts of one card: channel, nm with 3 decimals, pm with none and its unit.
struct CardTexts {
    QString channel;
    QString nm;
    QString pm;
};
CardTexts cardTexts(const WlPoint& point);

} // namespace wavelength_view

// "200 ms" below a second, else whole or fractional seconds ("1 s", "2.5 s").
QString intervalText(int ms);

// A speed icon opening a menu of intervals; the current one is checked. Choosing one emits chosen().
class IntervalButton : public QWidget {
    Q_OBJECT
public:
    IntervalButton(const QString& tooltip, std::vector<int> choices, QWidget* parent = nullptr);
    void setCurrent(int ms);
    // The checked value, or none when the current value is not among the choices.
    std::optional<int> checked() const;
    QMenu* menu() const { return menu_; }
    IconButton* button() const { return button_; }
    // Chooses as the menu entry would.
    void choose(int ms);

signals:
    void chosen(int ms);

private:
    IconButton* button_;
    QMenu* menu_;
};

// The peak cards, painted: only the visible ones are drawn, whatever the frame holds.
class WlTable : public QAbstractScrollArea {
    Q_OBJECT
public:
    static constexpr int kCardHeight = 64;
    static constexpr int kGap = 8;
    static constexpr int kMargin = 12;

    explicit WlTable(QWidget* parent = nullptr);
    void setPoints(std::vector<WlPoint> points);
    const std::vector<WlPoint>& points() const { return points_; }

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;

private:
    void layoutScroll();
    void paintCard(QPainter& p, const QRectF& box, const WlPoint& point) const;
    std::vector<WlPoint> points_;
};

class WavelengthView : public QWidget {
    Q_OBJECT
public:
    // Starts the store at the stored interval; closing (destruction) pauses it. settings may be null (500 ms).
    WavelengthView(ActiveSession* session, SettingsStore* settings, QWidget* parent = nullptr);
    ~WavelengthView() override;

    ActiveSession* session() const;
    ToneText* status() const { return status_; }
    IconButton* pauseButton() const { return pause_; }
    IntervalButton* intervalButton() const { return interval_; }
    StaleDataBanner* staleBanner() const { return stale_; }
    // What the inline body shows now.
    wavelength_view::Body::Kind bodyKind() const;
    // The text of the inline body's message view (empty for the table).
    QString bodyText() const;
    WlTable* table() const;
    void togglePause();
    void retry();
    void refreshNow();

private:
    WlBody* buildBody(bool fullscreen);
    void refreshBody(WlBody* body);
    void refreshStatus();

    QPointer<ActiveSession> session_;
    QPointer<SettingsStore> settings_;
    ToneText* status_;
    IconButton* pause_;
    IntervalButton* interval_;
    StaleDataBanner* stale_;
    TypedSlot<WlBody>* slot_;
    QTimer staleTick_;
};

} // namespace qx::web
