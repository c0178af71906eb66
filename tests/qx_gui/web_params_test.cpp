/*
 * Drives the web parameter, file, console and diagnostics pages through their own methods and
 * widgets against an in-process instrument, then checks both what the widgets show and what the
 * instrument received. The fixture logs a session in, and `host()` puts a page into a page stack
 * whose home widget provides that session and the current role. Network results arrive through the
 * event loop, so tests poll with `waitFor` before asserting. Replies for special cases are queued
 * on the instrument before the action that triggers the request. Two tests need no session: one
 * checks pure formatting rules, the other compares rendered pixels.
 */
#include "qx_mobile/models/json_read.h"
#include "qx_mobile/pages/web/config_files_page.h"
#include "qx_mobile/pages/web/diag_page.h"
#include "qx_mobile/pages/web/hw_console_page.h"
#include "qx_mobile/pages/web/param_tile.h"
#include "qx_mobile/pages/web/params_page.h"
#include "qx_mobile/pages/web/plugin_page.h"
#include "qx_mobile/platform/in_process_messenger.h"
#include "qx_mobile/platform/pref_store.h"
#include "qx_mobile/platform/secure_store.h"
#include "qx_mobile/services/session/active_session.h"
#include "qx_mobile/services/session/active_session_scope.h"
#include "qx_mobile/state/app_controller.h"
#include "qx_mobile/state/device_repository.h"
#include "qx_mobile/state/settings_store.h"
#include "qx_mobile/theme/qx_theme.h"
#include "qx_mobile/utils/clock.h"
#include "qx_mobile/widgets/icon_button.h"
#include "qx_mobile/widgets/message_bar.h"
#include "qx_mobile/widgets/page_stack.h"
#include "qx_mobile/widgets/role_gate.h"
#include "qx_mobile/widgets/switch_button.h"
#include "tests/support/fast_session.h"
#include "tests/support/gtest_qt.h"
#include "tests/support/spin.h"
#include "tests/support/test_instrument.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTextLayout>
#include <QVBoxLayout>
#include <gtest/gtest.h>

using namespace qx;
using namespace qx::web;
using qx::test::TestInstrument;

using qx::test::waitFor;

namespace {

// A logged-in session and a page stack whose home carries it and a role, as the shell's frame does.
class Params : public ::testing::Test {
protected:
    // The order matters: the instrument must be running before its host and port are registered,
    // and the token and its expiry must be stored before `connect()` starts the session. A fatal
    // failure here makes GoogleTest skip the test body, so tests can use `session` without a null
    // check.
    void SetUp() override
    {
        ASSERT_TRUE(inst.start());
        AppController::Options o;
        o.session = test::fastSessionOptions();
        o.session.requestTimeout = std::chrono::milliseconds(6000);
        o.discovery.ports = { 0 };
        controller = std::make_unique<AppController>(repo, settings, secure, o);
        const auto p = repo.addOrTouch(inst.host(), inst.port());
        secure.write(ActiveSession::tokenKey(p->id), inst.issueToken());
        // One hour ahead, in microseconds: 3600 * 1000000 = 3600000000. That exceeds a 32-bit int,
        // hence the LL suffix.
        secure.write(ActiveSession::expiryKey(p->id), json_read::isoLocalText(nowEpochMicros() + 3600LL * 1000000));
        session = controller->connect(p);
        ASSERT_TRUE(waitFor([&] { return session->phase() == SessionPhase::ready; }));
    }
    // Ownership runs from `stack` to the home widget to the page, since the layout reparents the
    // page to `home`. A second call would replace the stack and destroy the earlier pages with it.
    // The scopes are provided before the stack is shown. The role is handed over as a function
    // that reads the `role` field, so a test can change it later and have a gate pick it up.
    QWidget* host(QWidget* page)
    {
        auto* home = new QWidget;
        auto* box = new QVBoxLayout(home);
        box->addWidget(page);
        ActiveSessionScope::provide(home, session);
        RoleScope::provide(home, [this] { return role; });
        stack = std::make_unique<PageStack>(home);
        stack->resize(1000, 700);
        stack->show();
        return home;
    }
    // Gives an empty string when there is no stack, no bar or a bar that isn't showing, so it can
    // be polled at any moment, even before `host()`.
    QString message() const
    {
        MessageBar* bar = stack ? MessageBar::of(stack.get()) : nullptr;
        return bar && bar->isShowing() ? bar->text() : QString();
    }

