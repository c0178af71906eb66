/*
 * Connects the app with the platform side over one channel, in both directions. listen runs a
 * callback when the platform says that something was opened, and take then asks for the content
 * and sorts the loosely typed reply into a failed call, no pack, a pack with an error text, or a
 * pack with bytes.
 */
#include "qx_mobile/services/rawdaq/config/incoming_pack.h"

#include "qx_mobile/platform/channel_names.h"
#include "qx_mobile/services/rawdaq/config/settings_file_io.h"

#include <QVariantMap>

namespace qx {

void IncomingPack::listen(Messenger& messenger, std::function<void()> onOpened)
{
    messenger.setHandler(channel::kIncomingPack,
        [onOpened = std::move(onOpened)](const QString& method, const QVariant&, ReplyFn reply) {
            // Unknown methods are ignored but still answered with success.
            if (method == QLatin1String("opened") && onOpened)
                onOpened();
            reply(MethodReply::success());
        });
}

void IncomingPack::take(Messenger& messenger, std::function<void(Result<std::optional<IncomingPack>>)> done)
{
    using R = Result<std::optional<IncomingPack>>;
    messenger.invoke(
        channel::kIncomingPack, QStringLiteral("take"), {}, [done = std::move(done)](const MethodReply& r) {
            if (!done)
                return;
            if (!r.ok()) {
                done(R::err(platform_values::callError(r)));
                return;
            }
            // A reply that is not a map means there is no pack, which is a success without a
            // value.
            if (r.value.typeId() != QMetaType::QVariantMap) {
                done(R::ok(std::nullopt));
                return;
            }
            const QVariantMap map = r.value.toMap();
            const QVariant name = map.value(QStringLiteral("name"));
            const QVariant error = map.value(QStringLiteral("error"));
            IncomingPack pack;
            pack.name = name.typeId() == QMetaType::QString ? name.toString() : QString();
            // The call itself worked, so this is passed on as ok; callers must look at pack.error
            // before using the bytes, which are not filled in here.
            if (error.typeId() == QMetaType::QString && !error.toString().isEmpty()) {
                pack.error = error.toString();
                done(R::ok(std::move(pack)));
                return;
            }
            const auto bytes = platform_values::bytesOf(map.value(QStringLiteral("bytes")));
            if (!bytes) {
                done(R::ok(std::nullopt));
                return;
            }
            pack.bytes = *bytes;
            done(R::ok(std::move(pack)));
        });
}

} // namespace qx
