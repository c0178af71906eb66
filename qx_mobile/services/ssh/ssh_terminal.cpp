/*
 * Runs an interactive shell over libssh on a detached thread and turns what it sends into plain
 * text, a status line and change signals on the event loop. connect() makes a Link shared by both
 * sides and a Worker that opens the session, waits for the host key verdict, logs in and then
 * pumps bytes. The Worker posts its results through a relay object, and the terminal acts on them
 * only while their generation is current. Typed lines, the key verdict and the stop request go the
 * other way, through the Link under its mutex. close() only flags the stop and lets go; the thread
 * then frees its libssh objects itself.
 */
#include "qx_mobile/services/ssh/ssh_terminal.h"

#include "qx_mobile/platform/pref_store.h"
#include "qx_mobile/utils/json_util.h"
#include "qx_mobile/utils/log.h"

#include <QCoreApplication>
#include <QPointer>
#include <QStringDecoder>

#include <libssh/libssh.h>

#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace qx {

namespace {

constexpr const char* kTag = "ssh_terminal";
constexpr QChar kEsc(0x1b);
constexpr QChar kBel(0x07);

bool in(QChar c, ushort lo, ushort hi) { return c.unicode() >= lo && c.unicode() <= hi; }

// Drops complete ESC "[" sequences: parameter characters, then intermediate ones, then one final
// character. In ESC "[1;31mERR" the parameters are "1;31" and the final character is "m", so "ERR"
// is left.
QString removeControlSequences(const QString& s)
{
    QString out;
    out.reserve(s.size());
    qsizetype i = 0;
    while (i < s.size()) {
        if (s[i] == kEsc && i + 1 < s.size() && s[i + 1] == QLatin1Char('[')) {
            qsizetype j = i + 2;
            while (j < s.size() && in(s[j], 0x30, 0x3f))
                ++j;
            while (j < s.size() && in(s[j], 0x20, 0x2f))
                ++j;
            if (j < s.size() && in(s[j], 0x40, 0x7e)) {
                i = j + 1;
                continue;
            }
        }
        // Ordinary text and sequences without a valid final character are copied one character at
        // a time, ESC included.
        out += s[i++];
    }
    return out;
}

// ESC "]" up to the first BEL, or else up to the last ESC "\" before the end: the longest run
// that a terminator follows.
QString removeOsCommands(const QString& s)
{
    QString out;
    out.reserve(s.size());
    qsizetype i = 0;
    while (i < s.size()) {
        if (s[i] == kEsc && i + 1 < s.size() && s[i + 1] == QLatin1Char(']')) {
            const qsizetype start = i + 2;
            const qsizetype bel = s.indexOf(kBel, start);
            qsizetype end = -1; // one past the terminator
            if (bel >= 0) {
                end = bel + 1;
            } else {
                const qsizetype st = s.lastIndexOf(QStringLiteral("\x1b\\"));
                // A terminator found before this command's own text belongs to something earlier
                // and cannot close it.
                if (st >= start)
                    end = st + 2;
            }
            // With a terminator, ESC "]0;title" BEL "$ " comes out as "$ "; without one, end stays
            // -1 and the text is kept.
            if (end >= 0) {
                i = end;
                continue;
            }
        }
        out += s[i++];
    }
    return out;
}

// Empty when the key or its hash cannot be had. A SHA-256 digest is 32 bytes, so the text is
// "SHA256:" and 43 Base64 characters, the single "=" of padding being left off.
QString fingerprintOf(ssh_session s)
{
    ssh_key key = nullptr;
    if (ssh_get_server_publickey(s, &key) != SSH_OK || !key)
        return {};
    unsigned char* hash = nullptr;
    size_t len = 0;
    QString text;
    if (ssh_get_publickey_hash(key, SSH_PUBLICKEY_HASH_SHA256, &hash, &len) == 0 && hash) {
        const QByteArray digest(reinterpret_cast<const char*>(hash), qsizetype(len));
        text = QStringLiteral("SHA256:")
            + QString::fromLatin1(digest.toBase64(QByteArray::Base64Encoding | QByteArray::OmitTrailingEquals));
        ssh_clean_pubkey_hash(&hash);
    }
    ssh_key_free(key);
    return text;
}

QString errorOf(ssh_session s, const char* fallback)
{
    // libssh gives an empty string when it has recorded no error, and then the caller's fallback
    // is used.
    const char* e = ssh_get_error(s);
    const QString text = e ? QString::fromUtf8(e).trimmed() : QString();
    return text.isEmpty() ? QString::fromUtf8(fallback) : text;
}

// Lives on the event loop's thread for the whole run, so a session thread can always post to it.
QObject* relay()
{
    // Created once and never deleted, so queued calls have a receiver even after the terminal that
    // began the session is gone.
    static QObject* r = new QObject;
    return r;
}

} // namespace

