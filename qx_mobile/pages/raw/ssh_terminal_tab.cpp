/*
 * Runs an SSH session from a form: the fields feed an SshTerminal, and its state and output are
 * copied back into the widgets. Changes of the terminal or the controller poke one coalescer,
 * whose refresh() re-reads both, so the button handlers need not update the connection widgets
 * themselves. The terminal's signal also goes straight to offerForget(), which asks about a
 * changed host key. Both host key questions are answered through callbacks that may come after the
 * page is gone, so these hold the page in a QPointer.
 */
#include "qx_mobile/pages/raw/ssh_terminal_tab.h"

#include "qx_mobile/pages/raw/wrap_layout.h"
#include "qx_mobile/platform/pref_store.h"
#include "qx_mobile/services/rawdaq/acquire/raw_daq_controller.h"
#include "qx_mobile/services/ssh/ssh_terminal.h"
#include "qx_mobile/theme/qx_colors.h"
#include "qx_mobile/theme/qx_theme.h"
#include "qx_mobile/utils/number_text.h"
#include "qx_mobile/widgets/frame_coalescer.h"
#include "qx_mobile/widgets/help_button.h"
#include "qx_mobile/widgets/icon_button.h"
#include "qx_mobile/widgets/label_look.h"
#include "qx_mobile/widgets/message_bar.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTextBlock>
#include <QTimer>
#include <QVBoxLayout>

