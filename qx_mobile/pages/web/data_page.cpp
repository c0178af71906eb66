/*
 * Keeps a tab bar above a single open view and swaps that view when the tab or the session
 * changes. Showing the page looks up the session, and openTab then builds the view for the current
 * tab. A tab change leads to the same openTab, so both paths share view_ and bound_. Before a
 * session is bound there is no view, and the tab choice waits in the tab bar.
 */
#include "qx_mobile/pages/web/data_page.h"

#include "qx_mobile/pages/web/spectrum_view.h"
#include "qx_mobile/pages/web/wavelength_view.h"
#include "qx_mobile/services/session/active_session.h"
#include "qx_mobile/services/session/active_session_scope.h"
#include "qx_mobile/state/settings_store.h"

#include <QLabel>
#include <QTabBar>
#include <QVBoxLayout>

namespace qx::web {

DataPage::DataPage(SettingsStore* settings, PrefStore* prefs, QWidget* parent)
    : QWidget(parent)
    , settings_(settings)
    , prefs_(prefs)
{
    setObjectName(QStringLiteral("dataPage"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* bar = new QWidget(this);
    bar->setProperty("qxRole", QStringLiteral("topBar"));
    auto* barColumn = new QVBoxLayout(bar);
    barColumn->setContentsMargins(16, 6, 8, 0);
    barColumn->setSpacing(2);
    auto* title = new QLabel(QStringLiteral("数据"), bar);
    title->setProperty("qxRole", QStringLiteral("topBarTitle"));
    barColumn->addWidget(title);
    tabs_ = new QTabBar(bar);
    tabs_->setDrawBase(false);
    tabs_->setExpanding(false);
    tabs_->addTab(QStringLiteral("波长"));
    tabs_->addTab(QStringLiteral("光谱"));
    tabs_->setCurrentIndex(wavelengthTab);
    barColumn->addWidget(tabs_);
    column->addWidget(bar);

    auto* body = new QWidget(this);
    bodyBox_ = new QVBoxLayout(body);
    bodyBox_->setContentsMargins(0, 0, 0, 0);
    column->addWidget(body, 1);

    // Connected after the tabs are added and the first one is selected, so building the bar opens
    // no view.
    connect(tabs_, &QTabBar::currentChanged, this, &DataPage::openTab);
}

int DataPage::currentTab() const { return tabs_->currentIndex(); }

void DataPage::setCurrentTab(int tab) { tabs_->setCurrentIndex(tab); }

WavelengthView* DataPage::wavelengthView() const { return qobject_cast<WavelengthView*>(view_); }

SpectrumView* DataPage::spectrumView() const { return qobject_cast<SpectrumView*>(view_); }

void DataPage::showEvent(QShowEvent* e)
{
    QWidget::showEvent(e);
    bindSession();
}

// The session is found from the place in the window, so the view opens once the page is placed.
void DataPage::bindSession()
{
    ActiveSession* s = ActiveSessionScope::of(this);
    // Showing the page again with the same session keeps the open view and its state. A new
    // session, or no view yet, opens one afresh.
    if (s == bound_ && view_)
        return;
    bound_ = s;
    openTab(tabs_->currentIndex());
}

void DataPage::openTab(int tab)
{
    // The old view closes now, before the new one opens: its poll pauses, its subscription ends.
    delete view_;
    // Cleared at once, because the return below for a missing session would otherwise leave a
    // dangling pointer.
    view_ = nullptr;
    ActiveSession* s = bound_;
    if (!s)
        return;
    if (tab == spectrumTab)
        view_ = new SpectrumView(s, settings_, prefs_);
    else
        view_ = new WavelengthView(s, settings_);
    view_->setParent(bodyBox_->parentWidget());
    bodyBox_->addWidget(view_, 1);
    // Changing the parent hides a widget, so it has to be shown explicitly.
    view_->show();
}

} // namespace qx::web
