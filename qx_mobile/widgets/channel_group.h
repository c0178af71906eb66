#pragma once
// Rows of points folded by channel: a fixed column of channel numbers and a sheet of rows that
// slides sideways as one (drag, fling, sideways wheel) while both columns scroll up and down
// together. Painted in one widget; each point is a row badge and a value text, tapped to pick it.
#include "qx_mobile/widgets/group_scroll.h"
#include "qx_mobile/widgets/icon_button.h"

#include <QColor>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <optional>
#include <vector>

namespace qx {

struct GroupedPoint {
    int index = 0; // row index in the unfolded list
    QString text;
    bool operator==(const GroupedPoint&) const = default;
};

struct ChannelGroupRow {
    int channel = 0;
    std::vector<GroupedPoint> cells;
    std::optional<QColor> rowColor; // none: surface
    bool operator==(const ChannelGroupRow&) const = default;
};

class ChannelGroupBoard : public QWidget {
    Q_OBJECT
public:
    using Clock = std::function<qint64()>; // µs, for the fling
    static constexpr int kLabelWidth = 36;
    static constexpr int kTopSpace = 6;
    static constexpr int kBottomSpace = 24;

    explicit ChannelGroupBoard(Clock clock = {}, QWidget* parent = nullptr);

    // New inputs from the host; repaints only when something differs.
    void setRows(std::vector<ChannelGroupRow> rows, std::vector<int> picks, qreal fontSize, const QString& style);
    void setOnPick(std::function<void(int index)> onPick) { onPick_ = std::move(onPick); }

    static int rowHeight(qreal fontSize);
    const std::vector<ChannelGroupRow>& rows() const { return rows_; }
    const GroupScroll& scroll() const { return scroll_; }
    // The channel number's colour of a row.
    QColor channelColor(int channel) const;
    // Where cell i of row r lies in widget coordinates, as drawn now.
    QRectF cellRect(int row, int cell) const;
    bool flingRunning() const { return ticker_.isActive(); }
    // One frame of the fling now (the ticker calls it; tests with a clock may too).
    void advanceFling();

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void wheelEvent(QWheelEvent* e) override;

private:
    struct CellGeom {
        double x = 0; // from the row's content start
        double textWidth = 0;
    };
    qint64 now() const;
    void measure();
    void updateExtent();
    std::optional<std::pair<int, int>> cellAt(const QPointF& pos) const;

    Clock clock_;
    std::function<void(int)> onPick_;
    std::vector<ChannelGroupRow> rows_;
    std::vector<int> picks_;
    qreal fontSize_ = 12;
    bool scope_ = false;
    std::vector<std::vector<CellGeom>> geom_;
    GroupScroll scroll_;
    QTimer ticker_;

    enum class Drag { none, pending, horizontal, vertical };
    Drag drag_ = Drag::none;
    GroupScroll::Column dragColumn_ = GroupScroll::Column::rows;
    QPointF pressAt_, lastAt_;
    qint64 lastMoveUs_ = 0;
    double velocityX_ = 0;
};

// The group toggle of a list header.
class GroupMergeButton : public IconButton {
    Q_OBJECT
public:
    explicit GroupMergeButton(QWidget* parent = nullptr);
    void setGrouped(bool grouped);
    bool grouped() const { return grouped_; }

private:
    bool grouped_ = false;
};

} // namespace qx
