#pragma once
// One spectrum of one channel, from the instrument's JSON or from a UDP spectrum frame. The one frame type
// of the spectrum store: the acquisition core and the web client fill the same store with it.
#include "qx_mobile/utils/json_util.h"

#include <QtGlobal>
#include <memory>
#include <optional>
#include <vector>

namespace qx {

// Immutable once made and shared by reference.
struct SpectrumFrame {
    int channel = 0;
    qint64 receivedAt = 0; // µs since the epoch, from the system clock
    std::vector<double> wavelengths; // pm, one per sample
    std::vector<double> intensities; // need not be as long as wavelengths
    std::optional<qint64> counter; // a repeat of the same counter is the same spectrum

    SpectrumFrame() = default;
    SpectrumFrame(int channel, qint64 receivedAt, std::vector<double> wavelengths, std::vector<double> intensities,
        std::optional<qint64> counter);

    // None when "channel" is not a number; throws JsonError on a non-array axis, a non-number sample or counter.
    // receivedAt is nowUs, or the system clock's present moment without one.
    static std::optional<SpectrumFrame> fromJson(const Json& obj, std::optional<qint64> nowUs = std::nullopt);
    // Received more than 10 whole seconds before nowUs.
    bool isStale(qint64 nowUs) const;
};

using SpectrumFramePtr = std::shared_ptr<const SpectrumFrame>;

} // namespace qx
