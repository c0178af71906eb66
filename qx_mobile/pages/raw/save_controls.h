#pragma once
// The save state of one data kind in a tab's count line (icon and pause switch), and the save
// summary of the statistics tab. Both follow the recorder in place.
#include "qx_mobile/pages/raw/save_recorder_view.h"

#include <QPointer>
#include <QWidget>

namespace qx {

class PrefStore;
class SectionCard;

namespace save_controls {
enum class SaveState { off, failed, paused, writing };
SaveState saveState(const SaveRecorderView& recorder, const QString& kind);
// "关闭", "失败", "暂停" or "写入".
QString stateText(SaveState state);
QString saveStateLabel(const SaveRecorderView& recorder, const QString& kind);
// Pauses or resumes an enabled job whose state differs, then stores the settings; else nothing.
void setSavePaused(SaveRecorderView& recorder, const QString& kind, bool paused, PrefStore* prefs);
} // namespace save_controls

class SaveRunControl : public QWidget {
    Q_OBJECT
public:
    // recorder and prefs may be null: the control then takes no space.
    SaveRunControl(SaveRecorderView* recorder, const QString& kind, PrefStore* prefs, QWidget* parent = nullptr);

    bool shown() const { return job_.has_value(); }
    QColor saveIconColor() const;
    QColor toggleColor() const;
    bool paused() const { return job_ && job_->pause; }
    QString toggleTooltip() const;
    // Reads the recorder again; the host calls it on its merged notifications.
    void refresh();
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    bool event(QEvent* e) override;

private:
    QPointer<SaveRecorderView> recorder_;
    QString kind_;
    PrefStore* prefs_;
    std::optional<SaveJobState> job_;
    bool fault_ = false;
};

class SaveStatsBlock : public QWidget {
    Q_OBJECT
public:
    struct Line {
        QString label;
        save_controls::SaveState state;
        QString rate, file, frames;
    };
    SaveStatsBlock(SaveRecorderView* recorder, bool dense, QWidget* parent = nullptr);
    const std::vector<Line>& lines() const { return lines_; }
    void refresh();

private:
    class Body;
    QPointer<SaveRecorderView> recorder_;
    SectionCard* card_;
    Body* body_;
    std::vector<Line> lines_;
};

} // namespace qx
