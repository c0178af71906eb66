/*
 * Builds the root widget around a page stack and keeps its theme in step with the settings. The
 * constructor, the store's changed signal and the palette event all lead to restyle, which asks
 * wantedTheme afresh and applies the answer to this widget. No theme is cached here.
 */
#include "qx_gui/qx_gui_app.h"

#include "qx_mobile/state/settings_store.h"
#include "qx_mobile/theme/qx_theme.h"
#include "qx_mobile/widgets/page_stack.h"

#include <QEvent>
#include <QVBoxLayout>

namespace qx {

QxGuiApp::QxGuiApp(SettingsStore* settings, QWidget* home, QWidget* parent)
    : QWidget(parent)
    , settings_(settings)
    , pages_(new PageStack(home ? home : new QWidget, this))
{
    setObjectName(QStringLiteral("qxRoot"));
    setWindowTitle(QStringLiteral("QX2"));
    auto* box = new QVBoxLayout(this);
    box->setContentsMargins(0, 0, 0, 0);
    box->addWidget(pages_);
    if (settings_)
        connect(settings_, &SettingsStore::changed, this, &QxGuiApp::restyle);
    restyle();
}

const QxTheme& QxGuiApp::wantedTheme() const
{
    // Also the case once the store is destroyed, as the QPointer is null then.
    if (!settings_)
        return QxTheme::light();
    return QxTheme::forSettings(settings_->visualStyle(), settings_->themeMode(), QxTheme::systemIsDark());
}

void QxGuiApp::restyle() { wantedTheme().apply(this); }

bool QxGuiApp::event(QEvent* e)
{
    // The desktop's palette changed: a root that follows the system may have to turn.
    if (e->type() == QEvent::ApplicationPaletteChange && settings_ && settings_->themeMode() == ThemeMode::system)
        restyle();
    return QWidget::event(e);
}

} // namespace qx
