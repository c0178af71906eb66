/*
 * Builds a SpectrumFrame from a JSON record and tells when it has grown old. A record without a
 * usable channel gives none, whereas a malformed axis or counter throws, so callers must expect
 * both outcomes. An absent axis simply stays empty.
 */
#include "qx_mobile/models/spectrum_frame.h"

#include "qx_mobile/models/json_read.h"
#include "qx_mobile/utils/clock.h"

#include <climits>

namespace qx {

SpectrumFrame::SpectrumFrame(int channel, qint64 receivedAt, std::vector<double> wavelengths,
    std::vector<double> intensities, std::optional<qint64> counter)
    : channel(channel)
    , receivedAt(receivedAt)
    , wavelengths(std::move(wavelengths))
    , intensities(std::move(intensities))
    , counter(counter)
{ }

namespace {
std::vector<double> samples(const Json& obj, const char* key)
{
    std::vector<double> out;
    const Json* arr = json_read::optionalArray(obj, key);
    if (!arr)
        return out;
    out.reserve(arr->size());
    for (const Json& e : *arr) {
        // Null samples are left out without a gap: [1, null, 3] gives two values.
        if (e.is_null())
            continue;
        if (!e.is_number())
            throw JsonError(QString::fromUtf8(key) + QStringLiteral(" 应为数字数组"));
        out.push_back(e.get<double>());
    }
    return out;
}
} // namespace

std::optional<SpectrumFrame> SpectrumFrame::fromJson(const Json& obj, std::optional<qint64> nowUs)
{
    namespace jr = json_read;
    const Json* ch = jr::find(obj, "channel");
    if (!ch || !ch->is_number())
        return std::nullopt;
    const auto channel = jr::truncate(*ch);
    // Checked before the cast to int, which could otherwise turn a large number into another
    // channel.
    if (!channel || *channel < INT_MIN || *channel > INT_MAX)
        return std::nullopt;
    std::optional<qint64> counter;
    if (const Json* c = jr::optionalNumber(obj, "counter"))
        counter = jr::truncate(*c);
    return SpectrumFrame(int(*channel), nowUs ? *nowUs : nowEpochMicros(), samples(obj, "wavelength"),
        samples(obj, "intensity"), counter);
}

// The division drops the fraction: an age of 10,999,999 µs gives 10 and is fresh, 11,000,000 µs is
// stale.
bool SpectrumFrame::isStale(qint64 nowUs) const { return (nowUs - receivedAt) / 1000000 > 10; }

} // namespace qx
