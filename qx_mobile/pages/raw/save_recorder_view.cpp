/*
 * Serves a recorder's jobs, status, rates and pause switch through the SaveRecorderView interface,
 * reading the recorder on each call and keeping no copy. The view hangs on its recorder as a child
 * object, where of() finds it again by name.
 */
#include "qx_mobile/pages/raw/save_recorder_view.h"

#include "qx_mobile/services/rawdaq/record/recorder_panel.h"

#include <QPointer>

namespace qx {

namespace {

const QString kViewName = QStringLiteral("qxSaveRecorderView");

// The view served from the recorder itself.
class PanelView final : public SaveRecorderView {
public:
    explicit PanelView(RecorderPanel* recorder)
        : SaveRecorderView(recorder)
        , recorder_(recorder)
    {
        setObjectName(kViewName);
        connect(recorder, &RecorderPanel::changed, this, &SaveRecorderView::changed);
    }

    std::vector<SaveJobState> jobs() const override
    {
        std::vector<SaveJobState> out;
        if (!recorder_)
            return out;
        for (const SaveJob& j : recorder_->settings().jobs)
            out.push_back({ j.name, j.label, j.enable, j.pause, j.fileMaxFrame });
        return out;
    }

    SaveStatus status(const QString& kind) const override
    {
        const auto k = RecorderPanel::kindOf(kind);
        // An unknown kind or a recorder that is gone gives an empty status, not an error.
        return recorder_ && k ? recorder_->status(*k) : SaveStatus {};
    }

    double rateOf(const QString& kind) const override
    {
        const auto k = RecorderPanel::kindOf(kind);
        return recorder_ && k ? recorder_->rateOf(*k) : 0.0;
    }

    void applyPause(const QString& kind, bool paused) override
    {
        if (!recorder_)
            return;
        const SaveSettings& s = recorder_->settings();
        for (const SaveJob& j : s.jobs)
            if (j.name == kind) {
                // Only pause is set in the changes; the changed job then goes back into the whole
                // settings, which apply receives.
                SaveJob::Changes c;
                c.pause = paused;
                recorder_->apply(s.replace(j.copy(c)));
                // Must leave the loop here: s is a reference, and apply may have replaced the jobs
                // being walked.
                return;
            }
    }

    QString encodedSettings() const override
    {
        return recorder_ ? QString::fromUtf8(recorder_->settings().encode()) : QString();
    }

private:
    QPointer<RecorderPanel> recorder_;
};

} // namespace

// The first call creates the view and later calls return the same one, so callers share it and
// must not delete it.
SaveRecorderView* SaveRecorderView::of(RecorderPanel* recorder)
{
    if (!recorder)
        return nullptr;
    if (auto* view = recorder->findChild<SaveRecorderView*>(kViewName, Qt::FindDirectChildrenOnly))
        return view;
    return new PanelView(recorder);
}

} // namespace qx
