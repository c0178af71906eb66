#pragma once
// The latest spectrum per channel with a change counter; filled from UDP frames or the web feed.
#include <QObject>
#include <QtGlobal>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace qx {

// One spectrum of one channel; immutable once made and shared by reference.
struct SpectrumFrame {
    int channel = 0;
    qint64 receivedAt = 0; // µs since the epoch
    std::vector<double> wavelengths; // pm, one per sample
    std::vector<double> intensities;
    std::optional<qint64> counter; // a repeat of the same counter is the same spectrum

    SpectrumFrame() = default;
    SpectrumFrame(int channel, qint64 receivedAt, std::vector<double> wavelengths, std::vector<double> intensities,
        std::optional<qint64> counter);

    // Received more than 10 whole seconds before nowUs.
    bool isStale(qint64 nowUs) const;
};

using SpectrumFramePtr = std::shared_ptr<const SpectrumFrame>;

class SpectrumStore : public QObject {
    Q_OBJECT
public:
    explicit SpectrumStore(QObject* parent = nullptr);

    void push(SpectrumFramePtr frame);
    void push(SpectrumFrame frame);
    // Forgets every frame; the version rises and listeners hear of it even when empty.
    void clear();

    std::vector<int> channels() const;
    const std::map<int, SpectrumFramePtr>& latest() const { return latest_; }
    SpectrumFramePtr latest(int channel) const;
    quint64 version() const { return version_; }

signals:
    void changed();

private:
    std::map<int, SpectrumFramePtr> latest_;
    quint64 version_ = 0;
};

} // namespace qx
