#pragma once
// The transforms of the high-speed analysis: a forward complex FFT (in place, iterative, radix 4 with one
// radix-2 stage for odd powers) and the real-input transform built on a complex one of half the length.
#include <cstdint>
#include <vector>

namespace qx {

class HsFft {
public:
    // n must be a power of two (1 included); anything else throws std::invalid_argument.
    explicit HsFft(int n = 1);

    int size() const { return n_; }
    // Transforms the n values re[j] + i·im[j] in place: Y[k] = Σ y[j]·e^(−2πi·jk/n).
    void forward(double* re, double* im) const;
    // The same for values already in bit-reversed order (re[bitReversed()[j]] holds y[j]).
    void forwardReordered(double* re, double* im) const;
    // The bit-reversed index of every j below n.
    const std::vector<std::uint32_t>& bitReversed() const { return rev_; }

private:
    struct Stage {
        int quarter = 0; // a stage joins four transforms of this length
        std::size_t twiddles = 0; // offset of its six tables (w, w², w³, real and imaginary) in tw_
        std::size_t stride = 0; // from one table to the next
    };
    // Tables a power of two apart would share cache sets; one line between them keeps them apart.
    static constexpr std::size_t kPad = 8;

    int n_ = 1;
    bool radix2First_ = false;
    std::vector<std::uint32_t> rev_;
    std::vector<Stage> stages_;
    std::vector<double> tw_;
};

// The transform of n real values (n a power of two from 2 on), through a complex transform of n/2 points.
class HsRealFft {
public:
    explicit HsRealFft(int n = 2);

    int size() const { return n_; }
    // |X[k]|² for k = 0 .. n/2 − 1 of X = the transform of (x[j] − offset)·w[j] (w null: no window).
    // re and im are scratch of n/2 values each; power receives n/2 values. Allocates nothing. The three
    // run fastest when they do not start a multiple of 4 KiB apart (see scratch()).
    void power(const double* x, const double* w, double offset, double* re, double* im, double* power) const;

    // Room for re, im and power in one buffer, and where each starts, a few cache lines apart.
    struct Scratch {
        std::size_t size = 0, re = 0, im = 0, power = 0;
    };
    Scratch scratch() const;

private:
    void scatter(const double* x, const double* w, double offset, double* re, double* im) const;

    int n_ = 2;
    HsFft half_;
    // e^(−2πi·k/n) for k below n/2, real parts then imaginary ones: joins the even and odd halves.
    std::vector<double> split_;
    std::size_t splitIm_ = 0;
};

} // namespace qx
