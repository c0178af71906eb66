// The web data page against the test instrument: the spectrum view (opening, the REST fallback on its
// triggers, at most one poll in flight, closing, the channel list's failure, the range editor), the
// wavelength view (its body rules, status, cards, pause and interval, stale band) and the page's tabs.
#include "qx_mobile/pages/web/data_page.h"
#include "qx_mobile/pages/web/spectrum_view.h"
#include "qx_mobile/pages/web/wavelength_view.h"

#include "qx_mobile/models/json_read.h"
#include "qx_mobile/pages/tone_text.h"
#include "qx_mobile/platform/pref_store.h"
#include "qx_mobile/platform/secure_store.h"
#include "qx_mobile/services/session/active_session.h"
#include "qx_mobile/services/session/active_session_scope.h"
#include "qx_mobile/services/session/wavelength_store.h"
#include "qx_mobile/services/spectrum/spectrum_store.h"
#include "qx_mobile/state/settings_store.h"
#include "qx_mobile/utils/clock.h"
#include "qx_mobile/widgets/channel_chip.h"
#include "qx_mobile/widgets/icon_button.h"
#include "qx_mobile/widgets/message_bar.h"
#include "qx_mobile/widgets/spectrum_chart.h"
#include "qx_mobile/widgets/stale_data_banner.h"
#include "qx_mobile/widgets/trend_chart.h"
#include "tests/support/fast_session.h"
#include "tests/support/gtest_qt.h"
#include "tests/support/spin.h"
#include "tests/support/test_instrument.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

using namespace qx;
using namespace qx::web;
using qx::test::CannedReply;
using qx::test::TestInstrument;

namespace {

// Name of the live channel for spectra, looked up both in the session's own list and in the
// instrument's.
const QString kSpectrum = QStringLiteral("spectrum");
const QString kMultiple = QStringLiteral("/api/spectrum/multiple");
const QString kUpdate = QStringLiteral("/api/spectrum/wavelength/update");

// Runs the event loop until the predicate holds and returns false after `ms`. Replies, timers and
// pushes are handled meanwhile, so state can change between two calls of the predicate.
template <typename P> bool waitFor(P pred, int ms = 6000) { return QTest::qWaitFor(pred, ms); }

// A ready session with the live channel open, and a shown window the views live in.
class DataPageTest : public ::testing::Test {
protected:
    // The order matters: the instrument must be running before its host and port are read, and
    // token and expiry must be stored under the profile's id before connect(), which is expected
    // to reach ready with them.
    void SetUp() override
    {
        ASSERT_TRUE(inst.start());
        profile = std::make_shared<DeviceProfile>();
        profile->id = QStringLiteral("dev1767225600001");
        profile->host = inst.host();
        profile->port = inst.port();
        secure.write(ActiveSession::tokenKey(profile->id), inst.issueToken());
        // Expiry one hour ahead in microseconds: 3600 × 1000000 = 3600000000, more than a 32-bit
        // int holds, hence the LL.
        secure.write(
            ActiveSession::expiryKey(profile->id), json_read::isoLocalText(nowEpochMicros() + 3600LL * 1000000));
        SessionOptions o = test::fastSessionOptions();
        // Slow replies in these tests must stay in flight, not time out.
        o.requestTimeout = std::chrono::milliseconds(8000);
        session = std::make_unique<ActiveSession>(settings, profile, inst.transport(), secure, o);
        bool done = false;
        session->connect([&] { done = true; });
        // The callback tells that connecting is over, not that it worked, so the phase is checked
        // separately.
        ASSERT_TRUE(waitFor([&] { return done; }));
        ASSERT_EQ(session->phase(), SessionPhase::ready);
        // The live channel opens on its own schedule after the session is ready. Tests start from
        // an open channel and close it themselves when they want the REST fallback.
        ASSERT_TRUE(waitFor([&] { return session->ws().state() == WsState::open; }));
        host = std::make_unique<QWidget>();
        host->resize(1000, 640);
        new QVBoxLayout(host.get());
        // Makes the session known to widgets placed below the host; the page finds it this way,
        // while the two views get it through their constructors.
        ActiveSessionScope::provide(host.get(), session.get());
        host->show();
    }
    void TearDown() override
    {
        // The views are children of the host and use the session, so they go first. The session is
        // null if SetUp stopped before creating it.
        host.reset();
        if (session)
            session->disposeSession();
    }
    // The host owns the returned view. A test may still delete it earlier, directly or through a
    // unique_ptr, because a deleted child widget removes itself from its parent.
    SpectrumView* openSpectrum()
    {
        auto* v = new SpectrumView(session.get(), &settings, &prefs, host.get());
        host->layout()->addWidget(v);
        v->show();
        return v;
    }
    WavelengthView* openWavelength()
    {
        auto* v = new WavelengthView(session.get(), &settings, host.get());
        host->layout()->addWidget(v);
        v->show();
        return v;
    }
    QString message() const
    {
        MessageBar* bar = MessageBar::of(host.get());
        return bar && bar->isShowing() ? bar->text() : QString();
    }
    // isVisibleTo() asks whether the note would show if the view did, so the answer doesn't depend
    // on the window being on screen.
    static bool noteShown(SpectrumView* v) { return v->liveNote()->isVisibleTo(v); }

