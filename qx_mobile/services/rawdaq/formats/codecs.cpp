/*
 * Codes and decodes byte streams block by block through zlib, liblzma and bzip2. To decode,
 * makeDecoder picks an Engine, and StreamDecoder::Impl::pump runs it over the input, holds the
 * output to the cap and hands each block to the sink. To encode, StreamEncoder::Impl::pump drives
 * zlib or bzip2 directly. finish() has to follow the last write(): it alone proves that a stream
 * was complete, or writes a stream's tail. The whole-buffer functions make one coder, call write
 * and finish in turn and join the blocks with collect.
 */
#include "qx_mobile/services/rawdaq/formats/codecs.h"

#include <algorithm>
#include <bzlib.h>
#include <cstring>
#include <lzma.h>
#include <new>
#include <stdexcept>
#include <zlib.h>

namespace qx {

namespace {

constexpr qint64 kMiB = 1048576;
constexpr size_t kBlock = 256 * 1024;
// The codecs count input in 32-bit fields; larger buffers go in slices.
constexpr size_t kMaxSlice = size_t(1) << 30;
// Enough for every xz preset (64 MiB dictionary) with room to spare; a stream asking for more is refused.
constexpr uint64_t kXzMemLimit = uint64_t(512) * kMiB;

// The MB form needs a positive whole multiple: 268435456 gives "256MB", 1000000 stays "1000000
// 字节", and 0 is told in bytes too.
QString limitText(qint64 limit)
{
    if (limit > 0 && limit % kMiB == 0)
        return QStringLiteral("解开后超过 %1MB").arg(limit / kMiB);
    return QStringLiteral("解开后超过 %1 字节").arg(limit);
}

QString codecName(Codec c)
{
    switch (c) {
    case Codec::deflate: return QStringLiteral("deflate");
    case Codec::gzip: return QStringLiteral("gzip");
    case Codec::xz: return QStringLiteral("xz");
    case Codec::bzip2: return QStringLiteral("bz2");
    }
    return QString();
}

[[noreturn]] void damaged(Codec c) { throw FormatError(codecName(c) + QStringLiteral(" 数据损坏")); }
[[noreturn]] void incomplete(Codec c) { throw FormatError(codecName(c) + QStringLiteral(" 数据不完整")); }

// `more` only says that no stream end was seen. It also comes back when the codec could not move
// at all, which pump finds out by comparing the counts.
enum class Step { more, streamEnd };

// One codec's state machine; run() consumes from in and fills out, advancing both.
struct Engine {
    virtual ~Engine() = default;
    // One call may stop with input left or with the output full, so the caller loops. Only xz
    // looks at `finishing`.
    virtual Step run(const uint8_t*& in, size_t& inLeft, uint8_t*& out, size_t& outLeft, bool finishing) = 0;
    virtual void reset() = 0;
};

struct ZlibInflate final : Engine {
    Codec codec;
    z_stream z {};
    explicit ZlibInflate(Codec c)
        : codec(c)
    {
        // Adding 16 to the window bits makes zlib expect a gzip header and trailer; negative bits
        // mean raw deflate with neither.
        if (inflateInit2(&z, c == Codec::gzip ? 16 + MAX_WBITS : -MAX_WBITS) != Z_OK)
            throw std::bad_alloc();
    }
    ~ZlibInflate() override { inflateEnd(&z); }
    Step run(const uint8_t*& in, size_t& inLeft, uint8_t*& out, size_t& outLeft, bool) override
    {
        z.next_in = const_cast<Bytef*>(in);
        // avail_in is a 32-bit field, so at most 1 GiB is offered per call and pump comes back for
        // the rest. The output needs no such cut, as a window is at most 256 KiB.
        z.avail_in = uInt(std::min(inLeft, kMaxSlice));
        z.next_out = out;
        z.avail_out = uInt(outLeft);
        // Consumption is what was offered minus what is left: 1000 offered and 200 left moves `in`
        // on by 800.
        const uInt inGiven = z.avail_in;
        const uInt outGiven = z.avail_out;
        const int rc = inflate(&z, Z_NO_FLUSH);
        in += inGiven - z.avail_in;
        inLeft -= inGiven - z.avail_in;
        out += outGiven - z.avail_out;
        outLeft -= outGiven - z.avail_out;
        switch (rc) {
        case Z_OK:
        // Z_BUF_ERROR means that nothing could move with these buffers, not that the data is bad;
        // pump decides which it is.
        case Z_BUF_ERROR: return Step::more;
        case Z_STREAM_END: return Step::streamEnd;
        case Z_MEM_ERROR: throw std::bad_alloc();
        default: damaged(codec);
        }
    }
    // Keeps the window bits chosen at the start, so the next member is read as gzip again. Raw
    // deflate does not get here, since pump closes after its end.
    void reset() override { inflateReset(&z); }
};

struct XzDecode final : Engine {
    lzma_stream s = LZMA_STREAM_INIT;
    XzDecode()
    {
        // With LZMA_CONCATENATED the library walks from stream to stream itself and reports
        // LZMA_STREAM_END only under LZMA_FINISH. The end of xz data therefore shows up in
        // finish(), not in write().
        if (lzma_stream_decoder(&s, kXzMemLimit, LZMA_CONCATENATED) != LZMA_OK)
            throw std::bad_alloc();
    }
    ~XzDecode() override { lzma_end(&s); }
    Step run(const uint8_t*& in, size_t& inLeft, uint8_t*& out, size_t& outLeft, bool finishing) override
    {
        s.next_in = in;
        s.avail_in = inLeft;
        s.next_out = out;
        s.avail_out = outLeft;
        const lzma_ret rc = lzma_code(&s, finishing ? LZMA_FINISH : LZMA_RUN);
        in = s.next_in;
        inLeft = s.avail_in;
        outLeft = s.avail_out;
        out = s.next_out;
        switch (rc) {
        case LZMA_OK:
        case LZMA_BUF_ERROR: // no progress possible: the caller decides from the context
        // The three check codes are notices that liblzma sends only when asked by flags, which are
        // not set here; decoding could go on after them.
        case LZMA_NO_CHECK:
        case LZMA_UNSUPPORTED_CHECK:
        case LZMA_GET_CHECK: return Step::more;
        case LZMA_STREAM_END: return Step::streamEnd;
        case LZMA_MEM_ERROR: throw std::bad_alloc();
        case LZMA_MEMLIMIT_ERROR: throw FormatError(QStringLiteral("xz 数据需要的内存太多"));
        case LZMA_FORMAT_ERROR:
        case LZMA_OPTIONS_ERROR:
        case LZMA_DATA_ERROR:
        default: damaged(Codec::xz);
        }
    }
    // Nothing to do: the concatenated mode already covers further streams.
    void reset() override { }
};

struct Bz2Decode final : Engine {
    bz_stream b {};
    Bz2Decode() { init(); }
    ~Bz2Decode() override { BZ2_bzDecompressEnd(&b); }
    void init()
    {
        // Zeroing clears the allocator pointers, so bzip2 uses malloc and free. It also clears the
        // state pointer, so the destructor finds nothing to free twice when a new start inside
        // reset() fails.
        std::memset(&b, 0, sizeof b);
        if (BZ2_bzDecompressInit(&b, 0, 0) != BZ_OK)
            throw std::bad_alloc();
    }
    Step run(const uint8_t*& in, size_t& inLeft, uint8_t*& out, size_t& outLeft, bool) override
    {
        b.next_in = const_cast<char*>(reinterpret_cast<const char*>(in));
        b.avail_in = unsigned(std::min(inLeft, kMaxSlice));
        b.next_out = reinterpret_cast<char*>(out);
        b.avail_out = unsigned(outLeft);
        const unsigned inGiven = b.avail_in;
        const unsigned outGiven = b.avail_out;
        const int rc = BZ2_bzDecompress(&b);
        in += inGiven - b.avail_in;
        inLeft -= inGiven - b.avail_in;
        out += outGiven - b.avail_out;
        outLeft -= outGiven - b.avail_out;
        switch (rc) {
        case BZ_OK: return Step::more;
        case BZ_STREAM_END: return Step::streamEnd;
        case BZ_MEM_ERROR: throw std::bad_alloc();
        // A wrong signature lands here too, so stray bytes after a bzip2 stream count as damage.
        default: damaged(Codec::bzip2);
        }
    }
    void reset() override
    {
        // bzip2 has no call to start over; the old state must be freed first or init() would drop
        // the only pointer to it.
        BZ2_bzDecompressEnd(&b);
        init();
    }
};

std::unique_ptr<Engine> makeDecoder(Codec c)
{
    switch (c) {
    case Codec::deflate:
    case Codec::gzip: return std::make_unique<ZlibInflate>(c);
    case Codec::xz: return std::make_unique<XzDecode>();
    case Codec::bzip2: return std::make_unique<Bz2Decode>();
    }
    throw std::invalid_argument("codec");
}

// The view given to a sink points into a buffer that the next block overwrites, so the bytes are
// copied at once. If `run` throws, what was gathered is lost: the caller gets the full result or
// an exception.
QByteArray collect(const std::function<void(const codecs::Sink&)>& run)
{
    QByteArray all;
    run([&all](QByteArrayView v) { all.append(v.data(), v.size()); });
    return all;
}

} // namespace

OutputLimitError::OutputLimitError(qint64 limit)
    : FormatError(limitText(limit))
    , limit_(limit)
{ }

namespace codecs {

struct StreamDecoder::Impl {
    Codec codec;
    qint64 maxOut;
    std::unique_ptr<Engine> engine;
    // Never exceeds maxOut, so the room worked out in pump is never negative.
    qint64 total = 0;
    bool inStream = false; // bytes of an unfinished stream have been fed
    // Tells input without any stream from input whose streams all ended; also says that the engine
    // was used and needs a reset.
    bool anyEnded = false;
    bool closed = false; // raw deflate: its end was seen, the rest is ignored
    QByteArray buf;

