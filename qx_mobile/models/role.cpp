/*
 * Maps account roles to display labels, ranks and back from their names, with guest as the
 * fallback for unknown input.
 */
#include "qx_mobile/models/role.h"

namespace qx::role {

QString label(Role r)
{
    switch (r) {
    case Role::guest: return QStringLiteral("访客");
    case Role::user: return QStringLiteral("用户");
    case Role::administrator: return QStringLiteral("管理员");
    case Role::superuser: return QStringLiteral("超级管理员");
    }
    // Reached only when r holds a value outside the enumerators, for instance after a cast.
    return QStringLiteral("访客");
}

// Rests on the declaration order of Role; reordering the enumerators or inserting one changes the
// ranks.
int level(Role r) { return int(r) + 1; }

Role parse(const QString& text)
{
    if (text == QLatin1String("guest"))
        return Role::guest;
    if (text == QLatin1String("user"))
        return Role::user;
    if (text == QLatin1String("administrator"))
        return Role::administrator;
    if (text == QLatin1String("superuser"))
        return Role::superuser;
    return Role::guest;
}

} // namespace qx::role
