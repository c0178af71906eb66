#pragma once
// The eight built-in demonstration signals: each a deterministic function from a frame index to one
// wavelength frame, with a fixed rate and length, and the replay source that sends one.
#include "qx_mobile/services/rawdaq/replay/replay_models.h"

#include <QString>
#include <array>
#include <optional>

namespace qx {

// In the order of the replay page and of a playlist.
enum class ReplayDemo { fbgSlow, fbgMid, fan, engine, pipe, fpFast, spring, bearing };

// What a demonstration imitates: 应变 (strain, slow wavelength trends) or 振动 (vibration, spectra).
enum class ReplayDemoKind { strain, vibration };

struct ReplayDemoInfo {
    ReplayDemo demo;
    const char* key; // the member's name, its identity in selections ("fbgSlow" ...)
    QString label;
    ReplayDemoKind kind;
    double hz; // frames per second
    qint64 frames; // frames of one pass
    QString description;
};

const std::array<ReplayDemo, 8>& replayDemos();
const ReplayDemoInfo& replayDemoInfo(ReplayDemo demo);
std::optional<ReplayDemo> replayDemoFromKey(const QString& key);
// Bearing impacts in one pass: nearest(frames / hz × 94.5).
qint64 bearingEvents(ReplayDemo demo);
// Frame n (0-based, below the pass length) of the demonstration as a wavelength frame body.
QByteArray demoFrame(ReplayDemo demo, qint64 n);

class DemoSource : public ReplaySource {
public:
    explicit DemoSource(ReplayDemo demo)
        : demo_(demo)
    { }
    QString name() const override;
    double nativeHz() const override;
    std::optional<QByteArray> next() override;
    void reset() override { index_ = 0; }
    void close() override { }
    ReplayDemo demo() const { return demo_; }

private:
    ReplayDemo demo_;
    qint64 index_ = 0;
};

} // namespace qx
