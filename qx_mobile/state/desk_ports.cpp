#include "qx_mobile/state/desk_ports.h"

// The ports are interfaces; this file gives their signals a home.
