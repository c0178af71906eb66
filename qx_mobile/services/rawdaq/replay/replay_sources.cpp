#include "qx_mobile/services/rawdaq/replay/replay_sources.h"

#include "qx_mobile/services/rawdaq/formats/codecs.h"
#include "qx_mobile/services/rawdaq/formats/format_error.h"
#include "qx_mobile/services/rawdaq/formats/pcapng.h"
#include "qx_mobile/services/rawdaq/formats/qx2_items.h"
#include "qx_mobile/services/rawdaq/formats/zip_store.h"
#include "qx_mobile/services/rawdaq/replay/replay_packets.h"

#include <QFile>
#include <QIODevice>
#include <QRegularExpression>
#include <algorithm>
#include <array>
#include <limits>
#include <vector>

namespace qx {

namespace {

constexpr std::array<QStringView, 4> kPackSuffixes { u".zip", u".gz", u".xz", u".bz2" };
constexpr double kDefaultHz = 50;

QString fileNameOf(const QString& path)
{
    const qsizetype cut = std::max(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')));
    return path.mid(cut + 1);
}

QString lowerName(const QString& path) { return fileNameOf(path).toLower(); }

// The lower-case name without one compression suffix.
QStringView unpacked(const QString& lower)
{
    for (QStringView s : kPackSuffixes)
        if (lower.endsWith(s))
            return QStringView(lower).chopped(s.size());
    return lower;
}

bool isPacked(const QString& lower) { return unpacked(lower).size() != lower.size(); }

[[noreturn]] void refuseKind() { throw FormatError(QStringLiteral("这种文件不能按 UDP 回放")); }

double clampHz(double hz) { return std::clamp(hz, 0.1, kReplayMaxHz); }

// QStringView::trimmed in line: the text conversion trims every line and every number of it.
QStringView trimmedInline(QStringView s)
{
    qsizetype b = 0, e = s.size();
    while (b < e && s[b].isSpace())
        ++b;
    while (e > b && s[e - 1].isSpace())
        --e;
    return s.sliced(b, e - b);
}

// A decimal integer with blanks around it allowed, read as num::parseDecimalInt reads it, but without
// making strings: a 64-peak text line holds 128 of them and 50 kHz replay turns 50000 lines a second.
std::optional<qint64> integer(QStringView s)
{
    s = trimmedInline(s);
    qsizetype i = 0;
    bool neg = false;
    if (!s.isEmpty() && (s[0] == u'+' || s[0] == u'-')) {
        neg = s[0] == u'-';
        ++i;
    }
    if (i == s.size())
        return std::nullopt;
    const quint64 limit = quint64(std::numeric_limits<qint64>::max()) + (neg ? 1 : 0);
    quint64 mag = 0;
    for (; i < s.size(); ++i) {
        const char16_t c = s[i].unicode();
        if (c < u'0' || c > u'9')
            return std::nullopt;
        const unsigned digit = c - u'0';
        if (mag > (limit - digit) / 10)
            return std::nullopt;
        mag = mag * 10 + digit;
    }
    return neg ? qint64(0 - mag) : qint64(mag);
}

// ---------------------------------------------------------------- text records

// The line at pos (LF, CR LF or CR ends it); pos moves past its end. None at the end of the text, and
// for a last line without its end: that line was cut short and is no frame.
std::optional<QStringView> takeLine(QStringView text, qsizetype& pos)
{
    if (pos >= text.size())
        return std::nullopt;
    const char16_t* const t = text.utf16();
    const qsizetype start = pos;
    qsizetype i = start;
    for (; i < text.size(); ++i) // one compare for nearly every character
        if (t[i] <= u'\r' && (t[i] == u'\n' || t[i] == u'\r'))
            break;
    if (i == text.size()) {
        pos = i;
        return std::nullopt;
    }
    const QStringView line = text.sliced(start, i - start);
    if (t[i] == u'\r' && i + 1 < text.size() && t[i + 1] == u'\n')
        ++i;
    pos = i + 1;
    return line;
}

class MemoryTextSource : public ReplaySource {
public:
    MemoryTextSource(QString name, QString text)
        : name_(std::move(name))
        , text_(std::move(text))
    {
        qsizetype pos = 0;
        while (auto line = takeLine(text_, pos)) {
            if (line->startsWith(u"Type:"))
                kind_ = line->mid(5).trimmed().toString();
            if (*line == u"EndOfHeader") {
                dataStart_ = pos;
                break;
            }
        }
        estimateRate();
        reset();
    }

    QString name() const override { return name_; }
    double nativeHz() const override { return hz_; }
    void reset() override { pos_ = dataStart_; }
    void close() override { }

    std::optional<QByteArray> next() override
    {
        while (auto line = takeLine(text_, pos_)) {
            const QStringView l = trimmedInline(*line);
            if (l.isEmpty())
                continue;
            if (auto payload = convert(l))
                return payload;
        }
        return std::nullopt;
    }

private:
    // Over the lines up to the first whole second of data (all of them in a shorter record): a few lines
    // at millisecond times cannot tell rates above a kilohertz, nor rates stamped in bursts.
    void estimateRate()
    {
        qsizetype pos = dataStart_;
        qint64 first = 0, last = 0, k = 0;
        while (const auto line = takeLine(text_, pos)) {
            const qsizetype comma = line->indexOf(u',');
            const auto t = integer(comma < 0 ? *line : line->first(comma));
            if (!t)
                continue;
            if (k++ == 0)
                first = *t;
            last = *t;
            if (last - first >= 1000)
                break;
        }
        if (k > 1 && last > first)
            hz_ = clampHz(double(k - 1) * 1000.0 / double(last - first));
    }

    std::optional<QByteArray> convert(QStringView line)
    {
        if (kind_ == QLatin1String("wl"))
            return wl(line);
        fields_ = line.split(u',');
        if (kind_ == QLatin1String("os"))
            return os();
        if (kind_ == QLatin1String("raw"))
            return raw();
        return std::nullopt;
    }

    // The fields are walked in place rather than split into a list: this is the line kind fast
    // recordings hold.
    std::optional<QByteArray> wl(QStringView line)
    {
        channels_.clear();
        wavelengths_.clear();
        const char16_t* const t = line.utf16();
        const qsizetype n = line.size();
        qsizetype i = line.indexOf(u','); // the first field is the time
        if (i < 0)
            return std::nullopt;
        while (i < n) {
            // One field: from the character after a comma up to the next comma or the end.
            const qsizetype from = ++i;
            qsizetype colon = -1, colon2 = -1;
            for (; i < n && t[i] != u','; ++i)
                if (t[i] == u':') {
                    if (colon < 0)
                        colon = i;
                    else if (colon2 < 0)
                        colon2 = i;
                }
            if (colon < 0)
                continue;
            const qsizetype pmEnd = colon2 < 0 ? i : colon2;
            const auto c = integer(line.sliced(from, colon - from));
            const auto pm = integer(line.sliced(colon + 1, pmEnd - colon - 1));
            if (c && pm) {
                channels_.push_back(*c);
                wavelengths_.push_back(*pm);
            }
        }
        if (channels_.empty())
            return std::nullopt;
        return wlPacket(channels_, wavelengths_);
    }

    std::optional<QByteArray> os()
    {
        if (fields_.size() < 4)
            return std::nullopt;
        const auto channel = integer(fields_[1]);
        // A count that disagrees with the values marks a cut or damaged line.
        const auto count = integer(fields_[2]);
        if (!channel || !count || *count != fields_.size() - 3)
            return std::nullopt;
        wavelengths_.clear();
        for (qsizetype i = 3; i < fields_.size(); ++i) {
            const auto v = integer(fields_[i]);
            if (!v)
                return std::nullopt;
            wavelengths_.push_back(*v);
        }
        return osPacket(*channel, wavelengths_);
    }

    std::optional<QByteArray> raw()
    {
        if (fields_.size() < 3)
            return std::nullopt;
        QString hex;
        for (qsizetype i = 2; i < fields_.size(); ++i)
            hex += fields_[i];
        hex = hex.trimmed();
        if (hex.size() < 2 || hex.size() % 2 != 0)
            return std::nullopt;
        for (QChar ch : hex)
            if (!ch.isDigit() && !(ch >= u'a' && ch <= u'f') && !(ch >= u'A' && ch <= u'F'))
                return std::nullopt;
        return QByteArray::fromHex(hex.toLatin1());
    }

    QString name_;
    QString text_;
    QString kind_;
    qsizetype dataStart_ = 0;
    qsizetype pos_ = 0;
    double hz_ = kDefaultHz;
    QList<QStringView> fields_;
    std::vector<qint64> channels_, wavelengths_;
};

QByteArray readWhole(const QString& path, qint64 limit, const QString& tooLarge)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw FormatError(QStringLiteral("打不开文件：") + fileNameOf(path));
    if (limit >= 0 && file.size() > limit)
        throw FormatError(tooLarge);
    QByteArray bytes = file.readAll();
    if (limit >= 0 && bytes.size() > limit) // grew while read
        throw FormatError(tooLarge);
    return bytes;
}

QByteArray inflateText(const QString& path, const QString& lower)
{
    const QByteArray bytes = readWhole(path, -1, {});
    constexpr qint64 cap = replay::kInflatedTextLimit;
    QByteArray out;
    if (lower.endsWith(u".gz")) {
        out = codecs::gunzip(bytes, cap);
    } else if (lower.endsWith(u".xz")) {
        out = codecs::unxz(bytes, cap);
    } else if (lower.endsWith(u".bz2")) {
        out = codecs::bunzip2(bytes, cap);
    } else if (lower.endsWith(u".zip")) {
        const ZipEntries entries = ZipStore::read(bytes, cap, cap);
        if (entries.isEmpty())
            throw FormatError(QStringLiteral("压缩包是空的"));
        const auto hit = std::find_if(entries.begin(), entries.end(),
            [](const ZipEntries::Entry& e) { return e.first.toLower().endsWith(u".qx2dat"); });
        out = (hit != entries.end() ? *hit : entries.at(0)).second;
    } else {
        refuseKind();
    }
    if (out.size() > cap)
        throw FormatError(QStringLiteral("解开后超过 48MB"));
    return out;
}

// ---------------------------------------------------------------- captures

class PcapngSource : public ReplaySource {
public:
    // path set: read from the file (inflated once into memory when packed); else `bytes` is the capture.
    PcapngSource(QString name, QString path, QByteArray bytes)
        : name_(std::move(name))
        , path_(std::move(path))
        , bytes_(std::move(bytes))
        , memory_(path_.isEmpty() || isPacked(path_.toLower()))
    {
        if (!path_.isEmpty() && memory_)
            bytes_ = inflatePcapng(path_);
        probe();
        refuseWhenNothingReadable();
    }