QString stripAnsi(const QString& text)
{
    // ESC itself goes last, because both passes need it to find their sequences. An ESC that opens
    // no complete sequence loses only itself, so ESC "c" leaves "c".
    QString s = removeOsCommands(removeControlSequences(text));
    s.remove(kEsc);
    return s;
}

QString sshSafeError(const QString& text)
{
    const QString s = text.simplified();
    return s.size() > 160 ? s.left(160) + QStringLiteral("…") : s;
}

// ---- known hosts

namespace {

// Host names differ only by case or outer blanks share one entry: " Bench.Local " with port 22
// becomes "bench.local:22".
QString hostKeyName(const QString& host, int port)
{
    return host.trimmed().toLower() + QLatin1Char(':') + QString::number(port);
}

// Returns an object in every case, so callers can look up or insert without checking. After
// unreadable text, the next remember() or forget() saves over it, starting from an empty object.
Json knownHostsDoc(PrefStore* prefs)
{
    const QString text
        = prefs ? prefs->getString(QString::fromLatin1(SshKnownHosts::kKey)).value_or(QString()) : QString();
    if (text.isEmpty())
        return Json::object();
    std::optional<Json> doc = json::parseLenient(text.toUtf8());
    if (doc && doc->is_object())
        return *doc;
    Log::w(kTag, QStringLiteral("remembered host keys unreadable; starting afresh"));
    return Json::object();
}

} // namespace

QString SshKnownHosts::find(const QString& host, int port) const
{
    const Json doc = knownHostsDoc(prefs_);
    return json::lenientString(doc, hostKeyName(host, port).toUtf8().constData());
}

bool SshKnownHosts::remember(const QString& host, int port, const QString& fingerprint)
{
    if (!prefs_)
        return false;
    Json doc = knownHostsDoc(prefs_);
    doc[hostKeyName(host, port).toStdString()] = json::fromQString(fingerprint);
    return prefs_->setString(QString::fromLatin1(kKey), json::dumpText(doc, -1));
}

bool SshKnownHosts::forget(const QString& host, int port)
{
    if (!prefs_)
        return false;
    Json doc = knownHostsDoc(prefs_);
    doc.erase(hostKeyName(host, port).toStdString());
    return prefs_->setString(QString::fromLatin1(kKey), json::dumpText(doc, -1));
}

// ---- the session thread

// Shared by the terminal (event loop) and its session thread.
struct SshTerminal::Link {
    // gen and relay are set before the thread starts and only read afterwards, so they need no
    // lock.
    quint64 gen = 0;
    QObject* relay = nullptr;

    // Guards stop, trust, refusal and writes, which both threads touch.
    std::mutex m;
    std::condition_variable cv;
    bool stop = false;
    // Empty while the question is open; false is a verdict too, so the waiting thread tests
    // has_value().
    std::optional<bool> trust;
    QString refusal; // why a key was refused
    std::vector<QByteArray> writes;

    // event-loop side only
    SshTerminal* owner = nullptr;
    QStringDecoder out { QStringDecoder::Utf8 };
    QStringDecoder err { QStringDecoder::Utf8 };

    bool stopped()
    {
        std::lock_guard lock(m);
        return stop;
    }
};

