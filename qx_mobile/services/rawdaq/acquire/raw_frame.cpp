#include "qx_mobile/services/rawdaq/acquire/raw_frame.h"

#include "qx_mobile/utils/clock.h"

#include <algorithm>

namespace qx {

namespace {

quint16 u16At(const char* p, qsizetype at)
{
    return quint16(static_cast<unsigned char>(p[at]) | (static_cast<unsigned char>(p[at + 1]) << 8));
}

unsigned byteAt(QByteArrayView v, qsizetype at) { return static_cast<unsigned char>(v[at]); }

constexpr qint64 kPmBase = 1510000;
constexpr int kMaxOsCount = 5000;

bool isTextByte(unsigned b) { return (b >= 32 && b <= 126) || b == 9 || b == 10 || b == 13; }

struct OsLayout {
    int channel = 0;
    int count = 0;
    qsizetype offset = 0;
};

std::optional<OsLayout> osLayout(QByteArrayView f)
{
    const char* p = f.data();
    const qsizetype n = f.size();
    const bool extended = (byteAt(f, 2) & 1) != 0;
    if (!extended && n >= 7 && byteAt(f, 4) >= 64) {
        const int count = u16At(p, 5);
        if (count >= 1 && count <= kMaxOsCount)
            return OsLayout { int(byteAt(f, 4) & 63) + 1, count, 7 };
    }
    if (extended && n >= 11 && byteAt(f, 8) >= 64) {
        const int count = u16At(p, 9);
        if (count >= 1 && count <= kMaxOsCount)
            return OsLayout { int(byteAt(f, 8) & 63) + 1, count, 11 };
    }
    // Neither header fits: take the standard count position with the kind byte where the flag puts it.
    const qsizetype k = extended ? 8 : 4;
    if (n >= 7 && k < n) {
        const int count = u16At(p, 5);
        if (count >= 1 && count <= kMaxOsCount)
            return OsLayout { int(byteAt(f, k) & 63) + 1, count, 7 };
    }
    return std::nullopt;
}

// Offset of the kind byte, or -1 when the frame cannot hold one.
qsizetype kindOffset(QByteArrayView f)
{
    if (f.size() < 5 || byteAt(f, 0) != 0xFF || byteAt(f, 1) != 0xFF)
        return -1;
    const qsizetype k = (byteAt(f, 2) & 1) ? 8 : 4;
    return k < f.size() ? k : -1;
}

} // namespace

// ---- splitter ----

RawFrameParser::RawFrameParser(qsizetype initialCapacity)
    : buffer_(size_t(std::clamp<qsizetype>(initialCapacity, 2, kMaxPending)))
{ }

QList<QByteArray> RawFrameParser::feed(QByteArrayView bytes)
{
    QList<QByteArray> out;
    feedEach(bytes, [&](QByteArrayView f) { out.append(f.toByteArray()); });
    return out;
}

void RawFrameParser::reset()
{
    fill_ = 0;
    ffRun_ = 0;
    inFrame_ = false;
}

void RawFrameParser::append(const char* p, qsizetype n)
{
    if (n <= 0)
        return;
    if (fill_ + n > kMaxPending) {
        // Marker-less traffic must not grow memory: give up this frame and wait for the next marker.
        ++overflows_;
        inFrame_ = false;
        fill_ = 0;
        return;
    }
    if (fill_ + n > qsizetype(buffer_.size())) {
        qsizetype cap = qsizetype(buffer_.size());
        while (cap < fill_ + n)
            cap *= 2;
        buffer_.resize(size_t(std::min(cap, kMaxPending)));
    }
    std::memcpy(buffer_.data() + fill_, p, size_t(n));
    fill_ += n;
}

void RawFrameParser::startFrame()
{
    buffer_[0] = char(0xFF);
    buffer_[1] = char(0xFF);
    fill_ = 2;
    inFrame_ = true;
    ffRun_ = 0;
}

// ---- assembler ----

SpectrumFragmentAssembler::SpectrumFragmentAssembler(Clock clock)
    : clock_(clock ? std::move(clock) : nowEpochMicros)
{ }

std::optional<QByteArray> SpectrumFragmentAssembler::feed(QByteArrayView d)
{
    if (d.size() < 7)
        return std::nullopt;
    if (byteAt(d, 4) == 1 && byteAt(d, 0) == 0) {
        pending_ = d.toByteArray();
        expected_ = 1;
    } else if (pending_ && int(byteAt(d, 0)) + 1 == expected_) {
        pending_->append(d.data(), d.size());
    } else {
        ++dropped_;
        return std::nullopt;
    }
    touched_ = clock_();
    return checkComplete();
}

std::optional<QByteArray> SpectrumFragmentAssembler::checkComplete()
{
    const QByteArray& p = *pending_;
    if (p.size() < 7 || p.size() < 7 + 2 * qsizetype(u16At(p.constData(), 5)))
        return std::nullopt;
    ++done_;
    std::optional<QByteArray> out = std::move(pending_);
    pending_.reset();
    return out;
}

void SpectrumFragmentAssembler::sweep()
{
    if (pending_ && clock_() - touched_ > kExpiryUs) {
        pending_.reset();
        ++timedOut_;
    }
}

void SpectrumFragmentAssembler::reset()
{
    pending_.reset();
    dropped_ = timedOut_ = done_ = 0;
}

// ---- decoder ----

namespace raw_frame {

std::optional<RawFrameKind> peekFrameKind(QByteArrayView f)
{
    const qsizetype k = kindOffset(f);
    if (k < 0)
        return std::nullopt;
    return byteAt(f, k) < 64 ? RawFrameKind::wl : RawFrameKind::os;
}

bool decodeWl(QByteArrayView f, std::vector<RawWlPoint>& points)
{
    points.clear();
    const qsizetype k = kindOffset(f);
    if (k < 0 || byteAt(f, k) >= 64)
        return false;
    const int channels = int(byteAt(f, k));
    const qsizetype counts = k + 1;
    if (f.size() < counts + channels)
        return false;
    qsizetype total = 0;
    for (int c = 0; c < channels; ++c)
        total += byteAt(f, counts + c);
    qsizetype at = counts + channels;
    if (f.size() < at + 2 * total)
        return false;
    points.reserve(size_t(total));
    const char* p = f.data();
    for (int c = 0; c < channels; ++c) {
        const int peaks = int(byteAt(f, counts + c));
        for (int i = 0; i < peaks; ++i, at += 2)
            points.push_back(RawWlPoint { c + 1, qint64(u16At(p, at)) + kPmBase });
    }
    return true;
}

bool decodeOs(QByteArrayView f, RawOsFrame& out)
{
    out.values.clear();
    const qsizetype k = kindOffset(f);
    if (k < 0 || byteAt(f, k) < 64)
        return false;
    const auto layout = osLayout(f);
    if (!layout)
        return false;
    const qsizetype available = f.size() > layout->offset ? f.size() - layout->offset : 0;
    qsizetype count = layout->count;
    if (available < 2 * count)
        count = available / 2;
    if (count == 0)
        return false;
    out.channel = layout->channel;
    out.values.resize(size_t(count));
    const char* p = f.data() + layout->offset;
    for (qsizetype i = 0; i < count; ++i)
        out.values[size_t(i)] = u16At(p, 2 * i);
    return true;
}

bool isWhole(QByteArrayView f)
{
    const qsizetype k = kindOffset(f);
    if (k < 0)
        return false;
    if (byteAt(f, k) < 64) {
        std::vector<RawWlPoint> points;
        return decodeWl(f, points);
    }
    const auto layout = osLayout(f);
    return layout && f.size() >= layout->offset + 2 * qsizetype(layout->count);
}

Decoded classifyFrame(QByteArrayView f)
{
    const auto kind = peekFrameKind(f);
    if (!kind)
        return std::monostate {};
    if (*kind == RawFrameKind::wl) {
        RawWlFrame wl;
        if (decodeWl(f, wl.points))
            return wl;
        return std::monostate {};
    }
    RawOsFrame os;
    if (decodeOs(f, os))
        return os;
    return std::monostate {};
}

std::optional<RawOsFrame> parseFragAsOs(QByteArrayView b)
{
    if (b.size() < 7)
        return std::nullopt;
    const int count = u16At(b.data(), 5);
    if (count < 1 || count > kMaxOsCount)
        return std::nullopt;
    const qsizetype n = std::min<qsizetype>(count, (b.size() - 7) / 2);
    if (n == 0)
        return std::nullopt;
    RawOsFrame out;
    out.channel = int(byteAt(b, 0) & 63) + 1;
    out.values.resize(size_t(n));
    for (qsizetype i = 0; i < n; ++i)
        out.values[size_t(i)] = u16At(b.data(), 7 + 2 * i);
    return out;
}

bool isPrintableString(QByteArrayView b)
{
    if (b.isEmpty())
        return false;
    if (b.size() >= 2 && b.front() == '{' && b.back() == '}')
        return true;
    qsizetype printable = 0;
    for (const char c : b) {
        const unsigned u = static_cast<unsigned char>(c);
        if (u == 0)
            return false;
        if (isTextByte(u))
            ++printable;
    }
    return printable * 100 / b.size() > 94;
}

QString latin1WithoutCr(QByteArrayView b)
{
    QString s = QString::fromLatin1(b.data(), b.size());
    s.remove(QLatin1Char('\r'));
    return s;
}

QString formatRawAuto(QByteArrayView b)
{
    if (b.isEmpty())
        return QString();
    if (isPrintableString(b)) {
        QString s = latin1WithoutCr(b);
        if (s.size() > 180) {
            s.truncate(180);
            s += QChar(0x2026);
        }
        return s;
    }
    static const char digits[] = "0123456789abcdef";
    const qsizetype shown = std::min<qsizetype>(b.size(), 48);
    QString s;
    s.reserve(shown * 3 + 16);
    for (qsizetype i = 0; i < shown; ++i) {
        if (i)
            s += QLatin1Char(' ');
        const unsigned u = byteAt(b, i);
        s += QLatin1Char(digits[u >> 4]);
        s += QLatin1Char(digits[u & 15]);
    }
    if (b.size() > 48)
        s += QStringLiteral(" \u2026 ") + QString::number(b.size()) + QStringLiteral(" B");
    return s;
}

QStringList extractPrintable(QByteArrayView b)
{
    QStringList out;
    qsizetype start = 0;
    for (qsizetype i = 0; i <= b.size(); ++i) {
        if (i < b.size() && isTextByte(byteAt(b, i)))
            continue;
        if (i - start >= 2)
            out.append(latin1WithoutCr(b.sliced(start, i - start)));
        start = i + 1;
    }
    return out;
}

} // namespace raw_frame
} // namespace qx
