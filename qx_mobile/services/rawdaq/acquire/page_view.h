#pragma once
// What the direct-mode pages show and how: the active page and the grouping, and the setters of the
// settings only the pages read (fonts, plot style, picks, the automatic configuration's form).
#include "qx_mobile/services/pv/auto_conf.h"
#include "qx_mobile/services/rawdaq/acquire/daq_settings.h"

#include <QString>
#include <functional>
#include <optional>
#include <vector>

namespace qx {

class PageView {
public:
    struct PageFonts {
        std::optional<int> wl, os, raw, term;
    };

    // The settings value is the controller's; changes notify through it.
    PageView(DaqSettings& settings, std::function<void()> notify);

    const QString& activePage() const { return activePage_; }
    bool wlGrouped() const { return wlGrouped_; }
    bool pvGrouped() const { return pvGrouped_; }

    void setPageFont(const PageFonts& fonts);
    void setSpectrumPlot(const QString& style);
    void setAutoConf(const AutoConf& conf);
    void setWlPick(const std::vector<int>& picks);
    void setPvPick(const std::vector<int>& picks);
    void setGrouped(std::optional<bool> pv, std::optional<bool> wl);

private:
    friend class RawDaqController; // sets the active page, which steers the data path

    DaqSettings& settings_;
    std::function<void()> notify_;
    QString activePage_ = QStringLiteral("wl");
    bool wlGrouped_ = false, pvGrouped_ = false;
};

} // namespace qx