    // The declaration order counts: settings is built from prefs, and the session, which is given
    // settings, secure and the instrument's transport, is destroyed before them.
    TestInstrument inst;
    MemoryPrefStore prefs;
    SettingsStore settings { prefs };
    MemorySecureStore secure;
    DeviceProfilePtr profile;
    std::unique_ptr<ActiveSession> session;
    std::unique_ptr<QWidget> host;
};

} // namespace

// ---- rules

TEST(SpectrumViewRules, RangeCheckAndText)
{
    // Both limits are inclusive, 1400000 and 1700000, and min must be strictly below max.
    // Surrounding blanks and tabs are trimmed, but the text must be a whole number: "1500000.0"
    // and "15e5" are refused although their values would fit.
    const struct {
        const char* min;
        const char* max;
        bool ok;
    } cases[] = {
        { "1400000", "1700000", true },
        { " 1500000 ", "\t1600000 ", true },
        { "1399999", "1500000", false },
        { "1500000", "1500000", false },
        { "1600000", "1500000", false },
        { "1500000", "1700001", false },
        { "1500000.0", "1600000", false },
        { "", "1600000", false },
        { "15e5", "1600000", false },
    };
    for (const auto& c : cases) {
        const auto r = spectrum_view::checkRange(QString::fromLatin1(c.min), QString::fromLatin1(c.max));
        EXPECT_EQ(r.has_value(), c.ok) << c.min << " .. " << c.max;
    }
    EXPECT_EQ(spectrum_view::checkRange(QStringLiteral(" 1500000 "), QStringLiteral("1600000")),
        (std::pair<qint64, qint64> { 1500000, 1600000 }));

    EXPECT_EQ(spectrum_view::rangeText(std::nullopt), QStringLiteral("波长范围 加载中…"));
    // Picometres become nanometres with one decimal: 1510000 / 1000 = 1510.0. In the next case
    // 1525250 is 1525.25 and shows as 1525.3, while 1565049 is 1565.049 and shows as 1565.0.
    EXPECT_EQ(
        spectrum_view::rangeText(WavelengthConfig { 1510000, 1590000 }), QStringLiteral("波长范围 1510.0 – 1590.0 nm"));
    // An exact half goes away from zero.
    EXPECT_EQ(
        spectrum_view::rangeText(WavelengthConfig { 1525250, 1565049 }), QStringLiteral("波长范围 1525.3 – 1565.0 nm"));
    // A missing bound becomes a dash and the known one is still shown.
    EXPECT_EQ(
        spectrum_view::rangeText(WavelengthConfig { std::nullopt, 1565000 }), QStringLiteral("波长范围 — – 1565.0 nm"));
}

TEST(SpectrumViewRules, RangeChipsAndFirstSelection)
{
    // Unsorted on purpose: results keep the order of the list, so 1 to 8 gives 3, 1, 2. Both ends
    // of a range belong to it, as 9 and 32 show.
    const std::vector<int> available { 9, 3, 1, 17, 2, 32 };
    EXPECT_EQ(spectrum_view::channelsIn(available, 1, 8), (std::vector<int> { 3, 1, 2 }));
    EXPECT_EQ(spectrum_view::channelsIn(available, 9, 16), (std::vector<int> { 9 }));
    EXPECT_EQ(spectrum_view::channelsIn(available, 25, 32), (std::vector<int> { 32 }));
    EXPECT_TRUE(spectrum_view::channelsIn({ 1, 2 }, 17, 24).empty());
    // The first four as listed, not the four smallest; a shorter list is taken whole.
    EXPECT_EQ(spectrum_view::firstFour(available), (std::vector<int> { 9, 3, 1, 17 }));
    EXPECT_EQ(spectrum_view::firstFour({ 5, 6 }), (std::vector<int> { 5, 6 }));
    EXPECT_TRUE(spectrum_view::firstFour({}).empty());
    EXPECT_EQ(intervalText(200), QStringLiteral("200 ms"));
    EXPECT_EQ(intervalText(1000), QStringLiteral("1 s"));
    EXPECT_EQ(intervalText(3000), QStringLiteral("3 s"));
}

