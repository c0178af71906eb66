#pragma once
// A painted column of tappable cards (title, badge, detail line and a row of text actions), for
// lists that follow a store: new rows repaint the one widget, no widgets are made per card.
#include <QString>
#include <QStringList>
#include <QWidget>
#include <vector>

namespace qx {

struct CardRow {
    QString title;
    QString badge; // at the title's right end, in the accent text colour; may be empty
    QString detail; // the muted line below the title; may be empty
    bool framed = false; // framed in the accent colour instead of the border colour
    QStringList actions; // text buttons along the card's foot
    int dangerAction = -1; // the action drawn in the danger colour
};

class CardList : public QWidget {
    Q_OBJECT
public:
    static constexpr int kGap = 8;
    static constexpr int kCardHeight = 108;

    explicit CardList(QWidget* parent = nullptr);

    void setRows(std::vector<CardRow> rows);
    const std::vector<CardRow>& rows() const { return rows_; }
    int rowCount() const { return int(rows_.size()); }
    QRect cardRect(int row) const;
    QRect actionRect(int row, int action) const;
    QSize sizeHint() const override;

signals:
    // A tap on the card outside its actions.
    void tapped(int row);
    void action(int row, int index);

protected:
    void paintEvent(QPaintEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;

private:
    std::vector<CardRow> rows_;
};

} // namespace qx
