#pragma once
// The signed-in account's role on a device.
#include <QString>

namespace qx {

enum class Role { guest, user, administrator, superuser };

namespace role {
QString label(Role r);
int level(Role r); // guest 1 … superuser 4
// Exact, case-sensitive member name; anything else (and none) gives guest.
Role parse(const QString& text);
} // namespace role

} // namespace qx