// Several conditions can hold at once, so the order of the rules decides. A frame outranks a
// failed poll, and within a frame the device's error comes before waiting, which comes before the
// cards.
TEST(WavelengthViewRules, BodyChoiceInOrder)
{
    using K = wavelength_view::Body::Kind;
    ApiError err;
    err.kind = ApiErrorKind::server;
    err.status = 503;
    WlFrame points;
    points.points = { { 1, 1530000.25 } };
    WlFrame empty;
    // Copied from the frame with points, so that the flag alone must turn the cards into the
    // waiting text.
    WlFrame waiting = points;
    waiting.waiting = true;
    WlFrame failed = points;
    failed.error = true;
    failed.message = QStringLiteral("激光器未就绪");
    // Has points, error and waiting all at once, and no message, so it also brings out the
    // fallback text.
    WlFrame failedBare = points;
    failedBare.error = true;
    failedBare.waiting = true; // the error rule comes first
    const QString waitText = QStringLiteral("等待数据（设备未在波长模式？可在仪表盘切换）");
    const struct {
        const char* name;
        std::optional<WlFrame> frame;
        std::optional<ApiError> error;
        K kind;
        QString text;
    } cases[] = {
        { "error before any frame", std::nullopt, err, K::error, err.toString() },
        { "first poll under way", std::nullopt, std::nullopt, K::loading, QStringLiteral("等待波长数据…") },
        { "device error with message", failed, std::nullopt, K::deviceError, QStringLiteral("激光器未就绪") },
        { "device error without message", failedBare, std::nullopt, K::deviceError, QStringLiteral("设备返回错误") },
        { "device waiting", waiting, std::nullopt, K::waiting, waitText },
        { "frame without points", empty, std::nullopt, K::waiting, waitText },
        { "cards", points, std::nullopt, K::table, QString() },
        { "a failed poll keeps the cards", points, err, K::table, QString() },
    };
    for (const auto& c : cases) {
        const auto b = wavelength_view::bodyFor(c.frame, c.error);
        EXPECT_EQ(b.kind, c.kind) << c.name;
        EXPECT_EQ(b.text, c.text) << c.name;
    }
    // The first row takes its expected text from the same toString(), so this checks separately
    // that the text really carries the status.
    EXPECT_TRUE(err.toString().contains(QStringLiteral("503")));
}

TEST(WavelengthViewRules, StatusAndCardTexts)
{
    EXPECT_EQ(wavelength_view::statusText(std::nullopt), QStringLiteral("等待数据…"));
    WlFrame f;
    f.receivedAt = QDateTime::currentDateTime();
    f.points = { { 1, 1520000.5 }, { 2, 1550123.4 } };
    // The expected time goes through the same formatter, which keeps the test independent of clock
    // and time zone.
    const QString time = formatters::formatDeviceTime(Json(f.receivedAt.toSecsSinceEpoch()));
    // A frame without a counter gets a dash in its place; time and channel count stay.
    EXPECT_EQ(wavelength_view::statusText(f), QStringLiteral("帧 #—") + QStringLiteral(" · ") + time + " · 2 通道");
    f.counter = 4711;
    EXPECT_EQ(wavelength_view::statusText(f), QStringLiteral("帧 #4711 · ") + time + " · 2 通道");
    EXPECT_EQ(wavelength_view::staleText(f), QStringLiteral("数据过期（") + time + QStringLiteral(" 后无更新）"));

    // The nm text has three decimals and the pm text none, each rounded: 1520000.5 pm gives
    // 1520.0005 nm, so 1520.001 and 1520001. For 1559999.9996 the rounding carries through all the
    // nines to 1560.000 and 1560000.
    const struct {
        WlPoint point;
        const char* nm;
        const char* pm;
    } cards[] = {
        { { 1, 1530000.25 }, "1530.000", "1530000 pm" },
        { { 2, 1520000.5 }, "1520.001", "1520001 pm" }, // halves go away from zero
        { { 12, 1550123.4 }, "1550.123", "1550123 pm" },
        { { 32, 1559999.9996 }, "1560.000", "1560000 pm" },
    };
    for (const auto& c : cards) {
        const auto t = wavelength_view::cardTexts(c.point);
        EXPECT_EQ(t.channel, QString::number(c.point.channel));
        EXPECT_EQ(t.nm, QString::fromLatin1(c.nm)) << c.point.wavelength;
        EXPECT_EQ(t.pm, QString::fromLatin1(c.pm)) << c.point.wavelength;
    }
}