    QString name() const override { return name_; }
    double nativeHz() const override { return hz_; }

    std::optional<QByteArray> next() override
    {
        if (!items_)
            reset();
        while (nextPending_ >= pending_.size()) {
            pending_.clear();
            nextPending_ = 0;
            auto item = items_->next();
            if (!item)
                return std::nullopt;
            if (auto* d = std::get_if<Qx2Datagram>(&*item)) {
                pending_.push_back(d->payload.toByteArray());
            } else if (auto* hs = std::get_if<Qx2HsFrames>(&*item)) {
                channels_.clear();
                for (int c = 1; c <= hs->channels; ++c)
                    channels_.push_back(c);
                for (const auto& f : hs->frames)
                    pending_.push_back(wlPacket(channels_, f.pm));
            }
        }
        return pending_[nextPending_++];
    }

    void reset() override
    {
        close();
        items_.emplace(openItems());
    }

    void close() override
    {
        if (items_)
            items_->close();
        items_.reset();
        pending_.clear();
        nextPending_ = 0;
    }

private:
    Qx2Items openItems() const { return memory_ ? Qx2Items::memory(bytes_) : Qx2Items::open(path_); }

    void probe()
    {
        static const QRegularExpression sampleHz(QStringLiteral("(?:^|\\s)sample_hz=(\\d+)"));
        Qx2Items items = openItems();
        // Frames are counted one by one, so a batch of high-speed frames gives the frame rate.
        qint64 count = 0, first = 0, last = 0;
        auto note = [&](qint64 t) {
            if (count++ == 0)
                first = t;
            last = t;
        };
        try {
            // Datagrams up to the first whole second of them (all in a shorter capture); high-speed
            // batches carry their frames' own times, so two of them are enough.
            int hsRecords = 0;
            while (hsRecords < 2) {
                auto item = items.next();
                if (!item)
                    break;
                if (auto* e = std::get_if<Qx2EventItem>(&*item)) {
                    if (e->name != QLatin1String("hs_start"))
                        continue;
                    if (const auto m = sampleHz.match(e->detail); m.hasMatch())
                        hz_ = m.captured(1).toDouble();
                    break;
                }
                if (auto* d = std::get_if<Qx2Datagram>(&*item)) {
                    note(d->timeNs);
                    if (last - first >= 1000000000)
                        break;
                } else if (auto* hs = std::get_if<Qx2HsFrames>(&*item)) {
                    for (const auto& f : hs->frames)
                        note(hs->timeNs + qint64(f.dtNs));
                    ++hsRecords;
                }
            }
        } catch (...) {
            items.close();
            throw;
        }
        items.close();
        if (hz_ == kDefaultHz && count >= 2)
            hz_ = (last - first < 1) ? kDefaultHz : clampHz(double(count - 1) * 1e9 / double(last - first));
    }