// Holds what one attempt needs on its own thread. s and ch are used only there, since a libssh
// session must not be used from two threads at once.
struct SshTerminal::Worker {
    std::shared_ptr<Link> link;
    QByteArray host, user, password;
    int port = 22;
    int timeoutMs = 8000;
    ssh_session s = nullptr;
    ssh_channel ch = nullptr;

    // Queues fn for the event loop, in the order of the calls. The captured link keeps the Link
    // alive until then, and owner is read only on the event loop, where close() clears it, so a
    // closed or destroyed terminal is never called.
    template <typename F> void post(F fn)
    {
        QMetaObject::invokeMethod(
            link->relay,
            [link = link, fn = std::move(fn)] {
                if (link->owner)
                    fn(link->owner, link->gen);
            },
            Qt::QueuedConnection);
    }

    void fail(const QString& error)
    {
        post([error](SshTerminal* t, quint64 gen) { t->onFailed(gen, error); });
    }

    void run()
    {
        // A stop may come while open() is finishing; closeAll() runs on every path, including a
        // failed open().
        if (open() && !link->stopped())
            pump();
        closeAll();
    }

    bool open()
    {
        s = ssh_new();
        if (!s) {
            fail(QStringLiteral("无法建立会话"));
            return false;
        }
        const int portValue = port;
        // libssh takes the time-out in two parts: 8500 ms becomes 8 seconds and 500000
        // microseconds.
        const long sec = timeoutMs / 1000;
        const long usec = long(timeoutMs % 1000) * 1000;
        const int noConfig = 0;
        ssh_options_set(s, SSH_OPTIONS_HOST, host.constData());
        ssh_options_set(s, SSH_OPTIONS_PORT, &portValue);
        ssh_options_set(s, SSH_OPTIONS_USER, user.constData());
        ssh_options_set(s, SSH_OPTIONS_TIMEOUT, &sec);
        ssh_options_set(s, SSH_OPTIONS_TIMEOUT_USEC, &usec);
        // The user's own ssh configuration must not redirect where this connects.
        ssh_options_set(s, SSH_OPTIONS_PROCESS_CONFIG, &noConfig);
        if (ssh_connect(s) != SSH_OK) {
            fail(errorOf(s, "连接不上"));
            return false;
        }
        // ssh_connect() can block for long, so the user may have let go of this attempt meanwhile.
        if (link->stopped())
            return false;
        if (!checkHostKey() || !authenticate() || !openShell())
            return false;
        post([](SshTerminal* t, quint64 gen) { t->onOpened(gen); });
        return true;
    }

    // Blocks this thread until the event loop delivers a verdict or close() sets stop. It runs
    // before authenticate(), so the password is not sent to a host whose key was refused.
    bool checkHostKey()
    {
        const QString fp = fingerprintOf(s);
        if (fp.isEmpty()) {
            fail(QStringLiteral("读不到主机密钥"));
            return false;
        }
        // The answer may be kept by a dialog and called late; once the Link is gone it does
        // nothing.
        std::weak_ptr<Link> weak = link;
        post([fp, weak](SshTerminal* t, quint64 gen) {
            t->onHostKey(gen, fp, [weak](bool ok) {
                if (auto l = weak.lock()) {
                    std::lock_guard lock(l->m);
                    l->trust = ok;
                    l->cv.notify_all();
                }
            });
        });
        std::unique_lock lock(link->m);
        // The predicate is tested before sleeping, so an answer that came before this wait is not
        // missed.
        link->cv.wait(lock, [this] { return link->stop || link->trust.has_value(); });
        if (link->stop)
            return false;
        if (!*link->trust) {
            // refusal is copied while the lock is held, as the event loop writes it under the same
            // mutex.
            const QString why = link->refusal.isEmpty() ? QStringLiteral("主机密钥未被信任") : link->refusal;
            lock.unlock();
            fail(why);
            return false;
        }
        return true;
    }

