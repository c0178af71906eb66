#pragma once
// Reconnect delays that double from a base up to a ceiling, each with ±20 % jitter.
#include <chrono>
#include <functional>

namespace qx {

class ExponentialBackoff {
public:
    // Uniform reals in [0, 1).
    using Random = std::function<double()>;

    explicit ExponentialBackoff(std::chrono::milliseconds base = std::chrono::milliseconds(1000),
        std::chrono::milliseconds max = std::chrono::milliseconds(30000), Random random = {});

    // The next delay, never above max; counts an attempt.
    std::chrono::milliseconds next();
    void reset() { attempt_ = 0; }
    int attempt() const { return attempt_; }
    std::chrono::milliseconds base() const { return base_; }
    std::chrono::milliseconds max() const { return max_; }

private:
    std::chrono::milliseconds base_;
    std::chrono::milliseconds max_;
    Random random_;
    int attempt_ = 0;
};

} // namespace qx
