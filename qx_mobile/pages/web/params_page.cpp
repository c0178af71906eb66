#include "qx_mobile/pages/web/params_page.h"

#include "qx_mobile/pages/web/config_files_page.h"
#include "qx_mobile/pages/web/param_tile.h"
#include "qx_mobile/pages/web/plugin_page.h"
#include "qx_mobile/pages/web/web_parts.h"
#include "qx_mobile/services/session/active_session.h"
#include "qx_mobile/services/session/active_session_scope.h"
#include "qx_mobile/widgets/common_views.h"
#include "qx_mobile/widgets/fullscreen_pane.h"
#include "qx_mobile/widgets/label_look.h"
#include "qx_mobile/widgets/page_stack.h"
#include "qx_mobile/widgets/role_gate.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace qx::web {

QxIcon pluginIcon(const std::optional<QString>& name)
{
    const QString n = name.value_or(QString());
    if (n == u"bi-broadcast")
        return QxIcon::antenna;
    if (n == u"bi-sliders")
        return QxIcon::sliders;
    if (n == u"bi-info-circle")
        return QxIcon::info;
    if (n == u"bi-globe")
        return QxIcon::globe;
    if (n == u"bi-graph-up")
        return QxIcon::lineChart;
    if (n == u"bi-lightning-charge")
        return QxIcon::lightning;
    return QxIcon::settings;
}

namespace {

// The gated list: error, loading or the tiles; remade on each load.
class ParamsBody final : public QWidget {
public:
    explicit ParamsBody(QWidget* parent = nullptr)
        : QWidget(parent)
    {
        auto* v = new QVBoxLayout(this);
        v->setContentsMargins(0, 0, 0, 0);
    }
    void setContent(QWidget* w)
    {
        if (QLayoutItem* old = layout()->takeAt(0)) {
            if (old->widget())
                old->widget()->deleteLater();
            delete old;
        }
        layout()->addWidget(w);
    }
};

} // namespace

ParamsPage::ParamsPage(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("paramsPage"));
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);
    QPushButton* refresh = addTitleBar(v, QStringLiteral("参数"), QStringLiteral("刷新"), this);
    connect(refresh, &QPushButton::clicked, this, &ParamsPage::load);
    slot_ = new FullscreenSlot(QStringLiteral("参数"), FullscreenFit::flex, [this](bool) -> QWidget* {
        auto* body = new ParamsBody;
        body->setObjectName(QStringLiteral("paramsBody"));
        auto* gate = new RoleGate(Role::administrator, body);
        QMetaObject::invokeMethod(this, &ParamsPage::rebuild, Qt::QueuedConnection);
        return gate;
    });
    v->addWidget(slot_, 1);
}

ActiveSession* ParamsPage::session() const { return ActiveSessionScope::of(this); }

void ParamsPage::showEvent(QShowEvent* e)
{
    QWidget::showEvent(e);
    if (started_)
        return;
    started_ = true;
    rebuild();
    load();
}

QString ParamsPage::state() const
{
    if (error_)
        return QStringLiteral("error");
    return plugins_ ? QStringLiteral("list") : QStringLiteral("loading");
}

void ParamsPage::load()
{
    ActiveSession* s = session();
    if (!s)
        return;
    QPointer<ParamsPage> self(this);
    s->configApi().plugins(this, [self](const Result<std::vector<PluginMeta>>& r) {
        if (!self)
            return;
        if (r.isOk()) {
            std::vector<PluginMeta> enabled;
            for (const PluginMeta& m : r.value())
                if (m.enabled)
                    enabled.push_back(m);
            self->plugins_ = std::move(enabled);
            self->error_.reset();
        } else {
            // A list loaded before stays stored but is not shown while the error is set.
            self->error_ = r.error();
        }
        self->rebuild();
    });
}

void ParamsPage::rebuild()
{
    // The body has no meta-object of its own, so it is found by name and checked by its C++ type.
    QList<ParamsBody*> bodies;
    QList<QWidget*> roots { slot_->content() };
    if (FullscreenPage* page = slot_->fullscreenPage())
        roots << static_cast<QWidget*>(page);
    for (QWidget* root : roots)
        if (root)
            for (QWidget* w : root->findChildren<QWidget*>(QStringLiteral("paramsBody")))
                if (auto* b = dynamic_cast<ParamsBody*>(w))
                    bodies << b;
    for (ParamsBody* body : bodies) {
        if (error_) {
            body->setContent(new ErrorView(error_->userMessage(), [this] { load(); }));
            continue;
        }
        if (!plugins_) {
            body->setContent(new LoadingView(QStringLiteral("加载参数插件…")));
            continue;
        }
        auto* scroll = new QScrollArea;
        QWidget* list = scrollingBody(scroll);
        auto* v = new QVBoxLayout(list);
        v->setContentsMargins(12, 8, 12, 24);
        v->setSpacing(8);
        const auto caption = [&](const QString& text) {
            auto* l = makeLabel(text, { .role = "hint", .plainText = true, .wrap = true }, list);
            l->setObjectName(QStringLiteral("caption"));
            l->setStyleSheet(QStringLiteral("QLabel { font-size: 13px; }"));
            v->addWidget(l);
        };
        const auto tile = [&](const PluginMeta& m) {
            auto* t = new ParamTile(pluginIcon(m.icon), m.name, m.memo.value_or(QString()), list);
            connect(t, &ParamTile::clicked, this, [this, m] { openPlugin(m); });
            v->addWidget(t);
        };
        caption(QStringLiteral("解调仪内部参数（保存后多数热加载生效）"));
        for (const PluginMeta& m : *plugins_)
            if (m.view == u"form")
                tile(m);
        caption(QStringLiteral("设备身份与文件"));
        for (const PluginMeta& m : *plugins_)
            if (m.view != u"form")
                tile(m);
        auto* files = new ParamTile(
            QxIcon::document, QStringLiteral("原始配置文件"), QStringLiteral("直接查看/编辑 conf 文件（高级）"), list);
        connect(files, &ParamTile::clicked, this, &ParamsPage::openFiles);
        v->addWidget(files);
        v->addStretch(1);
        body->setContent(scroll);
    }
}

QStringList ParamsPage::rowTexts() const
{
    QStringList out;
    QWidget* c = slot_->content();
    if (!c)
        return out;
    for (QWidget* w : c->findChildren<QWidget*>()) {
        if (w->objectName() == u"caption")
            out << QStringLiteral("#") + static_cast<QLabel*>(w)->text();
        else if (auto* t = qobject_cast<ParamTile*>(w))
            out << t->title() + QStringLiteral("|") + t->subtitle();
    }
    return out;
}

bool ParamsPage::open(const QString& title)
{
    QWidget* c = slot_->content();
    for (ParamTile* t : c ? c->findChildren<ParamTile*>() : QList<ParamTile*> {})
        if (t->title() == title) {
            t->click();
            return true;
        }
    return false;
}

void ParamsPage::openPlugin(const PluginMeta& meta)
{
    ActiveSession* s = session();
    PageStack* stack = PageStack::of(this);
    if (s && stack)
        stack->push(new PluginPage(s, meta));
}

void ParamsPage::openFiles()
{
    ActiveSession* s = session();
    PageStack* stack = PageStack::of(this);
    if (s && stack)
        stack->push(new RawConfigPage(s));
}

} // namespace qx::web
