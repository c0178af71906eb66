#pragma once
// Small helpers shared by the loopback benchmarks: ports, and realistic instrument frames sent at a rate.
#include <QByteArray>
#include <QtGlobal>
#include <arpa/inet.h>
#include <array>
#include <atomic>
#include <chrono>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace qx::bench {

// The instrument's address in the loopback benchmarks: 127.0.0.2.
inline constexpr quint32 kSender = (127u << 24) | 2u;

// A UDP port the system has just handed out and released.
inline quint16 freePort()
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a {};
    a.sin_family = AF_INET;
    socklen_t len = sizeof a;
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(fd);
    return ntohs(a.sin_port);
}

// The wire form of such frames: FF FF, two zero bytes, 4 channels of 16 peaks, each peak 16 bits (pm above
// 1 510 000). Every peak wanders by a few pm a frame and is pulled back near its sensor's rest value, so no
// two frames repeat and the recorded text compresses about 3x.
class WireFrames {
public:
    WireFrames()
    {
        for (int i = 0; i < 64; ++i)
            rest_[size_t(i)] = v_[size_t(i)] = 30000 + 480 * i;
    }
    const QByteArray& next()
    {
        for (int i = 0; i < 64; ++i) {
            seed_ = seed_ * 1664525u + 1013904223u;
            int& v = v_[size_t(i)];
            v += int(seed_ >> 28) - 8 + (v < rest_[size_t(i)] - 150 ? 4 : v > rest_[size_t(i)] + 150 ? -4 : 0);
            frame_[9 + 2 * i] = char(v & 0xFF);
            frame_[10 + 2 * i] = char(v >> 8);
        }
        return frame_;
    }

private:
    quint32 seed_ = 2463534242u;
    std::array<int, 64> v_ {};
    std::array<int, 64> rest_ {};
    QByteArray frame_ = QByteArray("\xFF\xFF\x00\x00\x04\x10\x10\x10\x10", 9) + QByteArray(128, '\0');
};

// Sends realistic frames from 127.0.0.2 to the port on 127.0.0.1 at `rate` a second, in 1 ms steps, on its
// own thread, until `seconds` pass or stop is set.
// A UDP socket bound to the sender's address, and `to` set to this computer's `port`.
inline int senderSocket(quint16 port, sockaddr_in& to)
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in from {};
    from.sin_family = AF_INET;
    from.sin_addr.s_addr = htonl(kSender);
    ::bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from);
    to = {};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return fd;
}

class LoadSender {
public:
    LoadSender(quint16 port, int rate, double seconds)
        : thread_([this, port, rate, seconds] { run(port, rate, seconds); })
    { }
    ~LoadSender()
    {
        stop = true;
        thread_.join();
    }
    std::atomic<bool> stop { false };
    std::atomic<bool> done { false };
    std::atomic<qint64> sent { 0 };
    std::atomic<qint64> refused { 0 }; // sendto failed (a full send buffer): never reached the socket

private:
    void run(quint16 port, int rate, double seconds)
    {
        sockaddr_in to {};
        const int fd = senderSocket(port, to);
        WireFrames frames;
        const auto t0 = std::chrono::steady_clock::now();
        const auto end = t0 + std::chrono::microseconds(qint64(seconds * 1e6));
        qint64 n = 0;
        for (auto tick = t0; !stop && tick < end; tick += std::chrono::milliseconds(1)) {
            std::this_thread::sleep_until(tick);
            const qint64 due
                = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - t0).count()
                * rate / 1000000;
            for (; n < due; ++n) {
                const QByteArray& d = frames.next();
                if (::sendto(fd, d.constData(), size_t(d.size()), 0, reinterpret_cast<sockaddr*>(&to), sizeof to) > 0)
                    ++sent;
                else
                    ++refused;
            }
        }
        ::close(fd);
        done = true;
    }
    std::thread thread_;
};

} // namespace qx::bench
