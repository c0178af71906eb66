#pragma once
// The wavelength readings of "/api/data/wl", polled at the user's interval while the wavelength view is open,
// with at most one request in flight.
#include "qx_mobile/models/wavelength.h"
#include "qx_mobile/utils/api_error.h"

#include <QObject>
#include <optional>

class QTimer;

namespace qx {

class DataApi;

class WavelengthStore : public QObject {
    Q_OBJECT
public:
    static constexpr int kDefaultIntervalMs = 500;

    // The endpoint object must outlive the store (or its disposeStore).
    explicit WavelengthStore(const DataApi& dataApi, QObject* parent = nullptr);

    int intervalMs() const { return intervalMs_; }
    bool paused() const { return paused_; }
    bool busy() const { return busy_; }
    bool isPolling() const;
    const std::optional<WlFrame>& frame() const { return frame_; }
    const std::optional<ApiError>& error() const { return error_; }

    // Sets the interval (at least 1 ms), clears paused and restarts polling with one poll at once.
    void start(int intervalMs);
    void pause();
    void resume();
    // One poll now (the retry button); skipped while one is in flight.
    void pollOnce();
    // Stops for good; replies still outstanding are dropped.
    void disposeStore();

signals:
    void changed();

private:
    void restart();
    const DataApi& dataApi_;
    int intervalMs_ = kDefaultIntervalMs;
    bool paused_ = false;
    bool busy_ = false;
    bool disposed_ = false;
    quint64 generation_ = 0;
    std::optional<WlFrame> frame_;
    std::optional<ApiError> error_;
    QTimer* timer_;
};

} // namespace qx
