#pragma once
// Lenient number readers and the display forms of rates, temperatures, up-times, device times, wavelengths.
#include "qx_mobile/utils/json_util.h"

#include <QDateTime>
#include <QString>
#include <functional>
#include <optional>

namespace qx::formatters {

std::optional<double> toDouble(const Json& v);
std::optional<double> toDouble(const QString& text);
std::optional<qint64> toInt(const Json& v);
std::optional<qint64> toInt(const QString& text);

QString pmToNmStr(double pm, int digits = 3);
QString formatRate(std::optional<double> rate);
QString formatTemp(const std::optional<QString>& text);
QString formatUptime(std::optional<double> seconds);

// "now" is injected so that the same-day rule can be tested; it defaults to the current local time.
using NowFn = std::function<QDateTime()>;
QString formatDeviceTime(const Json& v, const NowFn& now = {});
QString formatDeviceTime(const std::optional<QString>& text, const NowFn& now = {});

} // namespace qx::formatters
