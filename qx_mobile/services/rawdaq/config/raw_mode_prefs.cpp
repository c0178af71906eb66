/*
 * Copies the controller's settings, view flags and documents into per-key preferences, restores
 * the mode, source lock and grouping from them, and runs small adjustments of stored settings at
 * start. One table pairs each mirrored key with its writer, and both the full save and the key
 * list walk it, so they cannot disagree. The adjustments look at current values, so the saved
 * settings must be loaded before they run. Most of them leave a flag in the preferences so that
 * they are not repeated.
 */
#include "qx_mobile/services/rawdaq/config/raw_mode_prefs.h"

#include "qx_mobile/platform/pref_store.h"
#include "qx_mobile/services/rawdaq/acquire/raw_daq_controller.h"
#include "qx_mobile/services/rawdaq/record/data_recorder.h"
#include "qx_mobile/services/rawdaq/record/saved_files.h"
#include "qx_mobile/utils/log.h"

#include <functional>
#include <type_traits>

namespace qx::raw_mode_prefs {

namespace {

constexpr const char* kTag = "raw_mode_prefs";

using Write = std::function<void(const RawDaqController&, PrefStore&, const QString&)>;

// A preference name with the function that stores its value; the name is passed back in on each
// write, so one writer can serve several keys.
struct Key {
    QString key;
    Write write;
};

// The mirror that the library's first-start migration reads when no library is stored yet.
const std::vector<Key>& table()
{
    // Built on first use and then shared. The plain fields from settingsMirror come first,
    // followed by the values that need a getter, another source or a text form.
    static const std::vector<Key> keys = [] {
        std::vector<Key> list;
        for (const MirrorKey& m : settingsMirror())
            list.push_back({ QString::fromLatin1(m.key),
                [field = m.field](const RawDaqController& d, PrefStore& p, const QString& k) {
                    // The field is a variant of member pointers, so the visit picks the preference
                    // setter by the type of the member it points to.
                    std::visit(
                        [&](auto member) {
                            const auto& value = d.settings().*member;
                            using T = std::decay_t<decltype(value)>;
                            // decltype gives a const reference here; without the decay neither
                            // comparison would match and numbers would fall through to setString.
                            if constexpr (std::is_same_v<T, int>)
                                p.setInt(k, value);
                            else if constexpr (std::is_same_v<T, bool>)
                                p.setBool(k, value);
                            else
                                p.setString(k, value);
                        },
                        field);
                } });
        const auto flag = [](bool (PageView::*get)() const) -> Write {
            return [get](const RawDaqController& d, PrefStore& p, const QString& k) {
                p.setBool(k, (d.pageView().*get)());
            };
        };
        const auto text = [](QString PvDocs::*field) -> Write {
            return [field](const RawDaqController& d, PrefStore& p, const QString& k) {
                p.setString(k, d.pvDocs().*field);
            };
        };
        // Row lists have no preference type of their own, so they are stored as text through
        // pickText.
        const auto picks = [](std::vector<int> DaqSettings::*field) -> Write {
            return [field](const RawDaqController& d, PrefStore& p, const QString& k) {
                p.setString(k, pickText(d.settings().*field));
            };
        };
        list.push_back({ kWlPick, picks(&DaqSettings::wlPick) });
        list.push_back({ kPvPick, picks(&DaqSettings::pvPick) });
        list.push_back({ kWlGrouped, flag(&PageView::wlGrouped) });
        list.push_back({ kPvGrouped, flag(&PageView::pvGrouped) });
        list.push_back({ kSensorsJson, text(&PvDocs::sensorsJson) });
        list.push_back({ kAlertsJson, text(&PvDocs::alertsJson) });
        list.push_back({ kOsWindow, [](const RawDaqController& d, PrefStore& p, const QString& k) {
                            p.setString(k, d.settings().osWindow.encode());
                        } });
        return list;
    }();
    return keys;
}

} // namespace

// Holds just the fields that can be stored directly as a number, a flag or a text. The key texts
// are the stored names: changing one leaves the old value behind under the old name.
const std::vector<MirrorKey>& settingsMirror()
{
    static const std::vector<MirrorKey> keys = {
        { "qx.raw.rawLimit", &DaqSettings::rawLimit },
        { "qx.raw.sampleHz", &DaqSettings::sampleHz },
        { "qx.raw.listenPort", &DaqSettings::listenPort },
        { "qx.raw.wlFont", &DaqSettings::wlFont },
        { "qx.raw.osFont", &DaqSettings::osFont },
        { "qx.raw.rawFont", &DaqSettings::rawFont },
        { "qx.raw.termFont", &DaqSettings::termFont },
        { "qx.raw.wlStatLen", &DaqSettings::wlStatLen },
        { "qx.raw.wlDevYellow", &DaqSettings::wlDevYellow },
        { "qx.raw.wlDevRed", &DaqSettings::wlDevRed },
        { "qx.raw.wlRateYellow", &DaqSettings::wlRateYellow },
        { "qx.raw.wlRateRed", &DaqSettings::wlRateRed },
        { "qx.raw.spectrumPlot", &DaqSettings::spectrumPlot },
        { "qx.raw.syncData", &DaqSettings::syncData },
        { "qx.raw.pvEnabled", &DaqSettings::pvEnabled },
        { "qx.raw.trendLen", &DaqSettings::trendLen },
        { "qx.raw.trendCount", &DaqSettings::trendCount },
        { "qx.raw.trendHeight", &DaqSettings::trendHeight },
        { "qx.raw.trendAuto", &DaqSettings::trendAuto },
        { "qx.raw.trendRatio", &DaqSettings::trendRatio },
        { "qx.raw.trendStyle", &DaqSettings::trendStyle },
    };
    return keys;
}

LockSig lockSig(const RawDaqController& daq)
{
    return { daq.sourceFilter().sourceLocked(), daq.sourceFilter().lockedIp() };
}

// With nothing stored, the mode is restored as an empty text and the source as locked with an
// empty address.
void restoreModeAndLock(RawDaqController& daq, const PrefStore& prefs)
{
    daq.commandLink().restoreIssuedMode(prefs.getString(kLastMode).value_or(QString()));
    daq.sourceFilter().restoreSourceLock(
        prefs.getString(kLockedIp).value_or(QString()), prefs.getBool(kSourceLocked).value_or(true));
}

void restoreGrouping(RawDaqController& daq, const PrefStore& prefs)
{
    // The pv flag goes first; both are bool, so a swap would compile unnoticed.
    daq.pageView().setGrouped(prefs.getBool(kPvGrouped).value_or(false), prefs.getBool(kWlGrouped).value_or(false));
}

void saveLock(PrefStore& prefs, const LockSig& sig)
{
    prefs.setBool(kSourceLocked, sig.first);
    // A missing or empty address removes the key, so an earlier address cannot come back at the
    // next restore.
    if (sig.second && !sig.second->isEmpty())
        prefs.setString(kLockedIp, *sig.second);
    else
        prefs.remove(kLockedIp);
}

// Keeps order and duplicates: rows 3, 1, 12 give "3,1,12", and an empty list gives an empty text.
QString pickText(const std::vector<int>& rows)
{
    QStringList parts;
    parts.reserve(qsizetype(rows.size()));
    for (const int r : rows)
        parts.append(QString::number(r));
    return parts.join(QLatin1Char(','));
}

// Stores the two pick lists alone, with the same keys and text form as saveRawPrefs.
void savePicks(const RawDaqController& daq, PrefStore& prefs)
{
    prefs.setString(kWlPick, pickText(daq.settings().wlPick));
    prefs.setString(kPvPick, pickText(daq.settings().pvPick));
}

const QStringList& rawPrefKeys()
{
    static const QStringList keys = [] {
        QStringList list;
        for (const Key& k : table())
            list.append(k.key);
        return list;
    }();
    return keys;
}

void saveRawPrefs(const RawDaqController& daq, PrefStore& prefs)
{
    for (const Key& k : table())
        k.write(daq, prefs, k.key);
}

// The order matters: adoptZipDefault starts from the recorder's settings, so the stored ones must
// be restored first or they would be overwritten. A false result can also come after the folder
// was bound.
bool bindRecorder(DataRecorder& recorder, PrefStore& prefs)
{
    const std::optional<QString> folder = resolveSaveDirectory(prefs);
    if (!folder) {
        Log::w(kTag, QStringLiteral("no save folder could be made"));
        recorder.noteFault();
        return false;
    }
    recorder.bind(*folder);
    recorder.restore(prefs.getString(SaveSettings::kPrefKey));
    if (!adoptZipDefault(recorder, prefs)) {
        recorder.noteFault();
        return false;
    }
    return true;
}

bool adoptZipDefault(DataRecorder& recorder, PrefStore& prefs)
{
    if (prefs.getBool(kZipFlag).value_or(false))
        return true;
    SaveSettings next = recorder.settings();
    for (SaveJob& job : next.jobs)
        job = job.copy({ .compress = true, .compressType = QStringLiteral("zip") });
    // Applied before storing, so compression is in effect for this run even when the write below
    // fails.
    recorder.apply(next);
    if (!prefs.setString(SaveSettings::kPrefKey, QString::fromUtf8(next.encode()))) {
        Log::w(kTag, QStringLiteral("save settings not stored; compression adjustment tried again next start"));
        return false;
    }
    // The flag is set only after the settings are stored, so a failed write leads to another
    // attempt.
    return prefs.setBool(kZipFlag, true);
}

// Needs no flag, since the new size 11 does not meet the test again. Sizes other than 15 and 16
// stay, and true means the font was changed.
bool adoptListFont(RawDaqController& daq)
{
    if (daq.settings().wlFont != 15 && daq.settings().wlFont != 16)
        return false;
    daq.pageView().setPageFont({ .wl = 11 });
    return true;
}

// Gives 2 for 1 or 8, and 8 for 12; counts from 2 to 7 give no value, meaning no change. Repeating
// it is not harmless: 12 becomes 8, and 8 would then become 2.
std::optional<int> pickMaxFor(int count)
{
    if (count == 1 || count == 8)
        return 2;
    if (count > 8)
        return 8;
    return std::nullopt;
}

bool adoptPickMax(RawDaqController& daq, PrefStore& prefs)
{
    if (prefs.getBool(kPickMaxFlag).value_or(false))
        return false;
    // Set before the count is examined, so the adjustment counts as done even when nothing
    // changes, and an 8 produced here is not cut to 2 on the next start.
    prefs.setBool(kPickMaxFlag, true);
    const std::optional<int> next = pickMaxFor(daq.settings().trendCount);
    if (!next)
        return false;
    daq.setTrend({ .count = *next });
    return true;
}

// Turns pv on once if a sensor is already enabled. The sensor documents must be loaded before the
// call, because the flag is set even when none is found.
bool adoptPvWithSensors(RawDaqController& daq, PrefStore& prefs)
{
    if (prefs.getBool(kPvSensorsFlag).value_or(false))
        return false;
    prefs.setBool(kPvSensorsFlag, true);
    if (daq.settings().pvEnabled || !daq.pvDocs().hasEnabledSensor)
        return false;
    daq.setPvEnabled(true);
    return true;
}

} // namespace qx::raw_mode_prefs
