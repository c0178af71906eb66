#pragma once
// The one way screens coalesce refreshes: however often it is poked, its action runs at most once per frame.
#include <QObject>
#include <QTimer>
#include <functional>

namespace qx {

class FrameCoalescer final : public QObject {
    Q_OBJECT
public:
    static constexpr int kFrameMs = 16;
    FrameCoalescer(QObject* parent, std::function<void()> action);

    // Runs the action once at the end of the current frame, unless a run is already due.
    void poke();
    // Drops a run that is due, for a screen that has just refreshed by another way.
    void cancel() { timer_.stop(); }
    bool pending() const { return timer_.isActive(); }
    int runs() const { return runs_; }

private:
    std::function<void()> action_;
    QTimer timer_;
    int runs_ = 0;
};

} // namespace qx
