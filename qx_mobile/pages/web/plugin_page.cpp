#include "qx_mobile/pages/web/plugin_page.h"

#include "qx_mobile/pages/web/web_parts.h"
#include "qx_mobile/services/session/active_session.h"
#include "qx_mobile/theme/qx_colors.h"
#include "qx_mobile/utils/number_text.h"
#include "qx_mobile/widgets/common_views.h"
#include "qx_mobile/widgets/icon_button.h"
#include "qx_mobile/widgets/label_look.h"
#include "qx_mobile/widgets/message_bar.h"
#include "qx_mobile/widgets/page_stack.h"
#include "qx_mobile/widgets/switch_button.h"
#include "qx_mobile/widgets/top_bar.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QScrollArea>
#include <QStackedLayout>
#include <QVBoxLayout>

#include <limits>

namespace qx::web {

namespace param_field {

QString floatPrefix(const QString& text)
{
    static const QRegularExpression re(QStringLiteral("^-?\\d*\\.?\\d*"));
    return re.match(text).captured(0);
}

QString rangeText(std::optional<double> min, std::optional<double> max)
{
    if (!min && !max)
        return {};
    return QStringLiteral("范围 ") + (min ? num::fixed(*min, 0) : QStringLiteral("−∞")) + QStringLiteral(" – ")
        + (max ? num::fixed(*max, 0) : QStringLiteral("∞"));
}

QString helpLine(const ParamDef& def)
{
    QStringList parts;
    if (def.memo)
        parts << *def.memo;
    const QString range = (def.type == u"int" || def.type == u"float") ? rangeText(def.min, def.max) : QString();
    if (!range.isEmpty())
        parts << range;
    return parts.join(QStringLiteral(" · "));
}

QString initialText(const std::optional<Json>& value)
{
    if (!value || value->is_null())
        return {};
    if (value->is_string())
        return json::toQString(*value);
    return json::scalarText(*value);
}

} // namespace param_field

namespace {

QString labelOf(const ParamDef& def)
{
    return def.unit ? def.name + QStringLiteral(" (") + *def.unit + QStringLiteral(")") : def.name;
}

// A whole number of digits only; none when it does not fit.
std::optional<qint64> wholeNumber(const QString& text)
{
    if (text.isEmpty())
        return std::nullopt;
    bool ok = false;
    const qint64 v = text.toLongLong(&ok);
    return ok ? std::optional<qint64>(v) : std::nullopt;
}

} // namespace

PluginPage::PluginPage(ActiveSession* session, PluginMeta meta, QWidget* parent)
    : QWidget(parent)
    , session_(session)
    , meta_(std::move(meta))
{
    setObjectName(QStringLiteral("pluginPage"));
    askRestart = [](QWidget* page, std::function<void(bool)> answer) {
        askToGoOn(page, QStringLiteral("保存后设备将重启"),
            QStringLiteral("此插件的参数需要重启解调仪才能生效（约 30 秒恢复）。确认保存？"),
            QStringLiteral("保存并重启"), std::move(answer));
    };
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* back = new IconButton(
        QxIcon::back, 40, 22, [](const QxColors& k) { return k.text; }, QStringLiteral("返回"));
    column->addWidget(new TopBar(meta_.name, back, this));
    connect(back, &IconButton::clicked, this, [this] {
        if (PageStack* stack = PageStack::of(this))
            stack->pop(this);
    });
    auto* holder = new QWidget(this);
    stack_ = new QStackedLayout(holder);
    column->addWidget(holder, 1);
    status_ = new LoadingView(QStringLiteral("加载中…"), holder);
    stack_->addWidget(status_);
    load();
}

void PluginPage::load()
{
    if (!session_)
        return;
    QPointer<PluginPage> self(this);
    session_->configApi().plugin(meta_.id, this, [self](const Result<PluginSchema>& r) {
        if (!self)
            return;
        if (r.isOk()) {
            const bool first = !self->schema_;
            self->schema_ = r.value();
            self->error_.reset();
            self->values_ = self->schema_->values;
            if (first)
                self->build();
            else
                self->follow();
        } else {
            self->error_ = r.error();
            if (!self->schema_) {
                auto* view = new ErrorView(self->error_->userMessage(), [self] {
                    if (self)
                        self->load();
                });
                self->stack_->addWidget(view);
                self->stack_->setCurrentWidget(view);
            }
        }
    });
}

Json PluginPage::current(const ParamDef& def) const
{
    const auto it = values_.find(def.id.toStdString());
    if (it != values_.end())
        return *it;
    return def.defaultValue.value_or(Json());
}

void PluginPage::build()
{
    form_ = new QWidget;
    auto* column = new QVBoxLayout(form_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* scroll = new QScrollArea(form_);
    QWidget* list = scrollingBody(scroll);
    formBox_ = new QVBoxLayout(list);
    formBox_->setContentsMargins(12, 8, 12, 16);
    formBox_->setSpacing(12);
    bool anyAdvanced = false;
    for (const ParamGroup& g : schema_->groups)
        if (!g.advanced)
            formBox_->addWidget(groupCard(g, list));
        else
            anyAdvanced = true;
    if (anyAdvanced) {
        advancedButton_ = new QPushButton(list);
        advancedButton_->setProperty("qxKind", QStringLiteral("text"));
        advancedButton_->setIcon(qx_icons::make(QxIcon::chevronDown, QxColors::of(this).primaryText, 16));
        connect(advancedButton_, &QPushButton::clicked, this, &PluginPage::toggleAdvanced);
        formBox_->addWidget(advancedButton_, 0, Qt::AlignHCenter);
        for (const ParamGroup& g : schema_->groups)
            if (g.advanced) {
                QWidget* card = groupCard(g, list);
                card->hide();
                advancedCards_.append(card);
                formBox_->addWidget(card);
            }
    }
    formBox_->addStretch(1);
    column->addWidget(scroll, 1);
    save_ = new QPushButton(form_);
    save_->setProperty("qxKind", QStringLiteral("filled"));
    connect(save_, &QPushButton::clicked, this, &PluginPage::save);
    auto* saveRow = new QHBoxLayout;
    saveRow->setContentsMargins(12, 8, 12, 12);
    saveRow->addWidget(save_);
    column->addLayout(saveRow);
    stack_->addWidget(form_);
    stack_->setCurrentWidget(form_);
    refreshSave();
}

QWidget* PluginPage::groupCard(const ParamGroup& group, QWidget* parent)
{
    auto* box = new QWidget(parent);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    if (!group.name.isEmpty()) {
        auto* caption = makeLabel(group.name, { .role = "fieldLabel", .plainText = true, .wrap = true }, box);
        caption->setStyleSheet(QStringLiteral("QLabel { font-size: 13px; font-weight: 600; }"));
        column->addWidget(caption);
    }
    auto* card = new QWidget(box);
    card->setProperty("qxRole", QStringLiteral("card"));
    card->setAttribute(Qt::WA_StyledBackground);
    auto* fields = new QVBoxLayout(card);
    fields->setContentsMargins(12, 10, 12, 10);
    fields->setSpacing(10);
    for (const ParamDef& d : group.parameters)
        fields->addWidget(paramField(d, card));
    column->addWidget(card);
    return box;
}

QWidget* PluginPage::paramField(const ParamDef& def, QWidget* parent)
{
    auto* box = new QWidget(parent);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(3);
    const Json value = current(def);
    if (def.type == u"bool")
        switchField(def, value, box, column);
    else if (def.type == u"enum")
        enumField(def, value, box, column);
    else if (def.type != u"int" && def.type != u"float" && def.readonly)
        shownField(def, value, box, column);
    else
        textField(def, value, box, column);
    return box;
}

namespace {

void memoLine(const QString& text, QWidget* box, QVBoxLayout* column)
{
    if (!text.isEmpty())
        column->addWidget(makeLabel(text, { .role = "hint", .plainText = true, .wrap = true }, box));
}

} // namespace

// A switch row: the name with its memo under it, the switch at the end.
void PluginPage::switchField(const ParamDef& def, const Json& value, QWidget* box, QVBoxLayout* column)
{
    const QString id = def.id;
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    auto* texts = new QVBoxLayout;
    texts->setContentsMargins(0, 0, 0, 0);
    texts->setSpacing(2);
    auto* name = makeLabel(def.name, { .plainText = true, .wrap = true }, box);
    name->setStyleSheet(QStringLiteral("QLabel { font-size: 14px; }"));
    texts->addWidget(name);
    if (def.memo && !def.memo->isEmpty()) {
        auto* memo = makeLabel(*def.memo, { .role = "hint", .plainText = true, .wrap = true }, box);
        memo->setStyleSheet(QStringLiteral("QLabel { font-size: 11px; }"));
        texts->addWidget(memo);
    }
    row->addLayout(texts, 1);
    auto* toggle = new SwitchButton(box);
    toggle->setObjectName(QStringLiteral("switch:") + id);
    toggle->setAccessibleName(def.name);
    toggle->setChecked(value.is_boolean() && value.get<bool>());
    toggle->setEnabled(!def.readonly);
    connect(toggle, &QAbstractButton::toggled, this, [this, id](bool on) { values_[id.toStdString()] = on; });
    row->addWidget(toggle, 0, Qt::AlignVCenter);
    column->addLayout(row);
    fields_.insert(id, toggle);
}

void PluginPage::enumField(const ParamDef& def, const Json& value, QWidget* box, QVBoxLayout* column)
{
    const QString id = def.id;
    column->addWidget(makeLabel(def.name, { .plainText = true, .wrap = true }, box));
    if (def.memo)
        memoLine(*def.memo, box, column);
    auto* combo = new QComboBox(box);
    combo->addItems(def.options);
    combo->setCurrentIndex(def.options.indexOf(param_field::initialText(value)));
    combo->setEnabled(!def.readonly);
    connect(combo, &QComboBox::activated, this,
        [this, id, combo](int) { values_[id.toStdString()] = json::fromQString(combo->currentText()); });
    column->addWidget(combo);
    fields_.insert(id, combo);
}

// A read-only text: shown, with nothing to edit.
void PluginPage::shownField(const ParamDef& def, const Json& value, QWidget* box, QVBoxLayout* column)
{
    column->addWidget(makeLabel(def.name, { .plainText = true, .wrap = true }, box));
    const QString text = param_field::initialText(value);
    column->addWidget(makeLabel(
        text.isEmpty() ? QStringLiteral("—") : text, { .role = "hint", .plainText = true, .wrap = true }, box));
}

void PluginPage::textField(const ParamDef& def, const Json& value, QWidget* box, QVBoxLayout* column)
{
    const QString id = def.id;
    const bool number = def.type == u"int" || def.type == u"float";
    column->addWidget(makeLabel(labelOf(def), { .role = "fieldLabel", .plainText = true, .wrap = true }, box));
    auto* edit = new QLineEdit(param_field::initialText(value), box);
    edit->setReadOnly(def.readonly);
    if (def.type == u"int") {
        edit->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), edit));
        edit->setInputMethodHints(Qt::ImhDigitsOnly);
        connect(edit, &QLineEdit::textEdited, this, [this, id](const QString& t) {
            // A number too large for the field keeps the value stored before.
            if (const auto v = wholeNumber(t))
                values_[id.toStdString()] = *v;
        });
    } else if (def.type == u"float") {
        edit->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
        connect(edit, &QLineEdit::textEdited, this, [this, id, edit](const QString& t) {
            const QString kept = param_field::floatPrefix(t);
            if (kept != t) {
                const int cursor = std::min<int>(edit->cursorPosition(), int(kept.size()));
                edit->setText(kept);
                edit->setCursorPosition(cursor);
            }
            bool ok = false;
            const double v = kept.toDouble(&ok);
            if (ok && std::isfinite(v))
                values_[id.toStdString()] = v; // a real number, also when typed without a point
        });
    } else {
        connect(edit, &QLineEdit::textEdited, this,
            [this, id](const QString& t) { values_[id.toStdString()] = json::fromQString(t); });
    }
    column->addWidget(edit);
    memoLine(number ? param_field::helpLine(def) : def.memo.value_or(QString()), box, column);
    fields_.insert(id, edit);
}

