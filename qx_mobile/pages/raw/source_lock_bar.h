#pragma once
// The thin bar that shows which instrument the controller is locked to and whether it still
// sends; it takes no space while the lock is off. A tap runs the host's step.
#include <QPointer>
#include <QWidget>
#include <functional>

namespace qx {

class FrameCoalescer;
class RawDaqController;

class SourceLockBar : public QWidget {
    Q_OBJECT
public:
    enum class Look {
        page, // lock icon, bold address
        banner, // the shell's strip: "锁定 " and the address, semibold, no icon
    };
    SourceLockBar(
        RawDaqController* daq, std::function<void()> onTap, Look look = Look::page, QWidget* parent = nullptr);

    // As drawn: the address or "等待数据源", with "  无数据" while silent; the prefix of the look first.
    QString text() const { return text_; }
    bool silent() const { return silent_; }
    // Reads the controller now instead of at the next frame.
    void refresh();

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return { 0, sizeHint().height() }; }

protected:
    void paintEvent(QPaintEvent*) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

private:
    QFont textFont() const;
    QPointer<RawDaqController> daq_;
    std::function<void()> onTap_;
    Look look_;
    FrameCoalescer* frame_;
    QString text_;
    bool silent_ = false;
};

} // namespace qx
