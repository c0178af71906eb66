/*
 * Builds small shared views: a tagged caption, a spinning ring, and centred placeholders for
 * loading, failure and emptiness, plus a helper that wraps content in a scroll area. The
 * placeholders take their texts once, at construction, and lay out child widgets that Qt deletes
 * with them. The painted parts look up their colours at each paint, so a repaint picks up the
 * current palette.
 */
#include "qx_mobile/widgets/common_views.h"

#include "qx_mobile/theme/qx_colors.h"
#include "qx_mobile/widgets/label_look.h"
#include "qx_mobile/widgets/qx_icons.h"

#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace qx {

namespace {

class WifiOff : public QWidget {
public:
    explicit WifiOff(QWidget* parent)
        : QWidget(parent)
    {
        setFixedSize(44, 44);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        qx_icons::paint(p, QxIcon::wifiOff, rect(), QxColors::of(this).textMuted);
    }
};

} // namespace

FieldLabel::FieldLabel(const QString& text, QWidget* parent)
    : QLabel(text, parent)
{
    setProperty("qxRole", QStringLiteral("fieldLabel"));
}

ProgressRing::ProgressRing(QWidget* parent)
    : QWidget(parent)
{
    setFixedSize(36, 36);
    tick_.setInterval(16);
    connect(&tick_, &QTimer::timeout, this, [this] {
        // 6 degrees every 16 ms make a full turn in 60 steps, a little under a second. The modulo
        // keeps the angle within 0 to 354.
        angle_ = (angle_ + 6) % 360;
        update();
    });
}

// The timer is tied to visibility, so a hidden ring causes no wakeups; it resumes at the angle
// where it stopped.
void ProgressRing::showEvent(QShowEvent*) { tick_.start(); }
void ProgressRing::hideEvent(QHideEvent*) { tick_.stop(); }

void ProgressRing::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QxColors::of(this).primary, 4, Qt::SolidLine, Qt::RoundCap));
    // drawArc counts in sixteenths of a degree, counter-clockwise, so the negated start turns the
    // ring clockwise. The inset of 3 leaves room for half of the 4-pixel pen.
    p.drawArc(QRectF(rect()).adjusted(3, 3, -3, -3), -angle_ * 16, 270 * 16);
}

LoadingView::LoadingView(const QString& text, QWidget* parent)
    : QWidget(parent)
    , label_(makeLabel(text, { .role = "loadingText", .wrap = true, .align = Qt::AlignCenter }, this))
{
    auto* outer = new QVBoxLayout(this);
    outer->addStretch(1);
    outer->addWidget(new ProgressRing(this), 0, Qt::AlignHCenter);
    outer->addSpacing(12);
    outer->addWidget(label_);
    outer->addStretch(1);
}

ErrorView::ErrorView(const QString& message, std::function<void()> onRetry, QWidget* parent)
    : QWidget(parent)
    , message_(makeLabel(message, { .role = "errorText", .wrap = true, .align = Qt::AlignCenter }, this))
    , retry_(new QPushButton(qx_icons::make(QxIcon::refresh, Qt::white, 20), QStringLiteral("重试"), this))
{
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(24, 24, 24, 24);
    outer->setSpacing(0);
    outer->addStretch(1);
    outer->addWidget(new WifiOff(this), 0, Qt::AlignHCenter);
    outer->addSpacing(12);
    outer->addWidget(message_);
    outer->addSpacing(16);
    retry_->setProperty("qxKind", QStringLiteral("filled"));
    retry_->setIconSize(QSize(20, 20));
    retry_->setCursor(Qt::PointingHandCursor);
    outer->addWidget(retry_, 0, Qt::AlignHCenter);
    outer->addStretch(1);
    connect(retry_, &QPushButton::clicked, this, [onRetry = std::move(onRetry)] {
        // The callback may be empty; calling an empty std::function would throw.
        if (onRetry)
            onRetry();
    });
}

EmptyView::EmptyView(const QString& text, QWidget* parent)
    : QWidget(parent)
    , label_(makeLabel(text, { .role = "emptyText", .wrap = true, .align = Qt::AlignCenter }, this))
{
    auto* outer = new QVBoxLayout(this);
    outer->addWidget(label_);
}

QWidget* scrollingBody(QWidget* owner, Sideways sideways)
{
    // A widget holds one layout, so owner must not have one yet. The caller puts its own layout on
    // the returned body instead.
    auto* outer = new QVBoxLayout(owner);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(owner);
    outer->addWidget(scroll);
    return scrollingBody(scroll, sideways);
}

QWidget* scrollingBody(QScrollArea* scroll, Sideways sideways)
{
    // Lets the body grow with the viewport; otherwise it would keep its own size.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    if (sideways == Sideways::never)
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* body = new QWidget(scroll);
    scroll->setWidget(body);
    return body;
}

} // namespace qx
