#include "qx_mobile/pages/web/config_files_page.h"

#include "qx_mobile/pages/web/param_tile.h"
#include "qx_mobile/pages/web/web_parts.h"
#include "qx_mobile/services/session/active_session.h"
#include "qx_mobile/theme/qx_colors.h"
#include "qx_mobile/theme/qx_theme.h"
#include "qx_mobile/widgets/common_views.h"
#include "qx_mobile/widgets/icon_button.h"
#include "qx_mobile/widgets/label_look.h"
#include "qx_mobile/widgets/message_bar.h"
#include "qx_mobile/widgets/page_stack.h"
#include "qx_mobile/widgets/stale_data_banner.h"
#include "qx_mobile/widgets/top_bar.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedLayout>
#include <QTextBlock>
#include <QVBoxLayout>

namespace qx::web {

namespace {

IconButton* backButton(QWidget* page)
{
    auto* back = new IconButton(
        QxIcon::back, 40, 22, [](const QxColors& k) { return k.text; }, QStringLiteral("返回"));
    QObject::connect(back, &IconButton::clicked, page, [page] {
        if (PageStack* stack = PageStack::of(page))
            stack->pop(page);
    });
    return back;
}

} // namespace

// ---- list

RawConfigPage::RawConfigPage(ActiveSession* session, QWidget* parent)
    : QWidget(parent)
    , session_(session)
{
    setObjectName(QStringLiteral("configFilesPage"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* bar = new TopBar(QStringLiteral("原始配置文件"), backButton(this), this);
    column->addWidget(bar);
    auto* holder = new QWidget(this);
    stack_ = new QStackedLayout(holder);
    stack_->addWidget(new LoadingView(QStringLiteral("加载中…"), holder));
    column->addWidget(holder, 1);
    load();
}

QString RawConfigPage::subtitleOf(const ConfigFileInfo& f)
{
    QStringList parts;
    if (f.category)
        parts << *f.category;
    if (f.size)
        parts << QString::number(*f.size) + QStringLiteral(" B");
    if (f.readOnly)
        parts << QStringLiteral("只读");
    return parts.join(QStringLiteral(" · "));
}

void RawConfigPage::load()
{
    if (!session_)
        return;
    QPointer<RawConfigPage> self(this);
    session_->configApi().files(this, [self](const Result<std::vector<ConfigFileInfo>>& r) {
        if (!self)
            return;
        // A failed list is shown as an empty one under the warning.
        self->files_ = r.isOk() ? r.value() : std::vector<ConfigFileInfo> {};
        self->rebuild();
    });
}

void RawConfigPage::rebuild()
{
    if (list_) {
        stack_->removeWidget(list_);
        list_->deleteLater();
    }
    auto* scroll = new QScrollArea;
    QWidget* body = scrollingBody(scroll);
    auto* v = new QVBoxLayout(body);
    v->setContentsMargins(12, 10, 12, 24);
    v->setSpacing(8);
    auto* warning = makeLabel(QStringLiteral("直接编辑设备配置原文（高级操作，误写可能导致设备异常）"),
        { .role = "warnLine", .plainText = true, .wrap = true }, body);
    warning->setStyleSheet(QStringLiteral("QLabel { font-size: 13px; }"));
    v->addWidget(warning);
    for (const ConfigFileInfo& f : *files_) {
        auto* row = new ParamTile(std::nullopt, f.name, subtitleOf(f), body);
        row->setKeepsEmptySubtitle(true);
        connect(row, &ParamTile::clicked, this, [this, f] {
            if (PageStack* stack = PageStack::of(this); stack && session_)
                stack->push(new RawFileEditor(session_, f));
        });
        v->addWidget(row);
    }
    v->addStretch(1);
    list_ = scroll;
    stack_->addWidget(list_);
    stack_->setCurrentWidget(list_);
}

QStringList RawConfigPage::rowTexts() const
{
    QStringList out;
    if (list_)
        for (ParamTile* t : list_->findChildren<ParamTile*>())
            out << t->title() + QStringLiteral("|") + t->subtitle();
    return out;
}

bool RawConfigPage::open(const QString& name)
{
    if (list_)
        for (ParamTile* t : list_->findChildren<ParamTile*>())
            if (t->title() == name) {
                t->click();
                return true;
            }
    return false;
}

// ---- editor

RawFileEditor::RawFileEditor(ActiveSession* session, ConfigFileInfo file, QWidget* parent)
    : QWidget(parent)
    , session_(session)
    , file_(std::move(file))
{
    setObjectName(QStringLiteral("rawFileEditor"));
    askOverwrite = [](QWidget* page, const QString& name, std::function<void(bool)> answer) {
        askToGoOn(page, QStringLiteral("保存 ") + name + QStringLiteral("？"),
            QStringLiteral("将覆盖设备上的配置文件原文。"), QStringLiteral("覆盖保存"), std::move(answer));
    };
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* bar = new QWidget(this);
    auto* barRow = new QHBoxLayout(bar);
    barRow->setContentsMargins(0, 0, 8, 0);
    barRow->addWidget(new TopBar(file_.name, backButton(this), bar), 1);
    const auto tint = [](const QxColors& k) { return k.textSecondary; };
    validate_ = new IconButton(QxIcon::check, 36, 20, tint, QStringLiteral("校验"), bar);
    save_ = new IconButton(QxIcon::save, 36, 20, tint, QStringLiteral("保存"), bar);
    barRow->addWidget(validate_);
    barRow->addWidget(save_);
    column->addWidget(bar);
    connect(validate_, &IconButton::clicked, this, &RawFileEditor::validate);
    connect(save_, &IconButton::clicked, this, &RawFileEditor::save);

    auto* holder = new QWidget(this);
    stack_ = new QStackedLayout(holder);
    loadingView_ = new LoadingView(QStringLiteral("加载中…"), holder);
    stack_->addWidget(loadingView_);
    body_ = new QWidget(holder);
    auto* v = new QVBoxLayout(body_);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);
    banner_ = new StaleDataBanner(QStringLiteral("此文件为只读（设备侧保护），仅可查看"), body_);
    banner_->setVisible(file_.readOnly);
    v->addWidget(banner_);
    editor_ = new QPlainTextEdit(body_);
    editor_->setObjectName(QStringLiteral("rawFileText"));
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPixelSize(12);
    editor_->setFont(mono);
    editor_->setFrameShape(QFrame::NoFrame);
    editor_->setStyleSheet(QStringLiteral("QPlainTextEdit#rawFileText { border: none; border-radius: 0; }"));
    editor_->setReadOnly(file_.readOnly);
    v->addWidget(editor_, 1);
    status_ = makeLabel(QString(), { .role = "hint", .plainText = true, .wrap = true }, body_);
    status_->setContentsMargins(12, 4, 12, 6);
    v->addWidget(status_);
    stack_->addWidget(body_);
    column->addWidget(holder, 1);
    // Only a change of the text counts; moving the cursor or selecting does not.
    connect(editor_->document(), &QTextDocument::contentsChanged, this, [this] {
        if (filling_)
            return;
        modified_ = true;
        refresh();
    });
    refresh();
    load();
}

QString RawFileEditor::statusText() const { return status_->text(); }

bool RawFileEditor::showsReadOnlyBanner() const { return !banner_->isHidden(); }

void RawFileEditor::load()
{
    if (!session_)
        return;
    QPointer<RawFileEditor> self(this);
    session_->configApi().rawRead(file_.id, this, [self](const Result<QString>& r) {
        if (!self)
            return;
        if (r.isOk()) {
            self->filling_ = true;
            self->editor_->setPlainText(r.value());
            QTextBlockFormat f;
            f.setLineHeight(150, QTextBlockFormat::ProportionalHeight);
            QTextCursor c(self->editor_->document());
            c.select(QTextCursor::Document);
            c.mergeBlockFormat(f);
            self->filling_ = false;
            self->loading_ = false;
            self->modified_ = false;
            self->loadError_.reset();
        } else {
            self->loadError_ = r.error().userMessage();
            self->loading_ = false;
        }
        self->refresh();
    });
}

void RawFileEditor::refresh()
{
    validate_->setEnabled(!loading_);
    save_->setEnabled(!loading_ && !file_.readOnly && modified_);
    if (loading_) {
        stack_->setCurrentWidget(loadingView_);
        return;
    }
    if (loadError_) {
        if (errorView_) {
            stack_->removeWidget(errorView_);
            errorView_->deleteLater();
        }
        errorView_ = new ErrorView(*loadError_, [this] { load(); });
        stack_->addWidget(errorView_);
        stack_->setCurrentWidget(errorView_);
        return;
    }
    stack_->setCurrentWidget(body_);
    status_->setText(modified_ ? QStringLiteral("有未保存修改") : QStringLiteral("与设备一致"));
    restyle(status_, "qxRole", modified_ ? QStringLiteral("warnLine") : QStringLiteral("hint"));
}

void RawFileEditor::validate()
{
    if (loading_ || !session_)
        return;
    QPointer<RawFileEditor> self(this);
    session_->configApi().rawValidate(file_.id, editor_->toPlainText(), this, [self](const Result<QString>& r) {
        if (!self)
            return;
        if (!r.isOk())
            MessageBar::show(self, r.error().userMessage(), MessageBar::Tone::alarm);
        else if (!r.value().isEmpty())
            MessageBar::show(self, QStringLiteral("校验结果：") + r.value(), MessageBar::Tone::ok);
        else
            MessageBar::show(self, QStringLiteral("校验通过"), MessageBar::Tone::ok);
    });
}

void RawFileEditor::save()
{
    if (loading_ || file_.readOnly || !modified_ || !session_)
        return;
    QPointer<RawFileEditor> self(this);
    askOverwrite(this, file_.name, [self](bool yes) {
        if (!yes || !self || !self->session_)
            return;
        self->session_->configApi().rawWrite(
            self->file_.id, self->editor_->toPlainText(), self, [self](const Result<QString>& r) {
                if (!self)
                    return;
                if (!r.isOk()) {
                    MessageBar::show(self, r.error().userMessage(), MessageBar::Tone::alarm);
                    return;
                }
                self->modified_ = false;
                MessageBar::show(self, QStringLiteral("已保存"), MessageBar::Tone::ok);
                self->refresh();
                self->load();
            });
    });
}

} // namespace qx::web
