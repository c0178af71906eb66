#pragma once
// The instrument's configuration files ("conf") as raw text: the list, and an editor that checks an edited
// text with the instrument and overwrites the file after a confirmation.
#include "qx_mobile/models/plugin.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

class QLabel;
class QPlainTextEdit;
class QStackedLayout;
class QVBoxLayout;

namespace qx {
class ActiveSession;
class IconButton;
} // namespace qx

namespace qx::web {

// The list of the instrument's configuration files (not the monitoring-configuration page of qx).
class RawConfigPage : public QWidget {
    Q_OBJECT
public:
    explicit RawConfigPage(ActiveSession* session, QWidget* parent = nullptr);
    bool loaded() const { return files_.has_value(); }
    // Each row's name and subtitle.
    QStringList rowTexts() const;
    void load();
    bool open(const QString& name);

    // " · " between the category, the size with " B", and "只读", each when present.
    static QString subtitleOf(const ConfigFileInfo& f);

private:
    void rebuild();
    QPointer<ActiveSession> session_;
    std::optional<std::vector<ConfigFileInfo>> files_;
    QStackedLayout* stack_;
    QWidget* list_ = nullptr;
};

class RawFileEditor : public QWidget {
    Q_OBJECT
public:
    RawFileEditor(ActiveSession* session, ConfigFileInfo file, QWidget* parent = nullptr);

    bool loading() const { return loading_; }
    bool modified() const { return modified_; }
    QPlainTextEdit* editor() const { return editor_; }
    IconButton* validateButton() const { return validate_; }
    IconButton* saveButton() const { return save_; }
    QString statusText() const;
    bool showsReadOnlyBanner() const;

    void load();
    void validate();
    void save();

    // Answers the overwrite question; the default opens a dialog.
    std::function<void(QWidget* page, const QString& name, std::function<void(bool)> answer)> askOverwrite;

private:
    void refresh();
    QPointer<ActiveSession> session_;
    ConfigFileInfo file_;
    bool loading_ = true;
    bool modified_ = false;
    bool filling_ = false;
    std::optional<QString> loadError_;
    IconButton* validate_;
    IconButton* save_;
    QStackedLayout* stack_;
    QWidget* loadingView_;
    QWidget* errorView_ = nullptr;
    QWidget* body_;
    QWidget* banner_;
    QPlainTextEdit* editor_;
    QLabel* status_;
};

} // namespace qx::web
