#pragma once
// The appearance row at the top of the settings entry: theme mode, style, the web views' refresh
// intervals and keeping the screen on. Each choice writes the settings store; the window follows.
#include <QList>
#include <QPointer>
#include <QWidget>

class QComboBox;
class QPushButton;

namespace qx {

class Messenger;
class SettingsStore;

namespace desk_shell {
// The offered interval equal to ms, else the second offered one.
int knownMs(int ms, const QList<int>& offered);
} // namespace desk_shell

class AppearanceBar : public QWidget {
    Q_OBJECT
public:
    static inline const QList<int> kSpectrumMs { 200, 500, 1000, 3000 };
    static inline const QList<int> kWlMs { 200, 500, 1000, 5000 };

    AppearanceBar(SettingsStore* settings, Messenger* messenger, QWidget* parent = nullptr);

    // In the order light, dark, follow the system.
    QPushButton* modeButton(int i) const { return modes_[i]; }
    QComboBox* styleBox() const { return style_; }
    QPushButton* spectrumButton(int i) const { return spectrum_[i]; }
    QPushButton* wlButton(int i) const { return wl_[i]; }
    QPushButton* keepAwakeChip() const { return keep_; }

    void refresh();

private:
    QPointer<SettingsStore> settings_;
    Messenger* messenger_;
    QPushButton* modes_[3];
    QComboBox* style_;
    QPushButton* spectrum_[4];
    QPushButton* wl_[4];
    QPushButton* keep_;
};

} // namespace qx