    // Codes the input until it is used up and the codec holds no more output.
    void pump(QByteArrayView data, const Sink& out, bool finishing)
    {
        auto in = reinterpret_cast<const uint8_t*>(data.data());
        size_t inLeft = size_t(data.size());
        for (;;) {
            if (closed)
                return;
            if (!inStream) {
                if (inLeft == 0)
                    return;
                if (anyEnded) // the next of concatenated streams
                    engine->reset();
                inStream = true;
            }
            // One byte past the cap is enough to know the cap is passed.
            const qint64 room = maxOut - total;
            // With a cap of 10 and 8 bytes out, room is 2 and the window is 3. The 1 is added only
            // when room is small, so kNoLimit cannot overflow here.
            const size_t window = room < qint64(kBlock) ? size_t(room + 1) : kBlock;
            if (buf.size() < qsizetype(window))
                buf.resize(qsizetype(window));
            auto out0 = reinterpret_cast<uint8_t*>(buf.data());
            uint8_t* o = out0;
            size_t outLeft = window;
            const size_t inBefore = inLeft;
            const Step st = engine->run(in, inLeft, o, outLeft, finishing);
            const size_t produced = size_t(o - out0);
            // Checked before the sink is called, so no part of a block that crosses the cap is
            // handed on.
            if (qint64(produced) > room)
                throw OutputLimitError(maxOut);
            total += qint64(produced);
            if (produced > 0)
                out(QByteArrayView(buf.constData(), qsizetype(produced)));
            // Going round again sorts out what follows: no input left returns, more input opens
            // the next stream, and for raw deflate `closed` ends the loop.
            if (st == Step::streamEnd) {
                inStream = false;
                anyEnded = true;
                closed = codec == Codec::deflate;
                continue;
            }
            // A full window can hide output still held in the codec, even with the input used up.
            // The window has at least one byte, so each such round made progress.
            if (outLeft == 0)
                continue; // more output may be waiting
            const bool progress = produced > 0 || inLeft != inBefore;
            if (inLeft > 0) {
                // Input left, space left and nothing moved: another round would do the same, so
                // this must end in an error or the loop would never stop.
                if (!progress)
                    damaged(codec);
                continue;
            }
            // The input is used up and the codec wants more.
            if (!finishing)
                return;
            // xz gets another round as long as the last one moved something, because its end is
            // reported only under LZMA_FINISH. The other codecs, with space to spare and no input,
            // have nothing more to give.
            if (!progress || codec != Codec::xz)
                incomplete(codec);
        }
    }
};

StreamDecoder::StreamDecoder(Codec codec, qint64 maxOut)
    : d_(std::make_unique<Impl>())
{
    d_->codec = codec;
    // A negative cap counts as 0, which still lets through streams that decode to nothing.
    d_->maxOut = std::max<qint64>(0, maxOut);
    d_->engine = makeDecoder(codec);
}

StreamDecoder::~StreamDecoder() = default;

void StreamDecoder::write(QByteArrayView in, const Sink& out) { d_->pump(in, out, false); }

void StreamDecoder::finish(const Sink& out)
{
    d_->pump(QByteArrayView(), out, true);
    // pump has already raised for a stream cut in the middle; what is left to catch here is input
    // that held no stream, such as empty data.
    if (d_->codec == Codec::xz ? !d_->anyEnded : (d_->inStream || !d_->anyEnded))
        incomplete(d_->codec);
}

QByteArray StreamDecoder::write(QByteArrayView in)
{
    return collect([&](const Sink& s) { write(in, s); });
}

QByteArray StreamDecoder::finish()
{
    return collect([&](const Sink& s) { finish(s); });
}

qint64 StreamDecoder::totalOut() const { return d_->total; }

QByteArray decompress(Codec codec, QByteArrayView data, qint64 maxOut)
{
    // Output already gathered is dropped if finish() finds the data cut short, so no partial
    // result is returned.
    StreamDecoder dec(codec, maxOut);
    return collect([&](const Sink& s) {
        dec.write(data, s);
        dec.finish(s);
    });
}

QByteArray inflateRaw(QByteArrayView data, qint64 maxOut) { return decompress(Codec::deflate, data, maxOut); }
QByteArray gunzip(QByteArrayView data, qint64 maxOut) { return decompress(Codec::gzip, data, maxOut); }
QByteArray unxz(QByteArrayView data, qint64 maxOut) { return decompress(Codec::xz, data, maxOut); }
QByteArray bunzip2(QByteArrayView data, qint64 maxOut) { return decompress(Codec::bzip2, data, maxOut); }

// ---- encoders ----

struct StreamEncoder::Impl {
    Codec codec;
    z_stream z {};
    bz_stream b {};
    bool done = false;
    QByteArray buf;

