#pragma once
// The wavelength window that the samples of a spectrum are spread over.
#include <QString>
#include <cstddef>
#include <optional>
#include <vector>

namespace qx {

enum class OsWindowSource { factoryDefault, cached };

struct OsWavelengthWindow {
    static constexpr double kMinPm = 1400000;
    static constexpr double kMaxPm = 1700000;

    double startPm = 1525000;
    double endPm = 1565000;
    OsWindowSource source = OsWindowSource::factoryDefault;

    static OsWavelengthWindow builtIn() { return {}; }

    bool isValid() const { return kMinPm <= startPm && startPm < endPm && endPm <= kMaxPm; }
    // n wavelengths spread evenly from start to exactly end.
    std::vector<double> axis(int n) const;
    void axisInto(int n, std::vector<double>& out) const;
    // "start,end" in whole picometres.
    QString encode() const;
    static std::optional<OsWavelengthWindow> decode(const std::optional<QString>& text);

    bool operator==(const OsWavelengthWindow&) const = default;
};

std::size_t qHash(const OsWavelengthWindow& w, std::size_t seed = 0) noexcept;

} // namespace qx

template <> struct std::hash<qx::OsWavelengthWindow> {
    std::size_t operator()(const qx::OsWavelengthWindow& w) const noexcept { return qx::qHash(w); }
};
