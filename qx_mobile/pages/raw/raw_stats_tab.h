#pragma once
// The statistics tab: link figures of the listen port, the save summary, and one line per sender
// whose tap locks onto it or unlocks it. Everything is read from the controller and refreshed in
// place at most once per frame.
#include "qx_mobile/pages/raw/raw_wl_tab.h"

#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <functional>

namespace qx {

class FullscreenSlot;
class StatsBody;
template <class T> class TypedSlot;

namespace raw_stats {
// Bytes as "1.5 KB", "1.0 MB" or "1.00 GB" (multiples of 1024).
QString fmtBytes(double bytes);
// Bytes per second as "1.0 KB/s" or "1.0 MB/s".
QString fmtBps(double bytesPerSecond);

// What one sender's line shows.
struct SourceRowView {
    QString address;
    QString detail;
    bool locked = false;
    bool active = false; // it sent within the last 1.5 s
};
SourceRowView sourceRowView(const RawDaqController& daq, const RawSource& source, qint64 nowUs);
// "数据源 · 已锁定" or "数据源 · 未锁定".
QString sourcesTitle(const RawDaqController& daq);
} // namespace raw_stats

class RawStatsTab : public QWidget {
    Q_OBJECT
public:
    static const QString kNoSources;

    // onLockChanged runs after a tap changed the lock (the shell keeps it in the configuration).
    RawStatsTab(RawDaqController* daq, SaveHooks saves = {}, std::function<void()> onLockChanged = {},
        raw_mode_page::Clock clock = {}, QWidget* parent = nullptr);

    // A tap on the line of that sender.
    void tapSource(const QString& address);
    void refreshNow();
    FullscreenSlot* statsSlot() const;
    qint64 now() const;

private:
    QPointer<RawDaqController> daq_;
    SaveHooks saves_;
    std::function<void()> onLockChanged_;
    raw_mode_page::Clock clock_;
    TypedSlot<StatsBody>* slot_;
    QTimer staleTick_;
};

} // namespace qx
