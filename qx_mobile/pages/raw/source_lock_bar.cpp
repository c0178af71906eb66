/*
 * Mirrors the controller's source lock in a strip the host can tap. Change signals go through a
 * coalescer into refresh(), which caches the text and the silent flag; painting and sizing read
 * that cache and never the controller.
 */
#include "qx_mobile/pages/raw/source_lock_bar.h"

#include "qx_mobile/services/rawdaq/acquire/raw_daq_controller.h"
#include "qx_mobile/theme/qx_colors.h"
#include "qx_mobile/widgets/frame_coalescer.h"
#include "qx_mobile/widgets/qx_icons.h"

#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>

namespace qx {

namespace {
constexpr int kHeight = 32, kPad = 12, kIcon = 16, kGap = 6;
} // namespace

// The refresh() at the end of the body sets the first text and visibility, since the coalescer
// acts only once a change pokes it. Without a controller the bar stays hidden.
SourceLockBar::SourceLockBar(RawDaqController* daq, std::function<void()> onTap, Look look, QWidget* parent)
    : QWidget(parent)
    , daq_(daq)
    , onTap_(std::move(onTap))
    , look_(look)
    , frame_(new FrameCoalescer(this, [this] { refresh(); }))
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setCursor(Qt::PointingHandCursor);
    if (daq_)
        connect(daq_, &RawDaqController::changed, frame_, &FrameCoalescer::poke);
    refresh();
}

void SourceLockBar::refresh()
{
    const bool on = daq_ && daq_->sourceFilter().sourceLocked();
    QString text;
    bool silent = false;
    if (on) {
        const auto ip = daq_->sourceFilter().lockedIp();
        silent = daq_->sourceFilter().lockedSilent();
        text = (look_ == Look::banner ? QStringLiteral("锁定 ") : QString()) + (ip ? *ip : QStringLiteral("等待数据源"))
            + (silent ? QStringLiteral("  无数据") : QString());
    }
    // Acts only when hidden state and lock disagree. isHidden() is the bar's own flag, whereas
    // isVisible() would also be false under a hidden parent.
    if (isHidden() == on)
        setVisible(on);
    if (text != text_ || silent != silent_) {
        text_ = text;
        silent_ = silent;
        update();
    }
}

QFont SourceLockBar::textFont() const
{
    QFont f = font();
    f.setPixelSize(look_ == Look::banner ? 13 : 14);
    f.setWeight(look_ == Look::banner ? QFont::DemiBold : QFont::Bold);
    return f;
}

QSize SourceLockBar::sizeHint() const
{
    return { QFontMetrics(textFont()).horizontalAdvance(text_) + kPad * 2 + kIcon + kGap, kHeight };
}

void SourceLockBar::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const QxColors& k = QxColors::of(this);
    p.fillRect(rect(), silent_ ? k.alarmSoft : k.primarySoft);
    const QColor ink = silent_ ? k.alarm : k.primary;
    const QFont f = textFont();
    const QFontMetrics fm(f);
    const QRect inner = rect().adjusted(kPad, 0, -kPad, 0);
    // Only the page look gives up 22 px (16 icon, 6 gap) of the text's room.
    const int iconSpace = look_ == Look::page ? kIcon + kGap : 0;
    // Eliding on the left keeps the end of the text, where the no-data note stands.
    const QString shown = fm.elidedText(text_, Qt::ElideLeft, std::max(0, inner.width() - iconSpace));
    const int textWidth = fm.horizontalAdvance(shown);
    if (look_ == Look::page) {
        // The icon sits left of the right-aligned text: with inner.right() at 287 and 100 px of
        // text, x is 287 - 100 - 6 - 16 = 165.
        const qreal x = inner.right() - textWidth - kGap - kIcon;
        qx_icons::paint(p, QxIcon::lock, QRectF(x, (height() - kIcon) / 2.0, kIcon, kIcon), ink);
    }
    p.setFont(f);
    p.setPen(ink);
    p.drawText(inner, Qt::AlignRight | Qt::AlignVCenter, shown);
}

void SourceLockBar::mouseReleaseEvent(QMouseEvent* e)
{
    // A press that is dragged off the bar before release does not count as a tap.
    if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()) && onTap_)
        onTap_();
    QWidget::mouseReleaseEvent(e);
}

} // namespace qx