    // Declaration order matters. `settings` and `repo` are built on `prefs`, and members are
    // destroyed in reverse, so the page stack goes first while the controller, the stores and the
    // instrument its pages work with still exist.
    TestInstrument inst;
    MemoryPrefStore prefs;
    SettingsStore settings { prefs };
    DeviceRepository repo { prefs };
    MemorySecureStore secure;
    std::unique_ptr<AppController> controller;
    // Set in `SetUp()` from the controller's `connect()`; the fixture does not delete it.
    ActiveSession* session = nullptr;
    Role role = Role::administrator;
    std::unique_ptr<PageStack> stack;
};

} // namespace

// Pure functions, so no fixture or event loop is needed.
TEST(ParamRules, FloatFilterRangeAndIcons)
{
    // The filter keeps the longest start that can still grow into a number and drops the rest. In
    // "1.2.3" the second point ends it, giving "1.2"; "--1" stops after the first sign. A trailing
    // point, as in "-3.", has to survive, or a decimal could not be typed key by key.
    const struct {
        const char *in, *out;
    } floats[] = { { "12.5", "12.5" }, { "-3.", "-3." }, { "1.2.3", "1.2" }, { "4a5", "4" }, { "--1", "-" },
        { "abc", "" }, { ".5", ".5" } };
    for (const auto& c : floats)
        EXPECT_EQ(param_field::floatPrefix(QString::fromLatin1(c.in)), QString::fromLatin1(c.out)) << c.in;
    // Bounds are shown as whole numbers with halves rounded away from zero: 0.5 becomes 1, 99.5
    // becomes 100, and -2.5 below becomes -3.
    EXPECT_EQ(param_field::rangeText(0.5, 99.5), QStringLiteral("范围 1 – 100"));
    EXPECT_EQ(param_field::rangeText(std::nullopt, 10), QStringLiteral("范围 −∞ – 10"));
    EXPECT_EQ(param_field::rangeText(-2.5, std::nullopt), QStringLiteral("范围 -3 – ∞"));
    // One open side is written as infinity, but two open sides give no text at all.
    EXPECT_EQ(param_field::rangeText(std::nullopt, std::nullopt), QString());
    EXPECT_EQ(pluginIcon(QStringLiteral("bi-broadcast")), QxIcon::antenna);
    EXPECT_EQ(pluginIcon(QStringLiteral("tune")), QxIcon::settings);
    // An absent icon name takes the same fallback as an unknown one.
    EXPECT_EQ(pluginIcon(std::nullopt), QxIcon::settings);
    EXPECT_EQ(RawConfigPage::subtitleOf(
                  ConfigFileInfo { QStringLiteral("a"), QStringLiteral("a"), QStringLiteral("daq"), 12, true }),
        QStringLiteral("daq · 12 B · 只读"));
    // With neither category nor size and no read-only flag there is nothing to join, so the
    // subtitle is empty and carries no stray separator.
    EXPECT_EQ(RawConfigPage::subtitleOf(ConfigFileInfo { QStringLiteral("b"), QStringLiteral("b") }), QString());
}

