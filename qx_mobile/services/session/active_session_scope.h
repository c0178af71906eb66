#pragma once
// Carries one ActiveSession to everything below a place in the object tree (a widget and its children):
// pages find the session of the nearest scope above them and rebuild when it is replaced by another one.
#include <QObject>
#include <QPointer>

namespace qx {

class ActiveSession;

class ActiveSessionScope : public QObject {
    Q_OBJECT
public:
    // Attaches a scope to the place (owned by it) with that session; a place holds at most one, so a second
    // call gives the first one, now carrying the session given.
    static ActiveSessionScope* provide(QObject* where, ActiveSession* session = nullptr);
    // The scope of the place or of the nearest object above it that has one, or null.
    static ActiveSessionScope* scopeOf(const QObject* place);
    // The session of that scope, or null.
    static ActiveSession* of(const QObject* place);

    ActiveSession* session() const { return session_.data(); }
    // Notifies only when the session object is a different one.
    void setSession(ActiveSession* session);

signals:
    void sessionChanged(qx::ActiveSession* session);

private:
    explicit ActiveSessionScope(QObject* where);
    QPointer<ActiveSession> session_;
};

} // namespace qx
