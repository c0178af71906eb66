#pragma once
// A bounded ring of datagrams between one writing thread and one reading thread, sized in bytes:
// each datagram is copied in with its sender and receive time, without allocating. What does not fit
// is dropped (the newest go) and counted. The writer takes the lock once per batch and the reader once
// per drain; neither holds it while the reader works through what it took.
#include "qx_mobile/services/rawdaq/acquire/udp_port.h"

#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <span>

namespace qx {

class DatagramRing {
public:
    using Datagram = UdpPort::Datagram;

    // At least room for one largest datagram.
    explicit DatagramRing(qint64 bytes);

    // Copies each datagram that fits; gives how many did.
    int push(std::span<const Datagram> batch);
    // Hands out at most max datagrams, oldest first; f(datagram) returns false to stop after that one.
    // The data stay valid during the call only. Gives the number handed out.
    template <class F> int drain(int max, F&& f);

    bool empty() const;
    qint64 capacity() const { return capacity_; }
    // Datagrams dropped because the ring was full, not taken yet.
    quint64 takeDropped() { return dropped_.exchange(0); }

private:
    struct Header {
        quint32 size;
        quint32 ip;
        quint16 port;
        quint16 reserved;
        quint32 reserved2;
        qint64 timeUs;
    };
    static_assert(sizeof(Header) == 24);
    static constexpr quint32 kWrap = 0xFFFFFFFFu; // the rest up to the end is unused
    static constexpr qint64 kHeader = qint64(sizeof(Header));
    static qint64 footprint(qsizetype size) { return (kHeader + qint64(size) + 7) & ~qint64(7); }
    // Where an entry of `need` bytes goes, or -1 when it does not fit. Called with the lock held.
    qint64 place(qint64 need);

    // Address space from the system, whose pages are touched only as far as the ring is used.
    struct Memory {
        explicit Memory(qint64 bytes);
        ~Memory();
        Memory(const Memory&) = delete;
        Memory& operator=(const Memory&) = delete;
        char* get() const { return data; }
        char* data = nullptr;
        qint64 size = 0;
        bool mapped = false;
    };

    const qint64 capacity_;
    Memory buffer_;
    mutable std::mutex mutex_;
    qint64 head_ = 0; // next write
    qint64 tail_ = 0; // next read
    qint64 used_ = 0; // bytes between them, skipped ends included
    std::atomic<quint64> dropped_ { 0 };
};

template <class F> int DatagramRing::drain(int max, F&& f)
{
    qint64 pos = 0, avail = 0;
    {
        std::lock_guard lock(mutex_);
        pos = tail_;
        avail = used_;
    }
    // While anything is taken but not given back the writer never moves the start, so pos stays valid.
    if (avail == 0)
        return 0;
    qint64 consumed = 0;
    int n = 0;
    while (consumed < avail && n < max) {
        if (capacity_ - pos < kHeader) {
            consumed += capacity_ - pos;
            pos = 0;
            continue;
        }
        Header h;
        std::memcpy(&h, buffer_.get() + pos, sizeof h);
        if (h.size == kWrap) {
            consumed += capacity_ - pos;
            pos = 0;
            continue;
        }
        const Datagram d { buffer_.get() + pos + kHeader, qsizetype(h.size), h.ip, h.port, h.timeUs };
        const qint64 need = footprint(d.size);
        pos += need;
        consumed += need;
        if (pos == capacity_)
            pos = 0;
        ++n;
        if (!f(d))
            break;
    }
    std::lock_guard lock(mutex_);
    tail_ = pos;
    used_ -= consumed;
    return n;
}

} // namespace qx