// `rowTexts()` flattens the list for comparison: a heading starts with '#', and a row is its title
// and subtitle joined by '|'.
TEST_F(Params, ListIsForAdministratorsAndSplitByView)
{
    auto* page = new ParamsPage;
    host(page);
    ASSERT_TRUE(waitFor([&] { return page->state() == u"list"; }));
    QTest::qWait(30);
    // the disabled plugin is left out; "tune" is no known icon name; the fixed files entry comes last
    EXPECT_EQ(page->rowTexts(),
        (QStringList { QStringLiteral("#解调仪内部参数（保存后多数热加载生效）"), QStringLiteral("采集|采集参数"),
            QStringLiteral("#设备身份与文件"), QStringLiteral("原始配置文件|直接查看/编辑 conf 文件（高级）") }))
        << page->rowTexts().join(u'\n').toStdString();
    auto* gate = page->findChild<RoleGate*>();
    ASSERT_NE(gate, nullptr);
    EXPECT_TRUE(gate->showsChild());
    // Assigning `role` notifies nobody; the gate looks at it again when `refresh()` is called.
    for (Role r : { Role::guest, Role::user }) {
        role = r;
        gate->refresh();
        EXPECT_FALSE(gate->showsChild());
    }
    role = Role::administrator;
    gate->refresh();
    // Rows are opened by their title, and the opened page lands on top of the stack. The cast
    // yields null for any other page type, so the next check also proves which page it is.
    EXPECT_TRUE(page->open(QStringLiteral("原始配置文件")));
    EXPECT_NE(qobject_cast<RawConfigPage*>(stack->top()), nullptr);

    // a failed refresh replaces the list by the error view
    inst.queueReply("GET", QStringLiteral("/api/system/config/plugins"), { 500, R"({"error":"x"})" });
    // The list page still exists beneath the page just pushed, so it can be reloaded from there.
    page->load();
    ASSERT_TRUE(waitFor([&] { return page->state() == u"error"; }));
}

TEST_F(Params, PluginValuesKeepTheirTypes)
{
    // The schema holds the awkward cases on purpose: "mode" has no name, "label" has no type,
    // "filter" carries the number 1 instead of a boolean, and "deep" sits in an advanced group.
    Json schema = Json::parse(R"({"groups":[{"name":"采集","parameters":[
        {"id":"rate","name":"采样率","type":"int","min":1,"max":5000,"unit":"Hz"},
        {"id":"gain","name":"增益","type":"float"},
        {"id":"mode","type":"enum","options":["wl","os"]},
        {"id":"filter","name":"滤波","type":"bool"},
        {"id":"label","name":"名称"}]},
        {"name":"高级","advanced":true,"parameters":[{"id":"deep","type":"int"}]}],
        "values":{"rate":1000,"gain":2.5,"mode":"wl","filter":1,"label":"a","deep":3}})");
    // Must be queued before the page is created and hosted, or its schema request would get the
    // instrument's own answer.
    inst.queueReply(
        "GET", QStringLiteral("/api/system/config/plugin"), { 200, QByteArray::fromStdString(schema.dump()) });
    auto* page = new PluginPage(session, PluginMeta { QStringLiteral("daq"), QStringLiteral("采集") });
    host(page);
    ASSERT_TRUE(waitFor([&] { return page->schema().has_value(); }));
    // A yes/no parameter is a switch row, not a check box.
    auto* filter = qobject_cast<SwitchButton*>(page->field(QStringLiteral("filter")));
    ASSERT_NE(filter, nullptr);
    EXPECT_EQ(page->findChildren<QCheckBox*>().size(), 0);
    EXPECT_FALSE(filter->isChecked()); // 1 is not true
    EXPECT_EQ(page->advancedButton()->text(), QStringLiteral("展开高级参数"));
    page->toggleAdvanced();
    EXPECT_EQ(page->advancedButton()->text(), QStringLiteral("收起高级参数"));

    auto* rate = qobject_cast<QLineEdit*>(page->field(QStringLiteral("rate")));
    auto* gain = qobject_cast<QLineEdit*>(page->field(QStringLiteral("gain")));
    ASSERT_TRUE(rate && gain);
    QTest::keyClicks(rate, QStringLiteral("-")); // refused: digits only
    EXPECT_EQ(rate->text(), QStringLiteral("1000"));
    // Selecting everything first makes the typed keys replace the old value instead of extending
    // it.
    rate->selectAll();
    // Digits past what a whole number holds keep the value stored before them.
    QTest::keyClicks(rate, QStringLiteral("99999999999999999999"));
    // Twenty nines are typed. Eighteen fit a signed 64-bit integer, whose maximum is
    // 9223372036854775807, but nineteen do not, so the value stays at eighteen. It also lies far
    // above the schema's max of 5000: typing does not clamp to the range.
    EXPECT_EQ(page->values()["rate"], Json(999999999999999999LL));
    rate->selectAll();
    QTest::keyClicks(rate, QStringLiteral("250"));
    gain->selectAll();
    QTest::keyClicks(gain, QStringLiteral("5x"));
    EXPECT_EQ(gain->text(), QStringLiteral("5"));
    filter->click();
    EXPECT_TRUE(filter->isChecked()); // shown at once

    page->save();
    // The flag is up as soon as `save()` returns, before any reply, which is what lets the second
    // call be ignored.
    EXPECT_TRUE(page->saving());
    page->save(); // one request
    ASSERT_TRUE(waitFor([&] { return !page->saving(); }));
    const Json sent = inst.pluginValues(QStringLiteral("daq"));
    // The type is checked apart from the value because the JSON library compares 250 and 250.0 as
    // equal.
    EXPECT_TRUE(sent["rate"].is_number_integer());
    EXPECT_EQ(sent["rate"], Json(250));
    EXPECT_TRUE(sent["gain"].is_number_float()); // typed 5 goes out as 5.0
    EXPECT_EQ(sent["gain"].get<double>(), 5.0);
    EXPECT_EQ(sent["filter"], Json(true));
    // Fields the user left alone are sent as well, "deep" from the advanced group included.
    EXPECT_EQ(sent["label"], Json("a"));
    EXPECT_EQ(sent["deep"], Json(3));
    ASSERT_TRUE(waitFor([&] { return message().startsWith(QStringLiteral("已保存")); }));
}

