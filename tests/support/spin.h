#pragma once
// Lets the event loop run for a bounded time, so queued calls and replies arrive.
#include <QEventLoop>
#include <QTimer>

namespace qx::test {

inline void spin(int ms = 50)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

} // namespace qx::test
