#pragma once
// The application's side of closing the desktop window: the remembered close choice and the handler of
// the tray channel, which quits, hides to the tray or asks the user each time the close button is pressed.
#include "qx_mobile/platform/messenger.h"
#include "qx_mobile/platform/pref_store.h"

#include <QObject>
#include <QPointer>
#include <functional>
#include <memory>
#include <optional>

namespace qx {

inline constexpr const char* kCloseActionKey = "qx.gui.closeAction";

// A text value that notifies when it changes; the settings tab shows the close choice through it.
class CloseChoiceValue final : public QObject {
    Q_OBJECT
public:
    QString value() const { return value_; }
    void set(const QString& value);

signals:
    void changed();

private:
    QString value_ = QStringLiteral("ask");
};

class DeskCloseChoice {
public:
    // "quit" and "tray" stay; anything else, none included, is "ask".
    static QString normalize(const std::optional<QString>& choice);
    // The stored choice, normalised; also sets listenable().
    static QString load(const PrefStore& prefs);
    // Normalises, sets listenable() and stores; false when the store could not keep it.
    static bool save(PrefStore& prefs, const QString& choice);
    // One per process, "ask" until loaded or saved.
    static CloseChoiceValue& listenable();
};

// Puts the close question to the user; the screens supply the dialog.
class CloseAsker {
public:
    virtual ~CloseAsker() = default;
    // False once the screen that would own the question is gone.
    virtual bool canAsk() const = 0;
    // Calls done exactly once, later: "quit", "tray", or none when the user cancelled.
    virtual void ask(std::function<void(std::optional<QString>)> done) = 0;
};

class DeskTray final : public QObject {
    Q_OBJECT
public:
    DeskTray(Messenger& messenger, PrefStore& prefs, std::unique_ptr<CloseAsker> asker, QObject* parent = nullptr);
    // Removes the handler that bind() installed.
    ~DeskTray() override;

    // Serves the tray channel: "closeRequested" runs onClose and is answered when it is done;
    // any other call is answered with nothing and does nothing.
    void bind();
    // Decides one close request; done (optional) runs when the decision has been carried out or dropped.
    void onClose(std::function<void()> done = {});
    // True while the close question is open; requests arriving then are dropped.
    bool asking() const { return asking_; }

private:
    void send(const QString& method, std::function<void()> done);

    Messenger& messenger_;
    PrefStore& prefs_;
    std::unique_ptr<CloseAsker> asker_;
    bool bound_ = false;
    bool asking_ = false;
};

} // namespace qx
