/*
 * Validates the receiver of a replay and chains several sources into one stream of payloads.
 * ReplayPlaylist::next draws from the source at the index, and at its end rewinds it and moves on;
 * once closed, the list yields nothing more.
 */
#include "qx_mobile/services/rawdaq/replay/replay_models.h"

#include "qx_mobile/services/rawdaq/formats/format_error.h"

namespace qx {

void closeReplaySources(ReplaySources& sources)
{
    for (auto& s : sources)
        if (s)
            s->close();
    sources.clear();
}

ReplaySendTarget replaySendTarget(bool broadcast, const QString& address, int port)
{
    if (port < 1 || port > 65535)
        throw FormatError(QStringLiteral("端口要在 1 到 65535"));
    ReplaySendTarget t { broadcast, address.trimmed(), port };
    if (t.address.isEmpty() && !broadcast)
        throw FormatError(QStringLiteral("地址不对"));
    return t;
}

ReplayPlaylist::ReplayPlaylist(ReplaySources sources, bool loop)
    : sources_(std::move(sources))
    , loop_(loop)
{
    // next and close dereference the entries unchecked, so null ones must go first.
    std::erase(sources_, nullptr);
}

ReplayPlaylist::~ReplayPlaylist() { close(); }

const ReplaySource* ReplayPlaylist::current() const
{
    return index_ < sources_.size() ? sources_[index_].get() : nullptr;
}

std::optional<QByteArray> ReplayPlaylist::next()
{
    if (sources_.empty() || closed_)
        return std::nullopt;
    // One more attempt than sources, so a whole round of empty sources ends instead of spinning.
    for (std::size_t attempt = 0; attempt <= sources_.size(); ++attempt) {
        // A single looping source needs the extra attempt: the first finds its end and rewinds it,
        // the second yields its first payload.
        ReplaySource& s = *sources_[index_];
        if (auto payload = s.next()) {
            currentName_ = s.name();
            return payload;
        }
        s.reset();
        if (index_ + 1 < sources_.size())
            ++index_;
        else if (loop_)
            index_ = 0;
        else
            return std::nullopt;
    }
    return std::nullopt;
}

void ReplayPlaylist::close()
{
    if (closed_)
        return;
    // Set before the loop, so the destructor does not close the sources again after an explicit
    // close.
    closed_ = true;
    for (auto& s : sources_)
        s->close();
}

} // namespace qx