    bool authenticate()
    {
        // Asking with "none" comes first because libssh learns the server's accepted methods from
        // the reply, which ssh_userauth_list() then reports. A server that needs no login accepts
        // right here.
        int rc = ssh_userauth_none(s, nullptr);
        if (rc == SSH_AUTH_SUCCESS)
            return true;
        const int methods = ssh_userauth_list(s, nullptr);
        if (methods & SSH_AUTH_METHOD_PASSWORD)
            rc = ssh_userauth_password(s, nullptr, password.constData());
        // Tried when the password method is not offered or did not succeed.
        if (rc != SSH_AUTH_SUCCESS && (methods & SSH_AUTH_METHOD_INTERACTIVE)) {
            rc = ssh_userauth_kbdint(s, nullptr, nullptr);
            // The server may ask in several rounds, each with its own prompts, and every prompt
            // gets the password. The limit of 8 keeps a server that goes on asking from holding
            // the thread forever.
            for (int round = 0; rc == SSH_AUTH_INFO && round < 8; ++round) {
                const int n = ssh_userauth_kbdint_getnprompts(s);
                for (int i = 0; i < n; ++i)
                    ssh_userauth_kbdint_setanswer(s, unsigned(i), password.constData());
                rc = ssh_userauth_kbdint(s, nullptr, nullptr);
            }
        }
        if (rc == SSH_AUTH_SUCCESS)
            return true;
        fail(QStringLiteral("认证失败：") + errorOf(s, "账号或口令不对"));
        return false;
    }

    bool openShell()
    {
        ch = ssh_channel_new(s);
        // The order matters: the session channel must be open before a terminal of 100 columns by
        // 40 rows can be requested, and that request must precede the shell. The first failure
        // skips the rest.
        if (!ch || ssh_channel_open_session(ch) != SSH_OK
            || ssh_channel_request_pty_size(ch, "xterm-256color", 100, 40) != SSH_OK
            || ssh_channel_request_shell(ch) != SSH_OK) {
            fail(errorOf(s, "打不开终端"));
            return false;
        }
        return !link->stopped();
    }

    // Reads both streams and writes what the user typed until the session ends or is let go.
    void pump()
    {
        std::vector<char> buf(16384);
        std::vector<QByteArray> writes;
        for (;;) {
            {
                std::lock_guard lock(link->m);
                if (link->stop)
                    return;
                // Swapping takes all waiting lines at once and leaves an empty vector behind, so
                // run() is not kept waiting during network writes.
                writes.swap(link->writes);
            }
            for (const QByteArray& w : writes)
                if (ssh_channel_write(ch, w.constData(), uint32_t(w.size())) == SSH_ERROR)
                    return streamError();
            writes.clear();
            // Waits up to 30 ms for standard output. This keeps an idle loop from spinning, while
            // a typed line or a stop is noticed soon after.
            const int n = ssh_channel_read_timeout(ch, buf.data(), uint32_t(buf.size()), 0, 30);
            if (n == SSH_ERROR)
                return streamError();
            if (n > 0)
                data(buf.data(), n, false);
            // Does not wait, as the read above has already paced the loop.
            const int e = ssh_channel_read_nonblocking(ch, buf.data(), uint32_t(buf.size()), 1);
            if (e == SSH_ERROR)
                return streamError();
            if (e > 0)
                data(buf.data(), e, true);
            // The session ends only after a pass in which neither stream gave data, so output sent
            // just before the close is still delivered.
            if (n <= 0 && e <= 0 && (ssh_channel_is_eof(ch) || ssh_channel_is_closed(ch))) {
                post([](SshTerminal* t, quint64 gen) { t->onEnded(gen); });
                return;
            }
        }
    }

    void data(const char* p, int n, bool stderrStream)
    {
        // Copies the bytes, because buf is overwritten by the next read before the event loop gets
        // to them.
        QByteArray bytes(p, n);
        post([bytes, stderrStream](SshTerminal* t, quint64 gen) { t->onData(gen, bytes, stderrStream); });
    }

    void streamError()
    {
        post([](SshTerminal* t, quint64 gen) { t->onStreamError(gen); });
    }

    void closeAll()
    {
        // The channel belongs to the session, so it is released first. Either may be null when
        // open() failed early.
        if (ch) {
            ssh_channel_close(ch);
            ssh_channel_free(ch);
        }
        if (s) {
            ssh_disconnect(s);
            ssh_free(s);
        }
        ch = nullptr;
        s = nullptr;
    }
};

