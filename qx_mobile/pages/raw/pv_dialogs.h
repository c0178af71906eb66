#pragma once
// The dialog kit of the sensor, alarm and physical-quantity tabs (compact form, tool button,
// number text, type names) and the automatic configuration run from them: the mode buttons, the
// run and parameter dialogs, the configuration step and its report.
#include "qx_mobile/services/pv/auto_conf.h"

#include <QDialog>
#include <QPointer>
#include <QWidget>
#include <array>
#include <functional>
#include <optional>

class QBoxLayout;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QVBoxLayout;

namespace qx {

class RawDaqController;

namespace pv_pages {

using PersistStep = std::function<void()>;

// 0 "未定义" … 5 "振动".
const QStringList& sensorTypeNames();
// The name, a blank and the code in parentheses; code 0 for any code outside 0–5.
QString typeChoice(qint64 code);
// A float's text: whole values as integers ("1520000"), else the shortest round-trip text.
QString numText(double v);
// The compact outlined button of the tabs' button rows.
QPushButton* toolButton(const QString& label, int fontPx, QWidget* parent = nullptr);
// The line under the mode buttons.
QString modeHint(AutoMode mode);

// The result of one configuration step.
struct AutoRun {
    std::optional<QString> error;
    int added = 0;
    int peaks = 0;
};
// Configures sensors from the controller's latest peaks; on success the new list is installed.
AutoRun configureFromWavelengths(RawDaqController& daq);
QString autoDone(const AutoConf& conf, const AutoRun& run);

// The texts of the parameter dialog, in its field order.
struct AutoConfTexts {
    QString idStart, namePre, snPre, pn, alertId, wlMin, wlMax, unit, fun;
    std::array<QString, 9> coef; // tc, t0, k, a … f
};
AutoConfTexts autoConfTexts(const AutoConf& conf);
// The new parameters, or the message of the first failing field.
struct AutoConfCheck {
    std::optional<AutoConf> conf;
    QString message;
};
AutoConfCheck checkAutoConf(AutoMode mode, int type, const AutoConfTexts& texts);

// The look of every dialog of the tabs, at the list font size.
class CompactForm {
public:
    explicit CompactForm(int fontPx)
        : px_(fontPx)
    { }
    int px() const { return px_; }
    QLabel* title(const QString& text, QWidget* parent, int extra = 0) const;
    QLabel* text(const QString& text, QWidget* parent) const;
    // A labelled single-line field with an optional hint below it, added to the column.
    QLineEdit* field(QVBoxLayout* column, const QString& label, const QString& value, const QString& helper = {},
        Qt::InputMethodHints keyboard = Qt::ImhNone) const;
    // A labelled multi-line field showing up to maxLines lines.
    QPlainTextEdit* area(
        QVBoxLayout* column, const QString& label, const QString& value, const QString& helper, int maxLines) const;
    QComboBox* choice(QVBoxLayout* column, const QString& label, const QStringList& items, int current) const;
    QPushButton* action(const QString& label, QWidget* parent, bool filled = false) const;

private:
    QWidget* box(QVBoxLayout* column, const QString& label, QWidget* input, const QString& helper) const;
    int px_;
};

// A dialog of the tabs: a scrolling body and a button row, opened without blocking the loop. Its
// answer goes once to the callback when it closes, however it closes; the dialog and its fields
// are released 400 ms later.
class PvDialog : public QDialog {
    Q_OBJECT
public:
    PvDialog(QWidget* context, int fontPx);
    QVBoxLayout* body() const { return body_; }
    QBoxLayout* buttonRow() const;
    const CompactForm& form() const { return form_; }
    // The answer given at the end: the word of the closing button, "cancel" otherwise.
    QString word() const { return word_; }
    void closeWith(const QString& word);
    // The button with that label, for tests and keyboard users.
    QPushButton* button(const QString& label) const;
    // The validation line (hidden while empty).
    QLabel* messageLabel() const { return message_; }
    QString message() const;
    void setMessage(const QString& text);

    // The dialog of the tabs shown last over the context's window, or none.
    static PvDialog* top(const QWidget* context);

signals:
    void answered(const QString& word);

protected:
    void showEvent(QShowEvent* e) override;
    QLabel* message_;

private:
    CompactForm form_;
    QVBoxLayout* body_;
    QWidget* inner_;
    QWidget* scroll_;
    QWidget* buttons_;
    QString word_ = QStringLiteral("cancel");
};

// The pair of mode buttons "清空式" and "增量式".
class AutoModeChoices : public QWidget {
    Q_OBJECT
public:
    AutoModeChoices(AutoMode mode, int fontPx, std::function<void(AutoMode)> onPick, QWidget* parent = nullptr);
    void setMode(AutoMode mode);
    AutoMode mode() const { return mode_; }
    QPushButton* choice(AutoMode mode) const;

private:
    AutoMode mode_;
    QPushButton* clear_;
    QPushButton* add_;
};

class AutoConfDialog final : public PvDialog {
    Q_OBJECT
public:
    AutoConfDialog(
        QWidget* context, const AutoConf& conf, int fontPx, std::function<void(std::optional<AutoConf>)> done);
    // The field of that label ("编号起点" … "f").
    QLineEdit* field(const QString& label) const;
    QComboBox* typeChoice() const { return type_; }
    AutoModeChoices* modes() const { return modes_; }
    void save();

private:
    std::vector<std::pair<QString, QLineEdit*>> fields_;
    QComboBox* type_;
    AutoModeChoices* modes_;
    AutoConf conf_;
};

class AutoRunDialog final : public PvDialog {
    Q_OBJECT
public:
    AutoRunDialog(
        QWidget* context, const AutoConf& conf, int fontPx, std::function<void(std::optional<AutoConf>)> done);
    const AutoConf& conf() const { return conf_; }
    AutoModeChoices* modes() const { return modes_; }
    QString hintText() const;
    QString paramText() const;
    void editParams();

private:
    void show_();
    AutoConf conf_;
    AutoModeChoices* modes_;
    QLabel* hint_;
    QLabel* params_;
};

// The mode row of the sensor tab: the controller's mode, changed and persisted on a press.
class AutoModeRow final : public QWidget {
    Q_OBJECT
public:
    AutoModeRow(RawDaqController* daq, PersistStep onPersist, QWidget* parent = nullptr);
    void refresh();
    AutoModeChoices* choices() const { return choices_; }

private:
    QPointer<RawDaqController> daq_;
    PersistStep onPersist_;
    AutoModeChoices* choices_;
};

// The flow behind "自动配置": the run dialog, then the configuration and its report at the
// bottom of the window. Every step after a wait ends quietly once the tab is gone.
void runAutoFlow(QWidget* tab, RawDaqController* daq, PersistStep onPersist);

} // namespace pv_pages
} // namespace qx
