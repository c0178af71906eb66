/*
 * Swaps a guarded widget for a notice when the signed-in role is too low. A RoleScope hangs as a
 * child object on some widget and answers through a callback; a RoleGate finds the nearest one by
 * walking up its parents, listens to its changed signal and picks the page in refresh(). The role
 * itself is not stored, so a login change reaches the gates through notifyChanged() or their next
 * refresh.
 */
#include "qx_mobile/widgets/role_gate.h"

#include "qx_mobile/widgets/icon_button.h"
#include "qx_mobile/widgets/rounded_box.h"

#include <QEvent>
#include <QLabel>
#include <QPainter>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace qx {

namespace {

// The padlock, in the warn colour of the palette in effect.
class Padlock : public QWidget {
public:
    explicit Padlock(QWidget* parent)
        : QWidget(parent)
    {
        setFixedSize(36, 36);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        qx_icons::paint(p, QxIcon::lock, rect(), QxColors::of(this).warn);
    }
};

} // namespace

RoleScope::RoleScope(QWidget* where, std::function<Role()> current)
    : QObject(where)
    , current_(std::move(current))
{
    // of() finds the scope by this name, so the two strings must stay equal.
    setObjectName(QStringLiteral("qxRoleScope"));
}

RoleScope* RoleScope::provide(QWidget* where, std::function<Role()> current)
{
    return where ? new RoleScope(where, std::move(current)) : nullptr;
}

RoleScope* RoleScope::of(const QWidget* place)
{
    // The search starts at the place itself. Only direct children count, so a scope in a sibling
    // branch is not taken.
    for (const QWidget* w = place; w; w = w->parentWidget())
        if (auto* s = w->findChild<RoleScope*>(QStringLiteral("qxRoleScope"), Qt::FindDirectChildrenOnly))
            return s;
    return nullptr;
}

Role RoleScope::role() const { return current_ ? current_() : Role::guest; }

RoleGate::RoleGate(Role role, QWidget* child, QWidget* parent)
    : QWidget(parent)
    , role_(role)
    , child_(child ? child : new QWidget)
    , body_(new QLabel)
{
    auto* box = new RoundedBox([](const QxColors& k) { return k.warnSoft; }, [](const QxColors& k) { return k.warn; },
        12, QMargins(16, 16, 16, 16));
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(36, 36, 36, 36); // 16 outside the box, 20 inside
    column->setSpacing(0);
    column->addWidget(new Padlock(box), 0, Qt::AlignHCenter);
    column->addSpacing(10);
    auto* title = new QLabel(QStringLiteral("需要 管理员 权限"), box);
    title->setProperty("qxRole", QStringLiteral("gateTitle"));
    title->setAlignment(Qt::AlignCenter);
    column->addWidget(title);
    column->addSpacing(4);
    body_->setParent(box);
    body_->setProperty("qxRole", QStringLiteral("gateBody"));
    body_->setAlignment(Qt::AlignCenter);
    body_->setWordWrap(true);
    column->addWidget(body_);
    // The Maximum height and the stretch below it keep the box at its natural height at the top of
    // the page.
    box->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    notice_ = new QWidget;
    auto* holder = new QVBoxLayout(notice_);
    holder->setContentsMargins(0, 0, 0, 0);
    holder->addWidget(box);
    holder->addStretch(1);

    stack_ = new QStackedLayout(this);
    stack_->addWidget(child_);
    stack_->addWidget(notice_);
    refresh();
}

// scope_ is a QPointer: a deleted scope reads as null and the role falls back to guest.
Role RoleGate::currentRole() const { return scope_ ? scope_->role() : Role::guest; }

bool RoleGate::showsChild() const { return stack_ && stack_->currentWidget() == child_; }

void RoleGate::bindScope()
{
    RoleScope* scope = RoleScope::of(this);
    // Staying on the same scope keeps the one connection; connecting again at each refresh would
    // run refresh() several times per change.
    if (scope == scope_)
        return;
    disconnect(link_);
    scope_ = scope;
    if (scope_)
        link_ = connect(scope_, &RoleScope::changed, this, &RoleGate::refresh);
}

void RoleGate::refresh()
{
    if (!stack_)
        return; // still being built
    bindScope();
    const Role r = currentRole();
    const bool allowed = role::level(r) >= 3;
    body_->setText(
        QStringLiteral("当前角色：") + role::label(r) + QStringLiteral("。请在设备页重新以管理员账号登录。"));
    stack_->setCurrentWidget(allowed ? child_ : notice_);
}

// ParentChange comes only for the gate's own parent; a move higher up is noticed at the next Show.
bool RoleGate::event(QEvent* e)
{
    // The scope above may only be known once the gate sits in its page.
    if (e->type() == QEvent::ParentChange || e->type() == QEvent::Show)
        refresh();
    return QWidget::event(e);
}

} // namespace qx
