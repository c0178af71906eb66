#pragma once
// Stands in for the notification area, which the offscreen desktop does not have.
#include "runner/tray_icon.h"

namespace qx::test {

class FakeTrayIcon final : public TrayIcon {
public:
    bool available() const override { return available_; }
    bool add() override
    {
        ++adds;
        shown = addWorks;
        return addWorks;
    }
    void remove() override
    {
        ++removes;
        shown = false;
    }
    bool available_ = true;
    bool addWorks = true;
    bool shown = false;
    int adds = 0;
    int removes = 0;
};

} // namespace qx::test
