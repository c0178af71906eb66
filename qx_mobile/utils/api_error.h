#pragma once
// The failure value of every fallible call to the instrument or to a file.
#include <QString>
#include <optional>

namespace qx {

enum class ApiErrorKind { network, timeout, unauthorized, forbidden, http, server, parse };

struct ApiError {
    ApiErrorKind kind = ApiErrorKind::network;
    std::optional<int> status;
    std::optional<QString> code;
    std::optional<QString> message;
    // The underlying failure, kept for logs only.
    std::optional<QString> cause;

    // The Chinese text shown to the user.
    QString userMessage() const;
    // "ApiError(ApiErrorKind.x, status=…, code=…, message=…)" for logs.
    QString toString() const;
};

QString apiErrorKindName(ApiErrorKind kind);

} // namespace qx
