#pragma once
// The raw-mode page's own preference keys: what it restores at start (lock, work mode, grouping,
// save settings), the mirror of the display and acquisition settings it writes after every change,
// and the one-time adjustments of older stored state with their flags.
#include "qx_mobile/services/rawdaq/acquire/daq_settings.h"

#include <QString>
#include <QStringList>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

namespace qx {

class DataRecorder;
class PrefStore;
class RawDaqController;

namespace raw_mode_prefs {

inline const QString kLastMode = QStringLiteral("qx.raw.lastMode");
inline const QString kSourceLocked = QStringLiteral("qx.raw.sourceLocked");
inline const QString kLockedIp = QStringLiteral("qx.raw.lockedIp");
inline const QString kWlGrouped = QStringLiteral("qx.raw.wlGrouped");
inline const QString kPvGrouped = QStringLiteral("qx.raw.pvGrouped");
inline const QString kWlPick = QStringLiteral("qx.raw.wlPick");
inline const QString kPvPick = QStringLiteral("qx.raw.pvPick");
inline const QString kSensorsJson = QStringLiteral("qx.raw.sensorsJson");
inline const QString kAlertsJson = QStringLiteral("qx.raw.alertsJson");
inline const QString kOsWindow = QStringLiteral("qx.raw.wlwindow");
inline const QString kZipFlag = QStringLiteral("qx.raw.compressDefaultZip");
inline const QString kPickMaxFlag = QStringLiteral("qx.raw.pickMaxV3");
inline const QString kPvSensorsFlag = QStringLiteral("qx.raw.pvWithSensors");

// (lock on, locked address) as last written.
using LockSig = std::pair<bool, std::optional<QString>>;
LockSig lockSig(const RawDaqController& daq);

// The last issued work mode and the source lock (on when never stored).
void restoreModeAndLock(RawDaqController& daq, const PrefStore& prefs);
// Both list groupings, off when never stored.
void restoreGrouping(RawDaqController& daq, const PrefStore& prefs);
void saveLock(PrefStore& prefs, const LockSig& sig);

// The rows joined by ","; the empty text for none.
QString pickText(const std::vector<int>& rows);
void savePicks(const RawDaqController& daq, PrefStore& prefs);
// The keys saveRawPrefs writes, in the order it writes them.
const QStringList& rawPrefKeys();

// The controller settings among those keys, in writing order; the library's first-start migration reads
// the same keys back into a settings value.
struct MirrorKey {
    const char* key;
    std::variant<int DaqSettings::*, bool DaqSettings::*, QString DaqSettings::*> field;
};
const std::vector<MirrorKey>& settingsMirror();
// Every key of rawPrefKeys from the controller, in that order.
void saveRawPrefs(const RawDaqController& daq, PrefStore& prefs);

// Binds the recorder to the save folder, restores its stored settings and runs the compression
// adjustment; false (and the recorder's fault noted) when any of it failed.
bool bindRecorder(DataRecorder& recorder, PrefStore& prefs);
// Until its flag is set: every save kind compressed as "zip", stored, then the flag. False when the
// settings could not be stored (the flag then stays unset).
bool adoptZipDefault(DataRecorder& recorder, PrefStore& prefs);
// The adjustments below give whether they changed the controller.
// A wavelength list font of 15 or 16 becomes 11; no flag, it runs at every start and switch.
bool adoptListFont(RawDaqController& daq);
// The count the pick-count adjustment gives: 1 or 8 become 2, above 8 becomes 8; none keeps it.
std::optional<int> pickMaxFor(int count);
// Once: the trend count as pickMaxFor gives it.
bool adoptPickMax(RawDaqController& daq, PrefStore& prefs);
// Once: the computation is switched on when an enabled sensor is configured.
bool adoptPvWithSensors(RawDaqController& daq, PrefStore& prefs);

} // namespace raw_mode_prefs
} // namespace qx