namespace qx {

namespace {

QFont monoFont(int px)
{
    QFont f = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    f.setPixelSize(px);
    return f;
}

QLineEdit* field(const QString& hint, QWidget* parent)
{
    auto* e = new QLineEdit(parent);
    e->setPlaceholderText(hint);
    return e;
}

// A labelled field as one column.
QWidget* labelled(const QString& label, QLineEdit* edit, QWidget* parent)
{
    auto* box = new QWidget(parent);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    column->addWidget(makeLabel(label, { .role = "fieldLabel" }, box));
    column->addWidget(edit);
    return box;
}

void setKind(QPushButton* b, const char* kind) { restyle(b, "qxKind", QString::fromLatin1(kind)); }

// A question in a window-modal box; a box closed without a choice (its page went away) answers no.
void askInBox(QWidget* page, const QString& title, const QString& text, const QString& yesLabel, bool noByDefault,
    std::function<void(bool)> answer)
{
    auto* box = new QMessageBox(QMessageBox::Question, title, text, QMessageBox::NoButton, page);
    // The text carries a host name and fingerprints, which must show literally and not be read as
    // markup.
    box->setTextFormat(Qt::PlainText);
    auto* yes = box->addButton(yesLabel, QMessageBox::AcceptRole);
    QPushButton* no = box->addButton(QStringLiteral("取消"), QMessageBox::RejectRole);
    // With the refusing button as default, Enter pressed without reading does not accept.
    if (noByDefault)
        box->setDefaultButton(no);
    box->setAttribute(Qt::WA_DeleteOnClose);
    // Both handlers below share this one callback and empty it after use, so the question is
    // answered once although a closed box is also destroyed.
    auto once = std::make_shared<std::function<void(bool)>>(std::move(answer));
    // Comparing with the accepting button makes every other way of finishing the box, such as the
    // cancel button or Escape, a no.
    QObject::connect(box, &QMessageBox::finished, box, [box, yes, once] {
        if (*once) {
            (*once)(box->clickedButton() == yes);
            *once = nullptr;
        }
    });
    // Covers a box deleted together with its page, where finished never comes. The box is already
    // being torn down here, so the handler touches only the shared callback.
    QObject::connect(box, &QObject::destroyed, [once] {
        if (*once)
            (*once)(false);
    });
    // open() returns at once; the answer arrives later from the event loop, so callers must not
    // expect it on return.
    box->open();
}

void askByDialog(
    QWidget* page, const QString& host, int port, const QString& fingerprint, std::function<void(bool)> answer)
{
    // The three-argument arg() fills all places in one pass, so a percent sign followed by a digit
    // in the host text is not taken for a further place.
    askInBox(page, QStringLiteral("未知主机"),
        QStringLiteral("第一次连接 %1:%2\n主机密钥指纹：%3\n\n信任并记住这个密钥吗？")
            .arg(host, QString::number(port), fingerprint),
        QStringLiteral("信任"), false, std::move(answer));
}

// Forgetting is never the default: a changed key may as well be someone posing as the host.
void forgetByDialog(QWidget* page, const SshTerminal::KeyChange& change, std::function<void(bool)> answer)
{
    askInBox(page, QStringLiteral("主机密钥已变更"),
        QStringLiteral("%1:%2 这次给出的主机密钥与记住的不同，已拒绝连接。\n\n记住的指纹：\n%3\n这次的指纹：\n%4\n\n"
                       "主机重装过或换过密钥时，可以忘记记住的密钥；再连接时会像第一次一样询问是否信任。"
                       "否则可能有人冒充这台主机。")
            .arg(change.host, QString::number(change.port), change.remembered, change.offered),
        QStringLiteral("忘记记住的密钥"), true, std::move(answer));
}

} // namespace

// The label is what the button shows and the command is what is sent. They differ for ping, whose
// added "-c 4" makes it stop by itself after four requests.
const std::array<SshQuickCommand, 3>& SshTerminalTab::quickCommands()
{
    static const std::array<SshQuickCommand, 3> list = { {
        { QStringLiteral("ifconfig"), QStringLiteral("ifconfig") },
        { QStringLiteral("ping www.baidu.com"), QStringLiteral("ping -c 4 www.baidu.com") },
        { QStringLiteral("htop"), QStringLiteral("htop -b -n 1") },
    } };
    return list;
}

std::optional<int> SshTerminalTab::portOf(const QString& text)
{
    const std::optional<qint64> v = num::parseInt(text.trimmed());
    // The range is checked on the 64-bit value before it is narrowed: 4294967318 is refused here,
    // while a cast to int first would turn it into 22. Text that does not parse, 0 and 65536 give
    // none as well.
    if (!v || *v < 1 || *v > 65535)
        return std::nullopt;
    return int(*v);
}

// The terminal is built from options_ and not from the parameter, which has been moved from by
// then; this relies on options_ being declared before terminal_. It shares the preference store
// with the page.
SshTerminalTab::SshTerminalTab(RawDaqController* daq, Options options, QWidget* parent)
    : QWidget(parent)
    , daq_(daq)
    , options_(std::move(options))
    , terminal_(new SshTerminal(SshTerminal::Options { options_.connectTimeoutMs, options_.prefs }, this))
    , coalescer_(new FrameCoalescer(this, [this] { refresh(); }))
{
    setObjectName(QStringLiteral("sshTerminalTab"));
    // Dialogs stand in for callbacks the host left empty, so later code can call both without a
    // check.
    if (!options_.ask)
        options_.ask = askByDialog;
    if (!options_.forget)
        options_.forget = forgetByDialog;
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 12, 16, 12);
    column->setSpacing(8);

    buildForm(column);
    buildActions(column);
    buildQuickCommands(column);
    buildOutput(column);
    buildCommandLine(column);

    // Needs the fields built above, and overwrites their defaults only where a value was stored.
    load();
    connect(terminal_, &SshTerminal::changed, coalescer_, &FrameCoalescer::poke);
    // Not coalesced, so this runs on each change signal; offerForget() itself sees to it that an
    // attempt is offered once.
    connect(terminal_, &SshTerminal::changed, this, &SshTerminalTab::offerForget);
    if (daq_)
        connect(daq_, &RawDaqController::changed, coalescer_, &FrameCoalescer::poke);
    refresh();
}

