#pragma once
// High-speed capture analysis: keeps the recent samples of the shown channels, watches for the first rising
// crossing of the trigger level and averages the windowed amplitude spectra of the first shown channel.
#include "qx_mobile/services/rawdaq/hs/hs_spectrum.h"

#include <QtGlobal>
#include <array>
#include <optional>
#include <span>
#include <vector>

namespace qx {

class HsCapture {
public:
    // Named values of configure; an absent one keeps the current value.
    // Use: capture.configure({.channels = 8, .shown = std::vector<int>{5, 1}}).
    struct Config {
        std::optional<int> sampleHz;
        std::optional<int> channels;
        std::optional<std::vector<int>> shown;
        std::optional<int> block;
        std::optional<HsWindow> window;
        std::optional<int> overlapPercent;
        std::optional<bool> db;
        std::optional<int> displayKeep;
    };

    // The recent values of one shown channel; preallocated to its capacity.
    struct Ring_ {
        int capacity = 0;
        std::vector<double> values;
        int count = 0; // values stored until full
        int head = 0; // the oldest value once full
        void add(double v);
    };

    static constexpr int kTriggerPm = 1520500;
    static constexpr int kTrigHistoryLen = 8;

    HsCapture();

    // True when applied; false leaves everything unchanged.
    bool configure(const Config& values);
    // One sample row, one pm value per channel; throws HsFault when its length is not `channels`.
    void push(qint64 index, std::span<const int> row);
    // Forgets the samples, the trigger and the spectrum; the trigger history is kept.
    void resetSession();
    // The stored values of each shown channel, oldest first.
    std::vector<std::vector<double>> series() const;

    int sampleHz() const { return sampleHz_; }
    int channels() const { return channels_; }
    const std::vector<int>& shown() const { return shown_; }
    int block() const { return block_; }
    HsWindow window() const { return window_; }
    int overlapPercent() const { return overlapPercent_; }
    bool db() const { return db_; }
    int displayKeep() const { return displayKeep_; }
    HsAverage average() const { return average_; }

    // While frozen, rows are counted (and the trigger watched) but not stored.
    bool frozen() const { return frozen_; }
    void setFrozen(bool frozen) { frozen_ = frozen; }

    qint64 samples() const { return samples_; }
    std::optional<qint64> triggerAt() const { return triggerAt_; }
    // Oldest first, at most the last 8 values of the first shown channel.
    std::vector<int> trigHistory() const;

    const std::vector<Ring_>& rings() const { return rings_; }
    const std::vector<std::vector<double>>& blocks() const { return blocks_; }
    int fill() const { return fill_; }
    // The running mean of the block spectra (block/2 values); null (none) before the first block.
    const std::vector<double>* meanSpectrum() const { return hasMean_ ? &meanSpectrum_ : nullptr; }
    int meanCount() const { return meanCount_; }
    // The latest mean as shown to the page (the same values as meanSpectrum).
    const std::vector<double>* spectrum() const { return meanSpectrum(); }

private:
    void rememberTrigger_(qint64 index, std::span<const int> row);
    void emitSpectrum_();
    void prepareAnalysis_();

    int sampleHz_ = 20000;
    int channels_ = 1;
    std::vector<int> shown_ { 0 };
    int block_ = 1024;
    HsWindow window_ = HsWindow::hann;
    int overlapPercent_ = 50;
    bool db_ = false;
    int displayKeep_ = 5000;
    HsAverage average_ = HsAverage::linear;
    bool frozen_ = false;
    qint64 samples_ = 0;
    std::optional<qint64> triggerAt_;

    std::array<int, kTrigHistoryLen> trigHistory_ {};
    int trigCount_ = 0;
    int trigHead_ = 0;

    std::vector<Ring_> rings_;
    std::vector<std::vector<double>> blocks_;
    int fill_ = 0;

    std::vector<double> meanSpectrum_;
    bool hasMean_ = false;
    int meanCount_ = 0;

    // Prepared once per block length and window, so that a spectrum costs no allocation.
    std::optional<hs_spectrum::HsAmplitudePlan> plan_;
    std::vector<double> amp_;
};

} // namespace qx