// After a reload the switches and drop-downs show the instrument's values; text fields keep their text.
void PluginPage::follow()
{
    if (!schema_)
        return;
    for (const ParamGroup& g : schema_->groups)
        for (const ParamDef& d : g.parameters) {
            QWidget* w = fields_.value(d.id);
            if (auto* check = qobject_cast<SwitchButton*>(w)) {
                const QSignalBlocker block(check);
                const Json v = current(d);
                check->setChecked(v.is_boolean() && v.get<bool>());
            } else if (auto* combo = qobject_cast<QComboBox*>(w)) {
                combo->setCurrentIndex(d.options.indexOf(param_field::initialText(current(d))));
            }
        }
}

void PluginPage::toggleAdvanced()
{
    advanced_ = !advanced_;
    for (QWidget* c : advancedCards_)
        c->setVisible(advanced_);
    refreshSave();
}

void PluginPage::refreshSave()
{
    if (advancedButton_)
        advancedButton_->setText(advanced_ ? QStringLiteral("收起高级参数") : QStringLiteral("展开高级参数"));
    if (!save_)
        return;
    save_->setEnabled(!saving_);
    save_->setText(saving_ ? QStringLiteral("保存中…") : QStringLiteral("保存"));
}

void PluginPage::save()
{
    if (!schema_ || saving_)
        return;
    saving_ = true;
    refreshSave();
    if (!schema_->needsReboot()) {
        send();
        return;
    }
    QPointer<PluginPage> self(this);
    askRestart(this, [self](bool yes) {
        if (!self)
            return;
        if (!yes) {
            self->saving_ = false;
            self->refreshSave();
            return;
        }
        self->send();
    });
}

