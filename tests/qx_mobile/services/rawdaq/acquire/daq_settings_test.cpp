/*
 * Checks that the limits on acquisition settings are the same whichever way a value arrives. A
 * DaqSettings is a plain value whose clamped method corrects it against a previous one;
 * RawDaqController changes single fields through setters, takes a whole value through
 * applySettings, and gives its state back through settings. The tests compare whole values, so a
 * field changed by accident fails them as well. No test here opens a socket, since none calls
 * start.
 */
#include "qx_mobile/services/rawdaq/acquire/daq_settings.h"

#include "qx_mobile/services/rawdaq/acquire/raw_daq_controller.h"

#include <QSignalSpy>
#include <functional>
#include <gtest/gtest.h>

using qx::DaqSettings;
using qx::RawDaqController;

namespace {

TEST(DaqSettings, ANewControllerHoldsTheDefaultValue)
{
    const RawDaqController daq;
    EXPECT_EQ(daq.settings(), DaqSettings {});
    // The engine reports a trend length of its own, so it has to agree with the settings before
    // any setter has run.
    EXPECT_EQ(daq.pvEngine().trendLength(), DaqSettings {}.trendLen);
}

TEST(DaqSettings, ClampTakesNumbersIntoRangeAndKeepsRefusedChoices)
{
    // The port and plot style get values other than the defaults, so falling back to the previous
    // value can be told apart from falling back to the default.
    DaqSettings previous;
    previous.spectrumPlot = QStringLiteral("scope");
    previous.listenPort = 9000;

    // Two kinds of correction are mixed here. Most numbers move to the nearest limit, such as 5000
    // to 1000 and 9 to 10. A port of 70000 is refused instead and the previous 9000 stays, because
    // the nearest valid port would be one nobody chose.
    DaqSettings wild = previous;
    wild.listenPort = 70000;
    wild.sampleHz = 5000;
    wild.rawLimit = 0;
    wild.wlFont = 9;
    wild.termFont = 33;
    wild.wlStatLen = 1;
    wild.wlDevRed = -5;
    wild.wlRateYellow = 2000000;
    wild.spectrumPlot = QStringLiteral("fancy");
    wild.trendLen = 5;
    wild.trendCount = 9;
    wild.trendHeight = 10;
    wild.trendRatio = 100;
    wild.trendStyle = QString();
    // The start lies above the end, so the window is refused as a whole, its source included; the
    // ends are not swapped.
    wild.osWindow = { 1600000, 1500000, qx::OsWindowSource::cached };

    const DaqSettings c = wild.clamped(previous);
    EXPECT_EQ(c.listenPort, 9000);
    EXPECT_EQ(c.sampleHz, 1000);
    EXPECT_EQ(c.rawLimit, 1);
    EXPECT_EQ(c.wlFont, 10);
    EXPECT_EQ(c.termFont, 32);
    EXPECT_EQ(c.wlStatLen, 2);
    EXPECT_EQ(c.wlDevRed, 0);
    EXPECT_EQ(c.wlRateYellow, 1000000);
    EXPECT_EQ(c.spectrumPlot, QStringLiteral("scope"));
    EXPECT_EQ(c.trendLen, 10);
    EXPECT_EQ(c.trendCount, 8);
    EXPECT_EQ(c.trendHeight, 80);
    EXPECT_EQ(c.trendRatio, 90);
    EXPECT_EQ(c.trendStyle, QStringLiteral("basic"));
    EXPECT_EQ(c.osWindow, previous.osWindow);
    // Clamping a value that is already clamped must change nothing, and the defaults must lie
    // within their own limits.
    EXPECT_EQ(c.clamped(previous), c);
    EXPECT_EQ(DaqSettings {}.clamped(DaqSettings {}), DaqSettings {});
}

// Each setter leaves the controller where the one clamp puts the same wish.
TEST(DaqSettings, SettersAgreeWithTheClamp)
{
    // One wish expressed twice: set sends it through the controller's setter, and wish writes the
    // raw number or text into a plain value that has not been clamped yet.
    struct Case {
        const char* what;
        std::function<void(RawDaqController&)> set;
        std::function<void(DaqSettings&)> wish;
    };
    const std::vector<Case> cases = {
        { "sampleHz high", [](auto& d) { d.setSampleHz(5000); }, [](auto& s) { s.sampleHz = 5000; } },
        { "sampleHz low", [](auto& d) { d.setSampleHz(-3); }, [](auto& s) { s.sampleHz = -3; } },
        { "rawLimit", [](auto& d) { d.setRawLimit(0); }, [](auto& s) { s.rawLimit = 0; } },
        { "fonts", [](auto& d) { d.pageView().setPageFont({ .wl = 1, .term = 99 }); },
            [](auto& s) {
                s.wlFont = 1;
                s.termFont = 99;
            } },
        { "statistics", [](auto& d) { d.setWlStats({ .len = 1, .devRed = 2000000 }); },
            [](auto& s) {
                s.wlStatLen = 1;
                s.wlDevRed = 2000000;
            } },
        { "plot style refused", [](auto& d) { d.pageView().setSpectrumPlot(QStringLiteral("x")); },
            [](auto& s) { s.spectrumPlot = QStringLiteral("x"); } },
        { "trend",
            [](auto& d) {
                d.setTrend({ .count = 0, .height = 999, .len = 5, .ratio = 1, .style = QStringLiteral("x") });
            },
            [](auto& s) {
                s.trendCount = 0;
                s.trendHeight = 999;
                s.trendLen = 5;
                s.trendRatio = 1;
                s.trendStyle = QStringLiteral("x");
            } },
        { "window refused", [](auto& d) { d.setOsRange(1300000, 1500000); },
            [](auto& s) {
                // setOsRange takes no source, so the wish has to name one itself.
                s.osWindow = { 1300000, 1500000, qx::OsWindowSource::cached };
            } },
        { "port refused", [](auto& d) { d.setListenPort(0); }, [](auto& s) { s.listenPort = 0; } },
    };
    for (const auto& c : cases) {
        // A new controller for each case keeps earlier changes out. It also makes the defaults the
        // right previous value below: a refused setter leaves the default in place, and so must
        // the clamp.
        RawDaqController daq;
        c.set(daq);
        DaqSettings wish;
        c.wish(wish);
        EXPECT_EQ(daq.settings(), wish.clamped(DaqSettings {})) << c.what;
    }
}

TEST(DaqSettings, ApplyingAValueSetsEveryFieldWithoutRebinding)
{
    RawDaqController daq;
    QSignalSpy spy(&daq, &RawDaqController::changed);
    DaqSettings s;
    s.sampleHz = 20;
    s.rawLimit = 7;
    s.osFont = 20;
    s.wlRateRed = 70;
    s.osWindow = { 1500000, 1600000, qx::OsWindowSource::cached };
    s.spectrumPlot = QStringLiteral("scope");
    s.syncData = true;
    s.pvEnabled = true;
    s.trendAuto = false;
    s.trendStyle = QStringLiteral("scope");
    s.autoConf.namePre = QStringLiteral("k");
    // Picks are kept as given, including the repeated 1 in the next line.
    s.wlPick = { 4 };
    s.pvPick = { 1, 1 };
    s.listenPort = 9100;
    applySettings(daq, s);
    EXPECT_EQ(daq.settings(), s);
    // Only a minimum is required, so applying a value may notify once or several times.
    EXPECT_GE(spy.count(), 1);
    EXPECT_FALSE(daq.counters().listening); // the port is only recorded
}

} // namespace
