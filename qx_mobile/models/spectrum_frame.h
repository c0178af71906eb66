#pragma once
// One spectrum of one channel, from the instrument's JSON or from a UDP spectrum frame.
#include "qx_mobile/utils/json_util.h"

#include <QDateTime>
#include <optional>
#include <vector>

namespace qx {

struct SpectrumFrame {
    int channel = 0;
    QDateTime receivedAt;
    std::vector<double> wavelengths; // pm, one per sample
    std::vector<double> intensities; // need not be as long as wavelengths
    std::optional<qint64> counter; // a repeated counter is the same spectrum

    SpectrumFrame() = default;
    SpectrumFrame(int channel, QDateTime receivedAt, std::vector<double> wavelengths, std::vector<double> intensities,
        std::optional<qint64> counter);

    // None when "channel" is not a number; throws JsonError on a non-array axis, a non-number sample or counter.
    static std::optional<SpectrumFrame> fromJson(const Json& obj, const QDateTime& now = {});
    // More than 10 whole seconds since it was received.
    bool isStale(const QDateTime& now = QDateTime::currentDateTime()) const;
};

} // namespace qx
