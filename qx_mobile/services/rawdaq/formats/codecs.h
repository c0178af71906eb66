#pragma once
// Thin wrappers over the platform codecs: raw deflate, gzip and bzip2 both ways, xz decoding only.
// Every decoder takes an output cap, so a small hostile input can never expand without bound.
#include "qx_mobile/services/rawdaq/formats/format_error.h"

#include <QByteArray>
#include <QByteArrayView>
#include <functional>
#include <limits>
#include <memory>

namespace qx {

enum class Codec {
    deflate, // raw deflate, no zlib header (ZIP method 8)
    gzip, // gzip members
    xz, // xz streams (decoding only)
    bzip2, // bzip2 streams
};

// Raised when the decoded output would pass the caller's cap. The message is
// "解开后超过 256MB" for a cap of 256 MiB (whole MiB caps), else "解开后超过 N 字节".
class OutputLimitError : public FormatError {
public:
    explicit OutputLimitError(qint64 limit);
    qint64 limit() const { return limit_; }

private:
    qint64 limit_;
};

namespace codecs {

// Pass as a cap where the caller streams and bounds nothing itself (each call still emits in blocks).
constexpr qint64 kNoLimit = std::numeric_limits<qint64>::max();

// Receives output in blocks of at most 256 KiB while a stream codes.
using Sink = std::function<void(QByteArrayView)>;

// Whole-buffer encoders; they fail only when memory runs out (std::bad_alloc).
QByteArray deflateRaw(QByteArrayView data, int level = 6); // window 15 bits, memory level 8, default strategy
QByteArray gzipCompress(QByteArrayView data); // zlib's default level, no name or time
QByteArray bzip2Compress(QByteArrayView data); // 900 k blocks

// Whole-buffer decoders. Output of exactly maxOut bytes passes; one byte more raises OutputLimitError.
// Damaged, truncated or trailing-garbage input raises FormatError. gzip, bzip2 and xz accept
// concatenated streams (as their command-line tools do); raw deflate ignores bytes after its end.
QByteArray decompress(Codec codec, QByteArrayView data, qint64 maxOut);
QByteArray inflateRaw(QByteArrayView data, qint64 maxOut);
QByteArray gunzip(QByteArrayView data, qint64 maxOut);
QByteArray unxz(QByteArrayView data, qint64 maxOut);
QByteArray bunzip2(QByteArrayView data, qint64 maxOut);

// Streaming decoder: feed compressed bytes as they come, then call finish() at the end of input.
// Errors are raised from write() or finish(); after an error the decoder must not be used again.
class StreamDecoder {
public:
    StreamDecoder(Codec codec, qint64 maxOut);
    ~StreamDecoder();
    StreamDecoder(const StreamDecoder&) = delete;
    StreamDecoder& operator=(const StreamDecoder&) = delete;

    void write(QByteArrayView in, const Sink& out);
    // At the end of input: emits what is left; raises FormatError when the input ended inside
    // a stream or held no stream at all.
    void finish(const Sink& out);
    QByteArray write(QByteArrayView in); // the same two, collecting the output
    QByteArray finish();

    qint64 totalOut() const;

    struct Impl;

private:
    std::unique_ptr<Impl> d_;
};

// Streaming encoder for deflate, gzip and bzip2 (xz has its own encoder, xzCompress).
class StreamEncoder {
public:
    // Codec::xz is not offered and raises std::invalid_argument.
    explicit StreamEncoder(Codec codec, int level = -1); // -1: the codec's default (6 for raw deflate)
    ~StreamEncoder();
    StreamEncoder(const StreamEncoder&) = delete;
    StreamEncoder& operator=(const StreamEncoder&) = delete;

    void write(QByteArrayView in, const Sink& out);
    void finish(const Sink& out); // writes the stream's end; the encoder is done afterwards
    QByteArray write(QByteArrayView in);
    QByteArray finish();

    struct Impl;

private:
    std::unique_ptr<Impl> d_;
};

} // namespace codecs
} // namespace qx
