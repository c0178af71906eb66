#pragma once
// The data socket's reader: a thread of its own waits on the socket and reads datagrams in batches,
// with the system's receive time of each, into a bounded ring, so that a busy event loop does not
// make the system drop them. The event loop is woken at most once per batch and drains the ring;
// nothing else runs on the thread.
#include "qx_mobile/services/rawdaq/acquire/datagram_ring.h"
#include "qx_mobile/services/rawdaq/acquire/udp_port.h"

#include <QObject>
#include <atomic>
#include <memory>
#include <thread>

namespace qx {

class UdpReceiver : public QObject {
    Q_OBJECT
public:
    using Datagram = UdpPort::Datagram;
    // Several seconds of the fastest instrument stream at the largest datagrams a network carries
    // (100 000 a second of 1 500 bytes); only the pages a backlog reaches are ever touched.
    static constexpr qint64 kRingBytes = qint64(3) * 100000 * 1528;

    // Takes over a port bound without event-loop reads and starts reading.
    UdpReceiver(std::unique_ptr<UdpPort> port, qint64 ringBytes = kRingBytes);
    ~UdpReceiver() override;

    // Stops and joins the thread, then closes the socket; what the ring holds can still be drained.
    void stop();
    // Stops now and deletes once control is back in the event loop, so a drain in progress stays safe.
    static void retire(std::unique_ptr<UdpReceiver>& receiver);

    bool running() const { return thread_.joinable(); }
    quint16 port() const { return port_->port(); }
    int receiveBufferSize() const { return port_->receiveBufferSize(); }

    // At most max datagrams, oldest first; f(datagram) returns false to stop. When more are left the
    // event loop is woken again, so that a long backlog is taken in steps with the loop running between.
    template <class F> int drain(int max, F&& f)
    {
        wakePending_ = false;
        const int n = ring_.drain(max, std::forward<F>(f));
        if (!ring_.empty())
            wake();
        return n;
    }
    // A wake-up the event loop could not act on (it came inside a drain): the next drain's end wakes again.
    void missedWake() { wakePending_ = false; }

    // Datagrams dropped on a full ring, and by the system on a full receive buffer, not taken yet.
    quint64 takeRingDrops() { return ring_.takeDropped(); }
    quint64 takeKernelDrops() { return kernelDrops_.exchange(0); }
    // Processor time the reading thread has used, in seconds; -1 where the system does not say.
    double threadCpuSeconds() const;

signals:
    // Something waits in the ring.
    void readable();

private:
    void run();
    void wake();

    std::unique_ptr<UdpPort> port_;
    DatagramRing ring_;
    std::atomic<bool> stop_ { false };
    std::atomic<bool> wakePending_ { false };
    std::atomic<quint64> kernelDrops_ { 0 };
    std::atomic<double> cpuSeconds_ { -1 };
    std::thread thread_;
};

} // namespace qx