    ~Impl()
    {
        // Also runs when the constructor throws. The codec struct then holds no state, and the End
        // call returns an error code without freeing anything.
        if (codec == Codec::bzip2)
            BZ2_bzCompressEnd(&b);
        else
            deflateEnd(&z);
    }

    void pump(QByteArrayView data, const Sink& out, bool finishing)
    {
        // After finish() even an empty write raises, and so does a second finish().
        if (done)
            throw std::logic_error("encoder already finished");
        auto in = reinterpret_cast<const char*>(data.data());
        size_t inLeft = size_t(data.size());
        buf.resize(qsizetype(kBlock));
        for (;;) {
            if (!finishing && inLeft == 0)
                return; // bzip2 refuses a run without input
            const size_t slice = std::min(inLeft, kMaxSlice);
            bool ended = false;
            size_t used = 0;
            size_t produced = 0;
            if (codec == Codec::bzip2) {
                b.next_in = const_cast<char*>(in);
                b.avail_in = unsigned(slice);
                b.next_out = buf.data();
                b.avail_out = unsigned(kBlock);
                // bzip2 demands the same avail_in on repeated BZ_FINISH calls; it is 0 each time
                // because finish() passes no data.
                const int rc = BZ2_bzCompress(&b, finishing ? BZ_FINISH : BZ_RUN);
                if (rc == BZ_MEM_ERROR)
                    throw std::bad_alloc();
                // Positive codes such as BZ_RUN_OK and BZ_FINISH_OK report progress; only negative
                // ones are errors.
                if (rc < 0)
                    throw std::logic_error("bzip2 encoder");
                ended = rc == BZ_STREAM_END;
                used = slice - b.avail_in;
                produced = kBlock - b.avail_out;
            } else {
                z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in));
                z.avail_in = uInt(slice);
                z.next_out = reinterpret_cast<Bytef*>(buf.data());
                z.avail_out = uInt(kBlock);
                const int rc = deflate(&z, finishing ? Z_FINISH : Z_NO_FLUSH);
                if (rc == Z_MEM_ERROR)
                    throw std::bad_alloc();
                // Z_BUF_ERROR is not fatal in zlib and passes this test, so the loop simply goes
                // on.
                if (rc == Z_STREAM_ERROR)
                    throw std::logic_error("deflate encoder");
                ended = rc == Z_STREAM_END;
                used = slice - z.avail_in;
                produced = kBlock - z.avail_out;
            }
            in += used;
            inLeft -= used;
            if (produced > 0)
                out(QByteArrayView(buf.constData(), qsizetype(produced)));
            // The tail may be larger than one 256 KiB block, so finishing repeats until the codec
            // reports its end. A write stops once its input is taken; what the codec still holds
            // comes out in later calls.
            if (finishing) {
                if (ended) {
                    done = true;
                    return;
                }
                continue;
            }
        }
    }
};

