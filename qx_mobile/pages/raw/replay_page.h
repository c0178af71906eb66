#pragma once
// The replay page: which demonstrations and saved files to send over UDP, where to (one address and port,
// or broadcast), and play, pause, loop and speed. It only steers its host's player; playback goes on when
// the page goes.
#include "qx_mobile/services/rawdaq/record/saved_files.h"
#include "qx_mobile/services/rawdaq/replay/replay_demo.h"

#include <QPointer>
#include <QSet>
#include <QStringList>
#include <QWidget>
#include <array>
#include <vector>

class QAbstractButton;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSlider;
class QTableView;
class QVBoxLayout;

namespace qx {

class FrameCoalescer;
class RawDaqController;
class ReplayPlayer;
class SavedFilesModel;

namespace replay_page {
// The slider position 0..1 of a speed on the logarithmic scale 0.1×–100×, and back.
double speedT(double speed);
double speedOf(double position);
// "1.0×" below 10, "25×" from 10.
QString speedText(double speed);
// "实发 N Hz，已发 M 帧。最高 500 kHz。"
QString rateLine(double hz, qint64 sent);
// The replayable files of the folder, newest first; the shown list also applies raw-only and the filter.
std::vector<SavedFile> replayFiles(const QString& folder);
std::vector<SavedFile> shownFiles(const std::vector<SavedFile>& all, bool rawOnly, const QString& filter);
// What a start sends, in order: the ticked demonstrations' keys in their order, then the ticked files of the
// unfiltered list (newest first); ticked paths no longer listed are left out.
QStringList playOrder(const QSet<QString>& ticked, const std::vector<SavedFile>& all);
// The rate of the first ticked demonstration in order; 50 when none is ticked.
double hintHz(const QSet<QString>& ticked);
// The description of the first demonstration whose label is the status, or (while not playing) that is
// ticked; empty when none.
QString note(const QSet<QString>& ticked, const QString& status, bool playing);
} // namespace replay_page

class ReplayPage : public QWidget {
    Q_OBJECT
public:
    ReplayPage(RawDaqController* daq, ReplayPlayer* player, QWidget* parent = nullptr);
    ~ReplayPage() override;

    // Parts.
    QAbstractButton* broadcastChip() const { return broadcast_; }
    QLineEdit* addressField() const { return address_; }
    QLineEdit* portField() const { return port_; }
    QAbstractButton* loopChip() const { return loop_; }
    QPushButton* playButton() const { return play_; }
    QPushButton* pauseButton() const { return pause_; }
    QSlider* speedSlider() const { return slider_; }
    QLabel* speedLabel() const { return speed_; }
    QLabel* rateLabel() const { return rate_; }
    QLabel* statusLabel() const { return status_; }
    QLabel* playerErrorLabel() const { return playerError_; }
    QLabel* pageErrorLabel() const { return pageError_; }
    QLabel* noteLabel() const { return note_; }
    QCheckBox* demoBox(ReplayDemo demo) const { return demos_[size_t(demo)]; }
    QAbstractButton* rawOnlyChip() const { return rawOnly_; }
    QLabel* emptyLabel() const { return empty_; }
    QTableView* table() const { return table_; }
    SavedFilesModel* model() const { return model_; }

    const QSet<QString>& ticked() const { return ticked_; }
    void setTicked(const QString& item, bool on);
    // Play or stop.
    void toggle();
    void refreshNow();

private:
    void build();
    void buildControls(QVBoxLayout* column, QWidget* inner);
    void buildSpeedRow(QVBoxLayout* column, QWidget* inner);
    void buildDemos(QVBoxLayout* column, QWidget* inner);
    void buildFileList(QVBoxLayout* column, QWidget* inner);
    void poke();
    void refresh();

    QPointer<RawDaqController> daq_;
    QPointer<ReplayPlayer> player_;
    FrameCoalescer* frame_;
    QSet<QString> ticked_;
    bool broadcastOn_ = false;
    bool portEdited_ = false;
    QString pageErrorText_;

    QAbstractButton* broadcast_ = nullptr;
    QLineEdit* address_ = nullptr;
    QLineEdit* port_ = nullptr;
    QAbstractButton* loop_ = nullptr;
    QPushButton* play_ = nullptr;
    QPushButton* pause_ = nullptr;
    QSlider* slider_ = nullptr;
    QLabel* speed_ = nullptr;
    QLabel* rate_ = nullptr;
    QLabel* status_ = nullptr;
    QLabel* self_ = nullptr;
    QLabel* playerError_ = nullptr;
    QLabel* pageError_ = nullptr;
    std::array<QCheckBox*, 8> demos_ {};
    QLabel* note_ = nullptr;
    QLineEdit* filter_ = nullptr;
    QAbstractButton* rawOnly_ = nullptr;
    QLabel* empty_ = nullptr;
    QTableView* table_ = nullptr;
    SavedFilesModel* model_ = nullptr;
};

} // namespace qx
