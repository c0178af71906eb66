#pragma once
// A bordered card row of the parameters area: icon, title, subtitle and a chevron; the whole row taps.
#include "qx_mobile/widgets/qx_icons.h"

#include <QAbstractButton>

#include <optional>

namespace qx::web {

class ParamTile : public QAbstractButton {
    Q_OBJECT
public:
    // Without an icon the texts start at the left edge.
    ParamTile(std::optional<QxIcon> icon, const QString& title, const QString& subtitle, QWidget* parent = nullptr);
    QString title() const { return text(); }
    QString subtitle() const { return subtitle_; }
    // An empty subtitle still takes its line (rows of one list then line up); by default it is left out.
    void setKeepsEmptySubtitle(bool keep);
    bool showsSubtitleLine() const { return keepEmpty_ || !subtitle_.isEmpty(); }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    std::optional<QxIcon> icon_;
    QString subtitle_;
    bool keepEmpty_ = false;
};

} // namespace qx::web
