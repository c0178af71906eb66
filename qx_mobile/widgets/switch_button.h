#pragma once
// A compact on/off switch painted in the palette's accent, read at paint time.
#include <QAbstractButton>

namespace qx {

class SwitchButton final : public QAbstractButton {
    Q_OBJECT
public:
    explicit SwitchButton(QWidget* parent = nullptr);
    // When the switch shows an owner's state, a click only asks for the change: the owner sets it.
    void setFollowsOwner(bool follows) { followsOwner_ = follows; }
    QSize sizeHint() const override { return { 40, 24 }; }

protected:
    void nextCheckState() override;
    void paintEvent(QPaintEvent*) override;

private:
    bool followsOwner_ = false;
};

} // namespace qx