// The host, port, account and password, shown only while not connected.
void SshTerminalTab::buildForm(QVBoxLayout* column)
{
    form_ = new QWidget(this);
    auto* formColumn = new QVBoxLayout(form_);
    formColumn->setContentsMargins(0, 0, 0, 0);
    formColumn->setSpacing(6);
    auto* hostRow = new QHBoxLayout;
    host_ = field(QString(), form_);
    port_ = field(QString(), form_);
    port_->setText(QStringLiteral("22"));
    port_->setFixedWidth(72);
    // Only a hint to the on-screen keyboard. Other text can still get in, so connectPressed()
    // parses the field with portOf().
    port_->setInputMethodHints(Qt::ImhDigitsOnly);
    hostRow->addWidget(labelled(QStringLiteral("主机"), host_, form_), 1);
    auto* portBox = labelled(QStringLiteral("端口"), port_, form_);
    portBox->setFixedWidth(72);
    hostRow->addWidget(portBox);
    formColumn->addLayout(hostRow);
    source_ = new QPushButton(form_);
    source_->setProperty("qxKind", QStringLiteral("text"));
    source_->setStyleSheet(QStringLiteral("QPushButton { font-size: 12px; min-height: 24px; padding: 0 4px; }"));
    source_->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    source_->setCursor(Qt::PointingHandCursor);
    // Reads the source address at the moment of the click, so a source that changed or vanished
    // since the last refresh is handled. The address is only filled in; connecting stays a
    // separate step.
    connect(source_, &QPushButton::clicked, this, [this] {
        if (daq_ && daq_->sourceFilter().sourceIp())
            host_->setText(*daq_->sourceFilter().sourceIp());
    });
    formColumn->addWidget(source_, 0, Qt::AlignLeft);
    auto* userRow = new QHBoxLayout;
    user_ = field(QString(), form_);
    user_->setText(QStringLiteral("debian"));
    password_ = field(QString(), form_);
    password_->setEchoMode(QLineEdit::Password);
    // Asks the input method not to predict or keep what is typed here. The password is also left
    // out of remember().
    password_->setInputMethodHints(Qt::ImhHiddenText | Qt::ImhNoPredictiveText | Qt::ImhSensitiveData);
    userRow->addWidget(labelled(QStringLiteral("账号"), user_, form_), 1);
    userRow->addWidget(labelled(QStringLiteral("口令"), password_, form_), 1);
    formColumn->addLayout(userRow);
    connect(password_, &QLineEdit::returnPressed, this, &SshTerminalTab::connectPressed);
    column->addWidget(form_);
}

// The connect button, the help button and the status line.
void SshTerminalTab::buildActions(QVBoxLayout* column)
{
    auto* actionRow = new QHBoxLayout;
    actionRow->setSpacing(8);
    connectButton_ = new QPushButton(QStringLiteral("连接"), this);
    connectButton_->setCursor(Qt::PointingHandCursor);
    // One button for both directions: it disconnects while connected, connects while idle and does
    // nothing during an attempt, even if a click arrives before refresh() has disabled it.
    connect(connectButton_, &QPushButton::clicked, this, [this] {
        if (terminal_->connected())
            terminal_->disconnect();
        else if (!terminal_->connecting())
            connectPressed();
    });
    actionRow->addWidget(connectButton_);
    actionRow->addWidget(new HelpButton(QStringLiteral("terminal"), true, this));
    status_ = new QLabel(this);
    status_->setProperty("qxRole", QStringLiteral("termStatus"));
    status_->setWordWrap(true);
    status_->setTextFormat(Qt::PlainText);
    // The width of a long status does not count in the row's layout; the label takes what the
    // buttons leave and refresh() shortens the text to fit.
    status_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    actionRow->addWidget(status_, 1);
    column->addLayout(actionRow);
}

// One button per quick command.
void SshTerminalTab::buildQuickCommands(QVBoxLayout* column)
{
    auto* quickBox = new QWidget(this);
    auto* wrap = new WrapLayout(quickBox, 6, 6);
    wrap->setContentsMargins(0, 0, 0, 0);
    for (const SshQuickCommand& q : quickCommands()) {
        auto* b = new QPushButton(q.label, quickBox);
        b->setStyleSheet(QStringLiteral("QPushButton { font-size: 12px; min-height: 28px; max-height: 28px; "
                                        "min-width: 0; padding: 0 10px; }"));
        b->setCursor(Qt::PointingHandCursor);
        // The command is copied into the handler. It goes through the same send() as typed text,
        // but leaves the command field alone.
        connect(b, &QPushButton::clicked, this, [this, cmd = q.command] { send(cmd); });
        wrap->addWidget(b);
        quick_.append(b);
    }
    column->addWidget(quickBox);
}

