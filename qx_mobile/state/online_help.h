#pragma once
// Where the online help lives: the help server of the setting "qx.gui.helpUrl" and the help page on it.
#include <QString>
#include <optional>

namespace qx::online_help {

inline const QString kUrlKey = QStringLiteral("qx.gui.helpUrl");
inline const QString kPath = QStringLiteral("/qx2/help/reader.html#/qx_gui-beginner");

// The http(s) address of the help page on the configured server ("http://" assumed without a
// scheme); none while no server is configured or the setting is no usable address.
std::optional<QString> address(const QString& setting);

} // namespace qx::online_help
