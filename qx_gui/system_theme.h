#pragma once
// What the program may register (PluginRegistry, under kSystemThemePlugin) to tell the application
// whether the desktop is dark, where Qt cannot (the Windows registry value). Qt-free on purpose.
// Register the SystemThemeProbe* itself (the registry hands back the pointer as stored); it must
// outlive the application module.
#include <optional>

namespace qx {

inline constexpr const char* kSystemThemePlugin = "system_theme";

class SystemThemeProbe {
public:
    virtual ~SystemThemeProbe() = default;
    // True for a dark desktop, false for a light one, none when the platform cannot tell.
    virtual std::optional<bool> prefersDark() const = 0;
};

} // namespace qx
