#pragma once
// A full page that works the instrument in direct mode for one monitoring configuration: its own
// controller and replay player, the fifteen tab views in one tab row under the title, the tools
// and help of the selected tab. It keeps its own preference keys and writes the configuration back.
#include "qx_mobile/services/rawdaq/acquire/raw_daq_controller.h"
#include "qx_mobile/services/rawdaq/config/raw_mode_prefs.h"

#include <QAbstractButton>
#include <QPointer>
#include <QWidget>
#include <array>
#include <functional>

class QLabel;
class QStackedWidget;

namespace qx {

class DataRecorder;
class FrameCoalescer;
class HelpButton;
class IconButton;
class ListenPortField;
class RawConfigLibrary;
class RawSettingsTab;
class ReplayPlayer;
class SettingsStore;
class SharedObjects;
class ToneText;

struct RawTab {
    QString key;
    QString label;
    QString help; // the help section opened while the tab is selected
};

// The small picture on the work-mode button: the mode the button switches to. An invalid colour
// follows the palette's accent.
class ModeGlyph final : public QWidget {
    Q_OBJECT
public:
    ModeGlyph(bool toSpectrum, QColor color, QWidget* parent = nullptr);
    void setLook(bool toSpectrum, QColor color);
    bool toSpectrum() const { return toSpectrum_; }
    QSize sizeHint() const override { return { 24, 24 }; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    bool toSpectrum_;
    QColor color_;
};

// The title bar's tools: display pause, work mode, clear.
class RawTools final : public QWidget {
    Q_OBJECT
public:
    RawTools(RawDaqController* daq, std::function<void(const QString&)> onCommand, QWidget* parent = nullptr);
    IconButton* pauseButton() const { return pause_; }
    QAbstractButton* modeButton() const { return mode_; }
    IconButton* clearButton() const { return clear_; }
    void refresh();

private:
    bool spectrumHeld() const;
    QPointer<RawDaqController> daq_;
    std::function<void(const QString&)> onCommand_;
    IconButton* pause_;
    QAbstractButton* mode_;
    ModeGlyph* glyph_;
    IconButton* clear_;
    FrameCoalescer* follow_;
};

class RawModePage : public QWidget {
    Q_OBJECT
public:
    static constexpr int kTabs = 15;
    static constexpr int kTitleHeight = 48;
    static constexpr int kTabRowHeight = 40;

    using OpenMode = std::function<void(QWidget* from, const QString& configId)>;

    struct Options {
        RawDaqController::Options daq; // injected addresses, ports and clocks in tests
        // The host's controller, which may listen while this page is open: it gives its socket to
        // the page while both use one port and listens again on its configured port when the page
        // closes. On another port both listen. May be null.
        RawDaqController* yield = nullptr;
    };

    RawModePage(const QString& configId, SharedObjects* shared, Options options, QWidget* parent = nullptr);
    RawModePage(const QString& configId, SharedObjects* shared, QWidget* parent = nullptr);
    ~RawModePage() override;

    // What a host gives the configuration page: pushes a page for the opened configuration over
    // the window of from, with yield as the host's listening controller.
    static OpenMode opener(RawDaqController* yield, RawDaqController::Options daq);
    static OpenMode opener(RawDaqController* yield);

    static const std::array<RawTab, kTabs>& tabs();
    // The table index of a key, or -1.
    static int indexOf(QStringView key);
    // "overview" for a key that names no tab.
    static QString helpSection(const QString& key);

    RawDaqController* daq() const { return daq_; }
    ReplayPlayer* replay() const { return replay_; }
    DataRecorder* recorder() const { return recorder_; }
    int index() const { return index_; }
    bool booting() const { return booting_; }
    QString title() const;
    QString viewMode() const;
    // The table indices the tab row shows, in order.
    QList<int> shownTabs() const;
    QAbstractButton* tabButton(int index) const { return buttons_[std::size_t(index)]; }
    QWidget* tabView(int index) const { return slots_[std::size_t(index)]; }
    RawSettingsTab* settingsTab() const;
    RawTools* tools() const { return tools_; }
    HelpButton* helpButton() const { return help_; }
    IconButton* backButton() const { return back_; }

    void select(int index);
    void keepVisibleIndex();
    void sendCmd(const QString& command);
    void saveRawPrefs();
    void savePicks();

private:
    void buildTitle(QWidget* bar);
    QWidget* buildTabRow();
    QWidget* buildBody();
    void boot();
    void loadLocal();
    void bindRecorder();
    void claimHostPort(int port);
    void returnHostPort();
    bool movePort(int port);
    void onView();
    void onConfigs();
    void onLock();
    void relisten();
    void refreshTabs();
    void refreshListen();
    void showSelected();
    void reloadSettingsFields();

    QString configId_;
    QPointer<SharedObjects> shared_;
    Options options_;
    QPointer<RawDaqController> yield_;
    bool hostYielded_ = false; // the host stopped for this page and listens again when it closes
    bool hostListened_ = false; // whether the host listened after this page's last move
    RawDaqController* daq_;
    ReplayPlayer* replay_;
    DataRecorder* recorder_ = nullptr;
    PrefStore* prefs_ = nullptr;
    QPointer<SettingsStore> settings_;
    QPointer<RawConfigLibrary> library_;
    std::array<QWidget*, kTabs> slots_ {};
    std::array<QAbstractButton*, kTabs> buttons_ {};
    int index_ = 0;
    bool booting_ = true;
    qint64 configRev_ = -1;
    raw_mode_prefs::LockSig lockSig_;
    QStringList localIps_;

    QLabel* title_ = nullptr;
    RawTools* tools_ = nullptr;
    HelpButton* help_ = nullptr;
    IconButton* back_ = nullptr;
    QStackedWidget* boot_ = nullptr;
    QStackedWidget* views_ = nullptr;
    ToneText* listenText_ = nullptr;
    ListenPortField* portField_ = nullptr;
    FrameCoalescer* listenFollow_ = nullptr;
    QMetaObject::Connection settingsLink_, configsLink_, lockLink_;
};

} // namespace qx
