#pragma once
// What the direct-mode pages read of the stream as it comes: the counters, times and rates, and the
// latest points, histories, trends, datagrams and spectra.
#include "qx_mobile/services/pv/pv_engine.h"
#include "qx_mobile/services/rawdaq/acquire/raw_frame.h"
#include "qx_mobile/services/rawdaq/acquire/wl_stats.h"
#include "qx_mobile/utils/ring_buffer.h"

#include <QByteArray>
#include <QString>
#include <deque>
#include <optional>
#include <vector>

namespace qx {

class SpectrumStore;

struct RawSnap {
    qint64 time = 0; // µs
    QString address;
    QByteArray bytes;
    qint64 seq = 0; // counts the kept datagrams, so that a screen recognises one
};

// Which kind the instrument sends now; a spectrum holds "os" for 2 s against wavelength frames.
struct LiveKindHold {
    std::optional<RawFrameKind> kind;
    qint64 holdUntil = 0; // µs
};

// The controller's listening state and its counters. Times are µs since the epoch, 0 for none.
struct LiveCounters {
    bool listening = false;
    bool paused = false;
    qint64 pausedDrops = 0;
    // Datagrams the system dropped on a full receive buffer of the listen socket (0 where it gives no count).
    qint64 kernelDrops = 0;
    // Datagrams the reading thread dropped because the event loop left its ring full.
    qint64 ringDrops = 0;
    qint64 wlAt = 0, osAt = 0, rawAt = 0, linkAt = 0, wlFrameAt = 0, osFrameAt = 0;
    qint64 linkPackets = 0, linkBytes = 0, wlFrameCount = 0, osFrameCount = 0, rawCount = 0, wlCount = 0, osCount = 0,
           pvCount = 0, textCount = 0, parseErr = 0, fragDone = 0, fragDrop = 0, fragTimeout = 0;
    double linkBps = 0, wlHz = 0, pvHz = 0;
};

struct LiveData {
    static constexpr int kTextNoteLimit = 200;

    std::vector<RawWlPoint> wlPoints, lastWlPoints;
    WlHistory wlHistory;
    WlTrends wlTrends;
    // Oldest first; a slot's storage is reused for the next datagram once it drops out.
    RingBuffer<RawSnap> rawSnaps;
    std::deque<QString> textNotes;
    LiveKindHold liveKind;
    // The latest physical quantities; the shared empty snapshot until one is computed.
    PvSnapshotPtr pv = PvSnapshot::empty();
    SpectrumStore* spectrum = nullptr; // the controller's

    // The kept datagram of that number, while it is kept.
    const RawSnap* rawSnap(qint64 seq) const
    {
        if (rawSnaps.empty() || seq < rawSnaps.front().seq)
            return nullptr;
        // The kept ones have consecutive numbers.
        const auto i = std::size_t(seq - rawSnaps.front().seq);
        return i < rawSnaps.size() ? &rawSnaps[i] : nullptr;
    }
    // The input of the automatic configuration: the latest decoded points, else the shown ones.
    const std::vector<RawWlPoint>& wlForAuto() const { return lastWlPoints.empty() ? wlPoints : lastWlPoints; }
};

} // namespace qx
