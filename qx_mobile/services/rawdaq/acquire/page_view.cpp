/*
 * Writes the pages' choices into the controller's settings value, held by reference, and calls the
 * notify function after a change. The setters compare first and stay quiet on a repeated value,
 * except that the automatic configuration is stored and announced on each call.
 */
#include "qx_mobile/services/rawdaq/acquire/page_view.h"

namespace qx {

PageView::PageView(DaqSettings& settings, std::function<void()> notify)
    : settings_(settings)
    , notify_(std::move(notify))
{ }

void PageView::setPageFont(const PageFonts& f)
{
    bool changed = false;
    // A size left unset keeps its value. The clamped number is compared, so a request beyond the
    // range notifies nobody when the field already holds that limit.
    const auto set = [&](int& field, std::optional<int> v) {
        if (!v)
            return;
        const int c = DaqSettings::kFont.clamp(*v);
        changed |= c != field;
        field = c;
    };
    set(settings_.wlFont, f.wl);
    set(settings_.osFont, f.os);
    set(settings_.rawFont, f.raw);
    set(settings_.termFont, f.term);
    if (changed)
        notify_();
}

void PageView::setSpectrumPlot(const QString& style)
{
    if (!DaqSettings::isPlotStyle(style) || style == settings_.spectrumPlot)
        return;
    settings_.spectrumPlot = style;
    notify_();
}

void PageView::setAutoConf(const AutoConf& conf)
{
    settings_.autoConf = conf;
    notify_();
}

void PageView::setWlPick(const std::vector<int>& picks)
{
    if (picks == settings_.wlPick)
        return;
    settings_.wlPick = picks;
    notify_();
}

void PageView::setPvPick(const std::vector<int>& picks)
{
    if (picks == settings_.pvPick)
        return;
    settings_.pvPick = picks;
    notify_();
}

void PageView::setGrouped(std::optional<bool> pv, std::optional<bool> wl)
{
    bool changed = false;
    if (pv && *pv != pvGrouped_) {
        pvGrouped_ = *pv;
        changed = true;
    }
    if (wl && *wl != wlGrouped_) {
        wlGrouped_ = *wl;
        changed = true;
    }
    if (changed)
        notify_();
}

} // namespace qx