// No schema is queued here: the instrument's own one for this plugin asks for a reboot, which the
// assertion below confirms before the rest relies on it.
TEST_F(Params, ARestartingPluginAsksFirst)
{
    auto* page = new PluginPage(session, PluginMeta { QStringLiteral("daq"), QStringLiteral("采集") });
    host(page);
    ASSERT_TRUE(waitFor([&] { return page->schema().has_value(); }));
    ASSERT_TRUE(page->schema()->needsReboot());
    int asked = 0;
    bool answer = false;
    // Replaces the dialog and answers at once, so the outcome is known when `save()` returns.
    // `answer` is captured by reference; changing it later changes the next reply.
    page->askRestart = [&](QWidget*, std::function<void(bool)> done) {
        ++asked;
        done(answer);
    };
    // Loading the schema used the same path as saving, so the log is emptied first; otherwise the
    // count of 0 below would include that GET.
    inst.clearRequests();
    page->save(); // declined: nothing sent
    EXPECT_EQ(asked, 1);
    EXPECT_FALSE(page->saving());
    EXPECT_EQ(inst.count(QStringLiteral("/api/system/config/plugin")), 0);
    answer = true;
    page->save();
    ASSERT_TRUE(waitFor([&] { return !message().isEmpty(); }));
    EXPECT_EQ(message(), QStringLiteral("已保存")); // the reply names no reboot and no qx_daq source

    inst.queueReply("POST", QStringLiteral("/api/system/config/plugin"), { 403, R"({"error":"forbidden"})" });
    page->save();
    // Waits for the failure prefix, not just for some text, because the success message from the
    // previous save may still be showing.
    ASSERT_TRUE(waitFor([&] { return message().startsWith(QStringLiteral("保存失败：")); })) << message().toStdString();
}