// ---- spectrum view

TEST_F(DataPageTest, SpectrumOpensSubscribedWithTheListStyleAndWindow)
{
    prefs.setString(spectrum_view::kPlotKey, QStringLiteral("scope"));
    SpectrumView* v = openSpectrum();
    // What opening does at once: listen, subscribe, read the style; the list and the window come later.
    EXPECT_TRUE(v->live());
    // This is the session's own list, filled at once. The instrument learns of the subscription
    // later, which is why its list is waited for before anything is pushed.
    EXPECT_TRUE(session->ws().channels().contains(kSpectrum));
    EXPECT_EQ(v->plotStyle(), QStringLiteral("scope"));
    EXPECT_TRUE(v->selected().empty());
    EXPECT_EQ(v->rangeLabel()->text(), QStringLiteral("波长范围 加载中…"));
    EXPECT_FALSE(noteShown(v));

    ASSERT_TRUE(waitFor([&] { return v->available() == std::vector<int> { 1, 2 }; }));
    // The first selection is the first four listed channels; with two listed, that is both.
    EXPECT_EQ(v->selected(), (std::vector<int> { 1, 2 }));
    ASSERT_EQ(v->chips().size(), 2u);
    EXPECT_EQ(v->chips()[0]->channel(), 1);
    EXPECT_TRUE(v->chips()[0]->isChecked());
    ASSERT_TRUE(waitFor([&] { return v->window().has_value(); }));
    EXPECT_EQ(v->rangeLabel()->text(), QStringLiteral("波长范围 1510.0 – 1590.0 nm"));
    EXPECT_FALSE(v->polling());

    // Spectra pushed on the live channel reach the store the chart draws.
    ASSERT_TRUE(waitFor([&] { return inst.wsSubscriptions().contains(kSpectrum); }));
    inst.wsPushSpectra();
    ASSERT_TRUE(waitFor([&] { return session->spectrumStore().channels().size() == 2; }));
    ASSERT_NE(v->chart(), nullptr);
    EXPECT_EQ(v->chart()->painter().input().plotStyle, QStringLiteral("scope"));
    // No REST request was made, so the two spectra in the store can't have come from the fallback
    // poll.
    EXPECT_EQ(inst.count(kMultiple), 0);

    // A chip tap takes its channel out of the selection; the range chip 1-8 takes every listed one.
    v->chips()[0]->click();
    EXPECT_EQ(v->selected(), (std::vector<int> { 2 }));
    v->rangeChips()[0]->click();
    EXPECT_EQ(v->selected(), (std::vector<int> { 1, 2 }));
    // The style switch flips the style and keeps it for the live tab as well.
    v->styleSwitch()->click();
    EXPECT_EQ(v->plotStyle(), QStringLiteral("basic"));
    EXPECT_EQ(prefs.getString(spectrum_view::kPlotKey), QStringLiteral("basic"));
    EXPECT_EQ(v->chart()->painter().input().plotStyle, QStringLiteral("basic"));
    // The interval menu stores the setting, and the chart takes the period.
    v->intervalButton()->choose(3000);
    // One choice has to arrive in three places: the stored setting, the mark in the menu and the
    // running chart.
    EXPECT_EQ(settings.spectrumRefreshMs(), 3000);
    EXPECT_EQ(v->intervalButton()->checked(), 3000);
    EXPECT_EQ(v->chart()->refreshMs(), 3000);
}

