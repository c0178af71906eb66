#pragma once
// The application root: the page stack over the home, themed from the stored visual style and
// theme mode, and restyled in place whenever the settings store changes.
#include <QPointer>
#include <QWidget>

namespace qx {

class PageStack;
class QxTheme;
class SettingsStore;

class QxGuiApp : public QWidget {
    Q_OBJECT
public:
    QxGuiApp(SettingsStore* settings, QWidget* home, QWidget* parent = nullptr);

    PageStack* pages() const { return pages_; }
    // The theme the stored settings call for now.
    const QxTheme& wantedTheme() const;
    // Applies the wanted theme when it differs from the one shown.
    void restyle();

protected:
    bool event(QEvent* e) override;

private:
    QPointer<SettingsStore> settings_;
    PageStack* pages_;
};

} // namespace qx