TEST_F(Params, FileEditor)
{
    auto* list = new RawConfigPage(session);
    host(list);
    ASSERT_TRUE(waitFor([&] { return list->loaded(); }));
    EXPECT_TRUE(list->rowTexts().contains(QStringLiteral("readme.txt|doc · 10 B · 只读")))
        << list->rowTexts().join(u'\n').toStdString();

    ASSERT_TRUE(list->open(QStringLiteral("daq.ini")));
    auto* editor = qobject_cast<RawFileEditor*>(stack->top());
    ASSERT_NE(editor, nullptr);
    ASSERT_TRUE(waitFor([&] { return !editor->loading(); }));
    EXPECT_TRUE(editor->editor()->toPlainText().contains(QStringLiteral("光栅解调仪")));
    EXPECT_FALSE(editor->modified()); // loading is no edit
    EXPECT_EQ(editor->statusText(), QStringLiteral("与设备一致"));
    EXPECT_FALSE(editor->saveButton()->isEnabled());
    // Moving the cursor is no edit either. It also puts the insertion below at the end of the
    // file.
    editor->editor()->moveCursor(QTextCursor::End);
    EXPECT_FALSE(editor->modified());
    editor->editor()->insertPlainText(QStringLiteral("extra=1\n"));
    EXPECT_TRUE(editor->modified());
    EXPECT_EQ(editor->statusText(), QStringLiteral("有未保存修改"));
    EXPECT_TRUE(editor->saveButton()->isEnabled());

    bool accept = false;
    // `accept` is captured by reference, so the one stub serves both the declined and the
    // confirmed save.
    editor->askOverwrite = [&](QWidget*, const QString&, std::function<void(bool)> done) { done(accept); };
    editor->save(); // declined: nothing written
    // There is no event to wait for when nothing should happen, so a fixed pause gives a wrongly
    // sent write time to arrive.
    QTest::qWait(50);
    EXPECT_FALSE(inst.rawFile(QStringLiteral("daq.ini")).contains("extra=1"));
    accept = true;
    editor->save();
    ASSERT_TRUE(waitFor([&] { return inst.rawFile(QStringLiteral("daq.ini")).contains("extra=1"); }));
    // The instrument holds the new text before its reply has reached the editor, so the editor's
    // return to the unmodified state needs a wait of its own.
    ASSERT_TRUE(waitFor([&] { return !editor->modified() && editor->statusText() == u"与设备一致"; }));
    // Outcomes wear the ok and alarm status colours in the bar.
    QxTheme::light().apply(stack.get());
    // Reads the colour the label really uses, and gives an invalid colour, which matches no theme
    // colour, when there is no bar.
    const auto toneShown = [&] {
        MessageBar* bar = MessageBar::of(stack.get());
        return bar ? bar->label()->palette().color(QPalette::WindowText) : QColor();
    };
    editor->validate();
    ASSERT_TRUE(waitFor([&] { return message().startsWith(QStringLiteral("校验")); }));
    EXPECT_EQ(message(), QStringLiteral("校验结果：OK"));
    EXPECT_EQ(toneShown(), QxColors::light().okText);
    // Clears the old result, since the wait below accepts any non-empty message and would
    // otherwise pass on the first one.
    MessageBar::of(stack.get())->dismiss();
    inst.queueReply("POST", QStringLiteral("/api/system/config/raw/validate"), { 500, R"({"error":"busy"})" });
    editor->validate();
    ASSERT_TRUE(waitFor([&] { return !message().isEmpty(); }));
    EXPECT_EQ(MessageBar::of(stack.get())->tone(), MessageBar::Tone::alarm);
    EXPECT_EQ(toneShown(), QxColors::light().alarmText);

    stack->pop();
    // The last argument marks the file read-only on the instrument; the file info passed to the
    // editor below carries the same flag.
    inst.setRawFile(QStringLiteral("locked.ini"), QByteArrayLiteral("x=1\n"), true);
    auto* ro = new RawFileEditor(
        session, ConfigFileInfo { QStringLiteral("locked.ini"), QStringLiteral("locked.ini"), {}, {}, true });
    stack->push(ro);
    ASSERT_TRUE(waitFor([&] { return !ro->loading(); }));
    EXPECT_TRUE(ro->showsReadOnlyBanner());
    EXPECT_TRUE(ro->editor()->isReadOnly());
    EXPECT_FALSE(ro->saveButton()->isEnabled());
    // Validation writes nothing to the file, so it stays available when saving is not.
    EXPECT_TRUE(ro->validateButton()->isEnabled());
}

