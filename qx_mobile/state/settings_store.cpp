/*
 * Turns the loosely typed preferences into checked settings, with a fallback for each value that
 * is absent or unusable. A setter writes under its key, hands the result to wrote() for logging
 * and then emits changed(); listeners call the getters again, which read the store anew. The store
 * is the only state, so two objects over the same store agree on the values, though each notifies
 * only its own listeners.
 */
#include "qx_mobile/state/settings_store.h"

#include "qx_mobile/models/field_view.h"
#include "qx_mobile/utils/log.h"

#include <limits>

namespace qx {

namespace {

const QString kKeepAwake = QStringLiteral("qx.keepAwake");
const QString kWlPollMs = QStringLiteral("qx.wlPollMs");
const QString kSpectrumRefreshMs = QStringLiteral("qx.spectrumRefreshMs");
const QString kStyle = QStringLiteral("qx.raw.style");
const QString kTheme = QStringLiteral("qx.theme");
const QString kLastDeviceId = QStringLiteral("qx.lastDeviceId");
// Completed by the device id, so each device has its own key: "dev1" is kept under
// "qx.lastMode.dev1".
const QString kLastModePrefix = QStringLiteral("qx.lastMode.");
const QString kFieldView = QStringLiteral("qx.fieldView");
const QString kFieldViewRemember = QStringLiteral("qx.fieldView.remember");
const QString kFactoryPassword = QStringLiteral("qx.web.factoryPassword");

// The store's integers are wider than int: a stored 3000000000 exceeds 2147483647 and gives the
// fallback instead of a wrapped negative number.
int readInt(const PrefStore& prefs, const QString& key, int fallback)
{
    const auto v = prefs.getInt(key);
    // A value that does not fit an int is as damaged as one of the wrong type.
    if (!v || *v < std::numeric_limits<int>::min() || *v > std::numeric_limits<int>::max())
        return fallback;
    return int(*v);
}

bool isWorkMode(const QString& mode) { return mode == QLatin1String("wl") || mode == QLatin1String("os"); }

} // namespace

namespace theme_mode {

// The inverse of parse(): the text written here must be one that parse() knows, or the choice
// comes back as system.
QString name(ThemeMode mode)
{
    switch (mode) {
    case ThemeMode::light: return QStringLiteral("light");
    case ThemeMode::dark: return QStringLiteral("dark");
    case ThemeMode::system: break;
    }
    return QStringLiteral("system");
}

// The comparison is exact, so "Dark" counts as unknown; an empty optional equals neither text and
// also ends at system.
ThemeMode parse(const std::optional<QString>& text)
{
    if (text == QStringLiteral("light"))
        return ThemeMode::light;
    if (text == QStringLiteral("dark"))
        return ThemeMode::dark;
    return ThemeMode::system;
}

} // namespace theme_mode

// Only a reference is held, so the store must outlive this object.
SettingsStore::SettingsStore(PrefStore& prefs, QObject* parent)
    : QObject(parent)
    , prefs_(prefs)
{ }

// Guards reading and writing alike, and QxTheme::forSettings() relies on it too. A new style has
// to be added here and in QxTheme::forStyle(), which otherwise answers with the light theme.
bool SettingsStore::isVisualStyle(const QString& style)
{
    return style == QLatin1String("basic") || style == QLatin1String("industrial") || style == QLatin1String("night");
}

bool SettingsStore::keepAwake() const { return prefs_.getBool(kKeepAwake).value_or(true); }

int SettingsStore::wlPollMs() const { return readInt(prefs_, kWlPollMs, 500); }

int SettingsStore::spectrumRefreshMs() const { return readInt(prefs_, kSpectrumRefreshMs, 500); }

// Checked again on reading, because the store may hold text that setVisualStyle() did not write.
QString SettingsStore::visualStyle() const
{
    const QString style = prefs_.getString(kStyle).value_or(QString());
    return isVisualStyle(style) ? style : QStringLiteral("basic");
}

ThemeMode SettingsStore::themeMode() const { return theme_mode::parse(prefs_.getString(kTheme)); }

std::optional<QString> SettingsStore::lastModeOf(const QString& deviceId) const
{
    const auto mode = prefs_.getString(kLastModePrefix + deviceId);
    // The same test as in setLastMode(), so damaged text reads like a device that has no
    // remembered mode.
    if (mode && isWorkMode(*mode))
        return mode;
    return std::nullopt;
}

QString SettingsStore::factoryPassword() const
{
    return prefs_.getString(kFactoryPassword).value_or(defaultFactoryPassword());
}

QString SettingsStore::defaultFactoryPassword() { return QStringLiteral("quilbex"); }

QString SettingsStore::fieldView() const { return prefs_.getString(kFieldView).value_or(QString()); }

bool SettingsStore::fieldViewRemember() const { return prefs_.getBool(kFieldViewRemember).value_or(false); }

// A failed write is only logged; the setter still emits changed() and its caller is not told.
void SettingsStore::wrote(bool ok, const QString& key)
{
    // The listeners re-read the store, so they see whatever it kept.
    if (!ok)
        Log::w(QStringLiteral("settings"), QStringLiteral("write failed: ") + key);
}

void SettingsStore::setKeepAwake(bool on)
{
    wrote(prefs_.setBool(kKeepAwake, on), kKeepAwake);
    emit changed();
}

void SettingsStore::setWlPollMs(int ms)
{
    wrote(prefs_.setInt(kWlPollMs, ms), kWlPollMs);
    emit changed();
}

void SettingsStore::setSpectrumRefreshMs(int ms)
{
    wrote(prefs_.setInt(kSpectrumRefreshMs, ms), kSpectrumRefreshMs);
    emit changed();
}

void SettingsStore::setVisualStyle(const QString& style)
{
    // Compared with the effective style, not the stored text: with nothing stored, choosing
    // "basic" writes nothing and the key stays absent.
    if (!isVisualStyle(style) || style == visualStyle())
        return;
    wrote(prefs_.setString(kStyle, style), kStyle);
    emit changed();
}

void SettingsStore::setThemeMode(ThemeMode mode)
{
    wrote(prefs_.setString(kTheme, theme_mode::name(mode)), kTheme);
    emit changed();
}

void SettingsStore::setLastDeviceId(const std::optional<QString>& id)
{
    // Removing the key, rather than storing an empty text, keeps "no device" apart from a device
    // id.
    if (id)
        wrote(prefs_.setString(kLastDeviceId, *id), kLastDeviceId);
    else
        wrote(prefs_.remove(kLastDeviceId), kLastDeviceId);
    emit changed();
}

void SettingsStore::setLastMode(const QString& deviceId, const QString& mode)
{
    if (!isWorkMode(mode))
        return;
    wrote(prefs_.setString(kLastModePrefix + deviceId, mode), kLastModePrefix + deviceId);
    emit changed();
}

void SettingsStore::setFieldView(const QString& view, bool remember)
{
    // Both values are written before the one signal, so a listener does not read the new view
    // together with the old flag.
    wrote(prefs_.setString(kFieldView, FieldView::normalize(view)), kFieldView);
    wrote(prefs_.setBool(kFieldViewRemember, remember), kFieldViewRemember);
    emit changed();
}

} // namespace qx
