/*
 * Hangs a named scope object below a place in the QObject tree and finds it again by walking up
 * the parents, so code deep in the tree reaches the session without being handed it.
 */
#include "qx_mobile/services/session/active_session_scope.h"

#include "qx_mobile/services/session/active_session.h"

namespace qx {

namespace {
const char* const kName = "qxActiveSessionScope";
} // namespace

ActiveSessionScope::ActiveSessionScope(QObject* where)
    : QObject(where)
{
    setObjectName(QString::fromLatin1(kName));
}

ActiveSessionScope* ActiveSessionScope::provide(QObject* where, ActiveSession* session)
{
    if (!where)
        return nullptr;
    // Only direct children count, or a scope belonging to a place further down would be taken
    // over.
    auto* scope = where->findChild<ActiveSessionScope*>(QString::fromLatin1(kName), Qt::FindDirectChildrenOnly);
    if (!scope)
        scope = new ActiveSessionScope(where);
    scope->setSession(session);
    return scope;
}

ActiveSessionScope* ActiveSessionScope::scopeOf(const QObject* place)
{
    for (const QObject* o = place; o; o = o->parent()) {
        if (auto* self = qobject_cast<ActiveSessionScope*>(const_cast<QObject*>(o)))
            return self;
        if (auto* s = o->findChild<ActiveSessionScope*>(QString::fromLatin1(kName), Qt::FindDirectChildrenOnly))
            return s;
    }
    return nullptr;
}

ActiveSession* ActiveSessionScope::of(const QObject* place)
{
    const ActiveSessionScope* scope = scopeOf(place);
    return scope ? scope->session() : nullptr;
}

void ActiveSessionScope::setSession(ActiveSession* session)
{
    // The QPointer turns null when its session is deleted, so setting null after that emits
    // nothing.
    if (session_.data() == session)
        return;
    session_ = session;
    emit sessionChanged(session);
}

} // namespace qx
