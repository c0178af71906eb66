#pragma once
// The platform's multicast lock while the program listens for broadcasts; one process-wide flag, no count of
// holders. The desktop program does not serve the channel, so there the lock is never held.
#include <QString>
#include <functional>

namespace qx {

class Messenger;

class MulticastPlatform {
public:
    // Asks for the lock unless it is held; done() once the call has ended, whatever its outcome. A null
    // messenger serves nothing.
    static void acquire(Messenger* messenger, std::function<void()> done = {});
    // Gives the lock back when it is held; the flag clears whatever the channel answers.
    static void release(Messenger* messenger, std::function<void()> done = {});
    static bool held();
};

} // namespace qx
