#pragma once
// The web data page "数据": the tabs 波长 and 光谱 over the session of the nearest scope. Only the shown tab's
// view exists; leaving a tab (or the page) closes its view, so nothing polls or streams for a hidden tab.
#include <QPointer>
#include <QWidget>

class QTabBar;
class QVBoxLayout;

namespace qx {
class ActiveSession;
class PrefStore;
class SettingsStore;
} // namespace qx

namespace qx::web {

class SpectrumView;
class WavelengthView;

class DataPage : public QWidget {
    Q_OBJECT
public:
    enum Tab { wavelengthTab = 0, spectrumTab = 1 };

    // The session comes from the nearest scope once the page is shown; settings and prefs may be null.
    DataPage(SettingsStore* settings, PrefStore* prefs, QWidget* parent = nullptr);

    QTabBar* tabBar() const { return tabs_; }
    int currentTab() const;
    void setCurrentTab(int tab);
    // The open view of the current tab, or none.
    WavelengthView* wavelengthView() const;
    SpectrumView* spectrumView() const;

protected:
    void showEvent(QShowEvent* e) override;

private:
    void bindSession();
    void openTab(int tab);

    QPointer<SettingsStore> settings_;
    PrefStore* prefs_;
    QPointer<ActiveSession> bound_;
    QTabBar* tabs_;
    QVBoxLayout* bodyBox_;
    QWidget* view_ = nullptr;
};

} // namespace qx::web
