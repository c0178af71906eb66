#pragma once
// One plugin's parameters as a form: an editor per parameter by its type, advanced groups on request,
// and saving with the restart question when the plugin needs one.
#include "qx_mobile/models/plugin.h"
#include "qx_mobile/utils/api_error.h"

#include <QHash>
#include <QPointer>
#include <QWidget>

#include <optional>

class QPushButton;
class QStackedLayout;
class QVBoxLayout;

namespace qx {
class ActiveSession;
}

namespace qx::web {

namespace param_field {
// The longest beginning of the text that reads as an optional "-", digits, "." and digits.
QString floatPrefix(const QString& text);
// "范围 min – max" with whole numbers (halves away from zero), "−∞"/"∞" for an absent end; empty without both.
QString rangeText(std::optional<double> min, std::optional<double> max);
// The help line: the memo and the range joined by " · ".
QString helpLine(const ParamDef& def);
// The text of a value as its field first shows it (empty for none).
QString initialText(const std::optional<Json>& value);
} // namespace param_field

class PluginPage : public QWidget {
    Q_OBJECT
public:
    PluginPage(ActiveSession* session, PluginMeta meta, QWidget* parent = nullptr);

    const std::optional<PluginSchema>& schema() const { return schema_; }
    const Json& values() const { return values_; }
    bool saving() const { return saving_; }
    // The editor widget of a parameter (a check box, combo box or line edit), or null.
    QWidget* field(const QString& id) const { return fields_.value(id); }
    QPushButton* saveButton() const { return save_; }
    QPushButton* advancedButton() const { return advancedButton_; }

    void load();
    void save();
    void toggleAdvanced();

    // Answers the restart question; the default opens a dialog.
    std::function<void(QWidget* page, std::function<void(bool)> answer)> askRestart;

private:
    void build();
    void follow();
    QWidget* groupCard(const ParamGroup& group, QWidget* parent);
    QWidget* paramField(const ParamDef& def, QWidget* parent);
    void switchField(const ParamDef& def, const Json& value, QWidget* box, QVBoxLayout* column);
    void enumField(const ParamDef& def, const Json& value, QWidget* box, QVBoxLayout* column);
    void shownField(const ParamDef& def, const Json& value, QWidget* box, QVBoxLayout* column);
    void textField(const ParamDef& def, const Json& value, QWidget* box, QVBoxLayout* column);
    Json current(const ParamDef& def) const;
    void send();
    void refreshSave();

    QPointer<ActiveSession> session_;
    PluginMeta meta_;
    std::optional<PluginSchema> schema_;
    std::optional<ApiError> error_;
    Json values_ = Json::object();
    bool saving_ = false;
    bool advanced_ = false;
    QStackedLayout* stack_;
    QWidget* status_ = nullptr; // the error or loading view
    QWidget* form_ = nullptr;
    QVBoxLayout* formBox_ = nullptr;
    QList<QWidget*> advancedCards_;
    QPushButton* advancedButton_ = nullptr;
    QPushButton* save_ = nullptr;
    QHash<QString, QWidget*> fields_;
};

} // namespace qx::web
