#pragma once
// Our own .xz writer: one block, one LZMA2 filter, CRC32 check. Every stream it writes decodes
// with any conforming xz decoder; it favours a bounded search and speed over ratio.
#include <QByteArray>
#include <QByteArrayView>
#include <functional>
#include <memory>

namespace qx {

// Writes one .xz stream piece by piece, so a file of any length is sealed with bounded memory:
// the window (twice the dictionary plus 2 MiB), the match tables (4 bytes per dictionary byte plus
// up to 4 MiB) and one chunk of output; about 54 MiB with the 8 MiB dictionary, 3 MiB with 64 KiB.
// Same shape as codecs::StreamEncoder: write() any number of times, then finish() once.
// Output reaches the sink as chunks are done, in pieces of up to about 256 KiB; an exception
// thrown by the sink propagates and leaves the encoder unusable.
class XzStreamEncoder {
public:
    using Sink = std::function<void(QByteArrayView)>;

    // sizeHint: the total input length when known; the dictionary is then the smallest that holds it
    // (64 KiB to 8 MiB) and the stream equals xzCompress of the same bytes. -1: an 8 MiB dictionary.
    // Writing more than the hint is allowed; the stream stays valid.
    explicit XzStreamEncoder(qint64 sizeHint = -1);
    ~XzStreamEncoder();
    XzStreamEncoder(const XzStreamEncoder&) = delete;
    XzStreamEncoder& operator=(const XzStreamEncoder&) = delete;

    void write(QByteArrayView in, const Sink& out);
    // Writes the rest, the index and the footer. Throws std::logic_error when called twice or when
    // write() follows it.
    void finish(const Sink& out);

    quint64 bytesIn() const;
    quint64 bytesOut() const;

    struct Impl;

private:
    std::unique_ptr<Impl> d_;
};

// The complete .xz stream of the bytes (the fixed 32-byte empty stream for no bytes).
// It has no failure of its own; input beyond memory fails with std::bad_alloc.
QByteArray xzCompress(QByteArrayView data);

} // namespace qx