// The REST poll needs three things: a closed live channel, a view that isn't paused and a
// selection that isn't empty. The test breaks each in turn and checks that polling stops, then
// restores it.
TEST_F(DataPageTest, SpectrumFallbackFollowsItsTriggers)
{
    SpectrumView* v = openSpectrum();
    ASSERT_TRUE(waitFor([&] { return v->selected().size() == 2; }));
    EXPECT_FALSE(v->polling());

    // The live channel closes: the note shows and the REST poll brings spectra of the selection.
    session->ws().disconnect();
    // There is no wait here: the view has to react within the disconnect() call itself.
    EXPECT_FALSE(v->live());
    EXPECT_TRUE(noteShown(v));
    EXPECT_TRUE(v->polling());
    ASSERT_TRUE(waitFor([&] { return inst.count(kMultiple) >= 1; }));
    // The selection travels as one query value, channel numbers joined by commas.
    EXPECT_EQ(inst.requestsTo(kMultiple).front().queryValue(QStringLiteral("channels")), QStringLiteral("1,2"));
    ASSERT_TRUE(waitFor([&] { return session->spectrumStore().channels().size() == 2; }));

    // Paused: no poll, the subscription stays, the chart gives way to the paused text.
    v->pauseButton()->click();
    EXPECT_TRUE(v->paused());
    EXPECT_FALSE(v->polling());
    EXPECT_TRUE(session->ws().channels().contains(kSpectrum));
    EXPECT_EQ(v->pauseButton()->toolTip(), QStringLiteral("恢复"));
    // chart() is null while paused, so a chart pointer has to be fetched again after resuming.
    EXPECT_EQ(v->chart(), nullptr);
    ASSERT_NE(v->pausedLabel(), nullptr);
    EXPECT_EQ(v->pausedLabel()->text(), QStringLiteral("已暂停"));
    v->pauseButton()->click();
    EXPECT_TRUE(v->polling());
    EXPECT_NE(v->chart(), nullptr);

    // A range without listed channels empties the selection: nothing to poll.
    v->selectRange(25, 32);
    EXPECT_TRUE(v->selected().empty());
    EXPECT_FALSE(v->polling());
    v->selectRange(1, 8);
    EXPECT_TRUE(v->polling());

    // The live channel opens again: polling stops and the note goes.
    session->ws().connect();
    // Unlike closing, opening takes a round trip and must be waited for; polling and note are
    // expected to change together with live().
    ASSERT_TRUE(waitFor([&] { return v->live(); }));
    EXPECT_FALSE(v->polling());
    EXPECT_FALSE(noteShown(v));
}

TEST_F(DataPageTest, SpectrumClosedChannelAtOpenPollsOnceTheListIsIn)
{
    // Closed before the view exists, so the view gets no change to react to and must read the
    // current state when it opens.
    session->ws().disconnect();
    SpectrumView* v = openSpectrum();
    EXPECT_TRUE(noteShown(v));
    EXPECT_FALSE(v->polling()); // nothing selected yet
    ASSERT_TRUE(waitFor([&] { return v->polling(); }));
    EXPECT_EQ(v->selected(), (std::vector<int> { 1, 2 }));
}

TEST_F(DataPageTest, SpectrumKeepsOnePollInFlight)
{
    // Long enough to cover several ticks, yet below the 8000 ms request timeout set in SetUp, so
    // the first request ends with a reply and not with a failure.
    inst.setDelay(kMultiple, 3600);
    session->ws().disconnect();
    SpectrumView* v = openSpectrum();
    ASSERT_TRUE(waitFor([&] { return inst.count(kMultiple) == 1; }));
    EXPECT_TRUE(v->pollInFlight());
    // Ticks come and go while the instrument sits on the first request.
    test::spin(2300);
    // Without the in-flight rule, a tick during these 2300 ms would have sent a second request.
    EXPECT_EQ(inst.count(kMultiple), 1);
    ASSERT_TRUE(waitFor([&] { return !v->pollInFlight(); }, 6000));
    // The reply must also release the rule, or polling would stop for good after one slow answer.
    ASSERT_TRUE(waitFor([&] { return inst.count(kMultiple) == 2; }, 3000));
}

