#pragma once
// A selectable chip in a channel's colour, without a check mark.
#include <QAbstractButton>
#include <functional>

namespace qx {

class ChannelChip : public QAbstractButton {
    Q_OBJECT
public:
    // Size and spacing of the chip; the spectrum tab's chips are smaller and fuller.
    struct Look {
        qreal labelPx = 14;
        qreal fillOpacity = 0.12;
        int padX = 10;
        int padY = 4;
        int minHeight = 28;
    };
    ChannelChip(int channel, bool selected, std::function<void(bool)> onSelected, QWidget* parent = nullptr);
    ChannelChip(int channel, bool selected, std::function<void(bool)> onSelected, Look look, QWidget* parent = nullptr);
    void setLook(const Look& look);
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
    Look look_;
    std::function<void(bool)> onSelected_;
};

} // namespace qx