// ---- the terminal

SshTerminal::SshTerminal(QObject* parent)
    : SshTerminal(Options {}, parent)
{ }

SshTerminal::SshTerminal(Options options, QObject* parent)
    : QObject(parent)
    , options_(options)
{
    // Creates the relay now, on the thread building the terminal, because a QObject gets its
    // queued calls on the thread that created it.
    relay();
}

SshTerminal::~SshTerminal() { close(); }

QString SshTerminal::target() const
{
    return user_ + QLatin1Char('@') + host_ + QLatin1Char(':') + QString::number(port_);
}

void SshTerminal::connect(const QString& host, int port, const QString& user, const QString& password, TrustAsk ask)
{
    if (disposed_)
        return;
    // Raised before close(), so results and trust answers of the earlier session no longer match.
    const quint64 g = ++generation_;
    close();
    host_ = host;
    port_ = port;
    user_ = user;
    ask_ = std::move(ask);
    connecting_ = true;
    connected_ = false;
    fingerprint_.clear();
    keyChange_.reset();
    status_ = QStringLiteral("正在连接 ") + target();
    emit changed();

    auto link = std::make_shared<Link>();
    link->gen = g;
    link->relay = relay();
    // Set before the thread starts, or its first posts could find no owner and be dropped.
    link->owner = this;
    link_ = link;
    // The password lives only in this attempt's thread.
    auto worker = std::make_shared<Worker>();
    worker->link = link;
    worker->host = host.toUtf8();
    worker->user = user.toUtf8();
    worker->password = password.toUtf8();
    worker->port = port;
    worker->timeoutMs = options_.connectTimeoutMs;
    // Detached: a connect may block for its whole time-out, and nobody waits for it.
    std::thread([worker] { worker->run(); }).detach();
}

void SshTerminal::run(const QString& line)
{
    const QString text = line.trimmed();
    if (!link_ || !connected_ || text.isEmpty())
        return;
    // The echo shows "$ ls" for a typed " ls ", while the shell receives "ls" and a newline. Blank
    // lines and lines typed without a connection are ignored.
    append(QStringLiteral("$ ") + text + QLatin1Char('\n'));
    {
        std::lock_guard lock(link_->m);
        link_->writes.push_back(text.toUtf8() + '\n');
    }
    emit changed();
}

void SshTerminal::disconnect()
{
    // Makes results already queued, and the answer to a trust question still open, count as
    // outdated.
    ++generation_;
    connecting_ = false;
    connected_ = false;
    keyChange_.reset();
    status_ = QStringLiteral("未连接");
    close();
    emit changed();
}

void SshTerminal::dispose()
{
    ++generation_;
    // From here connect() returns at once. Unlike disconnect(), this emits nothing and leaves the
    // status as it was.
    disposed_ = true;
    close();
}

// Does nothing when idle, so it can be called repeatedly. It does not raise the generation;
// callers that must void open trust questions do so themselves.
void SshTerminal::close()
{
    if (!link_)
        return;
    {
        std::lock_guard lock(link_->m);
        link_->stop = true;
        // Wakes a thread waiting for the key verdict, which otherwise would never see stop.
        link_->cv.notify_all();
    }
    // Posts still in the queue hold their own reference to the Link, so clearing owner is what
    // silences them.
    link_->owner = nullptr;
    link_.reset();
}

