#pragma once
// The data-files page: the recorder's saved files in a table (kind, size, time, content of captures
// counted in the background, state), search and selection, and deleting, clearing, packing, CSV export
// and sharing of the selection. The data folder bar sits above it.
#include "qx_mobile/services/rawdaq/formats/qx2_items.h"
#include "qx_mobile/services/rawdaq/record/saved_files.h"

#include <QHash>
#include <QPointer>
#include <QSet>
#include <QWidget>
#include <deque>
#include <functional>
#include <optional>
#include <vector>

class QCheckBox;
class QDialog;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableView;

namespace qx {

class FrameCoalescer;
class FullscreenSlot;
class RawDataContent;
template <class T> class TypedSlot;
class Messenger;
class PrefStore;
class RawDaqController;
class RecorderPanel;
class SaveDirBar;
class SavedFilesModel;

namespace raw_data_tab {
// A file in the folder that does not exist yet: name, else stem-2.ext, stem-3.ext, …
QString nextFile(const QString& folder, const QString& name);
// The name contains the search text (blanks around it removed), case ignored.
bool matchesSearch(const QString& name, const QString& search);
} // namespace raw_data_tab

class RawDataTab : public QWidget {
    Q_OBJECT
public:
    struct Options {
        PrefStore* prefs = nullptr;
        Messenger* messenger = nullptr; // the platform's file services; none: the desktop's fall-backs
    };
    static constexpr int kMaxCounts = 2;
    // The buttons of the tool row, in its order.
    enum class Action { remove, clear, pack, exportCsv, forward };

    RawDataTab(RawDaqController* daq, Options options, QWidget* parent = nullptr);
    ~RawDataTab() override;

    RecorderPanel* recorder() const;
    FullscreenSlot* slot() const;

    // The inline copy's parts.
    SaveDirBar* dirBar() const;
    QLineEdit* searchField() const;
    QCheckBox* selectAllBox() const;
    QLabel* countLabel() const;
    QPushButton* button(Action action) const;
    QTableView* table() const;
    SavedFilesModel* model() const;
    QLabel* emptyLabel() const;
    // The confirmation, kind choice or settings dialog while it is open.
    QDialog* dialog() const;

    // State.
    const QSet<QString>& picked() const { return picked_; }
    std::vector<SavedFile> shownFiles() const;
    bool exporting() const { return exporting_; }
    int countsRunning() const { return running_; }

    void setSearch(const QString& text);
    void setPicked(const QString& path, bool on);
    void pickAllShown(bool on);
    void deleteSelected();
    void clearAll();
    void pack();
    void exportCsv();
    void forward();
    void openSettings();
    // Rebuilds every copy now instead of at the next frame.
    void refreshNow();

private:
    struct Summary {
        QDateTime modified;
        std::optional<Qx2Summary> summary;
    };
    friend class RawDataContent;

    void poke();
    void refreshAll();
    std::vector<SavedFile> selected() const;
    std::optional<Qx2Summary> summaryOf(const SavedFile& file);
    void countOne(const QString& path, const QDateTime& modified);
    void confirm(const QString& title, const QString& text, std::function<void()> yes);
    void runExport(int kindIndex);
    void finishExport(
        const QString& temp, const std::optional<QString>& message, const QString& name, const QString& path);
    // Copies the result in the export worker, then lets the temporary folder go.
    void copyToDataFolder(const QString& path, const QString& name, const QString& temp);
    void say(const QString& text);

    QPointer<RawDaqController> daq_;
    QPointer<RecorderPanel> recorder_;
    Options options_;
    TypedSlot<RawDataContent>* slot_;
    FrameCoalescer* frame_;
    QList<QPointer<RawDataContent>> copies_;
    QPointer<QDialog> dialog_;

    QSet<QString> picked_;
    QString search_;
    QHash<QString, Summary> summaries_;
    QSet<QString> counting_;
    int running_ = 0;
    std::deque<std::function<void()>> waiting_;
    bool exporting_ = false;
};

} // namespace qx
