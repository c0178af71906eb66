/*
 * Reads the spectrum window and the wavelength readings from the instrument's replies. Both
 * readers build on json_read and mix two policies: unusable list entries are skipped one by one,
 * while wrongly typed members around them throw JsonError. The points leave sorted, so their order
 * does not depend on the order in the reply.
 */
#include "qx_mobile/models/wavelength.h"

#include "qx_mobile/models/json_read.h"

#include <algorithm>
#include <climits>

namespace qx {

namespace {
// Looks the key up directly, since intOrText deals with null itself. A bound may be a number or a
// decimal text.
std::optional<qint64> windowBound(const Json& obj, const char* key)
{
    if (!obj.is_object())
        return std::nullopt;
    const auto it = obj.find(key);
    if (it == obj.end())
        return std::nullopt;
    return json_read::intOrText(*it);
}
} // namespace

WavelengthConfig WavelengthConfig::fromJson(const Json& obj)
{
    const Json* config = json_read::optionalObject(obj, "config");
    const Json& src = config ? *config : obj;
    return { windowBound(src, "min_wavelength"), windowBound(src, "max_wavelength") };
}

bool WlFrame::isStale(const QDateTime& now) const { return receivedAt.secsTo(now) > 10; }

WlFrame parseWlFrame(const Json& obj, const QDateTime& now)
{
    namespace jr = json_read;
    WlFrame f;
    f.receivedAt = now.isValid() ? now : QDateTime::currentDateTime();
    if (const Json* data = jr::find(obj, "data"); data && data->is_array()) {
        f.points.reserve(data->size());
        for (const Json& e : *data) {
            if (!e.is_object())
                continue;
            const Json* ch = jr::find(e, "channel");
            const Json* wl = jr::find(e, "wavelength");
            if (!ch || !wl || !ch->is_number() || !wl->is_number())
                continue;
            const auto channel = jr::truncate(*ch);
            // A channel beyond the int range drops this one point, not the frame.
            if (!channel || *channel < INT_MIN || *channel > INT_MAX)
                continue;
            f.points.push_back({ int(*channel), wl->get<double>() });
        }
        // Ties on the channel are ordered by wavelength: (2, 1550), (1, 1560), (1, 1540) becomes
        // (1, 1540), (1, 1560), (2, 1550).
        std::sort(f.points.begin(), f.points.end(), [](const WlPoint& a, const WlPoint& b) {
            return a.channel != b.channel ? a.channel < b.channel : a.wavelength < b.wavelength;
        });
    }
    // The result is unused; the call stays for its type check, which throws when "timestamp" is
    // present but no number. The "ip" call below serves the same way.
    jr::optionalNumber(obj, "timestamp");
    if (const Json* counter = jr::optionalNumber(obj, "counter"))
        f.counter = jr::truncate(*counter);
    jr::optionalText(obj, "ip");
    f.message = jr::optionalText(obj, "message");
    f.error = jr::isTrue(obj, "error");
    f.waiting = jr::isTrue(obj, "waiting");
    return f;
}

} // namespace qx
