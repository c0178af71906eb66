#include "qx_mobile/services/session/link_monitor.h"

namespace qx {

namespace link_state {
QString name(LinkState state)
{
    switch (state) {
    case LinkState::offline: break;
    case LinkState::connecting: return QStringLiteral("connecting");
    case LinkState::online: return QStringLiteral("online");
    case LinkState::degraded: return QStringLiteral("degraded");
    }
    return QStringLiteral("offline");
}
} // namespace link_state

LinkMonitor::LinkMonitor(QObject* parent)
    : QObject(parent)
{ }

void LinkMonitor::set(LinkState state)
{
    if (state == state_)
        return;
    state_ = state;
    emit changed();
}

void LinkMonitor::connecting() { set(LinkState::connecting); }

void LinkMonitor::probeOk()
{
    failures_ = 0;
    set(wsDown_ ? LinkState::degraded : LinkState::online);
}

void LinkMonitor::probeFail()
{
    // One or two lost probes are noise on a busy network; only a run of them means the link is gone.
    if (failures_ < kOfflineAfter)
        ++failures_;
    if (failures_ >= kOfflineAfter)
        set(LinkState::offline);
}

void LinkMonitor::wsOpen()
{
    wsDown_ = false;
    if (state_ == LinkState::degraded)
        set(LinkState::online);
}

void LinkMonitor::wsDown()
{
    wsDown_ = true;
    if (state_ == LinkState::online)
        set(LinkState::degraded);
}

} // namespace qx
