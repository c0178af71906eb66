#pragma once
// A selectable chip in a channel's colour, without a check mark.
#include <QAbstractButton>
#include <functional>

namespace qx {

class ChannelChip : public QAbstractButton {
    Q_OBJECT
public:
    ChannelChip(int channel, bool selected, std::function<void(bool)> onSelected, QWidget* parent = nullptr);
    int channel() const { return channel_; }
    void setSelectedState(bool selected);
    // Colours as drawn under the current palette.
    QColor labelColor() const;
    QColor fillColor() const;
    QColor sideColor() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QFont labelFont() const;
    int channel_;
    std::function<void(bool)> onSelected_;
};

} // namespace qx
