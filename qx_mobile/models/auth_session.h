#pragma once
// The login state of a web session: token, expiry, account name and role.
#include "qx_mobile/models/role.h"
#include "qx_mobile/utils/json_util.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <optional>

namespace qx {

struct AuthSession {
    QString token;
    QDateTime expiresAt; // local time
    QString username;
    Role role = Role::guest;
    QStringList roles;

    // None when the reply lacks a usable token or expiry; throws JsonError on a member of the wrong type.
    static std::optional<AuthSession> fromLoginEnvelope(const Json& reply);
};

} // namespace qx
