#pragma once
// The instrument's datagram stream: the FF FF splitter, the frame decoder, the assembler of
// marker-less spectra and the text views of raw datagrams.
#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <variant>
#include <vector>

namespace qx {

struct RawWlPoint {
    int channel = 0; // 1..63, the position of the channel in the frame
    qint64 pm = 0;
    bool operator==(const RawWlPoint&) const = default;
};

struct RawWlFrame {
    std::vector<RawWlPoint> points; // channel 1's peaks first
    bool operator==(const RawWlFrame&) const = default;
};

struct RawOsFrame {
    int channel = 0; // 1..64
    std::vector<quint16> values;
    bool operator==(const RawOsFrame&) const = default;
};

enum class RawFrameKind { wl, os };

// Splits the byte stream at every FF FF. One parser serves all senders; frames may span datagrams.
class RawFrameParser {
public:
    // A frame that would hold more bytes than this is discarded (the largest legal frame is about half).
    static constexpr qsizetype kMaxPending = 64 * 1024;

    explicit RawFrameParser(qsizetype initialCapacity = 4096);

    // The frames this call completed, in stream order, each beginning with FF FF.
    QList<QByteArray> feed(QByteArrayView bytes);
    // The same without copies: each completed frame is handed out as a view that is valid only
    // during the call. The callback must not feed this parser. Gives the number of frames.
    template <class F> int feedEach(QByteArrayView bytes, F&& onFrame);

    void reset();
    // The frame held for its end marker, when whole(frame) says it is complete: handed to onFrame as if
    // the marker had come (the parser then waits in a new frame). Anything else stays held.
    template <class Whole, class F> bool takeWhole(Whole&& whole, F&& onFrame);

    // Pending frames discarded because they outgrew kMaxPending, since construction.
    quint64 overflows() const { return overflows_; }
    qsizetype pendingBytes() const { return inFrame_ ? fill_ : 0; }
    qsizetype capacity() const { return qsizetype(buffer_.size()); }

private:
    void append(const char* p, qsizetype n);
    void startFrame();

    std::vector<char> buffer_;
    qsizetype fill_ = 0;
    int ffRun_ = 0;
    bool inFrame_ = false;
    quint64 overflows_ = 0;
};

// Rebuilds spectra sent without marker. Only spectra that fit one datagram complete.
class SpectrumFragmentAssembler {
public:
    using Clock = std::function<qint64()>; // microseconds since the epoch
    static constexpr qint64 kExpiryUs = 3000000;

    explicit SpectrumFragmentAssembler(Clock clock = {});

    std::optional<QByteArray> feed(QByteArrayView datagram);
    // Drops a pending spectrum left untouched for more than 3 s.
    void sweep();
    void reset();

    bool hasPending() const { return pending_.has_value(); }
    quint64 dropped() const { return dropped_; }
    quint64 timedOut() const { return timedOut_; }
    quint64 done() const { return done_; }

private:
    std::optional<QByteArray> checkComplete();

    Clock clock_;
    std::optional<QByteArray> pending_;
    int expected_ = 0;
    qint64 touched_ = 0;
    quint64 dropped_ = 0;
    quint64 timedOut_ = 0;
    quint64 done_ = 0;
};

namespace raw_frame {

using Decoded = std::variant<std::monostate, RawWlFrame, RawOsFrame>;

std::optional<RawFrameKind> peekFrameKind(QByteArrayView frame);
Decoded classifyFrame(QByteArrayView frame);
// The two decoders behind classifyFrame, filling storage the caller reuses. False (and the
// output cleared) when the frame is not of that kind or does not decode.
bool decodeWl(QByteArrayView frame, std::vector<RawWlPoint>& points);
bool decodeOs(QByteArrayView frame, RawOsFrame& out);
// A complete buffer of the marker-less format: channel code at byte 0, count at 5-6, samples from 7.
std::optional<RawOsFrame> parseFragAsOs(QByteArrayView buffer);

// A wavelength frame that holds every value it announces, or a spectrum frame with all its samples:
// nothing more of it can still come.
bool isWhole(QByteArrayView frame);

bool isPrintableString(QByteArrayView bytes);
QString formatRawAuto(QByteArrayView bytes);
QStringList extractPrintable(QByteArrayView bytes);
// Bytes as the characters of the same codes, every "\r" removed.
QString latin1WithoutCr(QByteArrayView bytes);

} // namespace raw_frame

template <class F> int RawFrameParser::feedEach(QByteArrayView bytes, F&& onFrame)
{
    int frames = 0;
    const char* in = bytes.data();
    const qsizetype n = bytes.size();
    qsizetype pos = 0;
    while (pos < n) {
        if (ffRun_ == 1) {
            if (static_cast<unsigned char>(in[pos]) == 0xFF) {
                // Second 0xFF in a row: the first one, already buffered, belongs to the marker.
                if (inFrame_) {
                    --fill_;
                    onFrame(QByteArrayView(buffer_.data(), fill_));
                    ++frames;
                }
                startFrame();
                ++pos;
                continue;
            }
            ffRun_ = 0;
        }
        const void* hit = std::memchr(in + pos, 0xFF, size_t(n - pos));
        const qsizetype end = hit ? static_cast<const char*>(hit) - in : n;
        if (inFrame_)
            append(in + pos, end - pos);
        if (!hit)
            break;
        if (inFrame_)
            append(in + end, 1);
        ffRun_ = 1;
        pos = end + 1;
    }
    return frames;
}

template <class Whole, class F> bool RawFrameParser::takeWhole(Whole&& whole, F&& onFrame)
{
    // A trailing 0xFF may be the first half of the marker.
    const qsizetype size = ffRun_ == 1 ? fill_ - 1 : fill_;
    if (!inFrame_ || size <= 2 || !whole(QByteArrayView(buffer_.data(), size)))
        return false;
    onFrame(QByteArrayView(buffer_.data(), size));
    startFrame();
    return true;
}

} // namespace qx