void PluginPage::send()
{
    if (!session_) {
        saving_ = false;
        refreshSave();
        return;
    }
    QPointer<PluginPage> self(this);
    session_->configApi().savePlugin(meta_.id, Json(values_), this, [self](const Result<Json>& r) {
        if (!self)
            return;
        if (!r.isOk()) {
            MessageBar::show(self, QStringLiteral("保存失败：") + r.error().userMessage());
        } else {
            const Json reply = r.value();
            const QString after = reply.is_object() ? json::lenientString(reply, "after_save") : QString();
            const QString source = reply.is_object() ? json::lenientString(reply, "source") : QString();
            const QString text = after == u"reboot"
                ? QStringLiteral("已保存，设备重启中（约 30s 恢复）")
                : QStringLiteral("已保存") + (source == u"qx_daq" ? QStringLiteral("（热加载生效）") : QString());
            QPointer<ActiveSession> s = self->session_;
            // The reload runs on; the message comes when it has ended.
            if (s)
                s->configApi().plugin(self->meta_.id, self, [self, text](const Result<PluginSchema>& again) {
                    if (!self)
                        return;
                    if (again.isOk()) {
                        self->schema_ = again.value();
                        self->values_ = self->schema_->values;
                        self->follow();
                    }
                    MessageBar::show(self, text);
                });
        }
        self->saving_ = false;
        self->refreshSave();
    });
}

} // namespace qx::web
