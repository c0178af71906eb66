#pragma once
// The forward complex FFT of the high-speed analysis: in place, iterative radix-2, bit-reversed input order.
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

private:
    int n_ = 1;
    // Index pairs (a, b), a < b, exchanged by the bit-reversed reordering.
    std::vector<std::uint32_t> swaps_;
    // Twiddles e^(−2πi·k/len) of every stage len ≥ 8, stage after stage, k from 0 to len/2 − 1.
    std::vector<double> twRe_;
    std::vector<double> twIm_;
};

} // namespace qx
