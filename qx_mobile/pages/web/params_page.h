#pragma once
// The way into the instrument's settings during a web session (administrators): its parameter plugins by
// view, and the raw configuration files.
#include "qx_mobile/models/plugin.h"
#include "qx_mobile/utils/api_error.h"

#include <QPointer>
#include <QWidget>

#include <optional>
#include <vector>

namespace qx {
class ActiveSession;
class FullscreenSlot;
enum class QxIcon;
} // namespace qx

namespace qx::web {

// The icon of a plugin's "icon" name; a gear for any other.
QxIcon pluginIcon(const std::optional<QString>& name);

class ParamsPage : public QWidget {
    Q_OBJECT
public:
    explicit ParamsPage(QWidget* parent = nullptr);

    // "error", "loading" or "list".
    QString state() const;
    // The rows shown: title and subtitle, in order, captions as rows with an empty subtitle and "#" before.
    QStringList rowTexts() const;
    void load();
    // Opens the row with that title over this page.
    bool open(const QString& title);

protected:
    void showEvent(QShowEvent* e) override;

private:
    ActiveSession* session() const;
    void rebuild();
    void openPlugin(const PluginMeta& meta);
    void openFiles();

    FullscreenSlot* slot_;
    std::optional<std::vector<PluginMeta>> plugins_;
    std::optional<ApiError> error_;
    bool started_ = false;
};

} // namespace qx::web
