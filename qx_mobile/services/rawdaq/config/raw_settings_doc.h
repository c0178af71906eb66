#pragma once
// The settings part of a monitoring configuration: its JSON document, the strict reader, and how it is
// taken from and put onto an acquisition controller.
#include "qx_mobile/services/pv/auto_conf.h"
#include "qx_mobile/services/rawdaq/acquire/os_window.h"

#include <QString>
#include <optional>
#include <stdexcept>
#include <vector>

namespace qx {

// The settings and physical-quantity lists of an acquisition controller that a configuration reads and writes.
// Setters clamp or ignore as the controller does.
class RawDaqSettings {
public:
    virtual ~RawDaqSettings() = default;

    virtual int sampleHz() const = 0;
    virtual int rawLimit() const = 0;
    virtual int wlFont() const = 0;
    virtual int osFont() const = 0;
    virtual int rawFont() const = 0;
    virtual int termFont() const = 0;
    virtual int wlStatLen() const = 0;
    virtual int wlDevYellow() const = 0;
    virtual int wlDevRed() const = 0;
    virtual int wlRateYellow() const = 0;
    virtual int wlRateRed() const = 0;
    virtual OsWavelengthWindow osWindow() const = 0;
    virtual QString spectrumPlot() const = 0;
    virtual bool syncData() const = 0;
    virtual bool pvEnabled() const = 0;
    virtual int trendLen() const = 0;
    virtual int trendCount() const = 0;
    virtual int trendHeight() const = 0;
    virtual bool trendAuto() const = 0;
    virtual int trendRatio() const = 0;
    virtual QString trendStyle() const = 0;
    virtual std::vector<int> wlPick() const = 0;
    virtual std::vector<int> pvPick() const = 0;
    virtual AutoConf autoConf() const = 0;
    virtual int listenPort() const = 0;
    virtual QString sensorsJson() const = 0;
    virtual QString alertsJson() const = 0;

    virtual void setSampleHz(int hz) = 0;
    virtual void setRawLimit(int n) = 0;
    virtual void setPageFont(
        std::optional<int> wl, std::optional<int> os, std::optional<int> raw, std::optional<int> term)
        = 0;
    virtual void setWlStats(std::optional<int> len, std::optional<int> devYellow, std::optional<int> devRed,
        std::optional<int> rateYellow, std::optional<int> rateRed)
        = 0;
    virtual void setOsRange(int startPm, int endPm) = 0;
    virtual void applyOsWindow(const OsWavelengthWindow& window) = 0;
    virtual void setSpectrumPlot(const QString& style) = 0;
    virtual void setSyncData(bool on) = 0;
    virtual void setPvEnabled(bool on) = 0;
    virtual void setTrend(std::optional<bool> autoScale, std::optional<int> count, std::optional<int> height,
        std::optional<int> len, std::optional<int> ratio, std::optional<QString> style)
        = 0;
    virtual void setWlPick(const std::vector<int>& list) = 0;
    virtual void setPvPick(const std::vector<int>& list) = 0;
    virtual void setAutoConf(const AutoConf& conf) = 0;
    virtual bool setListenPort(int port) = 0;
    virtual void setPvConfig(const QString& sensors, const QString& alerts) = 0;
};

// The settings of a newly made controller with its setter limits, held without a socket or a notifier.
class RawDaqSettingsState final : public RawDaqSettings {
public:
    int sampleHz() const override { return sampleHz_; }
    int rawLimit() const override { return rawLimit_; }
    int wlFont() const override { return wlFont_; }
    int osFont() const override { return osFont_; }
    int rawFont() const override { return rawFont_; }
    int termFont() const override { return termFont_; }
    int wlStatLen() const override { return wlStatLen_; }
    int wlDevYellow() const override { return wlDevYellow_; }
    int wlDevRed() const override { return wlDevRed_; }
    int wlRateYellow() const override { return wlRateYellow_; }
    int wlRateRed() const override { return wlRateRed_; }
    OsWavelengthWindow osWindow() const override { return osWindow_; }
    QString spectrumPlot() const override { return spectrumPlot_; }
    bool syncData() const override { return syncData_; }
    bool pvEnabled() const override { return pvEnabled_; }
    int trendLen() const override { return trendLen_; }
    int trendCount() const override { return trendCount_; }
    int trendHeight() const override { return trendHeight_; }
    bool trendAuto() const override { return trendAuto_; }
    int trendRatio() const override { return trendRatio_; }
    QString trendStyle() const override { return trendStyle_; }
    std::vector<int> wlPick() const override { return wlPick_; }
    std::vector<int> pvPick() const override { return pvPick_; }
    AutoConf autoConf() const override { return autoConf_; }
    int listenPort() const override { return listenPort_; }
    QString sensorsJson() const override { return sensorsJson_; }
    QString alertsJson() const override { return alertsJson_; }