// The terminal output.
void SshTerminalTab::buildOutput(QVBoxLayout* column)
{
    output_ = new QPlainTextEdit(this);
    output_->setObjectName(QStringLiteral("sshOutput"));
    output_->setProperty("qxRole", QStringLiteral("terminal"));
    output_->setReadOnly(true);
    output_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    output_->setPlaceholderText(QStringLiteral("连接后可输入命令，或点上面的常用命令。"));
    // Zero means no limit. refreshOutput() relies on the area holding exactly shown_; a limit
    // would drop the first lines while shown_ still had them.
    output_->setMaximumBlockCount(0);
    column->addWidget(output_, 1);
}

// The command field and its send button.
void SshTerminalTab::buildCommandLine(QVBoxLayout* column)
{
    auto* commandRow = new QHBoxLayout;
    command_ = field(QStringLiteral("命令"), this);
    connect(command_, &QLineEdit::returnPressed, this, [this] { send(); });
    sendButton_ = new IconButton(
        QxIcon::send, 36, 20, [](const QxColors& k) { return k.primary; }, QStringLiteral("发送"), this);
    connect(sendButton_, &IconButton::clicked, this, [this] { send(); });
    commandRow->addWidget(command_, 1);
    commandRow->addWidget(sendButton_);
    column->addLayout(commandRow);
}

// The page's own slots are cut off before dispose(), so a change signal sent during the shutdown
// cannot start offerForget() on a page that is being destroyed.
SshTerminalTab::~SshTerminalTab()
{
    QObject::disconnect(terminal_, nullptr, this, nullptr);
    terminal_->dispose();
}

// A missing or empty host or account, or a port that is missing or not above 0, leaves the field
// as buildForm() set it, for example port 22.
void SshTerminalTab::load()
{
    PrefStore* prefs = options_.prefs;
    if (!prefs)
        return;
    const QString host = prefs->getString(QString::fromLatin1(kHostKey)).value_or(QString());
    if (!host.isEmpty())
        host_->setText(host);
    const qint64 port = prefs->getInt(QString::fromLatin1(kPortKey)).value_or(0);
    if (port > 0)
        port_->setText(QString::number(port));
    const QString user = prefs->getString(QString::fromLatin1(kUserKey)).value_or(QString());
    if (!user.isEmpty())
        user_->setText(user);
}

void SshTerminalTab::remember(const QString& host, int port, const QString& user)
{
    if (PrefStore* prefs = options_.prefs) {
        prefs->setString(QString::fromLatin1(kHostKey), host);
        prefs->setInt(QString::fromLatin1(kPortKey), port);
        prefs->setString(QString::fromLatin1(kUserKey), user);
    }
}

void SshTerminalTab::offerForget()
{
    const auto& change = terminal_->keyChange();
    // Leaves when no changed key is pending, when an attempt is still running, or when this
    // attempt was already offered. A new attempt has another generation and may be offered again.
    if (!change || terminal_->connecting() || offered_ == terminal_->generation())
        return;
    // Set before asking, as further change signals can come while the question is open and would
    // ask it again.
    offered_ = terminal_->generation();
    // Copied as text now, because change refers to the terminal's state, which may differ when the
    // answer comes.
    const QString where = change->host + QLatin1Char(':') + QString::number(change->port);
    options_.forget(this, *change, [self = QPointer<SshTerminalTab>(this), where](bool yes) {
        // The page is tested before its terminal is used, and the message appears only if the
        // terminal reports that it forgot the key.
        if (!yes || !self || !self->terminal_->forgetChangedKey())
            return;
        MessageBar::show(
            self, QStringLiteral("已忘记 ") + where + QStringLiteral(" 的主机密钥，再连接时会询问是否信任"));
    });
}

void SshTerminalTab::connectPressed()
{
    const QString host = host_->text().trimmed();
    const QString user = user_->text().trimmed();
    const std::optional<int> port = portOf(port_->text());
    if (host.isEmpty() || user.isEmpty() || !port) {
        MessageBar::show(this, QStringLiteral("请填写主机、端口和账号"));
        return;
    }
    // Stored before the attempt, so the entries survive a failed connection too.
    remember(host, *port, user);
    QPointer<SshTerminalTab> self(this);
    // Wraps the callback so that a trust question arriving after the page is gone is answered with
    // no instead of being shown on a dead page.
    auto ask
        = [self, askFn = options_.ask](const QString& h, int p, const QString& fp, std::function<void(bool)> answer) {
              if (!self) {
                  answer(false);
                  return;
              }
              askFn(self, h, p, fp, std::move(answer));
          };
    terminal_->connect(host, *port, user, password_->text(), ask);
}

