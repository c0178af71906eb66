/*
 * Queues datagrams of varying size in one fixed buffer, guarded by a mutex. push copies each one
 * in at head_, where place has found an unbroken stretch, so no record straddles the end. used_
 * counts occupied bytes, including a skipped end, and tells a full ring from an empty one when
 * head_ equals tail_.
 */
#include "qx_mobile/services/rawdaq/acquire/datagram_ring.h"

#include <algorithm>
#ifdef _WIN32
#include <windows.h>
#else
#include <sys/mman.h>
#endif

namespace qx {

DatagramRing::Memory::Memory(qint64 bytes)
    : size(bytes)
{
#ifdef _WIN32
    data = static_cast<char*>(VirtualAlloc(nullptr, SIZE_T(bytes), MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
#else
    void* p
        = ::mmap(nullptr, size_t(bytes), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    data = p == MAP_FAILED ? nullptr : static_cast<char*>(p);
#endif
    mapped = data != nullptr;
    // The heap stands in when mapping fails; `mapped` tells the destructor which release fits.
    if (!mapped)
        data = new char[size_t(bytes)];
}

DatagramRing::Memory::~Memory()
{
    if (!mapped) {
        delete[] data;
        return;
    }
#ifdef _WIN32
    VirtualFree(data, 0, MEM_RELEASE);
#else
    ::munmap(data, size_t(size));
#endif
}

DatagramRing::DatagramRing(qint64 bytes)
    : capacity_(std::max<qint64>(bytes, footprint(UdpPort::kMaxDatagram)) & ~qint64(7))
    , buffer_(capacity_)
{ }

bool DatagramRing::empty() const
{
    std::lock_guard lock(mutex_);
    return used_ == 0;
}

qint64 DatagramRing::place(qint64 need)
{
    if (used_ == 0)
        head_ = tail_ = 0; // start over at the front, so that only the deepest backlog's pages are ever touched
    if (used_ > 0 && head_ == tail_)
        return -1;
    if (head_ < tail_)
        return tail_ - head_ >= need ? head_ : -1;
    if (capacity_ - head_ >= need)
        return head_;
    if (tail_ < need)
        return -1;
    // Skip the end: the reader sees the mark, or an end too short for a header.
    if (capacity_ - head_ >= kHeader) {
        const quint32 wrap = kWrap;
        std::memcpy(buffer_.get() + head_, &wrap, sizeof wrap);
    }
    // The skipped end counts as used. With capacity 1000, head_ 960, tail_ 200 and need 100, 40
    // bytes are skipped and the record starts at 0.
    used_ += capacity_ - head_;
    head_ = 0;
    return 0;
}

int DatagramRing::push(std::span<const Datagram> batch)
{
    int kept = 0;
    quint64 dropped = 0;
    std::lock_guard lock(mutex_);
    for (const Datagram& d : batch) {
        const qint64 need = footprint(d.size);
        // The size is checked first because place may already move head_ and used_.
        const qint64 at = d.size < 0 || d.size > UdpPort::kMaxDatagram ? -1 : place(need);
        if (at < 0) {
            // A dropped datagram does not end the batch, as a smaller one may still fit.
            ++dropped;
            continue;
        }
        const Header h { quint32(d.size), d.ip, d.port, 0, 0, d.timeUs };
        std::memcpy(buffer_.get() + at, &h, sizeof h);
        if (d.size > 0)
            std::memcpy(buffer_.get() + at + kHeader, d.data, size_t(d.size));
        head_ = at + need == capacity_ ? 0 : at + need;
        used_ += need;
        ++kept;
    }
    if (dropped > 0)
        dropped_ += dropped;
    return kept;
}

} // namespace qx
