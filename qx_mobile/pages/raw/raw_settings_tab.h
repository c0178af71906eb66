#pragma once
// The direct-mode settings tab: one scrolling form over the acquisition controller, the active
// configuration's name, the view mode, the close choice and the style, with pack export and import.
// Numbers take effect through "应用"; switches, chips and font steps at once. Text fields are made
// once per form and never refilled by a notification, except the port when it changes elsewhere.
#include "qx_mobile/services/rawdaq/acquire/daq_settings.h"

#include <QPointer>
#include <QString>
#include <QWidget>
#include <array>
#include <functional>
#include <optional>
#include <vector>

class QAbstractButton;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace qx {

class FrameCoalescer;
class FullscreenSlot;
template <class T> class TypedSlot;
class Messenger;
class PrefStore;
class RawConfigLibrary;
class RawDaqController;
class SettingsStore;

namespace raw_settings {
// The fifteen text fields, in the order of the form's state.
enum class Field {
    configName,
    port,
    limit,
    hz,
    statLen,
    devYellow,
    devRed,
    rateYellow,
    rateRed,
    osMin,
    osMax,
    trendLen,
    trendCount,
    trendHeight,
    trendRatio
};
constexpr int kFields = 15;
// The chips of the sample-rate card, in their two rows.
inline constexpr std::array<int, 6> kRateChips { 0, 1, 10, 50, 100, 1000 };
// "不限" for 0, else the value and " Hz".
QString rateChipLabel(int hz);
} // namespace raw_settings

// What the form reaches besides the controller; any of them may be null (that part does nothing).
struct RawSettingsServices {
    RawConfigLibrary* library = nullptr;
    SettingsStore* settings = nullptr;
    PrefStore* prefs = nullptr; // where the close choice is stored
    Messenger* messenger = nullptr; // the platform's file service
    // Opens the configuration page over the form; none: the page is pushed onto the window's stack.
    std::function<void(QWidget* from)> manageConfigs;
    // Given to that configuration page: opens the configuration the user opened there.
    std::function<void(QWidget* from, const QString& id)> openMode;
};

// One copy of the form with its own text fields.
class RawSettingsForm : public QWidget {
    Q_OBJECT
public:
    RawSettingsForm(
        RawDaqController* daq, std::function<void()> onSaved, RawSettingsServices services, QWidget* parent = nullptr);
    ~RawSettingsForm() override;

    // Refills every text field from the controller and the active configuration, clears the error.
    void reloadFields();
    // Validates and applies the form; true when everything was applied and saved.
    bool apply();
    // Puts the rate into its field and applies the whole form.
    void setHz(int hz);
    void exportPack();
    void importPack();
    void manageConfigs();

    QLineEdit* field(raw_settings::Field f) const { return fields_[std::size_t(f)]; }
    // Empty while no error is shown.
    QString errorText() const;
    // An element by its visibility key: "name", "mode", "listen", "close", "sync", "pv", "rate",
    // "style", "trend", "wlFont", "wlStats", "spectrum", "raw", "term", "configPack", "apply".
    QWidget* element(const QString& key) const;
    // A chip of a segment row: row "close", "style", "trendStyle", "spectrumPlot" or "rate" (key the value).
    QAbstractButton* choice(const QString& row, const QString& key) const;
    // "sync", "pv" or "trendAuto".
    QAbstractButton* toggle(const QString& which) const;
    // The minus (step −1) or plus (step +1) of the font row "wl", "os", "raw" or "term".
    QAbstractButton* fontButton(const QString& which, int step) const;
    QLabel* fontSize(const QString& which) const;
    QPushButton* button(const QString& label) const;

protected:
    void changeEvent(QEvent* e) override;

private:
    struct Chip {
        QString row, key;
        QPushButton* button;
    };
    struct FontRow {
        QString which;
        QAbstractButton* minus;
        QLabel* size;
        QAbstractButton* plus;
    };

    void build();
    QWidget* nameCard();
    QWidget* closeCard();
    QWidget* rateCard();
    QWidget* styleCard();
    QWidget* trendCard();
    QWidget* statsCard();
    QWidget* spectrumCards();
    QWidget* rawCard();
    QWidget* termCard();
    QWidget* packCard();
    QWidget* groupTitle(const QString& text);
    QLineEdit* num(
        raw_settings::Field f, const QString& label, QWidget* parent, bool number = true, const QString& suffix = {});
    QWidget* pair(QWidget* a, QWidget* b);
    QWidget* segments(const QString& row, const std::vector<std::pair<QString, QString>>& items,
        std::function<void(const QString&)> onTap);
    QAbstractButton* switchRow(const QString& which, QWidget* parent);
    QWidget* fontRow(const QString& which, const QString& label);
    void show(const QString& key, QWidget* element);

    void fill();
    void refresh();
    void onDaqPort();
    void setError(const std::optional<QString>& text);
    bool fail(const QString& message);
    std::optional<qint64> optionalInt(const QString& message, qint64 current, const std::function<bool(qint64)>& test,
        raw_settings::Field f, bool enabled, bool reset);
    struct Entries;
    bool checkName(const QString& name, bool haveConfig);
    bool readEntries(Entries& e);
    bool readWlStats(Entries& e);
    bool readOsRange(Entries& e);
    bool readTrend(Entries& e);
    void store(const Entries& e);
    bool listenAndSave(int port, const QString& name, bool haveConfig);
    void bump(const std::function<void(RawDaqController&)>& action);
    int fontOf(const QString& which) const;
    bool attached() const;

    QPointer<RawDaqController> daq_;
    std::function<void()> onSaved_;
    RawSettingsServices services_;
    QPointer<RawConfigLibrary> library_;
    QPointer<SettingsStore> settings_;
    std::array<QLineEdit*, raw_settings::kFields> fields_ {};
    int seenPort_ = DaqSettings::kDefaultListenPort;
    QVBoxLayout* column_ = nullptr;
    QLabel* error_ = nullptr;
    std::vector<std::pair<QString, QWidget*>> elements_;
    std::vector<Chip> chips_;
    std::vector<std::pair<QString, QAbstractButton*>> toggles_;
    std::vector<FontRow> fonts_;
    FrameCoalescer* refresh_;
};

// The tab: the form inside the full-screen slot "设置".
class RawSettingsTab : public QWidget {
    Q_OBJECT
public:
    // onSaved runs after every change that took effect (the host stores the configuration).
    RawSettingsTab(
        RawDaqController* daq, std::function<void()> onSaved, RawSettingsServices services, QWidget* parent = nullptr);

    // The inline form.
    RawSettingsForm* form() const;
    TypedSlot<QScrollArea>* slot() const { return slot_; }
    // Refills both copies after the host changed the controller from outside.
    void reloadFields();

private:
    TypedSlot<QScrollArea>* slot_;
};

} // namespace qx