TEST_F(Params, ConsoleSendsAndRemembersTheMode)
{
    auto* console = new HwConsolePage(session);
    host(console);
    // The console opens with one line already in its log; the checks below count from there.
    ASSERT_EQ(console->lines().size(), 1u);
    console->input()->setText(QStringLiteral("   "));
    console->send();
    // Input of nothing but spaces is not sent and leaves no line in the log.
    EXPECT_EQ(console->lines().size(), 1u);

    console->chips()[1]->click(); // fills the input, sends nothing
    EXPECT_EQ(console->input()->text(), QStringLiteral("*chs!;"));
    EXPECT_EQ(console->lines().size(), 1u);
    console->send();
    ASSERT_TRUE(waitFor([&] { return !console->sending(); }));
    EXPECT_EQ(inst.daqCommands().back(), QStringLiteral("*chs!;"));
    EXPECT_EQ(session->diagStore().mode(), QStringLiteral("os"));
    EXPECT_TRUE(console->input()->text().isEmpty());
    // The response line is waited for separately, because the end of sending does not by itself
    // mean that it has been logged.
    ASSERT_TRUE(waitFor([&] {
        return std::any_of(
            console->lines().begin(), console->lines().end(), [](const LogLine& l) { return l.kind == LogKind::resp; });
    }));

    inst.queueReply("POST", QStringLiteral("/api/daq/cmd"), { 403, R"({"error":"forbidden"})" });
    // A different command from the first one, so that the mode check at the end concerns a new
    // command and not a repeat.
    console->input()->setText(QStringLiteral("*chw!;"));
    console->send();
    ASSERT_TRUE(waitFor([&] { return !console->sending(); }));
    EXPECT_EQ(console->lines().back().kind, LogKind::err);
    EXPECT_TRUE(console->lines().back().text.startsWith(QStringLiteral("下发失败：")));
    EXPECT_EQ(session->diagStore().mode(), QStringLiteral("os")); // a failed send changes no mode
}

TEST_F(Params, DiagnosticsWithMissingPartsAndTheGate)
{
    inst.setHeartbeat(Json::object());
    // A fuller heartbeat may have come in before the empty one was set. The page is created only
    // once the session holds one without a version, so what it shows does not depend on timing.
    ASSERT_TRUE(waitFor([&] {
        const auto& hb = session->diagStore().heartbeat();
        return hb && !hb->softwareVersion;
    }));
    auto* page = new DiagPage;
    host(page);
    ASSERT_TRUE(waitFor([&] { return page->statsText().has_value(); }));
    QWidget* c = page->content();
    const auto kv = [&](const char* name) {
        auto* l = c->findChild<QLabel*>(QStringLiteral("kv:") + QString::fromUtf8(name));
        return l ? l->text() : QStringLiteral("<none>");
    };
    // An unknown version reads as a dash, while the counters below read as 0.
    EXPECT_EQ(kv("qx_web 版本"), QStringLiteral("—"));
    EXPECT_EQ(kv("压缩"), QStringLiteral("成功 0 · 失败 0"));
    EXPECT_EQ(kv("丢帧"), QStringLiteral("0"));
    EXPECT_TRUE(kv("登录账号").contains(QStringLiteral(" · ")));
    auto* gate = c->findChild<RoleGate*>(QStringLiteral("consoleGate"));
    ASSERT_NE(gate, nullptr);
    EXPECT_TRUE(gate->showsChild());
    role = Role::user;
    gate->refresh();
    EXPECT_FALSE(gate->showsChild());
    role = Role::administrator;
    gate->refresh();
    page->openConsole();
    EXPECT_NE(qobject_cast<HwConsolePage*>(stack->top()), nullptr);
}

// A row without category and size keeps its (empty) subtitle line, so it lines up with the others.
TEST_F(Params, FileRowsKeepTheirSubtitleLine)
{
    // The first file has neither category nor size, the second has both, so the two rows differ in
    // just what feeds the subtitle.
    inst.queueReply("GET", QStringLiteral("/api/system/config/files"),
        { 200,
            R"({"files":[{"id":"bare.ini","name":"bare.ini"},{"id":"a.ini","name":"a.ini","category":"daq","size":3}]})" });
    auto* list = new RawConfigPage(session);
    host(list);
    ASSERT_TRUE(waitFor([&] { return list->loaded(); }));
    // Lets the event loop run so that layout has settled before heights are compared.
    test::spin(30);
    const QList<ParamTile*> rows = list->findChildren<ParamTile*>();
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[0]->subtitle(), QString());
    EXPECT_EQ(rows[0]->height(), rows[1]->height());
}

