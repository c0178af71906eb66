#pragma once
// The instrument's two working modes and the commands that switch them.
#include <QString>
#include <optional>

namespace qx {

enum class WorkMode { unknown, wavelength, spectrum };

namespace work_mode {
inline constexpr const char* kToWavelength = "*chw!;";
inline constexpr const char* kToSpectrum = "*chs!;";
// "wl", "os" or none.
std::optional<QString> modeTokenFromCommand(const QString& command);
} // namespace work_mode

} // namespace qx
