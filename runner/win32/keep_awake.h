#pragma once
// Keeping the display on through the thread execution state.
#ifdef _WIN32

namespace qx::win32 {

// On: the display and the system stay awake while this thread lives; off: back to normal. False when
// the system refused.
bool KeepDisplayOn(bool on);

} // namespace qx::win32
#endif