TEST_F(DataPageTest, SpectrumChannelListFailureAndEmptyList)
{
    // With the live channel closed, polling() tells whether the view ended up with anything
    // selected.
    session->ws().disconnect();
    {
        inst.setReply("GET", QStringLiteral("/api/spectrum/channels"), CannedReply::json(Json::object(), 500));
        // Closed at the end of this block, so the second view doesn't share the session with it.
        std::unique_ptr<SpectrumView> v(openSpectrum());
        ASSERT_TRUE(waitFor([&] { return !v->available().empty(); }));
        // When the list can't be read, channels 1 to 8 are assumed and the first four selected, so
        // polling can start all the same.
        EXPECT_EQ(v->available(), (std::vector<int> { 1, 2, 3, 4, 5, 6, 7, 8 }));
        EXPECT_EQ(v->selected(), (std::vector<int> { 1, 2, 3, 4 }));
        EXPECT_EQ(v->chips().size(), 8u);
        EXPECT_TRUE(v->polling());
    }
    inst.clearReplies();
    // An empty list is a valid answer, not a failure: the assumed channels must not appear, and
    // with nothing selected there is nothing to poll.
    inst.setChannels({});
    std::unique_ptr<SpectrumView> v(openSpectrum());
    // The total already includes the first view's request, so the wait looks for a rise rather
    // than a fixed number.
    const int before = inst.count(QStringLiteral("/api/spectrum/channels"));
    ASSERT_TRUE(waitFor([&] { return inst.count(QStringLiteral("/api/spectrum/channels")) > before; }));
    ASSERT_TRUE(waitFor([&] { return v->window().has_value(); }));
    // Channels that don't appear give no event to wait for; the extra time lets a late reply be
    // handled before the checks.
    test::spin(300);
    EXPECT_TRUE(v->available().empty());
    EXPECT_TRUE(v->chips().empty());
    EXPECT_TRUE(v->selected().empty());
    EXPECT_FALSE(v->polling());
}

TEST_F(DataPageTest, SpectrumCloseUnsubscribesAndStopsPolling)
{
    SpectrumView* v = openSpectrum();
    ASSERT_TRUE(waitFor([&] { return inst.wsSubscriptions().contains(kSpectrum); }));
    ASSERT_TRUE(waitFor([&] { return v->selected().size() == 2; }));
    session->ws().disconnect();
    ASSERT_TRUE(v->polling());
    ASSERT_TRUE(waitFor([&] { return inst.count(kMultiple) >= 1; }));
    // Deleting the view is what closes it: it has to take its channel out of the session's list
    // and end its poll.
    delete v;
    EXPECT_FALSE(session->ws().channels().contains(kSpectrum));
    // Taken after the deletion, so any later rise would come from a poll that is still running.
    const int polls = inst.count(kMultiple);
    test::spin(1500);
    EXPECT_EQ(inst.count(kMultiple), polls);
    // Reopened, the live channel no longer asks for spectra.
    session->ws().connect();
    ASSERT_TRUE(waitFor([&] { return session->ws().state() == WsState::open; }));
    // Time for a subscription message to reach the instrument, if the session were still to send
    // one.
    test::spin(100);
    EXPECT_FALSE(inst.wsSubscriptions().contains(kSpectrum));
}

TEST_F(DataPageTest, SpectrumRangeEditor)
{
    SpectrumView* v = openSpectrum();
    v->editRange(); // no window yet: nothing
    EXPECT_EQ(v->rangeEditor(), nullptr);
    ASSERT_TRUE(waitFor([&] { return v->window().has_value(); }));
    const QString shown = v->rangeLabel()->text();

    // Opens the editor, enters both values and submits. The window must be known with both bounds,
    // since they are dereferenced for the prefill check. That check also proves, from the second
    // call on, that refused input didn't change the window.
    const auto submit = [&](const QString& min, const QString& max) {
        v->editButton()->click();
        RangeEditor* e = v->rangeEditor();
        EXPECT_NE(e, nullptr);
        // The expectation above doesn't stop the lambda, so a missing editor must end it here
        // before the pointer is used.
        if (!e)
            return;
        EXPECT_EQ(e->minField()->text(), QString::number(*v->window()->minWavelength));
        EXPECT_EQ(e->maxField()->text(), QString::number(*v->window()->maxWavelength));
        e->minField()->setText(min);
        e->maxField()->setText(max);
        e->updateButton()->click();
    };

    // Invalid ranges: the message and no request.
    for (const auto& [min, max] : { std::pair { "1399999", "1500000" }, { "1500000", "1500000" }, { "x", "1" } }) {
        submit(QString::fromLatin1(min), QString::fromLatin1(max));
        EXPECT_EQ(message(), QStringLiteral("范围无效：须 1400000–1700000 pm 且 min < max")) << min;
    }
    // The range is checked before sending, so none of the three bad inputs reached the instrument.
    EXPECT_EQ(inst.count(kUpdate), 0);

    // Closing the editor another way changes nothing.
    v->editButton()->click();
    ASSERT_NE(v->rangeEditor(), nullptr);
    v->rangeEditor()->reject();
    // Leaves time for a request sent by mistake to arrive and be counted.
    test::spin(50);
    EXPECT_EQ(inst.count(kUpdate), 0);

    // Refused by the device: its message, the window unchanged.
    inst.setReply("POST", kUpdate, CannedReply::json(Json { { "message", "超出光源范围" } }, 400));
    // Within 1400000 to 1700000, so it passes the view's own check and the refusal comes from the
    // device.
    submit(QStringLiteral("1450000"), QStringLiteral("1650000"));
    ASSERT_TRUE(waitFor([&] { return message().startsWith(QStringLiteral("请求失败(400)")); }));
    EXPECT_EQ(inst.windowMin(), 1510000);
    EXPECT_EQ(v->rangeLabel()->text(), shown);

    // Removes the canned refusal, so the instrument handles the update itself and its window
    // really changes.
    inst.clearReplies();
    submit(QStringLiteral(" 1450000"), QStringLiteral("1650000 "));
    ASSERT_TRUE(waitFor([&] { return message() == QStringLiteral("波长范围已更新"); }));
    EXPECT_EQ(inst.windowMin(), 1450000);
    EXPECT_EQ(inst.windowMax(), 1650000);
    // The label is waited for apart from the message, as the two need not change at the same
    // moment.
    ASSERT_TRUE(waitFor([&] { return v->rangeLabel()->text() == QStringLiteral("波长范围 1450.0 – 1650.0 nm"); }));
}

