#include "qx_mobile/services/rawdaq/replay/replay_packets.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace qx {

namespace {

constexpr qint64 kMaxChannels = 63;
constexpr qsizetype kMaxPeaks = 255;
constexpr qsizetype kMaxSpectrum = 5000;

void putLe16(char*& p, qint64 v)
{
    const auto u = quint16(std::clamp<qint64>(v, 0, 65535));
    *p++ = char(u & 0xFF);
    *p++ = char(u >> 8);
}

} // namespace

QByteArray wlPacket(std::span<const qint64> channels, std::span<const qint64> wavelengths)
{
    qint64 top = 0;
    for (qint64 c : channels)
        top = std::max(top, c);
    const int n = int(std::clamp<qint64>(top, 1, kMaxChannels));
    const size_t pairs = std::min(channels.size(), wavelengths.size());

    // Counts first, then the values grouped by channel in line order.
    int counts[kMaxChannels + 1] = {};
    for (size_t i = 0; i < pairs; ++i)
        if (channels[i] >= 1 && channels[i] <= n && counts[channels[i]] < kMaxPeaks)
            ++counts[channels[i]];
    qsizetype values = 0;
    for (int c = 1; c <= n; ++c)
        values += counts[c];

    QByteArray out(5 + n + 2 * values, Qt::Uninitialized);
    char* p = out.data();
    *p++ = char(0xFF);
    *p++ = char(0xFF);
    *p++ = 0;
    *p++ = 0;
    *p++ = char(n);
    for (int c = 1; c <= n; ++c)
        *p++ = char(counts[c]);
    if (values == 0)
        return out;
    // One pass per channel keeps the order of the line without building per-channel lists.
    for (int c = 1; c <= n; ++c) {
        int left = counts[c];
        for (size_t i = 0; i < pairs && left > 0; ++i)
            if (channels[i] == c) {
                // Held to the frame's range before the offset is taken: a text line may hold any 64-bit value.
                putLe16(
                    p, std::clamp<qint64>(wavelengths[i], kReplayWlBasePm, kReplayWlBasePm + 65535) - kReplayWlBasePm);
                --left;
            }
    }
    return out;
}

QByteArray osPacket(qint64 channel, std::span<const qint64> values)
{
    const int ch = int(std::clamp<qint64>(channel, 1, kMaxChannels));
    const qsizetype m = std::min<qsizetype>(qsizetype(values.size()), kMaxSpectrum);
    QByteArray out(7 + 2 * m, Qt::Uninitialized);
    char* p = out.data();
    *p++ = char(0xFF);
    *p++ = char(0xFF);
    *p++ = 0;
    *p++ = 0;
    *p++ = char((ch - 1) | 0x40);
    putLe16(p, m);
    for (qsizetype i = 0; i < m; ++i)
        putLe16(p, values[size_t(i)]);
    return out;
}

double clampReplaySpeed(double speed)
{
    if (std::isnan(speed))
        return 1.0;
    return std::clamp(speed, 0.1, 100.0);
}

double replayRateHz(double nativeHz, double speed)
{
    const double hz = (nativeHz > 0) ? nativeHz : 1.0; // NaN too counts as 1
    return std::min(hz * clampReplaySpeed(speed), kReplayMaxHz);
}

} // namespace qx
