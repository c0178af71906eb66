/*
 * Turns a failure value into two texts: a Chinese sentence for the user, chosen by the kind and
 * completed with status or message for some kinds, and a one-line form for logs. Neither text
 * includes cause.
 */
#include "qx_mobile/utils/api_error.h"

namespace qx {

QString apiErrorKindName(ApiErrorKind kind)
{
    switch (kind) {
    case ApiErrorKind::network: return QStringLiteral("network");
    case ApiErrorKind::timeout: return QStringLiteral("timeout");
    case ApiErrorKind::unauthorized: return QStringLiteral("unauthorized");
    case ApiErrorKind::forbidden: return QStringLiteral("forbidden");
    case ApiErrorKind::http: return QStringLiteral("http");
    case ApiErrorKind::server: return QStringLiteral("server");
    case ApiErrorKind::parse: return QStringLiteral("parse");
    }
    // Reached only when the value matches no enumerator, such as an integer cast to the type. With
    // no default label, a compiler can warn when a new kind is left out of the switch.
    return QStringLiteral("network");
}

QString ApiError::userMessage() const
{
    // Used by the http and server texts alone; without a status the brackets hold a question mark.
    const QString st = status ? QString::number(*status) : QStringLiteral("?");
    switch (kind) {
    case ApiErrorKind::network: return QStringLiteral("无法连接设备，请检查手机是否已连接解调仪网络");
    case ApiErrorKind::timeout: return QStringLiteral("请求超时（弱网或设备忙），请稍后重试");
    case ApiErrorKind::unauthorized: return QStringLiteral("登录已过期，请重新登录");
    case ApiErrorKind::forbidden: return QStringLiteral("当前账号权限不足（需要 administrator）");
    case ApiErrorKind::http: {
        // Status 404 with the message "x" gives "请求失败(404)：x"; without a message the text ends at
        // the bracket.
        QString s = QStringLiteral("请求失败(") + st + QStringLiteral(")");
        if (message)
            s += QStringLiteral("：") + *message;
        return s;
    }
    case ApiErrorKind::server:
        return QStringLiteral("设备服务异常(") + st + QStringLiteral(")，请稍后重试或查看诊断页");
    case ApiErrorKind::parse: {
        // A reply refused unread (too large) says why.
        QString s = QStringLiteral("设备响应无法解析，版本可能不匹配");
        if (message)
            s += QStringLiteral("：") + *message;
        return s;
    }
    }
    return {};
}

QString ApiError::toString() const
{
    // Writes an absent text as null, whereas an empty one leaves nothing after the equals sign.
    const auto opt = [](const std::optional<QString>& v) { return v ? *v : QStringLiteral("null"); };
    return QStringLiteral("ApiError(ApiErrorKind.") + apiErrorKindName(kind) + QStringLiteral(", status=")
        + (status ? QString::number(*status) : QStringLiteral("null")) + QStringLiteral(", code=") + opt(code)
        + QStringLiteral(", message=") + opt(message) + QStringLiteral(")");
}

} // namespace qx
