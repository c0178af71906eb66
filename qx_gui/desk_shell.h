#pragma once
// The home of the desktop window: a fixed sidebar of 23 entries in three groups beside the
// toolbar, the lock banner and the page of the selected entry. It owns the direct-mode controller
// and the replay player for the whole run and keeps the active configuration applied to them.
#include "qx_mobile/services/rawdaq/acquire/raw_daq_controller.h"
#include "qx_mobile/state/online_help.h"

#include <QPointer>
#include <QWidget>
#include <array>
#include <functional>
#include <memory>

class QAbstractButton;
class QVBoxLayout;

namespace qx {

struct RawTabHosts;
class ConfigLibraryPort;
class DataRecorder;
class DeskToolbar;
class ReplayPlayer;
class SettingsStore;
class SharedObjects;
class SourceLockBar;
class ToneText;

// The sidebar's groups, in its order.
enum class DeskGroup { direct, web, window };

struct DeskSide {
    DeskGroup group;
    QString label;
    QString key; // the controller's page key; may be empty
    QString route; // the entry's own key, which picks its page
};

class DeskShell : public QWidget {
    Q_OBJECT
public:
    static constexpr int kEntries = 23;
    static constexpr int kSidebarWidth = 196;
    // The window's least width: the toolbar stays readable from here up.
    static constexpr int kMinWidth = 1024;
    static inline const QString kHelpUrlKey = online_help::kUrlKey;

    // The import flow of a configuration pack; done() once it has ended.
    using PackImport = std::function<void(
        QWidget* context, const QByteArray& bytes, const QString& filename, std::function<void()> done)>;

    struct Options {
        RawDaqController::Options daq; // injected addresses, ports and clocks in tests
        PackImport packImport;
    };

    DeskShell(SharedObjects* shared, Options options, QWidget* parent = nullptr);
    explicit DeskShell(SharedObjects* shared, QWidget* parent = nullptr);
    ~DeskShell() override;

    static const std::array<DeskSide, kEntries>& sides();
    // The header over a group: "直连", "网页" or "窗口".
    static QString groupText(DeskGroup group);
    // The entry with this route, or -1.
    static int entryOf(QStringView route);

    RawDaqController* daq() const { return daq_; }
    ReplayPlayer* replay() const { return replay_; }
    // The controller's recorder, bound to the data folder at start.
    DataRecorder* recorder() const { return recorder_; }
    int index() const { return index_; }
    int visibleIndex() const;
    bool itemVisible(int entry) const;
    QStringList localIps() const { return localIps_; }

    // Pressing the tile of an entry: selects it, or opens the online help for 在线帮助.
    void press(int entry);
    void select(int entry);

    void command(const QString& text);
    void listen();
    void openOnlineHelp();
    void persist();
    void takeIncoming();
    // The address the online help opens: the configured server with the help page; none while no
    // server is configured.
    static std::optional<QString> onlineHelpAddress(const QString& setting);

    DeskToolbar* toolbar() const { return toolbar_; }
    SourceLockBar* lockBanner() const { return banner_; }
    QWidget* body() const { return body_; }
    // The tiles and headers of the sidebar as built.
    QAbstractButton* tile(int entry) const { return tiles_[std::size_t(entry)]; }
    const QList<ToneText*>& headers() const { return headers_; }
    bool takingIncoming() const { return takingIncoming_; }

protected:
    void showEvent(QShowEvent* e) override;

private:
    QWidget* buildSidebar();
    QWidget* buildWork();
    void start();
    void dependencies();
    void onConfigs();
    void onView();
    void refreshSidebar();
    void showBody();
    QWidget* makeBody(int entry);
    RawTabHosts tabHosts();
    void takeNext();
    void bindSave();

    QPointer<SharedObjects> shared_;
    Options options_;
    RawDaqController* daq_;
    ReplayPlayer* replay_;
    DataRecorder* recorder_ = nullptr;
    int index_ = 0;
    QStringList localIps_;
    bool takingIncoming_ = false;
    QPointer<SettingsStore> settings_;
    QPointer<ConfigLibraryPort> configs_;
    qint64 seenRevision_ = -1;
    bool configApplied_ = false;
    bool started_ = false;

    DeskToolbar* toolbar_ = nullptr;
    SourceLockBar* banner_ = nullptr;
    QVBoxLayout* bodyBox_ = nullptr;
    QWidget* body_ = nullptr;
    std::array<QAbstractButton*, kEntries> tiles_ {};
    QList<ToneText*> headers_;
    QMetaObject::Connection settingsLink_, configsLink_;
};

} // namespace qx
