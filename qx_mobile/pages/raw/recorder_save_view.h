#pragma once
// The save controls' view of the real data recorder. One view per recorder, kept as its child, so
// every control and page of a window shares it.
#include "qx_mobile/pages/raw/save_recorder_view.h"

#include <QPointer>

namespace qx {

class DataRecorder;

class RecorderSaveView final : public SaveRecorderView {
    Q_OBJECT
public:
    // The view of that recorder, made on first use; none for none.
    static RecorderSaveView* of(DataRecorder* recorder);

    DataRecorder* recorder() const;

    std::vector<SaveJobState> jobs() const override;
    SaveStatus status(const QString& kind) const override;
    double rateOf(const QString& kind) const override;
    void applyPause(const QString& kind, bool paused) override;
    QString encodedSettings() const override;

private:
    explicit RecorderSaveView(DataRecorder* recorder);
    QPointer<DataRecorder> recorder_;
};

} // namespace qx
