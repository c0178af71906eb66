#include "runner/quit_signals.h"

#include <QSocketNotifier>

#ifndef _WIN32
#include <csignal>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace qx {

#ifndef _WIN32
namespace {
int wakeFds[2] = { -1, -1 };

// Only async-signal-safe work here: one byte wakes the event loop.
extern "C" void onQuitSignal(int)
{
    const char b = 1;
    [[maybe_unused]] const auto n = ::write(wakeFds[0], &b, 1);
}
} // namespace

QuitSignals::QuitSignals()
{
    if (wakeFds[0] < 0 && ::socketpair(AF_UNIX, SOCK_STREAM, 0, wakeFds) != 0)
        return;
    notifier_ = std::make_unique<QSocketNotifier>(wakeFds[1], QSocketNotifier::Read);
    connect(notifier_.get(), &QSocketNotifier::activated, this, [this] {
        char buf[16];
        [[maybe_unused]] const auto n = ::read(wakeFds[1], buf, sizeof buf);
        emit quitRequested();
    });
    struct sigaction sa = {};
    sa.sa_handler = onQuitSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    for (int sig : { SIGTERM, SIGHUP, SIGINT })
        ::sigaction(sig, &sa, nullptr);
}

QuitSignals::~QuitSignals()
{
    struct sigaction sa = {};
    sa.sa_handler = SIG_DFL;
    sigemptyset(&sa.sa_mask);
    for (int sig : { SIGTERM, SIGHUP, SIGINT })
        ::sigaction(sig, &sa, nullptr);
}
#else
// On Windows the end of the session reaches the program as Qt's commit-data request.
QuitSignals::QuitSignals() = default;
QuitSignals::~QuitSignals() = default;
#endif

} // namespace qx
