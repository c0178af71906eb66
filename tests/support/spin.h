#pragma once
// Lets the event loop run for a bounded time, so queued calls and replies arrive.
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTest>
#include <QTimer>

namespace qx::test {

inline void spin(int ms = 50)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// Runs the event loop until the condition holds or ms have passed; gives whether it held.
template <typename P> bool waitFor(P pred, int ms = 8000)
{
    QDeadlineTimer deadline(ms);
    while (!pred()) {
        if (deadline.hasExpired())
            return false;
        QTest::qWait(10);
    }
    return true;
}

} // namespace qx::test