    void setSampleHz(int hz) override;
    void setRawLimit(int n) override;
    void setPageFont(
        std::optional<int> wl, std::optional<int> os, std::optional<int> raw, std::optional<int> term) override;
    void setWlStats(std::optional<int> len, std::optional<int> devYellow, std::optional<int> devRed,
        std::optional<int> rateYellow, std::optional<int> rateRed) override;
    void setOsRange(int startPm, int endPm) override;
    void applyOsWindow(const OsWavelengthWindow& window) override;
    void setSpectrumPlot(const QString& style) override;
    void setSyncData(bool on) override { syncData_ = on; }
    void setPvEnabled(bool on) override { pvEnabled_ = on; }
    void setTrend(std::optional<bool> autoScale, std::optional<int> count, std::optional<int> height,
        std::optional<int> len, std::optional<int> ratio, std::optional<QString> style) override;
    void setWlPick(const std::vector<int>& list) override { wlPick_ = list; }
    void setPvPick(const std::vector<int>& list) override { pvPick_ = list; }
    void setAutoConf(const AutoConf& conf) override { autoConf_ = conf; }
    bool setListenPort(int port) override;
    void setPvConfig(const QString& sensors, const QString& alerts) override;

private:
    int sampleHz_ = 0;
    int rawLimit_ = 50;
    int wlFont_ = 11, osFont_ = 12, rawFont_ = 12, termFont_ = 13;
    int wlStatLen_ = 100;
    int wlDevYellow_ = 10, wlDevRed_ = 50, wlRateYellow_ = 10, wlRateRed_ = 50;
    OsWavelengthWindow osWindow_;
    QString spectrumPlot_ = QStringLiteral("basic");
    bool syncData_ = false;
    bool pvEnabled_ = false;
    int trendLen_ = 120, trendCount_ = 2, trendHeight_ = 140;
    bool trendAuto_ = true;
    int trendRatio_ = 25;
    QString trendStyle_ = QStringLiteral("basic");
    std::vector<int> wlPick_, pvPick_;
    AutoConf autoConf_;
    int listenPort_ = 8190;
    QString sensorsJson_ = QStringLiteral("[]");
    QString alertsJson_ = QStringLiteral("[]");
};

// What the strict reader raises; message() is a Chinese text for the user.
class RawSettingsFormatException : public std::runtime_error {
public:
    explicit RawSettingsFormatException(const QString& message);
    QString message() const { return QString::fromUtf8(what()); }
};

// Immutable value; fields in the order of the JSON document.
struct RawSettingsDoc {
    int sampleHz = 0;
    int rawLimit = 50;
    int wlFont = 11;
    int osFont = 12;
    int rawFont = 12;
    int termFont = 13;
    int wlStatLen = 100;
    int wlDevYellow = 10;
    int wlDevRed = 50;
    int wlRateYellow = 10;
    int wlRateRed = 50;
    int osMinPm = 1525000;
    int osMaxPm = 1565000;
    QString spectrumPlot = QStringLiteral("basic");
    QString style = QStringLiteral("basic");
    bool syncData = false;
    bool pvEnabled = false;
    int trendLen = 120;
    int trendCount = 2;
    int trendHeight = 140;
    bool trendAuto = true;
    int trendRatio = 25;
    QString trendStyle = QStringLiteral("basic");
    std::vector<int> wlPick;
    std::vector<int> pvPick;
    AutoConf autoConf;
    int listenPort = 8190;

    static constexpr int kVersion = 2;
    static const char* const kKind; // "qx-mobile-raw-settings"

    // The 29 keys a document may hold: "kind", "version" and the fields above.
    static const std::vector<const char*>& knownKeys();

    Json toJson() const;
    QString encode() const;
    // Raise RawSettingsFormatException with the first failing rule's message.
    static RawSettingsDoc decode(const QString& text);
    static RawSettingsDoc decodeValue(const Json& value);

    static RawSettingsDoc fromDaq(const RawDaqSettings& daq, const QString& style = QStringLiteral("basic"));
    void apply(RawDaqSettings& daq) const;

    bool operator==(const RawSettingsDoc&) const = default;
};

} // namespace qx
