/*
 * Reads a login reply into an AuthSession, whether the members sit in a "data" object or directly
 * on the reply. Token and expiry are required and looked up first, so a reply without them ends
 * before the rest is read. Role, roles and username may be absent.
 */
#include "qx_mobile/models/auth_session.h"

#include "qx_mobile/models/json_read.h"

namespace qx {

std::optional<AuthSession> AuthSession::fromLoginEnvelope(const Json& reply)
{
    namespace jr = json_read;
    const Json* data = jr::optionalObject(reply, "data");
    const Json& p = data ? *data : reply;
    const Json* user = jr::optionalObject(reply, "user");

    auto token = jr::optionalText(p, "token");
    // With {"data": {"token": "t"}, "expires_at": "..."} the token comes from data and the expiry
    // from the outer object.
    if (!token && data)
        token = jr::optionalText(reply, "token");
    auto expiry = jr::optionalText(p, "expires_at");
    if (!expiry && data)
        expiry = jr::optionalText(reply, "expires_at");
    // An empty token could never authorise a request; it is as good as none.
    if (!token || token->isEmpty() || !expiry)
        return std::nullopt;
    const auto expiresAt = jr::parseIsoDateTime(*expiry);
    if (!expiresAt)
        return std::nullopt;

    AuthSession s;
    s.token = *token;
    s.expiresAt = *expiresAt;
    std::optional<QString> roleName = jr::text(p, "role");
    if (!roleName && user)
        roleName = jr::text(*user, "role");
    s.role = role::parse(roleName.value_or(QString()));
    if (const Json* roles = jr::optionalArray(p, "roles"))
        for (const Json& r : *roles)
            if (const auto t = jr::text(r))
                s.roles.append(*t);
    auto name = jr::optionalText(p, "username");
    if (!name && user)
        name = jr::optionalText(*user, "username");
    s.username = name.value_or(QString());
    return s;
}

} // namespace qx
