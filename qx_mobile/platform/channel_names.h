#pragma once
// The method channels between the program and the application module, named once for both sides.
#include <QString>

namespace qx::channel {

inline const QString kSettingsFile = QStringLiteral("qx_mobile/settings_file");
inline const QString kBrowser = QStringLiteral("qx_mobile/browser");
inline const QString kIncomingPack = QStringLiteral("qx_mobile/incoming_pack");
inline const QString kDisk = QStringLiteral("qx_mobile/disk");
inline const QString kKeepAwake = QStringLiteral("qx_mobile/keep_awake");
inline const QString kConfigKeep = QStringLiteral("qx_mobile/config_keep");
inline const QString kMulticast = QStringLiteral("qx_mobile/multicast");
inline const QString kTray = QStringLiteral("qx_gui/tray");

} // namespace qx::channel
