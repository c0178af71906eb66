#pragma once
// The application-wide preferences outside the monitoring configurations. Keeps no copy:
// every getter reads the preferences store; every setter writes, then notifies once.
#include "qx_mobile/platform/pref_store.h"
#include "qx_mobile/services/session/session_settings.h"

#include <QObject>
#include <QString>
#include <optional>

namespace qx {

enum class ThemeMode { light, dark, system };

namespace theme_mode {
// "light", "dark" or "system".
QString name(ThemeMode mode);
// "light" and "dark" as named; anything else (none included) follows the system.
ThemeMode parse(const std::optional<QString>& text);
} // namespace theme_mode

class SettingsStore final : public QObject, public SessionSettings {
    Q_OBJECT
public:
    explicit SettingsStore(PrefStore& prefs, QObject* parent = nullptr);

    bool keepAwake() const;
    int wlPollMs() const;
    int spectrumRefreshMs() const;
    // "basic", "industrial" or "night"; any other stored text reads as "basic".
    QString visualStyle() const;
    ThemeMode themeMode() const;
    // "wl", "os" or none.
    std::optional<QString> lastModeOf(const QString& deviceId) const override;
    // The stored text unchanged; empty when no view was ever chosen.
    QString fieldView() const;
    bool fieldViewRemember() const;
    // The factory password the login page names in its hint; kept as a preference, not in the code.
    QString factoryPassword() const override;
    // Its value while no preference is stored.
    static QString defaultFactoryPassword();

    void setKeepAwake(bool on);
    void setWlPollMs(int ms);
    void setSpectrumRefreshMs(int ms);
    // Ignored (no write, no notification) for an unknown style or the current one.
    void setVisualStyle(const QString& style);
    void setThemeMode(ThemeMode mode);
    // None removes the key; notifies either way.
    void setLastDeviceId(const std::optional<QString>& id);
    // Ignored unless the mode is "wl" or "os".
    void setLastMode(const QString& deviceId, const QString& mode) override;
    // An unknown view is stored as "regular"; view and flag are written, then one notification.
    void setFieldView(const QString& view, bool remember);

    static bool isVisualStyle(const QString& style);

signals:
    void changed();

private:
    void wrote(bool ok, const QString& key);
    PrefStore& prefs_;
};

} // namespace qx
