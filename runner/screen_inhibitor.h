#pragma once
// The desktop's way of keeping the screen saver and display sleep away.
#include <memory>

namespace qx {

class ScreenInhibitor {
public:
    virtual ~ScreenInhibitor() = default;
    // On: ask the desktop to keep the screen awake (once, however often it is called); off: give it back.
    // Never blocks; a desktop that does not answer leaves things as they were.
    virtual void hold(bool on) = 0;
};

// The screen-saver service on the session bus on Linux, the execution state on Windows; one that does
// nothing elsewhere.
std::unique_ptr<ScreenInhibitor> systemScreenInhibitor();

} // namespace qx
