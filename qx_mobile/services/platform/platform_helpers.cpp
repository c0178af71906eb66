/*
 * Asks the platform to keep the screen on or to open a web page, each as one channel call whose
 * reply is reduced to a plain callback. Without a messenger, or with an address that
 * browserAddress refuses, the callback is queued on the event loop, so it never runs inside the
 * caller's own call.
 */
#include "qx_mobile/services/platform/platform_helpers.h"

#include "qx_mobile/platform/channel_names.h"
#include "qx_mobile/platform/messenger.h"

#include <QTimer>
#include <QUrl>
#include <QVariantMap>

namespace qx {

namespace {
// Neutral answers come from a later turn of the event loop too, as channel replies do.
void later(std::function<void()> fn) { QTimer::singleShot(0, std::move(fn)); }
} // namespace

void PlatformHelpers::setKeepScreenOn(bool on, std::function<void()> done) const
{
    if (!messenger_) {
        later([done = std::move(done)] {
            if (done)
                done();
        });
        return;
    }
    messenger_->invoke(channel::kKeepAwake, QStringLiteral("set"), QVariantMap { { QStringLiteral("on"), on } },
        [done = std::move(done)](const MethodReply&) {
            if (done)
                done();
        });
}

std::optional<QString> PlatformHelpers::browserAddress(const QString& url)
{
    const QUrl parsed(url, QUrl::TolerantMode);
    if (!parsed.isValid())
        return std::nullopt;
    const QString scheme = parsed.scheme();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        return std::nullopt;
    // A text such as "https:page" has an accepted scheme but no host.
    if (parsed.host().isEmpty())
        return std::nullopt;
    // Writes the parsed form with special characters percent-encoded, for example a space in the
    // path as %20.
    return parsed.toString(QUrl::FullyEncoded);
}

void PlatformHelpers::openWebPage(const QString& url, std::function<void(bool)> done) const
{
    const auto address = browserAddress(url);
    // The address is tested first, so a refused one never reaches the channel.
    if (!address || !messenger_) {
        later([done = std::move(done)] {
            if (done)
                done(false);
        });
        return;
    }
    messenger_->invoke(channel::kBrowser, QStringLiteral("open"), QVariantMap { { QStringLiteral("url"), *address } },
        [done = std::move(done)](const MethodReply& reply) {
            // Only the value true counts; a text "true" or a number does not.
            const bool opened = reply.ok() && reply.value.typeId() == QMetaType::Bool && reply.value.toBool();
            if (done)
                done(opened);
        });
}

} // namespace qx
