#include "qx_mobile/pages/raw/recorder_save_view.h"

#include "qx_mobile/services/rawdaq/record/data_recorder.h"

namespace qx {

RecorderSaveView* RecorderSaveView::of(DataRecorder* recorder)
{
    if (!recorder)
        return nullptr;
    if (auto* view = recorder->findChild<RecorderSaveView*>(QString(), Qt::FindDirectChildrenOnly))
        return view;
    return new RecorderSaveView(recorder);
}

RecorderSaveView::RecorderSaveView(DataRecorder* recorder)
    : SaveRecorderView(recorder)
    , recorder_(recorder)
{
    connect(recorder, &DataRecorder::changed, this, &SaveRecorderView::changed);
}

DataRecorder* RecorderSaveView::recorder() const { return recorder_; }

std::vector<SaveJobState> RecorderSaveView::jobs() const
{
    std::vector<SaveJobState> out;
    if (!recorder_)
        return out;
    for (const SaveJob& j : recorder_->settings().jobs)
        out.push_back({ j.name, j.label, j.enable, j.pause, j.fileMaxFrame });
    return out;
}

SaveStatus RecorderSaveView::status(const QString& kind) const
{
    const auto k = DataRecorder::kindOf(kind);
    return recorder_ && k ? recorder_->status(*k) : SaveStatus {};
}

double RecorderSaveView::rateOf(const QString& kind) const
{
    const auto k = DataRecorder::kindOf(kind);
    return recorder_ && k ? recorder_->rateOf(*k) : 0.0;
}

void RecorderSaveView::applyPause(const QString& kind, bool paused)
{
    if (!recorder_)
        return;
    const SaveSettings& s = recorder_->settings();
    for (const SaveJob& j : s.jobs)
        if (j.name == kind) {
            SaveJob::Changes c;
            c.pause = paused;
            recorder_->apply(s.replace(j.copy(c)));
            return;
        }
}

QString RecorderSaveView::encodedSettings() const
{
    return recorder_ ? QString::fromUtf8(recorder_->settings().encode()) : QString();
}

} // namespace qx
