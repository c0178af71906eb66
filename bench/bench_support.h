#pragma once
// Small helpers shared by the loopback benchmarks.
#include <QtGlobal>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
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

} // namespace qx::bench