    // A capture whose every record is unreadable would play nothing without a word: it is refused with the
    // reader's reason, as a file that is no capture at all is. Reads up to the first record that plays.
    void refuseWhenNothingReadable() const
    {
        Qx2Items items = openItems();
        std::optional<QString> damage;
        try {
            while (auto item = items.next()) {
                if (std::holds_alternative<Qx2Datagram>(*item) || std::holds_alternative<Qx2HsFrames>(*item)) {
                    items.close();
                    return;
                }
            }
            damage = items.damage();
        } catch (...) {
            items.close();
            throw;
        }
        items.close();
        if (damage)
            throw FormatError(QStringLiteral("录制文件已损坏，读不出可播放的数据：") + *damage);
    }

    QString name_;
    QString path_;
    QByteArray bytes_;
    bool memory_;
    double hz_ = kDefaultHz;
    std::optional<Qx2Items> items_;
    std::vector<QByteArray> pending_;
    std::size_t nextPending_ = 0;
    std::vector<qint64> channels_;
};

// ---------------------------------------------------------------- old high-speed records

class Hs2Source : public ReplaySource {
public:
    static constexpr qint64 kHeader = 12;
    static constexpr qint64 kReadFrames = 256;

    Hs2Source(QString name, std::unique_ptr<QIODevice> device)
        : name_(std::move(name))
        , device_(std::move(device))
    {
        const qint64 size = device_->size();
        if (size < kHeader)
            throw FormatError(QStringLiteral("高速记录太短"));
        device_->seek(0);
        const QByteArray h = device_->read(kHeader);
        if (h.size() < kHeader)
            throw FormatError(QStringLiteral("高速记录太短"));
        auto le = [&h](int at, int bytes) {
            quint32 v = 0;
            for (int i = bytes - 1; i >= 0; --i)
                v = (v << 8) | quint8(h[at + i]);
            return v;
        };
        if (le(0, 4) != 0x48533231)
            throw FormatError(QStringLiteral("不是高速记录"));
        channels_ = int(le(4, 2));
        if (channels_ < 1 || channels_ > 63)
            throw FormatError(QStringLiteral("高速记录通道数不对"));
        record_ = 4 + 2 * channels_;
        hz_ = std::max(1.0, double(le(6, 2)));
        frames_ = (size - kHeader) / record_;
        const qint64 stated = le(8, 4);
        if (stated != 0 && stated <= frames_)
            frames_ = stated;
        for (int c = 1; c <= channels_; ++c)
            channelList_.push_back(c);
        pm_.resize(size_t(channels_));
    }

