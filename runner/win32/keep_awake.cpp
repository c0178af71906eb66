/*
 * Sets the calling thread's execution state; ES_CONTINUOUS makes it last until the next such call,
 * and alone it clears the display and system requests.
 */
#include "runner/win32/keep_awake.h"

#ifdef _WIN32
#include <windows.h>

namespace qx::win32 {

bool KeepDisplayOn(bool on)
{
    const EXECUTION_STATE flags = on ? (ES_CONTINUOUS | ES_DISPLAY_REQUIRED | ES_SYSTEM_REQUIRED) : ES_CONTINUOUS;
    return SetThreadExecutionState(flags) != 0;
}

} // namespace qx::win32
#endif
