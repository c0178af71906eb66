/*
 * Shows one reusable message bar per host widget, made at the first message and found again by
 * object name. Each call to show sets text and tone, places the bar over the host, raises it and
 * restarts the timer that hides it. The bar is the host's child and watches its resizes to stay at
 * the foot. Dismissing hides the bar but keeps it for the next message.
 */
#include "qx_mobile/widgets/message_bar.h"

#include "qx_mobile/theme/qx_colors.h"
#include "qx_mobile/theme/qx_theme.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>

namespace qx {

MessageBar::MessageBar(QWidget* host)
    : QWidget(host)
    , label_(new QLabel(this))
{
    setObjectName(QStringLiteral("qxMessageBar"));
    setProperty("qxRole", QStringLiteral("snackBar"));
    setAttribute(Qt::WA_StyledBackground);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 14, 16, 14);
    label_->setProperty("qxRole", QStringLiteral("snackText"));
    label_->setWordWrap(true);
    label_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    row->addWidget(label_);
    timer_.setSingleShot(true);
    timer_.setInterval(kDurationMs);
    connect(&timer_, &QTimer::timeout, this, &MessageBar::dismiss);
    host->installEventFilter(this);
    hide();
}

QWidget* MessageBar::hostOf(QWidget* place)
{
    // The themed root carries the style sheet the bar is drawn with.
    QWidget* last = nullptr;
    // The nearest marked widget wins; without one the walk ends at the topmost parent. A null
    // place gives a null host.
    for (QWidget* w = place; w; w = w->parentWidget()) {
        last = w;
        if (QxColors::markOf(w))
            return w;
    }
    return last;
}

MessageBar* MessageBar::of(QWidget* place)
{
    QWidget* host = hostOf(place);
    // Looks at direct children only, so a bar belonging to a host nested deeper is not taken for
    // this one's.
    return host ? host->findChild<MessageBar*>(QStringLiteral("qxMessageBar"), Qt::FindDirectChildrenOnly) : nullptr;
}

MessageBar* MessageBar::show(QWidget* place, const QString& text, Tone tone)
{
    QWidget* host = hostOf(place);
    if (!host)
        return nullptr;
    MessageBar* bar = of(host);
    if (!bar)
        bar = new MessageBar(host);
    bar->label_->setText(text);
    // Restyles only on a change of tone; plain clears the property with an empty name.
    if (tone != bar->tone_) {
        bar->tone_ = tone;
        const QString name = tone == Tone::ok ? QStringLiteral("ok")
            : tone == Tone::alarm             ? QStringLiteral("alarm")
                                              : QString();
        restyle(bar, "qxTone", name);
        restyle(bar->label_, "qxTone", name);
    }
    // Comes after the text and tone, because the height depends on how the text wraps.
    bar->place();
    // Qualified because the static show hides QWidget's own within this class.
    bar->QWidget::show();
    bar->raise();
    // Starting a running timer begins it anew, so a replacing message gets its full time.
    bar->timer_.start();
    return bar;
}

QString MessageBar::text() const { return label_->text(); }

void MessageBar::dismiss()
{
    timer_.stop();
    hide();
}

void MessageBar::place()
{
    QWidget* host = parentWidget();
    const int margin = 16;
    // A host 400 wide gives a bar of 368; one 1000 wide reaches the cap of 640, with 180 free on
    // each side.
    const int width = std::max(0, std::min(host->width() - 2 * margin, 640));
    const int height = heightForWidth(width) > 0 ? heightForWidth(width) : sizeHint().height();
    setGeometry((host->width() - width) / 2, host->height() - margin - height, width, height);
}

bool MessageBar::eventFilter(QObject* watched, QEvent* event)
{
    // A hidden bar is skipped, since show places it again anyway.
    if (watched == parentWidget() && event->type() == QEvent::Resize && isVisible())
        place();
    return QWidget::eventFilter(watched, event);
}

} // namespace qx