// Empty text means "take the command field", which is how Enter and the send button call it. Blank
// input is ignored, and a typed command stays in the field when there is no connection.
void SshTerminalTab::send(const QString& text)
{
    const bool fromField = text.isEmpty();
    const QString line = (fromField ? command_->text() : text).trimmed();
    if (line.isEmpty())
        return;
    if (!terminal_->connected()) {
        MessageBar::show(this, QStringLiteral("请先连接"));
        return;
    }
    terminal_->run(line);
    if (fromField)
        command_->clear();
}

// Derives every widget state from the terminal and the controller, keeping nothing from the
// previous run but the font size and the shown output, so it can run at any time and any number of
// times.
void SshTerminalTab::refresh()
{
    const bool connected = terminal_->connected();
    const bool connecting = terminal_->connecting();
    form_->setVisible(!connected);
    const std::optional<QString> source = daq_ ? daq_->sourceFilter().sourceIp() : std::nullopt;
    source_->setVisible(source.has_value());
    if (source)
        source_->setText(QStringLiteral("用数据源 ") + *source);

    if (connected) {
        connectButton_->setText(QStringLiteral("断开"));
        setKind(connectButton_, "");
        connectButton_->setEnabled(true);
    } else {
        connectButton_->setText(connecting ? QStringLiteral("连接中") : QStringLiteral("连接"));
        setKind(connectButton_, "filled");
        connectButton_->setEnabled(!connecting);
    }
    restyle(status_, "qxOk", connected);
    const QString status = terminal_->status();
    // Room for about two wrapped lines: a label 200 px wide gives 200 * 2 - 16 = 384 px, the 16
    // allowing for loss at the line break. The floor of 40 keeps the result at 64 or more before
    // the first layout. The full text goes into the tooltip.
    const int room = std::max(40, status_->width()) * 2 - 16;
    status_->setText(status_->fontMetrics().elidedText(status, Qt::ElideRight, room));
    status_->setToolTip(status);
    for (QPushButton* b : quick_)
        b->setEnabled(connected);

    // fontPx_ starts at 0, so the first refresh sets the font; without a controller the size is
    // 13.
    const int px = daq_ ? daq_->settings().termFont : 13;
    if (px != fontPx_) {
        fontPx_ = px;
        output_->setFont(monoFont(px));
        command_->setFont(monoFont(px));
        // Emptying shown_ together with the area makes refreshOutput() below fill it anew instead
        // of appending to nothing.
        shown_.clear();
        output_->clear();
    }
    refreshOutput();
}

void SshTerminalTab::refreshOutput()
{
    const QString& text = terminal_->output();
    if (text == shown_)
        return;
    QTextCursor c(output_->document());
    // When the output has only grown, just the tail is inserted: with "ab" shown and "abc" new,
    // only "c" is added. This spares laying out a long session again for each piece of output.
    if (!shown_.isEmpty() && text.startsWith(shown_)) {
        c.movePosition(QTextCursor::End);
        c.insertText(text.mid(shown_.size()));
    } else {
        // The start of the text is different, or nothing was shown yet, so the area is replaced.
        // The 135 % line height has to be set again on the new blocks; text appended later takes
        // it over from the block it continues.
        output_->setPlainText(text);
        QTextBlockFormat f;
        f.setLineHeight(135, QTextBlockFormat::ProportionalHeight);
        c.select(QTextCursor::Document);
        c.mergeBlockFormat(f);
    }
    shown_ = text;
    // After the new text is laid out.
    QTimer::singleShot(0, this, [this] { scrollToEnd(); });
}

void SshTerminalTab::scrollToEnd()
{
    QScrollBar* bar = output_->verticalScrollBar();
    bar->setValue(bar->maximum());
}

} // namespace qx
