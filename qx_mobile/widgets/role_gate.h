#pragma once
// A display gate for administrator pages: shows its child to administrators and superusers,
// otherwise a notice naming the current role. The role comes from the nearest RoleScope above.
#include "qx_mobile/models/role.h"

#include <QObject>
#include <QPointer>
#include <QWidget>
#include <functional>

class QLabel;
class QStackedLayout;

namespace qx {

// Tells the gates inside a widget who is signed in; the login source calls notifyChanged.
class RoleScope : public QObject {
    Q_OBJECT
public:
    // Attaches a scope to the widget (owned by it) that answers with current().
    static RoleScope* provide(QWidget* where, std::function<Role()> current);
    // The scope of the place or of the nearest widget above it that has one.
    static RoleScope* of(const QWidget* place);
    Role role() const;
    void notifyChanged() { emit changed(); }

signals:
    void changed();

private:
    RoleScope(QWidget* where, std::function<Role()> current);
    std::function<Role()> current_;
};

class RoleGate : public QWidget {
    Q_OBJECT
public:
    RoleGate(Role role, QWidget* child, QWidget* parent = nullptr);

    // The role the guarded content is meant for.
    Role role() const { return role_; }
    // The signed-in role seen here: the scope's, or guest without one.
    Role currentRole() const;
    bool showsChild() const;
    QWidget* child() const { return child_; }
    QWidget* notice() const { return notice_; }
    // Looks the scope up again and redraws; done on show and on every change of the scope.
    void refresh();

protected:
    bool event(QEvent* e) override;

private:
    void bindScope();
    Role role_;
    QWidget* child_;
    QWidget* notice_;
    QLabel* body_;
    QStackedLayout* stack_ = nullptr;
    QPointer<RoleScope> scope_;
    QMetaObject::Connection link_;
};

} // namespace qx
