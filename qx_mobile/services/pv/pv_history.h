#pragma once
// Recent values per sensor id: bounded rings for the alarm rate, the window statistics,
// the deviation and rate column, and the trend lists.
#include <QtGlobal>
#include <cstddef>
#include <memory>
#include <unordered_map>
#include <vector>

namespace qx {

// Fixed-capacity ring, oldest first; pushing beyond the capacity drops the oldest entry.
template <class T> class PvRing {
public:
    explicit PvRing(std::size_t capacity = 0)
        : cap_(capacity)
    { }
    std::size_t size() const { return count_; }
    bool empty() const { return count_ == 0; }
    std::size_t capacity() const { return cap_; }
    // i = 0 is the oldest.
    const T& at(std::size_t i) const
    {
        std::size_t k = head_ + i;
        if (k >= buf_.size())
            k -= buf_.size();
        return buf_[k];
    }
    const T& back() const { return at(count_ - 1); }
    void push(const T& v)
    {
        if (cap_ == 0)
            return;
        if (buf_.size() < cap_ && count_ == buf_.size()) {
            // Still growing: the ring is contiguous from head_ = 0.
            buf_.push_back(v);
            ++count_;
            return;
        }
        if (count_ < cap_) {
            std::size_t k = head_ + count_;
            if (k >= buf_.size())
                k -= buf_.size();
            buf_[k] = v;
            ++count_;
            return;
        }
        buf_[head_] = v;
        if (++head_ == buf_.size())
            head_ = 0;
    }
    void clear()
    {
        buf_.clear();
        head_ = count_ = 0;
    }
    // Keeps the newest `capacity` entries and caps the ring there.
    void setCapacity(std::size_t capacity)
    {
        std::vector<T> keep;
        const std::size_t n = std::min(count_, capacity);
        keep.reserve(n);
        for (std::size_t i = count_ - n; i < count_; ++i)
            keep.push_back(at(i));
        buf_ = std::move(keep);
        head_ = 0;
        count_ = n;
        cap_ = capacity;
    }
    std::vector<T> toVector() const
    {
        std::vector<T> out;
        out.reserve(count_);
        for (std::size_t i = 0; i < count_; ++i)
            out.push_back(at(i));
        return out;
    }

private:
    std::vector<T> buf_;
    std::size_t head_ = 0;
    std::size_t count_ = 0;
    std::size_t cap_;
};

struct PvSample {
    qint64 timeMs = 0;
    double value = 0;
    bool operator==(const PvSample&) const = default;
};

class PvHistory {
public:
    static constexpr std::size_t kLimit = 2000;
    using Ring = PvRing<PvSample>;

    void add(qint64 id, qint64 timeMs, double value);
    // The newest `count` samples of the id, oldest first; fewer when it holds fewer.
    std::vector<PvSample> last(qint64 id, int count) const;
    std::size_t size(qint64 id) const;
    void clear();

    // The id's ring, made empty on first use; stays valid until clear().
    Ring& ring(qint64 id);
    const Ring* find(qint64 id) const;
    // Steps on every clear(), so holders of ring pointers know to look again.
    quint64 generation() const { return generation_; }

private:
    std::unordered_map<qint64, std::unique_ptr<Ring>> rings_;
    quint64 generation_ = 0;
};

} // namespace qx
