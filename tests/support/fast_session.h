#pragma once
// Session periods shortened for tests, so that polls, time-outs and reconnects happen within the test's
// own bounded waits; the ratios between them stay those of the product.
#include "qx_mobile/services/session/active_session.h"

namespace qx::test {

inline SessionOptions fastSessionOptions()
{
    using std::chrono::milliseconds;
    SessionOptions o;
    o.polls.heartbeat = milliseconds(40);
    o.polls.slow = milliseconds(200);
    o.requestTimeout = milliseconds(1500);
    o.ws.backoffBase = milliseconds(20);
    o.ws.backoffMax = milliseconds(200);
    o.ws.openTimeout = milliseconds(1500);
    return o;
}

} // namespace qx::test