    QString name() const override { return name_; }
    double nativeHz() const override { return hz_; }

    std::optional<QByteArray> next() override
    {
        if (index_ >= frames_ || !device_->isOpen())
            return std::nullopt;
        if (buffer_.size() - bufPos_ < record_) {
            const qint64 want = std::min(kReadFrames, frames_ - index_) * record_;
            buffer_.clear();
            bufPos_ = 0;
            if (device_->seek(kHeader + index_ * record_))
                buffer_ = device_->read(want);
            if (buffer_.size() < record_) {
                index_ = frames_; // the file ended early
                return std::nullopt;
            }
        }
        const auto* p = reinterpret_cast<const uchar*>(buffer_.constData() + bufPos_ + 4);
        for (int c = 0; c < channels_; ++c)
            pm_[size_t(c)] = kReplayWlBasePm + (p[2 * c] | (p[2 * c + 1] << 8));
        bufPos_ += record_;
        ++index_;
        return wlPacket(channelList_, pm_);
    }

    void reset() override
    {
        index_ = 0;
        buffer_.clear();
        bufPos_ = 0;
    }

    void close() override { device_->close(); }

private:
    QString name_;
    std::unique_ptr<QIODevice> device_;
    int channels_ = 0;
    qint64 record_ = 0;
    double hz_ = 1;
    qint64 frames_ = 0;
    qint64 index_ = 0;
    QByteArray buffer_;
    qint64 bufPos_ = 0;
    std::vector<qint64> channelList_, pm_;
};

} // namespace

bool replayCanOpen(const QString& path)
{
    const QString lower = lowerName(path);
    if (lower.endsWith(u".hs2"))
        return true;
    const QStringView bare = unpacked(lower);
    return bare.endsWith(u".pcapng") || bare.endsWith(u".qx2dat");
}

bool replayKeepsRawFile(const QString& path)
{
    if (!replayCanOpen(path))
        return false;
    const QString lower = lowerName(path);
    if (lower.endsWith(u".hs2"))
        return true;
    QStringView base = unpacked(lower);
    base.chop(7); // ".pcapng" and ".qx2dat" are both seven letters
    return base.startsWith(u"qx2-hs-") || base.startsWith(u"raw_") || base.contains(u"-raw_");
}

std::unique_ptr<ReplaySource> textReplaySource(const QString& name, const QString& text)
{
    return std::make_unique<MemoryTextSource>(name, text);
}

std::unique_ptr<ReplaySource> captureReplaySource(const QString& name, QByteArray capture)
{
    return std::make_unique<PcapngSource>(name, QString(), std::move(capture));
}

std::unique_ptr<ReplaySource> hs2ReplaySource(const QString& name, std::unique_ptr<QIODevice> device)
{
    return std::make_unique<Hs2Source>(name, std::move(device));
}

std::unique_ptr<ReplaySource> openReplayFile(const QString& path)
{
    const QString name = fileNameOf(path);
    const QString lower = name.toLower();
    if (lower.endsWith(u".hs2")) {
        auto file = std::make_unique<QFile>(path);
        if (!file->open(QIODevice::ReadOnly))
            throw FormatError(QStringLiteral("打不开文件：") + name);
        return hs2ReplaySource(name, std::move(file));
    }
    const QStringView bare = unpacked(lower);
    if (bare.endsWith(u".pcapng"))
        return std::make_unique<PcapngSource>(name, path, QByteArray());
    if (!bare.endsWith(u".qx2dat"))
        refuseKind();
    if (isPacked(lower))
        return textReplaySource(name, QString::fromUtf8(inflateText(path, lower)));
    const QByteArray bytes = readWhole(
        path, replay::kTextLimit, QStringLiteral("文本记录超过 32MB，请播放高速记录（.pcapng、.hs2）或较短的文件"));
    if (!isValidUtf8(bytes))
        throw FormatError(QStringLiteral("文本记录不是 UTF-8：") + name);
    return textReplaySource(name, QString::fromUtf8(bytes));
}

} // namespace qx
