#pragma once
// Work that must end before the program unloads the application module, such as running file sealing.
// The program runs the hooks after the root widget is gone, newest first.
#include <functional>

namespace qx {

class ShutdownHooks {
public:
    virtual ~ShutdownHooks() = default;
    // drain blocks until the work is finished; it runs on the main thread.
    virtual void add(std::function<void()> drain) = 0;
};

} // namespace qx
