/*
 * Takes a typed port from text to a running listener. apply() parses and range-checks the text,
 * moves the controller, then stores the port and tells the host through onApplied_. In the other
 * direction, the controller's changed signal pokes follow_, whose callback sync() copies the port
 * in the settings back into the edit. Both directions read the port from the controller's
 * settings, so the edit holds no state of its own beyond what is being typed.
 */
#include "qx_mobile/pages/raw/listen_port_field.h"

#include "qx_mobile/pages/shared_objects.h"
#include "qx_mobile/pages/tone_text.h"
#include "qx_mobile/platform/pref_store.h"
#include "qx_mobile/services/rawdaq/acquire/raw_daq_controller.h"
#include "qx_mobile/state/desk_ports.h"
#include "qx_mobile/state/settings_store.h"
#include "qx_mobile/utils/number_text.h"
#include "qx_mobile/widgets/frame_coalescer.h"
#include "qx_mobile/widgets/icon_button.h"
#include "qx_mobile/widgets/shown_guard.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QVBoxLayout>

namespace qx {

namespace listen_port_field {

QString localListenText(const QStringList& addresses, int port)
{
    const QString p = QString::number(port);
    if (addresses.isEmpty())
        return QStringLiteral("本机 :") + p;
    QStringList items;
    items.reserve(addresses.size());
    for (const QString& a : addresses)
        items.append(a + QLatin1Char(':') + p);
    return QStringLiteral("本机 ") + items.join(QStringLiteral("  "));
}

QString busyText(int port)
{
    return QStringLiteral("无法监听 UDP :") + QString::number(port) + QStringLiteral("（端口被占用？）");
}

} // namespace listen_port_field

ListenPortField::ListenPortField(RawDaqController* daq, std::function<void()> onApplied, int width, QWidget* parent)
    : QWidget(parent)
    , onApplied_(std::move(onApplied))
    , edit_(new QLineEdit(this))
    , apply_(new IconButton(
          QxIcon::check, 32, 18, [](const QxColors& k) { return k.primary; }, QStringLiteral("改端口"), this))
    , error_(new ToneText(
          {}, [](const QxColors& k) { return k.alarm; }, { 11 }, this))
    , follow_(new FrameCoalescer(this, [this] { sync(); }))
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    auto* line = new QHBoxLayout;
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(2);
    edit_->setFixedWidth(width);
    edit_->setPlaceholderText(QStringLiteral("端口"));
    edit_->setToolTip(QStringLiteral("端口"));
    edit_->setInputMethodHints(Qt::ImhDigitsOnly);
    // Dense: the window's field style is made for forms, not for a toolbar.
    edit_->setStyleSheet(QStringLiteral("QLineEdit { padding: 6px 8px; font-size: 14px; }"
                                        "QLineEdit:focus { padding: 5px 7px; }"));
    line->addWidget(edit_);
    line->addWidget(apply_);
    column->addLayout(line);
    column->addWidget(error_);
    error_->hide();
    connect(edit_, &QLineEdit::returnPressed, this, &ListenPortField::apply);
    connect(apply_, &QAbstractButton::clicked, this, &ListenPortField::apply);
    // Called last because it uses follow_ and writes into edit_.
    setController(daq);
}

void ListenPortField::setController(RawDaqController* daq)
{
    // The old connection goes first, otherwise the previous controller would keep poking follow_.
    // On the first call listening_ is still empty and this does nothing. A null daq leaves the
    // field unconnected with its old text.
    disconnect(listening_);
    daq_ = daq;
    if (daq_) {
        listening_ = connect(daq_, &RawDaqController::changed, follow_, &FrameCoalescer::poke);
        // The first showing takes the port whatever the focus.
        edit_->setText(QString::number(daq_->settings().listenPort));
    }
}

// isHidden() reports only the label's own hide state, so an error still counts while a parent
// widget is not on screen.
QString ListenPortField::errorText() const { return error_->isHidden() ? QString() : error_->text(); }

void ListenPortField::sync()
{
    // Never while the user is typing.
    if (!daq_ || edit_->hasFocus())
        return;
    const QString port = QString::number(daq_->settings().listenPort);
    // Setting equal text again would still move the cursor and clear the undo history.
    if (edit_->text() != port)
        edit_->setText(port);
}

void ListenPortField::apply()
{
    if (!daq_)
        return;
    const auto showError = [this](const QString& text) {
        error_->setText(text);
        error_->show();
    };
    const auto port = num::parseDecimalInt(edit_->text().trimmed());
    // Parsing and range share one message: "0", "65536" and "abc" all stop here, while " 8190 " is
    // trimmed and passes. The typed text stays for correction.
    if (!port || *port < 1 || *port > 65535) {
        showError(QStringLiteral("1–65535"));
        return;
    }
    const bool ok = move_ ? move_(int(*port)) : daq_->applyListenPort(int(*port));
    if (!ShownGuard(this))
        return;
    if (!ok) {
        // Unlike a range error, a failed move puts the controller's port back. With 8190 in the
        // settings and 9000 refused, the edit shows 8190 beside the error.
        edit_->setText(QString::number(daq_->settings().listenPort));
        showError(QStringLiteral("端口被占用"));
        return;
    }
    error_->setText({});
    error_->hide();
    // Storing the port may fail quietly: the move itself stands and onApplied still runs.
    auto finish = whileShown(this, [this] {
        SharedObjects* shared = SharedObjects::of(this);
        // daq_ is tested again because capture() decides when finish runs, and the QPointer turns
        // null once the controller is destroyed.
        if (shared && shared->prefs && daq_)
            shared->prefs->setInt(kPortKey, daq_->settings().listenPort);
        if (onApplied_)
            onApplied_();
    });
    SharedObjects* shared = SharedObjects::of(this);
    if (shared && shared->configs && daq_) {
        const QString style = shared->settings ? shared->settings->visualStyle() : QStringLiteral("basic");
        // finish is handed over here, so the return keeps it from also running below. Without a
        // settings store the style passed is "basic".
        shared->configs->capture(*daq_, style, finish);
        return;
    }
    finish();
}

} // namespace qx
