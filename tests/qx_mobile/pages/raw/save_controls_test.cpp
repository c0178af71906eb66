/*
 * Checks the saving controls against an in-memory recorder whose jobs, statuses and rates the
 * tests set directly. The widgets listen to the recorder's change signal, and a tap goes back
 * through the settings to the recorder and the preference store. The recorder's set announces a
 * change by itself, whereas direct writes to its fields stay unseen until something signals.
 */
#include "qx_mobile/pages/raw/save_controls.h"

#include "qx_mobile/platform/pref_store.h"
#include "qx_mobile/services/rawdaq/record/save_settings.h"
#include "qx_mobile/theme/qx_theme.h"
#include "tests/support/ui/memory_save_recorder.h"

#include <QTest>
#include <gtest/gtest.h>

using namespace qx;
using qx::test::MemorySaveRecorder;

namespace {
struct Save : ::testing::Test {
    QWidget root;
    MemorySaveRecorder rec;
    MemoryPrefStore prefs;
    const QxColors& k = QxColors::industrial();
    void SetUp() override { QxTheme::forStyle(QStringLiteral("industrial")).apply(&root); }
};
} // namespace

TEST_F(Save, StateLabelTable)
{
    // The order of precedence is off, then failed, then paused, then writing: a fault on a
    // disabled job still reads as off, and a fault hides a pause.
    const struct {
        bool enable, pause, fault;
        const char* label;
    } rows[] = {
        { false, false, false, "关闭" },
        { false, true, true, "关闭" },
        { true, false, true, "失败" },
        { true, true, true, "失败" },
        { true, true, false, "暂停" },
        { true, false, false, "写入" },
    };
    for (const auto& r : rows) {
        rec.set(QStringLiteral("wl"), r.enable, r.pause);
        // Written for each row, since the recorder is shared and a fault from the row before would
        // stay.
        rec.statuses[QStringLiteral("wl")].fault = r.fault ? std::optional(QStringLiteral("写入失败")) : std::nullopt;
        EXPECT_EQ(save_controls::saveStateLabel(rec, QStringLiteral("wl")), QString::fromUtf8(r.label));
    }
    // A job the recorder doesn't know reads as off.
    EXPECT_EQ(save_controls::saveStateLabel(rec, QStringLiteral("nope")), QStringLiteral("关闭"));
}

TEST_F(Save, RunControlFollowsTheJob)
{
    auto* c = new SaveRunControl(&rec, QStringLiteral("wl"), &prefs, &root);
    root.show();
    EXPECT_FALSE(c->shown());
    EXPECT_EQ(c->sizeHint(), QSize(0, 0));

    rec.set(QStringLiteral("wl"), true, false);
    ASSERT_TRUE(c->shown());
    EXPECT_EQ(c->size(), QSize(56, 28));
    EXPECT_EQ(c->saveIconColor(), k.ok);
    // The icon's colour tells the state, the switch's colour tells what a tap would bring, so the
    // two swap when the job is paused.
    EXPECT_EQ(c->toggleColor(), k.warn);
    EXPECT_EQ(c->toggleTooltip(), QStringLiteral("暂停写入"));

    // A tap on the save icon does nothing; on the switch it pauses and stores the settings.
    QTest::mouseClick(c, Qt::LeftButton, {}, QPoint(10, 14));
    EXPECT_EQ(rec.applied, 0);
    // The control is 56 wide: the save icon takes the left 28 pixels and the switch the right 28,
    // with its middle at 42.
    QTest::mouseClick(c, Qt::LeftButton, {}, QPoint(42, 14));
    EXPECT_EQ(rec.applied, 1);
    EXPECT_TRUE(c->paused());
    EXPECT_EQ(c->saveIconColor(), k.warn);
    EXPECT_EQ(c->toggleColor(), k.ok);
    EXPECT_EQ(c->toggleTooltip(), QStringLiteral("继续写入"));
    EXPECT_EQ(prefs.getString(SaveSettings::kPrefKey), rec.encodedSettings());

    rec.statuses[QStringLiteral("wl")].fault = QStringLiteral("写入失败");
    // The fault was written straight into the status, so the signal has to be sent by hand.
    emit rec.changed();
    // The job is still paused here, which shows that the fault comes before the pause for the
    // colour as well.
    EXPECT_EQ(c->saveIconColor(), k.alarm);

    QTest::mouseClick(c, Qt::LeftButton, {}, QPoint(42, 14));
    EXPECT_EQ(rec.applied, 2);
    EXPECT_FALSE(c->paused());

    rec.set(QStringLiteral("wl"), false, false);
    EXPECT_FALSE(c->shown());
    EXPECT_EQ(c->size(), QSize(0, 0));
}

TEST_F(Save, SetSavePausedOnlyChangesAnEnabledJob)
{
    // A marker value: if one of the next two calls stored the settings, it would be overwritten.
    prefs.setString(SaveSettings::kPrefKey, QStringLiteral("before"));
    save_controls::setSavePaused(rec, QStringLiteral("os"), true, &prefs); // disabled
    rec.set(QStringLiteral("os"), true, true);
    save_controls::setSavePaused(rec, QStringLiteral("os"), true, &prefs); // already paused
    EXPECT_EQ(rec.applied, 0);
    EXPECT_EQ(prefs.getString(SaveSettings::kPrefKey), QStringLiteral("before"));
    save_controls::setSavePaused(rec, QStringLiteral("os"), false, nullptr); // no store: applies only
    EXPECT_EQ(rec.applied, 1);
    EXPECT_FALSE(rec.job(QStringLiteral("os")).pause);
}

TEST_F(Save, StatsBlockLines)
{
    auto* b = new SaveStatsBlock(&rec, true, &root);
    root.show();
    EXPECT_TRUE(b->isHidden());
    EXPECT_TRUE(b->lines().empty());

    rec.job(QStringLiteral("raw")).enable = true;
    rec.job(QStringLiteral("raw")).fileMaxFrame = 50000;
    rec.statuses[QStringLiteral("raw")] = { QStringLiteral("raw_20260101.pcapng"), 1234, 2, std::nullopt };
    rec.rates[QStringLiteral("raw")] = 99.5;
    // Comes after the direct writes to the raw job because this call signals the change, and the
    // block then takes in both jobs.
    rec.set(QStringLiteral("wl"), true, true);
    ASSERT_EQ(b->lines().size(), 2u);
    EXPECT_FALSE(b->isHidden());
    const auto& wl = b->lines()[0]; // settings order: wl before raw
    EXPECT_EQ(wl.label, QStringLiteral("波长"));
    EXPECT_EQ(save_controls::stateText(wl.state), QStringLiteral("暂停"));
    // No rate, file or frame count was set for this job, so the line falls back to 0 and a dash.
    EXPECT_EQ(wl.rate, QStringLiteral("0 帧/s"));
    EXPECT_EQ(wl.file, QStringLiteral("—"));
    EXPECT_EQ(wl.frames, QStringLiteral("帧 0    上限 100000"));
    const auto& raw = b->lines()[1];
    EXPECT_EQ(save_controls::stateText(raw.state), QStringLiteral("写入"));
    // 99.5 is rounded to a whole number for display.
    EXPECT_EQ(raw.rate, QStringLiteral("100 帧/s"));
    EXPECT_EQ(raw.file, QStringLiteral("raw_20260101.pcapng"));
    EXPECT_EQ(raw.frames, QStringLiteral("帧 1234    上限 50000"));
}
