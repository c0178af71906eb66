#pragma once
// The two instrument frames that replay synthesises (wavelength and spectrum) and the send rate rule.
// Payloads are frame bodies without the closing FF FF, which the player appends.
#include <QByteArray>
#include <span>

namespace qx {

// Wavelengths are stored as 16-bit offsets from this value (pm).
constexpr qint64 kReplayWlBasePm = 1510000;
constexpr double kReplayMaxHz = 500000;

// A wavelength frame from parallel lists of channel numbers and wavelengths (pm). The channel count is
// the largest channel given (1..63); other channels are dropped, offsets clamp to 0..65535, at most 255
// peaks per channel.
QByteArray wlPacket(std::span<const qint64> channels, std::span<const qint64> wavelengths);
// A spectrum frame of one channel (clamped to 1..63), at most 5000 values each clamped to 0..65535.
QByteArray osPacket(qint64 channel, std::span<const qint64> values);
// Datagrams per second: a native rate not above 0 counts as 1, the speed is held to 0.1..100, and the
// result to at most 500 kHz.
double replayRateHz(double nativeHz, double speed);
double clampReplaySpeed(double speed);

} // namespace qx
