/*
 * Forwards the settings interface to a live acquisition controller, so a configuration can be read
 * from it or written to it without knowing the controller type. Readers take the controller's
 * value at the moment of the call and writers go through its own setters, so no second copy can
 * drift apart. The automatic-configuration parameters are the exception: their reader and writer
 * both work on a member of this object. Setters that take several optional values bundle them into
 * one argument for the controller.
 */
#pragma once
// The acquisition controller seen as the settings a monitoring configuration reads and writes.
#include "qx_mobile/services/rawdaq/acquire/raw_daq_controller.h"
#include "qx_mobile/services/rawdaq/config/raw_settings_doc.h"

namespace qx {

// Two adapters over one controller share its settings, but each carries its own
// automatic-configuration parameters.
class RawDaqControllerSettings final : public RawDaqSettings {
public:
    // The controller does not hold the automatic-configuration parameters; they live here, beside it.
    explicit RawDaqControllerSettings(RawDaqController& daq, AutoConf autoConf = {})
        : daq_(daq)
        , autoConf_(std::move(autoConf))
    { }

    int sampleHz() const override { return daq_.sampleHz(); }
    int rawLimit() const override { return daq_.rawLimit(); }
    int wlFont() const override { return daq_.wlFont(); }
    int osFont() const override { return daq_.osFont(); }
    int rawFont() const override { return daq_.rawFont(); }
    int termFont() const override { return daq_.termFont(); }
    int wlStatLen() const override { return daq_.wlStatLen(); }
    int wlDevYellow() const override { return daq_.wlDevYellow(); }
    int wlDevRed() const override { return daq_.wlDevRed(); }
    int wlRateYellow() const override { return daq_.wlRateYellow(); }
    int wlRateRed() const override { return daq_.wlRateRed(); }
    OsWavelengthWindow osWindow() const override { return daq_.osWindow(); }
    QString spectrumPlot() const override { return daq_.spectrumPlot(); }
    bool syncData() const override { return daq_.syncData(); }
    bool pvEnabled() const override { return daq_.pvEnabled(); }
    int trendLen() const override { return daq_.trendLen(); }
    int trendCount() const override { return daq_.trendCount(); }
    int trendHeight() const override { return daq_.trendHeight(); }
    bool trendAuto() const override { return daq_.trendAuto(); }
    int trendRatio() const override { return daq_.trendRatio(); }
    QString trendStyle() const override { return daq_.trendStyle(); }
    std::vector<int> wlPick() const override { return daq_.wlPick(); }
    std::vector<int> pvPick() const override { return daq_.pvPick(); }
    // Returns a copy, so changing the result has no effect until it is handed to setAutoConf.
    AutoConf autoConf() const override { return autoConf_; }
    int listenPort() const override { return daq_.listenPort(); }
    QString sensorsJson() const override { return daq_.sensorsJson(); }
    QString alertsJson() const override { return daq_.alertsJson(); }

    void setSampleHz(int hz) override { daq_.setSampleHz(hz); }
    void setRawLimit(int n) override { daq_.setRawLimit(n); }
    void setPageFont(
        std::optional<int> wl, std::optional<int> os, std::optional<int> raw, std::optional<int> term) override
    {
        // The braces fill the controller's argument by position, and all four values have the same
        // type, so a swapped pair would compile and change the wrong font.
        daq_.setPageFont({ wl, os, raw, term });
    }
    void setWlStats(std::optional<int> len, std::optional<int> devYellow, std::optional<int> devRed,
        std::optional<int> rateYellow, std::optional<int> rateRed) override
    {
        // Position matters here too: length first, then the deviation pair, then the rate pair,
        // yellow before red in each.
        daq_.setWlStats({ len, devYellow, devRed, rateYellow, rateRed });
    }
    void setOsRange(int startPm, int endPm) override { daq_.setOsRange(startPm, endPm); }
    void applyOsWindow(const OsWavelengthWindow& window) override { daq_.applyOsWindow(window); }
    void setSpectrumPlot(const QString& style) override { daq_.setSpectrumPlot(style); }
    void setSyncData(bool on) override { daq_.setSyncData(on); }
    void setPvEnabled(bool on) override { daq_.setPvEnabled(on); }
    void setTrend(std::optional<bool> autoScale, std::optional<int> count, std::optional<int> height,
        std::optional<int> len, std::optional<int> ratio, std::optional<QString> style) override
    {
        // style is a by-value parameter that is not used again, so its text is moved rather than
        // copied.
        daq_.setTrend({ autoScale, count, height, len, ratio, std::move(style) });
    }
    void setWlPick(const std::vector<int>& list) override { daq_.setWlPick(list); }
    void setPvPick(const std::vector<int>& list) override { daq_.setPvPick(list); }
    void setAutoConf(const AutoConf& conf) override { autoConf_ = conf; }
    // The one setter here that returns a result, so the controller's answer is passed on to the
    // caller.
    bool setListenPort(int port) override { return daq_.setListenPort(port); }
    void setPvConfig(const QString& sensors, const QString& alerts) override { daq_.setPvConfig(sensors, alerts); }

private:
    // Not owned: the controller must outlive this object.
    RawDaqController& daq_;
    AutoConf autoConf_;
};

} // namespace qx
