#include "qx_mobile/services/rawdaq/acquire/udp_receiver.h"

#include "qx_mobile/utils/clock.h"

#include <chrono>
#include <ctime>
#ifndef _WIN32
#include <pthread.h>
#endif
#ifdef __linux__
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

namespace qx {

namespace {

// How long the thread waits for a datagram before it looks whether it should stop.
constexpr int kWaitMs = 20;
// Reads one wake-up may make before the thread waits again, so that a stop is seen under load too.
constexpr int kReadsPerWait = 64;
constexpr int kGatherUs = 250;

#ifndef _WIN32
double cpuOf(clockid_t clock)
{
    timespec t {};
    if (clock_gettime(clock, &t) != 0)
        return -1;
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}
#endif

// On a loaded machine a woken thread may wait for the running one's whole time slice, longer than an
// ordinary user's receive buffer lasts at the instrument's rate. The shortest slice an unprivileged thread
// may ask for lets the system run it soon after each wake-up; it uses little processor time anyway.
// Systems that do not know the setting keep the default.
void askShortSlice()
{
#ifdef __linux__
    struct { // the system's sched_attr, first version
        quint32 size, policy;
        quint64 flags;
        qint32 nice;
        quint32 priority;
        quint64 runtime, deadline, period;
    } a {};
    static_assert(sizeof a == 48);
    a.size = sizeof a;
    a.policy = SCHED_OTHER;
    a.runtime = 100000; // ns
    (void)syscall(SYS_sched_setattr, 0, &a, 0);
#endif
}

} // namespace

UdpReceiver::UdpReceiver(std::unique_ptr<UdpPort> port, qint64 ringBytes)
    : port_(std::move(port))
    , ring_(ringBytes)
{
    thread_ = std::thread([this] { run(); });
}

UdpReceiver::~UdpReceiver() { stop(); }

void UdpReceiver::stop()
{
    if (thread_.joinable()) {
        stop_ = true;
        port_->wakeWaiter();
        thread_.join();
    }
    if (port_->isOpen()) {
        // Drops after the last datagram read show only when the counter is asked for.
        port_->pollKernelDrops();
        kernelDrops_ += port_->takeKernelDrops();
        port_->close();
    }
}

void UdpReceiver::retire(std::unique_ptr<UdpReceiver>& receiver)
{
    if (!receiver)
        return;
    receiver->stop();
    receiver.release()->deleteLater();
}

double UdpReceiver::threadCpuSeconds() const
{
#ifdef _WIN32
    return -1;
#else
    if (thread_.joinable()) {
        clockid_t clock {};
        if (pthread_getcpuclockid(const_cast<std::thread&>(thread_).native_handle(), &clock) == 0)
            return cpuOf(clock);
    }
    return cpuSeconds_;
#endif
}

void UdpReceiver::wake()
{
    if (!wakePending_.exchange(true))
        QMetaObject::invokeMethod(
            this, [this] { emit readable(); }, Qt::QueuedConnection);
}

void UdpReceiver::run()
{
    askShortSlice();
    using Clock = std::chrono::steady_clock;
    auto lastPoll = Clock::now();
    while (!stop_) {
        if (port_->waitReadable(kWaitMs)) {
            // A short nap lets a few datagrams gather, so that one wake-up and one read take many
            // (the system's buffer holds several milliseconds even at its smallest).
            std::this_thread::sleep_for(std::chrono::microseconds(kGatherUs));
            for (int i = 0; i < kReadsPerWait && !stop_; ++i) {
                const std::span<Datagram> batch = port_->readBatch();
                if (batch.empty())
                    break;
                // Where the system gave no time, the time of the read is the nearest there is.
                qint64 readUs = 0;
                for (Datagram& d : batch)
                    if (d.timeUs == 0)
                        d.timeUs = readUs != 0 ? readUs : (readUs = nowEpochMicros());
                // Counted before the datagrams that carried the count can be taken.
                if (const quint64 n = port_->takeKernelDrops())
                    kernelDrops_ += n;
                ring_.push(batch);
                wake();
            }
        }
        // Drops after the last datagram read are seen only by asking.
        if (Clock::now() - lastPoll >= std::chrono::seconds(1)) {
            lastPoll = Clock::now();
            port_->pollKernelDrops();
            if (const quint64 n = port_->takeKernelDrops()) {
                kernelDrops_ += n;
                wake();
            }
        }
    }
#ifndef _WIN32
    cpuSeconds_ = cpuOf(CLOCK_THREAD_CPUTIME_ID);
#endif
}

} // namespace qx
