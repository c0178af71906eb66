#pragma once
// The save page: one card per data kind of the recorder's save settings (switches, compression,
// prefix, rotation and retention limits, status), the data folder above them, and export and import
// of "save.json". Every change goes to the running recorder at once and into the stored save settings.
#include "qx_mobile/services/rawdaq/record/save_settings.h"
#include "qx_mobile/services/rawdaq/record/save_status.h"

#include <QPointer>
#include <QStringList>
#include <QWidget>
#include <array>
#include <optional>
#include <vector>

class QAbstractButton;
class QLabel;
class QLineEdit;
class QPushButton;

namespace qx {

class RecorderPanel;
class FullscreenSlot;
class SaveContent;
template <class T> class TypedSlot;
class Messenger;
class PrefStore;
class RawDaqController;
class SaveDirBar;

namespace raw_save {

// The six limit fields of a card, in the order they are checked.
enum class LimitField { prefix, fileMaxMb, fileMaxFrame, fileMaxCount, volumeMaxMb, diskLimit };
constexpr int kLimitFields = 6;
using LimitTexts = std::array<QString, kLimitFields>;

struct LimitCheck {
    std::optional<SaveJob> job; // the job with the new values; none when a field was refused
    std::optional<LimitField> refused;
    QString message;
};
// Checks the texts against their ranges, first failing field first.
LimitCheck checkLimits(const SaveJob& stored, const LimitTexts& texts);
// The texts a card shows for a job's stored values.
LimitTexts limitTexts(const SaveJob& job);
// The raw kind's batch seconds: the new value, or the refusal message.
std::optional<int> parseBatch(const QString& text);
inline const QString kBatchMessage = QStringLiteral("攒包时间须为 1–3600 秒");

// The status line of a card, and a second line while sealing of the kind falls behind.
QString statusLine(const SaveJob& job, const SaveStatus& status);
// The hint under a card's switches.
QString hintOf(const QString& kind);
// The switches of a card, in order: what each one changes and its label.
enum class SwitchKind { enable, pause, compress, compressType };
struct Switch {
    SwitchKind kind;
    QString label;
    QString compressType; // for compressType: "zip", "gz", "xz" or "bz2"
};
const std::vector<Switch>& switches();

} // namespace raw_save

class RawSaveTab : public QWidget {
    Q_OBJECT
public:
    struct Options {
        PrefStore* prefs = nullptr;
        Messenger* messenger = nullptr; // the platform's file and folder services; none: not offered
    };
    RawSaveTab(RawDaqController* daq, Options options, QWidget* parent = nullptr);

    RecorderPanel* recorder() const;
    FullscreenSlot* slot() const;

    // The inline copy's parts.
    SaveDirBar* dirBar() const;
    QLabel* noticeLabel() const;
    QWidget* card(const QString& kind) const;
    QLineEdit* field(const QString& kind, raw_save::LimitField which) const;
    QLineEdit* batchField() const;
    QAbstractButton* toggle(const QString& kind, const QString& label) const;
    QLabel* statusLabel(const QString& kind) const;
    QPushButton* exportButton() const;
    QPushButton* importButton() const;

    void exportSettings();
    void importSettings();

private:
    QPointer<RawDaqController> daq_;
    QPointer<RecorderPanel> recorder_;
    Options options_;
    TypedSlot<SaveContent>* slot_;
};

} // namespace qx