// ---- wavelength view

TEST_F(DataPageTest, WavelengthPollsAtTheStoredIntervalWhileOpen)
{
    settings.setWlPollMs(200);
    // The store belongs to the session and outlives the view, so it can still be examined after
    // v.reset().
    WavelengthStore& store = session->wlStore();
    std::unique_ptr<WavelengthView> v(openWavelength());
    EXPECT_EQ(store.intervalMs(), 200);
    EXPECT_TRUE(store.isPolling());
    // The first poll is still under way.
    EXPECT_EQ(v->status()->text(), QStringLiteral("等待数据…"));
    EXPECT_EQ(v->bodyKind(), wavelength_view::Body::Kind::loading);

    ASSERT_TRUE(waitFor([&] { return v->bodyKind() == wavelength_view::Body::Kind::table; }));
    ASSERT_NE(v->table(), nullptr);
    // The cards show the frame held by the store, with the points in the same order.
    EXPECT_EQ(v->table()->points(), store.frame()->points);
    EXPECT_EQ(v->table()->points().size(), 4u);
    EXPECT_TRUE(v->status()->text().startsWith(QStringLiteral("帧 #")));
    EXPECT_TRUE(v->status()->text().endsWith(QStringLiteral(" · 4 通道")));
    EXPECT_FALSE(v->staleBanner()->isVisibleTo(v.get()));

    v->pauseButton()->click();
    // The pause is kept in the store, not just in the view, so it affects whoever shares this
    // session.
    EXPECT_TRUE(store.paused());
    EXPECT_EQ(v->pauseButton()->toolTip(), QStringLiteral("恢复"));
    v->pauseButton()->click();
    EXPECT_FALSE(store.paused());
    EXPECT_EQ(v->pauseButton()->toolTip(), QStringLiteral("暂停"));

    // A new interval is stored and marked; the running poll keeps its period until the next opening.
    EXPECT_EQ(v->intervalButton()->checked(), 200);
    v->intervalButton()->choose(2000);
    EXPECT_EQ(settings.wlPollMs(), 2000);
    EXPECT_EQ(v->intervalButton()->checked(), 2000);
    EXPECT_EQ(store.intervalMs(), 200);

    v.reset();
    // Closing the view pauses the store, so no wavelength requests go on without a view.
    EXPECT_TRUE(store.paused());
    EXPECT_FALSE(store.isPolling());
    // The old view is already gone here. With a live one, reset(openWavelength()) would open the
    // new view before closing the old, whose closing then pauses the store they share.
    v.reset(openWavelength());
    EXPECT_EQ(store.intervalMs(), 2000);
}