StreamEncoder::StreamEncoder(Codec codec, int level)
    : d_(std::make_unique<Impl>())
{
    d_->codec = codec;
    int rc = 0;
    switch (codec) {
    case Codec::deflate:
        // A level of 0 is kept and stores without compressing; one above 9 is refused by zlib and
        // raises below.
        rc = deflateInit2(&d_->z, level < 0 ? 6 : level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
        break;
    case Codec::gzip:
        rc = deflateInit2(
            &d_->z, level < 0 ? Z_DEFAULT_COMPRESSION : level, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
        break;
    // Unlike the zlib cases, levels out of range are not refused: 0 becomes 9, and 12 is held to
    // 9.
    case Codec::bzip2: rc = BZ2_bzCompressInit(&d_->b, level < 1 ? 9 : std::min(level, 9), 0, 0); break;
    case Codec::xz: throw std::invalid_argument("xz is encoded by xzCompress");
    }
    // One test serves both libraries: success is 0 in each, and neither init call returns the
    // number that means out of memory in the other.
    if (rc == Z_MEM_ERROR || rc == BZ_MEM_ERROR)
        throw std::bad_alloc();
    if (rc != Z_OK)
        throw std::invalid_argument("compression level");
}

StreamEncoder::~StreamEncoder() = default;

void StreamEncoder::write(QByteArrayView in, const Sink& out) { d_->pump(in, out, false); }
void StreamEncoder::finish(const Sink& out) { d_->pump(QByteArrayView(), out, true); }

QByteArray StreamEncoder::write(QByteArrayView in)
{
    return collect([&](const Sink& s) { write(in, s); });
}

QByteArray StreamEncoder::finish()
{
    return collect([&](const Sink& s) { finish(s); });
}

namespace {
// The encoder lives for this one buffer, so its single use after finish() is no limit here.
QByteArray encodeWhole(Codec c, QByteArrayView data, int level)
{
    StreamEncoder enc(c, level);
    return collect([&](const Sink& s) {
        enc.write(data, s);
        enc.finish(s);
    });
}
} // namespace

QByteArray deflateRaw(QByteArrayView data, int level) { return encodeWhole(Codec::deflate, data, level); }
QByteArray gzipCompress(QByteArrayView data) { return encodeWhole(Codec::gzip, data, -1); }
QByteArray bzip2Compress(QByteArrayView data) { return encodeWhole(Codec::bzip2, data, -1); }

} // namespace codecs
} // namespace qx