void SshTerminal::onHostKey(quint64 gen, const QString& fp, std::function<void(bool)> answer)
{
    if (gen != generation_ || !link_) {
        // The session thread may be waiting for this, so even an outdated question gets an answer.
        answer(false);
        return;
    }
    fingerprint_ = fp;
    SshKnownHosts known(options_.knownHosts);
    // checkHostKey() never passes an empty fingerprint, so an empty result here can only mean an
    // unknown key, not a match.
    const QString remembered = known.find(host_, port_);
    if (remembered == fp) {
        answer(true);
        return;
    }
    std::shared_ptr<Link> link = link_;
    // The reason is stored before the answer wakes the thread that reads it. The inner scope must
    // end first, because answer() locks the same mutex and it is not recursive.
    auto refuse = [link, answer](const QString& why) {
        {
            std::lock_guard lock(link->m);
            link->refusal = why;
        }
        answer(false);
    };
    if (!remembered.isEmpty()) {
        // A changed key is refused without asking. Both fingerprints are kept so the user can
        // compare them and call forgetChangedKey().
        keyChange_ = KeyChange { host_, port_, remembered, fp };
        refuse(QStringLiteral("主机密钥已变更（记住的是 ") + remembered + QStringLiteral("，这次是 ") + fp
            + QStringLiteral("），拒绝连接"));
        return;
    }
    if (!ask_) {
        refuse(QStringLiteral("主机密钥未被信任"));
        return;
    }
    QPointer<SshTerminal> self(this);
    const QString host = host_;
    const int port = port_;
    // The answer may come much later, so host and port are captured by value, and the terminal's
    // existence and generation are checked again before anything is remembered.
    ask_(host, port, fp, [self, gen, host, port, fp, answer, refuse](bool ok) {
        if (!self || gen != self->generation_) {
            answer(false);
            return;
        }
        if (!ok) {
            refuse(QStringLiteral("主机密钥未被信任"));
            return;
        }
        // A failed save does not stop this connection; the key is simply unknown again next time.
        if (!SshKnownHosts(self->options_.knownHosts).remember(host, port, fp))
            Log::w(kTag, QStringLiteral("host key not remembered"));
        answer(true);
    });
}

bool SshTerminal::forgetChangedKey()
{
    if (!keyChange_)
        return false;
    // Uses the host and port saved with the change, which name the entry that was compared.
    const bool forgotten = SshKnownHosts(options_.knownHosts).forget(keyChange_->host, keyChange_->port);
    keyChange_.reset();
    emit changed();
    return forgotten;
}

void SshTerminal::onOpened(quint64 gen)
{
    if (gen != generation_)
        return;
    connected_ = true;
    connecting_ = false;
    status_ = QStringLiteral("已连接 ") + target();
    if (!fingerprint_.isEmpty())
        status_ += QStringLiteral(" · ") + fingerprint_;
    append(QStringLiteral("已连接 ") + target() + QLatin1Char('\n'));
    emit changed();
}

void SshTerminal::onFailed(quint64 gen, const QString& error)
{
    if (gen != generation_)
        return;
    connected_ = false;
    connecting_ = false;
    status_ = QStringLiteral("连接失败：") + sshSafeError(error);
    // keyChange_ is left in place, so after a refused key the user can still act on it.
    close();
    emit changed();
}

void SshTerminal::onData(quint64 gen, const QByteArray& bytes, bool stderrStream)
{
    if (gen != generation_ || !link_)
        return;
    // One decoder per stream, so a character split between two reads stays whole.
    QStringDecoder& decoder = stderrStream ? link_->err : link_->out;
    QString text = stripAnsi(decoder.decode(bytes));
    // Pairs are replaced first, or each would give two line breaks. "50%", CR, "60%", CR LF
    // becomes "50%" and "60%" on lines of their own.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    // Input may hold only escape sequences or part of a character, and then there is nothing to
    // show.
    if (text.isEmpty())
        return;
    append(text);
    emit changed();
}

void SshTerminal::onStreamError(quint64 gen)
{
    // onOpened() was queued before any stream error, so connected_ is already set for a live
    // session.
    if (gen != generation_ || !connected_)
        return;
    status_ = QStringLiteral("连接中断");
    connected_ = false;
    emit changed();
}

void SshTerminal::onEnded(quint64 gen)
{
    if (gen != generation_)
        return;
    connected_ = false;
    connecting_ = false;
    status_ = QStringLiteral("连接已断开");
    close();
    emit changed();
}

void SshTerminal::append(const QString& text)
{
    output_ += text;
    // Keeps the newest end of the output: 23990 characters plus 20 make 24010, so the first 10 are
    // dropped.
    if (output_.size() > kOutputLimit)
        output_.remove(0, output_.size() - kOutputLimit);
}

} // namespace qx