TEST_F(DataPageTest, WavelengthErrorRetryAndDeviceStates)
{
    const QString wl = QStringLiteral("/api/data/wl");
    // In place before the view opens, so the very first poll fails and there is no earlier frame
    // whose cards could be kept.
    inst.setReply("GET", wl, CannedReply::json(Json { { "error", "busy" } }, 503));
    std::unique_ptr<WavelengthView> v(openWavelength());
    ASSERT_TRUE(waitFor([&] { return v->bodyKind() == wavelength_view::Body::Kind::error; }));
    EXPECT_EQ(v->bodyText(), session->wlStore().error()->toString());

    // Retry polls once now; the device then says it waits for the wavelength mode.
    session->wlStore().pause();
    // Counted with the store paused, so no timed poll mixes in and the rise of exactly one below
    // belongs to retry(), which works in spite of the pause.
    const int polls = inst.count(wl);
    inst.setReply("GET", wl,
        CannedReply::json(
            Json { { "timestamp", 1 }, { "data", Json::array() }, { "error", false }, { "waiting", true } }));
    v->retry();
    ASSERT_TRUE(waitFor([&] { return v->bodyKind() == wavelength_view::Body::Kind::waiting; }));
    EXPECT_EQ(inst.count(wl), polls + 1);
    EXPECT_EQ(v->bodyText(), QStringLiteral("等待数据（设备未在波长模式？可在仪表盘切换）"));

    // Sends the error flag without a message, so the view has to use its own text.
    inst.setReply("GET", wl, CannedReply::json(Json { { "timestamp", 1 }, { "error", true } }));
    v->retry();
    ASSERT_TRUE(waitFor([&] { return v->bodyKind() == wavelength_view::Body::Kind::deviceError; }));
    EXPECT_EQ(v->bodyText(), QStringLiteral("设备返回错误"));
}

TEST_F(DataPageTest, WavelengthStaleFrameKeepsTheCardsUnderTheBand)
{
    std::unique_ptr<WavelengthView> v(openWavelength());
    ASSERT_TRUE(waitFor([&] { return v->bodyKind() == wavelength_view::Body::Kind::table; }));
    v->pauseButton()->click();
    // No poll runs, so the frame ages; the band comes with time alone.
    ASSERT_TRUE(waitFor([&] { return v->staleBanner()->isVisibleTo(v.get()); }, 14000));
    // The band names the time of the last frame, not the time at which it went stale.
    EXPECT_EQ(v->staleBanner()->text(), wavelength_view::staleText(*session->wlStore().frame()));
    EXPECT_EQ(v->bodyKind(), wavelength_view::Body::Kind::table);
}

// ---- page

TEST_F(DataPageTest, PageOpensOnlyTheShownTab)
{
    // Built without a parent and so without a session; adding it to the host's layout below
    // reparents it, and from then on the host owns it.
    auto* page = new DataPage(&settings, &prefs);
    EXPECT_EQ(page->wavelengthView(), nullptr); // no session before it is placed
    host->layout()->addWidget(page);
    page->show();
    ASSERT_EQ(page->tabBar()->count(), 2);
    EXPECT_EQ(page->tabBar()->tabText(0), QStringLiteral("波长"));
    EXPECT_EQ(page->tabBar()->tabText(1), QStringLiteral("光谱"));
    EXPECT_EQ(page->currentTab(), DataPage::wavelengthTab);
    ASSERT_NE(page->wavelengthView(), nullptr);
    EXPECT_TRUE(session->wlStore().isPolling());
    EXPECT_FALSE(session->ws().channels().contains(kSpectrum));

    page->setCurrentTab(DataPage::spectrumTab);
    // Switching tabs deletes the other view instead of hiding it, so a view pointer taken before
    // the switch must not be used afterwards.
    EXPECT_EQ(page->wavelengthView(), nullptr);
    ASSERT_NE(page->spectrumView(), nullptr);
    // The closing view has paused the wavelength store, so just the shown tab costs the instrument
    // any traffic.
    EXPECT_TRUE(session->wlStore().paused());
    EXPECT_TRUE(session->ws().channels().contains(kSpectrum));
    ASSERT_TRUE(waitFor([&] { return inst.wsSubscriptions().contains(kSpectrum); }));

    page->setCurrentTab(DataPage::wavelengthTab);
    EXPECT_EQ(page->spectrumView(), nullptr);
    EXPECT_FALSE(session->ws().channels().contains(kSpectrum));
    ASSERT_TRUE(waitFor([&] { return !inst.wsSubscriptions().contains(kSpectrum); }));
    // The return builds a new wavelength view, and its opening lifts the pause that the old one
    // left.
    EXPECT_FALSE(session->wlStore().paused());

    delete page; // leaving the page closes its view
    EXPECT_TRUE(session->wlStore().paused());
}
