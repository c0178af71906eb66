#pragma once
// The link state the session bar shows, from the heartbeat probes and the live channel's state.
#include <QObject>
#include <QString>

namespace qx {

enum class LinkState { offline, connecting, online, degraded };

namespace link_state {
// "offline", "connecting", "online", "degraded".
QString name(LinkState state);
} // namespace link_state

class LinkMonitor : public QObject {
    Q_OBJECT
public:
    // Failed probes in a row that make the link offline.
    static constexpr int kOfflineAfter = 3;

    explicit LinkMonitor(QObject* parent = nullptr);

    LinkState state() const { return state_; }
    int failures() const { return failures_; }

    // Each notifies only when the state really changes.
    void connecting();
    void probeOk();
    void probeFail();
    void wsOpen();
    void wsDown();

signals:
    void changed();

private:
    void set(LinkState state);
    LinkState state_ = LinkState::offline;
    int failures_ = 0;
    bool wsDown_ = false;
};

} // namespace qx
