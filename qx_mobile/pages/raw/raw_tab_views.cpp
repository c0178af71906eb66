/*
 * Builds the widget for one direct-mode tab from the services its host hands over, and words the
 * outcome of the last command from the controller's log. makeRawTabView matches the key and picks
 * the constructor, while highSpeed and settingsTab assemble the two views that need an options or
 * services object. The host's after-change callbacks pass through step, so a tab can call its own
 * without testing it. The three command functions only read the controller and build nothing.
 */
#include "qx_mobile/pages/raw/raw_tab_views.h"

#include "qx_mobile/pages/help/app_help_page.h"
#include "qx_mobile/pages/raw/hs_page.h"
#include "qx_mobile/pages/raw/raw_alert_tab.h"
#include "qx_mobile/pages/raw/raw_cmd_tab.h"
#include "qx_mobile/pages/raw/raw_data_tab.h"
#include "qx_mobile/pages/raw/raw_pv_tab.h"
#include "qx_mobile/pages/raw/raw_save_tab.h"
#include "qx_mobile/pages/raw/raw_sensor_tab.h"
#include "qx_mobile/pages/raw/raw_settings_tab.h"
#include "qx_mobile/pages/raw/raw_spectrum_tab.h"
#include "qx_mobile/pages/raw/raw_stats_tab.h"
#include "qx_mobile/pages/raw/raw_stream_tab.h"
#include "qx_mobile/pages/raw/raw_wl_tab.h"
#include "qx_mobile/pages/raw/replay_page.h"
#include "qx_mobile/pages/raw/save_recorder_view.h"
#include "qx_mobile/pages/raw/ssh_terminal_tab.h"
#include "qx_mobile/services/rawdaq/acquire/raw_daq_controller.h"
#include "qx_mobile/services/rawdaq/record/data_recorder.h"
#include "qx_mobile/services/rawdaq/record/saved_files.h"

#include <QPointer>

namespace qx {

namespace {

// A step that may be absent: the tabs call theirs unconditionally.
std::function<void()> step(const std::function<void()>& fn)
{
    // The function is captured by copy, so the returned step stays valid after the host's
    // RawTabHosts is gone.
    return [fn] {
        if (fn)
            fn();
    };
}

QWidget* highSpeed(const RawTabHosts& h)
{
    PrefStore* prefs = h.prefs;
    // The folder is a callback, so a folder changed after the page opened is found at the next
    // call.
    HsPage::Options o;
    // The data folder as the save page sets it; the recorder's folder when no preferences are given.
    o.folder = [prefs, recorder = QPointer<DataRecorder>(h.recorder)]() -> std::optional<QString> {
        // prefs is held as a plain pointer and must outlive the page; the recorder sits in a
        // QPointer, which turns null when it is deleted.
        if (prefs)
            return resolveSaveDirectory(*prefs);
        return recorder ? recorder->directory() : std::nullopt;
    };
    o.prefs = prefs;
    o.persist = step(h.onPersist);
    return new HsPage(h.daq, h.player, std::move(o));
}

QWidget* settingsTab(const RawTabHosts& h)
{
    // openMode goes in as it is, without step, so it may arrive empty.
    RawSettingsServices services { h.library, h.settings, h.prefs, h.messenger, {}, h.openMode };
    return new RawSettingsTab(h.daq, step(h.onSaved), std::move(services));
}

} // namespace

// Each call makes a new view and names no parent for it, so the caller has to place it in a widget
// tree or delete it.
QWidget* makeRawTabView(const QString& key, const RawTabHosts& h)
{
    const SaveHooks saves { SaveRecorderView::of(h.recorder), h.prefs };
    if (key == u"wl")
        return new RawWlTab(h.daq, step(h.onPicks), step(h.onPersist), saves);
    if (key == u"hs")
        return highSpeed(h);
    if (key == u"pv")
        return new RawPvTab(h.daq, step(h.onPicks), step(h.onPersist), saves);
    if (key == u"os")
        return new RawSpectrumTab(h.daq, h.settings, step(h.onPersist), saves);
    if (key == u"play")
        return new ReplayPage(h.daq, h.player);
    if (key == u"raw")
        return new RawStreamTab(h.daq, saves);
    if (key == u"stats")
        return new RawStatsTab(h.daq, saves, step(h.onPersist));
    if (key == u"term")
        return new SshTerminalTab(h.daq, { h.prefs, {}, 8000 });
    if (key == u"sensor")
        return new RawSensorTab(h.daq, step(h.onPersist), h.messenger);
    if (key == u"alert")
        return new RawAlertTab(h.daq, step(h.onPersist), h.messenger);
    if (key == u"save")
        return new RawSaveTab(h.daq, { h.prefs, h.messenger });
    if (key == u"data")
        return new RawDataTab(h.daq, { h.prefs, h.messenger });
    if (key == u"set")
        return settingsTab(h);
    // The command handler takes an argument, which step does not cover, so the test for an absent
    // callback is repeated here.
    if (key == u"cmd")
        return new RawCmdTab(h.daq, [fn = h.onCommand](const QString& c) {
            if (fn)
                fn(c);
        });
    if (key == u"help")
        return new AppHelpPage({}, true);
    return nullptr;
}

// An address that is not known goes to routeText as an empty string, the data source first and the
// local address second.
QString commandSentText(const RawDaqController& daq, const QString& command)
{
    return QStringLiteral("已下发 ") + command + QStringLiteral(" → ")
        + RawCmdTab::routeText(
            daq.sourceFilter().sourceIp().value_or(QString()), daq.commandLink().sendIp().value_or(QString()));
}

QString lastCommandError(const RawDaqController& daq)
{
    // Only the newest entry counts: an earlier failure is forgotten once a later command is logged
    // without an error.
    const auto& log = daq.commandLink().cmdLog();
    return log.empty() ? QString() : log.back().error.value_or(QString());
}

bool lastCommandLackedSource(const RawDaqController& daq)
{
    // An empty log gives false, and back() is not reached for it.
    const auto& log = daq.commandLink().cmdLog();
    return !log.empty() && log.back().noSource;
}

} // namespace qx
