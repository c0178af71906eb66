/*
 * Settles what happens when the desktop window is asked to close. A "closeRequested" call on the
 * tray channel reaches onClose, which loads the stored choice and then sends "quit" or "hide" over
 * the same channel, or has the asker question the user. The platform's call is answered only once
 * that path has ended. Loading and saving both go through normalize and update one shared value,
 * which signals its listeners.
 */
#include "qx_mobile/services/platform/desk_close.h"

#include "qx_mobile/platform/channel_names.h"

namespace qx {

void CloseChoiceValue::set(const QString& value)
{
    // Every close request reloads the choice, so without this test listeners would be signalled
    // even when nothing changed.
    if (value == value_)
        return;
    value_ = value;
    emit changed();
}

QString DeskCloseChoice::normalize(const std::optional<QString>& choice)
{
    if (choice && (*choice == QLatin1String("quit") || *choice == QLatin1String("tray")))
        return *choice;
    return QStringLiteral("ask");
}

QString DeskCloseChoice::load(const PrefStore& prefs)
{
    const QString choice = normalize(prefs.getString(QString::fromLatin1(kCloseActionKey)));
    listenable().set(choice);
    return choice;
}

bool DeskCloseChoice::save(PrefStore& prefs, const QString& choice)
{
    const QString c = normalize(choice);
    // Set before the write, so the shared value shows the new choice even when this returns false.
    listenable().set(c);
    return prefs.setString(QString::fromLatin1(kCloseActionKey), c);
}

CloseChoiceValue& DeskCloseChoice::listenable()
{
    static CloseChoiceValue value;
    return value;
}

DeskTray::DeskTray(Messenger& messenger, PrefStore& prefs, std::unique_ptr<CloseAsker> asker, QObject* parent)
    : QObject(parent)
    , messenger_(messenger)
    , prefs_(prefs)
    , asker_(std::move(asker))
{ }

DeskTray::~DeskTray()
{
    if (bound_)
        messenger_.setHandler(channel::kTray, {});
}

void DeskTray::bind()
{
    bound_ = true;
    // The handler holds a guarded pointer, so a call that comes after destruction is still
    // answered.
    QPointer<DeskTray> self = this;
    messenger_.setHandler(channel::kTray, [self](const QString& method, const QVariant&, ReplyFn reply) {
        if (!self || method != QLatin1String("closeRequested")) {
            reply(MethodReply::success());
            return;
        }
        self->onClose([reply] { reply(MethodReply::success()); });
    });
}

void DeskTray::onClose(std::function<void()> done)
{
    auto finish = [done] {
        if (done)
            done();
    };
    if (asking_) {
        finish();
        return;
    }
    // Read afresh each time, so a choice changed on the settings tab applies to the next close.
    const QString choice = DeskCloseChoice::load(prefs_);
    if (choice == QLatin1String("quit") || choice == QLatin1String("tray")) {
        send(choice == QLatin1String("quit") ? QStringLiteral("quit") : QStringLiteral("hide"), finish);
        return;
    }
    if (!asker_ || !asker_->canAsk()) {
        finish();
        return;
    }
    // Must be set before ask: a second close request then ends at the test above instead of
    // opening another question.
    asking_ = true;
    QPointer<DeskTray> self = this;
    asker_->ask([self, finish](std::optional<QString> picked) {
        if (!self) {
            finish();
            return;
        }
        self->asking_ = false;
        // A cancelled question gives none, which equals neither text, so nothing is sent.
        if (picked == QLatin1String("quit"))
            self->send(QStringLiteral("quit"), finish);
        else if (picked == QLatin1String("tray"))
            self->send(QStringLiteral("hide"), finish);
        else
            finish();
    });
}

void DeskTray::send(const QString& method, std::function<void()> done)
{
    messenger_.invoke(channel::kTray, method, {}, [done](const MethodReply&) {
        if (done)
            done();
    });
}

} // namespace qx