// The subtitle is never clipped to the Latin family's height: a Chinese glyph in the line makes it taller,
// and the descenders of "factory" must still show in full.
TEST(ParamTileLook, SubtitleDescendersAreNotCut)
{
    // The text needs both scripts: "y" supplies the descender, and the Chinese glyphs make the
    // line taller.
    const QString subtitle = QStringLiteral("factory · 只读");
    ParamTile tile(std::nullopt, QStringLiteral("bare.ini"), subtitle);
    // The tile gets exactly the height it asks for, so a size hint that is too small shows up as
    // cut ink.
    tile.resize(400, tile.sizeHint().height());
    QImage shot(tile.size(), QImage::Format_ARGB32);
    shot.fill(Qt::white);
    tile.render(&shot);
    const QColor muted = QxColors::light().textMuted;
    // The rows of the subtitle's ink: pixels near the muted colour, from under the title to the bottom.
    const auto inkRows = [&](const QImage& img, int from) {
        // -1 means no ink found yet. The result counts both ends, so ink from row 40 to row 52
        // gives 52 - 40 + 1 = 13, and an area without ink gives 0.
        int first = -1, last = -1;
        for (int y = from; y < img.height(); ++y)
            for (int x = 10; x < img.width() - 40; ++x) {
                const QColor c(img.pixel(x, y));
                // Adds up the differences of the three channels so that softened glyph edges still
                // count: 20 off in each gives 60 and is ink, 30 off in each gives 90 and is not.
                if (std::abs(c.red() - muted.red()) + std::abs(c.green() - muted.green())
                        + std::abs(c.blue() - muted.blue())
                    < 90) {
                    first = first < 0 ? y : first;
                    last = y;
                    // One matching pixel settles the row; this leaves the inner loop and goes on
                    // to the next row.
                    break;
                }
            }
        return first < 0 ? 0 : last - first + 1;
    };
    // The reference is the same text at 12 px, drawn unclipped with ample room, so its ink height
    // is what the tile has to reach.
    QFont sub = tile.font();
    sub.setPixelSize(12);
    QImage free(400, 60, QImage::Format_ARGB32);
    free.fill(Qt::white);
    {
        // The extra scope ends the painter before the image is read.
        QPainter p(&free);
        p.setFont(sub);
        p.setPen(muted);
        p.drawText(QRectF(14, 10, 300, 40), Qt::AlignLeft | Qt::AlignTop | Qt::TextDontClip, subtitle);
    }
    const int whole = inkRows(free, 0);
    // Guards the comparison below: if the reference had no ink, `whole - 1` would be -1 and any
    // tile would pass.
    ASSERT_GT(whole, 8);
    // Starts at row 30 to stay below the title. One row of slack allows for the glyphs landing
    // differently on the pixel grid: a reference of 13 rows accepts 12.
    EXPECT_GE(inkRows(shot, 30), whole - 1);
}

// The second lines of sources and devices are 11 px, muted, or in the danger colour for a blocked source.
TEST_F(Params, DiagnosticsSecondLinesWearTheirTones)
{
    auto* page = new DiagPage;
    host(page);
    QxTheme::light().apply(stack.get());
    QWidget* c = page->content();
    // Sources and devices are filled in after the page is shown, so the rows must exist before the
    // loop, which would otherwise have nothing to check.
    ASSERT_TRUE(waitFor([&] {
        return c->findChildren<QWidget*>(QStringLiteral("source")).size() == 2
            && c->findChildren<QWidget*>(QStringLiteral("device")).size() == 2;
    }));
    test::spin(30);
    const QxColors& k = QxColors::light();
    int blocked = 0;
    for (const char* kind : { "source", "device" })
        for (QWidget* row : c->findChildren<QWidget*>(QString::fromLatin1(kind))) {
            const QList<QLabel*> labels = row->findChildren<QLabel*>();
            ASSERT_EQ(labels.size(), 2) << kind;
            QLabel* second = labels[1];
            // Qt applies style sheet fonts and colours when a widget is polished; asking earlier
            // could return the unstyled values.
            second->ensurePolished();
            const bool isBlocked = second->text().contains(QStringLiteral("被白名单过滤"));
            blocked += isBlocked;
            // Names the row by its text in any failure below, since the same checks run for
            // several rows.
            SCOPED_TRACE(second->text().toStdString());
            EXPECT_EQ(second->font().pixelSize(), 11);
            EXPECT_EQ(second->palette().color(QPalette::WindowText), isBlocked ? k.alarm : k.textMuted);
            labels[0]->ensurePolished();
            EXPECT_EQ(labels[0]->font().pixelSize(), 14);
        }
    // Makes sure the danger colour was really tested: without a blocked row the loop would pass on
    // muted text alone.
    EXPECT_EQ(blocked, 1);
}
