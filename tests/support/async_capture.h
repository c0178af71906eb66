#pragma once
// Collects the results of asynchronous calls for tests; it is also the calls' context object.
#include "qx_mobile/utils/result.h"

#include <QObject>
#include <QTest>
#include <functional>
#include <vector>

namespace qx::test {

template <class T> class Capture : public QObject {
public:
    std::function<void(const Result<T>&)> callback()
    {
        return [this](const Result<T>& r) { results.push_back(r); };
    }
    // Waits until n results arrived or the time is up.
    bool wait(int ms = 5000, std::size_t n = 1)
    {
        return QTest::qWaitFor([this, n] { return results.size() >= n; }, ms);
    }
    const Result<T>& result() const { return results.front(); }
    template <class U = T> const U& value() const { return results.front().value(); }
    const ApiError& error() const { return results.front().error(); }
    std::vector<Result<T>> results;
};

} // namespace qx::test
