#include "qx_mobile/services/platform/config_keep.h"

#include "qx_mobile/platform/channel_names.h"
#include "qx_mobile/utils/json_util.h"

namespace qx {

void ConfigKeep::read(std::function<void(std::optional<QString>)> done) const
{
    messenger_.invoke(channel::kConfigKeep, QStringLiteral("load"), {}, [done = std::move(done)](const MethodReply& r) {
        if (!done)
            return;
        if (r.ok() && r.value.typeId() == QMetaType::QString && !r.value.toString().isEmpty())
            done(r.value.toString());
        else
            done(std::nullopt);
    });
}

namespace config_keep {

bool readable(const std::optional<QString>& text)
{
    if (!text || text->isEmpty())
        return false;
    const auto doc = json::parseLenient(text->toUtf8());
    if (!doc || !doc->is_object())
        return false;
    auto it = doc->find("configs");
    return it != doc->end() && it->is_array() && !it->empty();
}

std::optional<QString> preferKeptConfig(const std::optional<QString>& stored, const std::optional<QString>& kept)
{
    if (readable(stored))
        return stored;
    if (readable(kept))
        return kept;
    return std::nullopt;
}

} // namespace config_keep

} // namespace qx
