#pragma once
// A bounded ring of the newest values, oldest first: the live histories and trend lists.
#include <cstddef>
#include <utility>
#include <vector>

namespace qx {

// Grows up to its capacity, then each push replaces the oldest entry; capacity 0 holds nothing.
template <class T> class RingBuffer {
public:
    explicit RingBuffer(std::size_t capacity = 0)
        : cap_(capacity)
    { }

    std::size_t size() const { return data_.size(); }
    bool empty() const { return data_.empty(); }
    std::size_t capacity() const { return cap_; }
    // i = 0 is the oldest.
    const T& operator[](std::size_t i) const
    {
        std::size_t k = head_ + i;
        if (k >= data_.size())
            k -= data_.size();
        return data_[k];
    }
    const T& front() const { return (*this)[0]; }
    const T& back() const { return (*this)[data_.size() - 1]; }

    void push(const T& v)
    {
        if (T* slot = pushSlot())
            *slot = v;
    }
    // The slot a push fills, newest from now on, for a caller that overwrites it in place: once the
    // ring is full it is the oldest entry's, with whatever storage that holds. Null at capacity 0.
    T* pushSlot()
    {
        if (data_.size() < cap_) {
            // Still growing: the ring is contiguous from head_ = 0.
            data_.emplace_back();
            return &data_.back();
        }
        if (cap_ == 0)
            return nullptr;
        T* slot = &data_[head_];
        if (++head_ == data_.size())
            head_ = 0;
        return slot;
    }
    void clear()
    {
        data_.clear();
        head_ = 0;
    }
    // Keeps the newest `capacity` entries and caps the ring there.
    void setCapacity(std::size_t capacity)
    {
        if (capacity == cap_)
            return;
        std::vector<T> kept;
        const std::size_t n = size() < capacity ? size() : capacity;
        kept.reserve(n);
        for (std::size_t i = size() - n; i < size(); ++i)
            kept.push_back((*this)[i]);
        data_ = std::move(kept);
        head_ = 0;
        cap_ = capacity;
    }
    std::vector<T> toVector() const
    {
        std::vector<T> out;
        out.reserve(size());
        for (std::size_t i = 0; i < size(); ++i)
            out.push_back((*this)[i]);
        return out;
    }

private:
    std::vector<T> data_;
    std::size_t head_ = 0;
    std::size_t cap_;
};

} // namespace qx
