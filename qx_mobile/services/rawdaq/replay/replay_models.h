#pragma once
// What replay sends: the source interface every kind implements, the chain of sources one playback
// walks through, and the receiver the datagrams go to.
#include <QByteArray>
#include <QString>
#include <memory>
#include <optional>
#include <vector>

namespace qx {

// One stream of instrument datagram bodies (without the closing FF FF).
class ReplaySource {
public:
    virtual ~ReplaySource() = default;
    // Shown as the player's status while this source is sent.
    virtual QString name() const = 0;
    // Datagrams per second at speed 1.
    virtual double nativeHz() const = 0;
    // The next payload; none at the end. File kinds may throw FormatError for a file they cannot read.
    virtual std::optional<QByteArray> next() = 0;
    // Back to the first payload (may throw as next() does).
    virtual void reset() = 0;
    // Releases open files; the source is not used afterwards.
    virtual void close() = 0;
};

using ReplaySources = std::vector<std::unique_ptr<ReplaySource>>;

// Closes every source in list order and empties the list.
void closeReplaySources(ReplaySources& sources);

struct ReplaySendTarget {
    bool broadcast = false;
    QString address; // trimmed; may be empty for a broadcast target
    int port = 0; // 1..65535
};

// Throws FormatError "端口要在 1 到 65535" or "地址不对" (an empty address without broadcast).
ReplaySendTarget replaySendTarget(bool broadcast, const QString& address, int port);

// The sources of one playback, walked in order, starting again after the last when looping.
class ReplayPlaylist {
public:
    ReplayPlaylist(ReplaySources sources, bool loop);
    ~ReplayPlaylist();
    ReplayPlaylist(const ReplayPlaylist&) = delete;
    ReplayPlaylist& operator=(const ReplayPlaylist&) = delete;

    // The next payload of the current source, passing on to the next source at the end of one; none
    // when the list ended without loop or no source yielded anything in a whole round.
    std::optional<QByteArray> next();
    void close();

    void setLoop(bool on) { loop_ = on; }
    bool loop() const { return loop_; }
    bool empty() const { return sources_.empty(); }
    std::size_t index() const { return index_; }
    // The name of the source that yielded the last payload; empty before the first.
    const QString& currentName() const { return currentName_; }
    // The current source, or none for an empty list.
    const ReplaySource* current() const;

private:
    ReplaySources sources_;
    bool loop_;
    std::size_t index_ = 0;
    QString currentName_;
    bool closed_ = false;
};

} // namespace qx
