/*
 * The first poke starts a single-shot timer and later ones leave it running, so a steady stream of
 * pokes cannot postpone the action.
 */
#include "qx_mobile/widgets/frame_coalescer.h"

namespace qx {

FrameCoalescer::FrameCoalescer(QObject* parent, std::function<void()> action)
    : QObject(parent)
    , action_(std::move(action))
{
    timer_.setSingleShot(true);
    timer_.setInterval(kFrameMs);
    connect(&timer_, &QTimer::timeout, this, [this] {
        ++runs_;
        action_();
    });
}

void FrameCoalescer::poke()
{
    if (!timer_.isActive())
        timer_.start();
}

} // namespace qx
