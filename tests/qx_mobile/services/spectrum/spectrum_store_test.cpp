/*
 * Checks the wavelength window and the per-channel spectrum store through their public calls. The
 * window cases run from defaults and range limits to text decoding and the generated axis. The
 * store cases push frames on several channels and follow two counts that must rise together, the
 * store's version and the number of changed signals. The last case fixes the age at which a frame
 * turns stale.
 */
#include "qx_mobile/services/rawdaq/acquire/os_window.h"
#include "qx_mobile/services/spectrum/spectrum_store.h"

#include <QSignalSpy>
#include <gtest/gtest.h>
#include <unordered_set>

using namespace qx;

TEST(OsWavelengthWindow, DefaultsEqualityAndHash)
{
    const OsWavelengthWindow w;
    EXPECT_EQ(w.startPm, 1525000);
    EXPECT_EQ(w.endPm, 1565000);
    EXPECT_EQ(w.source, OsWindowSource::factoryDefault);
    EXPECT_TRUE(w.isValid());
    EXPECT_EQ(w.encode(), QStringLiteral("1525000,1565000"));

    OsWavelengthWindow cached = w;
    cached.source = OsWindowSource::cached;
    EXPECT_NE(w, cached); // the source counts
    EXPECT_EQ(w, OsWavelengthWindow::builtIn());
    // The first and third entries are equal, so three inserts leave two; the hash must agree with
    // equality for that.
    std::unordered_set<OsWavelengthWindow> set { w, cached, OsWavelengthWindow::builtIn() };
    EXPECT_EQ(set.size(), 2u);

    // Both outer limits, 1400000 and 1700000, are inclusive, and the start must lie strictly below
    // the end, so an empty window is invalid.
    const struct {
        double start, end;
        bool valid;
    } bounds[] = { { 1400000, 1700000, true }, { 1399999, 1500000, false }, { 1500000, 1700001, false },
        { 1500000, 1500000, false }, { 1600000, 1500000, false } };
    for (const auto& b : bounds)
        EXPECT_EQ((OsWavelengthWindow { b.start, b.end, OsWindowSource::cached }.isValid()), b.valid) << b.start;
}

TEST(OsWavelengthWindow, DecodeAndEncode)
{
    const struct {
        std::optional<QString> text;
        std::optional<OsWavelengthWindow> want;
    } cases[] = {
        { QStringLiteral(" 1530000 , 1560000 "), OsWavelengthWindow { 1530000, 1560000, OsWindowSource::cached } },
        { QStringLiteral("1530000.4,1560000.6,extra"),
            OsWavelengthWindow { 1530000.4, 1560000.6, OsWindowSource::cached } },
        { QStringLiteral("1560000,1530000"), std::nullopt },
        { QStringLiteral("1300000,1530000"), std::nullopt },
        { QStringLiteral("1530000"), std::nullopt },
        { QStringLiteral("a,1530000"), std::nullopt },
        { QStringLiteral("NaN,1530000"), std::nullopt },
        { QString(), std::nullopt },
        { std::nullopt, std::nullopt },
    };
    for (const auto& c : cases)
        EXPECT_EQ(OsWavelengthWindow::decode(c.text), c.want)
            << c.text.value_or(QStringLiteral("(none)")).toStdString();

    // Encoding rounds to whole numbers, 1560000.5 up to 1560001, so a fractional window does not
    // survive a round trip unchanged.
    EXPECT_EQ((OsWavelengthWindow { 1530000.4, 1560000.5, OsWindowSource::cached }.encode()),
        QStringLiteral("1530000,1560001"));
}

TEST(OsWavelengthWindow, Axis)
{
    const OsWavelengthWindow w;
    EXPECT_TRUE(w.axis(0).empty());
    EXPECT_EQ(w.axis(1), std::vector<double> { 1525000 });
    // Both ends are included: three points make two steps of 20000. A single point has no step and
    // is just the start.
    EXPECT_EQ(w.axis(3), (std::vector<double> { 1525000, 1545000, 1565000 }));
    const auto a = OsWavelengthWindow { 1400000.1, 1700000.3, OsWindowSource::cached }.axis(5000);
    ASSERT_EQ(a.size(), 5000u);
    EXPECT_EQ(a.back(), 1700000.3); // exactly the end
    EXPECT_LT(a[4998], a[4999]);
}

TEST(SpectrumStore, PushRepeatClearAndChannels)
{
    SpectrumStore store;
    QSignalSpy spy(&store, &SpectrumStore::changed);
    const auto frame = [](int ch, std::optional<qint64> counter, double v) {
        return SpectrumFrame(ch, 0, { 1525000 }, { v }, counter);
    };

    // After both pushes the version is 1 and one signal was sent, yet the latest frame is the
    // second.
    store.push(frame(1, 5, 1));
    store.push(frame(1, 5, 2)); // same counter: replaces silently
    EXPECT_EQ(store.version(), 1u);
    EXPECT_EQ(spy.count(), 1);
    EXPECT_EQ(store.latest(1)->intensities, std::vector<double> { 2 });

    store.push(frame(1, std::nullopt, 3)); // no counter: always new
    store.push(frame(1, std::nullopt, 4));
    store.push(frame(1, 6, 5));
    EXPECT_EQ(store.version(), 4u);

    // Channel 1 already stands at counter 6, but a 5 on another channel is still new: version 4
    // becomes 6.
    store.push(frame(3, 5, 0));
    store.push(frame(2, 5, 0)); // the counter is compared per channel
    EXPECT_EQ(store.channels(), (std::vector<int> { 1, 2, 3 }));
    EXPECT_EQ(store.version(), 6u);
    EXPECT_EQ(store.latest(9), nullptr);

    store.clear();
    EXPECT_TRUE(store.channels().empty());
    store.clear(); // even empty: the version rises and listeners hear it
    EXPECT_EQ(store.version(), 8u);
    EXPECT_EQ(spy.count(), 8);
}

TEST(SpectrumFrame, Staleness)
{
    const SpectrumFrame f(1, 1000000, {}, {}, std::nullopt);
    // The age is cut to whole seconds: 10999999 counts as 10 and is fresh, 11000000 counts as 11.
    EXPECT_FALSE(f.isStale(1000000 + 10999999)); // 10 whole seconds
    EXPECT_TRUE(f.isStale(1000000 + 11000000));
}
