/*
 * Runs an SSH server on threads of its own: one accepts connections, and each accepted session
 * gets another. start generates the host key, binds and launches the accepting thread; serve first
 * takes login, channel, terminal and shell requests as messages, then reads lines from the shell
 * and answers them. The loops watch one stop flag, and a mutex guards what the sessions record for
 * the test's thread to read.
 */
#include "tests/support/ssh_test_server.h"

#include <libssh/callbacks.h>
#include <libssh/libssh.h>
#include <libssh/server.h>

#include <arpa/inet.h>
#include <chrono>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

// The message interface of libssh's server side is deprecated in favour of callbacks, but it keeps
// this small test server a plain loop.
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

namespace qx::test {

namespace {

// A SHA-256 digest has 32 bytes, so the text after the prefix is 43 base64 characters once the
// padding is dropped. When the public half or its hash cannot be had, the result is an empty
// string.
QString fingerprintOf(ssh_key key)
{
    ssh_key pub = nullptr;
    if (ssh_pki_export_privkey_to_pubkey(key, &pub) != SSH_OK)
        return {};
    unsigned char* hash = nullptr;
    size_t len = 0;
    QString text;
    if (ssh_get_publickey_hash(pub, SSH_PUBLICKEY_HASH_SHA256, &hash, &len) == 0) {
        const QByteArray digest(reinterpret_cast<const char*>(hash), qsizetype(len));
        text = QStringLiteral("SHA256:")
            + QString::fromLatin1(digest.toBase64(QByteArray::Base64Encoding | QByteArray::OmitTrailingEquals));
        ssh_clean_pubkey_hash(&hash);
    }
    ssh_key_free(pub);
    return text;
}

void writeOut(ssh_channel ch, const QByteArray& b) { ssh_channel_write(ch, b.constData(), uint32_t(b.size())); }

} // namespace

SshTestServer::SshTestServer()
    : SshTestServer(Options {})
{ }

SshTestServer::SshTestServer(Options options)
    : options_(std::move(options))
{ }

SshTestServer::~SshTestServer() { stop(); }

bool SshTestServer::start()
{
    ssh_bind b = ssh_bind_new();
    if (!b)
        return false;
    ssh_key key = nullptr;
    if (ssh_pki_generate(SSH_KEYTYPE_ED25519, 0, &key) != SSH_OK) {
        ssh_bind_free(b);
        return false;
    }
    fingerprint_ = fingerprintOf(key);
    // Port 0 on the first start lets the system choose; the chosen number is stored below, so a
    // later start asks for the same one.
    int port = port_;
    ssh_bind_options_set(b, SSH_BIND_OPTIONS_BINDADDR, "127.0.0.1");
    ssh_bind_options_set(b, SSH_BIND_OPTIONS_BINDPORT, &port);
    // The bind takes the key over and ssh_bind_free releases it, so it is not freed here.
    ssh_bind_options_set(b, SSH_BIND_OPTIONS_IMPORT_KEY, key);
    if (ssh_bind_listen(b) != SSH_OK) {
        ssh_bind_free(b);
        return false;
    }
    sockaddr_in addr {};
    socklen_t len = sizeof addr;
    if (getsockname(int(ssh_bind_get_fd(b)), reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        ssh_bind_free(b);
        return false;
    }
    port_ = ntohs(addr.sin_port);
    // Both are set before the thread starts: acceptLoop reads bind_ at once, and a flag left true
    // by an earlier stop would end it immediately.
    bind_ = b;
    stop_ = false;
    acceptor_ = std::thread([this] { acceptLoop(); });
    return true;
}

// The order matters. The accepting thread is joined first because it alone adds to workers_, and
// the bind is freed last because that thread polls it. A second call finds nothing to join or
// free.
void SshTestServer::stop()
{
    stop_ = true;
    if (acceptor_.joinable())
        acceptor_.join();
    for (std::thread& t : workers_)
        if (t.joinable())
            t.join();
    workers_.clear();
    if (bind_) {
        ssh_bind_free(static_cast<ssh_bind>(bind_));
        bind_ = nullptr;
    }
}

QByteArray SshTestServer::ptyTerm() const
{
    std::lock_guard lock(m_);
    return term_;
}

int SshTestServer::ptyColumns() const
{
    std::lock_guard lock(m_);
    return columns_;
}

int SshTestServer::ptyRows() const
{
    std::lock_guard lock(m_);
    return rows_;
}

std::vector<QByteArray> SshTestServer::lines() const
{
    std::lock_guard lock(m_);
    return lines_;
}

void SshTestServer::acceptLoop()
{
    auto b = static_cast<ssh_bind>(bind_);
    pollfd p { int(ssh_bind_get_fd(b)), POLLIN, 0 };
    while (!stop_) {
        p.revents = 0;
        // The wait is cut into steps of 50 ms so that stop_ is noticed even when no client
        // connects.
        if (poll(&p, 1, 50) <= 0 || !(p.revents & POLLIN))
            continue;
        ssh_session s = ssh_new();
        if (ssh_bind_accept(b, s) != SSH_OK) {
            ssh_free(s);
            continue;
        }
        // Counts accepted connections, before key exchange or login, so a session whose login is
        // refused counts too.
        ++sessions_;
        workers_.emplace_back([this, s] { serve(s); });
    }
}

void SshTestServer::serve(void* raw)
{
    auto s = static_cast<ssh_session>(raw);
    ssh_set_blocking(s, 1);
    long timeout = 10;
    ssh_options_set(s, SSH_OPTIONS_TIMEOUT, &timeout);
    ssh_channel ch = nullptr;
    bool authed = false, shell = false;
    if (ssh_handle_key_exchange(s) == SSH_OK) {
        int methods = 0;
        if (options_.passwordMethod)
            methods |= SSH_AUTH_METHOD_PASSWORD;
        if (options_.interactiveMethod)
            methods |= SSH_AUTH_METHOD_INTERACTIVE;
        ssh_set_auth_methods(s, methods);
        // Ends when login, channel and shell are all in place; a missing message, as when the peer
        // has gone, ends it as well.
        while (!stop_ && !(authed && ch && shell)) {
            ssh_message msg = ssh_message_get(s);
            if (!msg)
                break;
            const int type = ssh_message_type(msg);
            const int sub = ssh_message_subtype(msg);
            bool replied = false;
            if (type == SSH_REQUEST_AUTH && sub == SSH_AUTH_METHOD_PASSWORD && options_.passwordMethod) {
                if (options_.user == ssh_message_auth_user(msg)
                    && options_.password == ssh_message_auth_password(msg)) {
                    ssh_message_auth_reply_success(msg, 0);
                    authed = replied = true;
                }
            } else if (type == SSH_REQUEST_AUTH && sub == SSH_AUTH_METHOD_INTERACTIVE && options_.interactiveMethod) {
                // Keyboard-interactive login takes two rounds: the first message gets the prompt,
                // with echo off, and the next one brings the answer.
                if (!ssh_message_auth_kbdint_is_response(msg)) {
                    const char* prompts[] = { "Password: " };
                    char echo[] = { 0 };
                    ssh_message_auth_interactive_request(msg, "", "", 1, prompts, echo);
                    replied = true;
                } else if (ssh_userauth_kbdint_getnanswers(s) == 1
                    && options_.password == ssh_userauth_kbdint_getanswer(s, 0)) {
                    ssh_message_auth_reply_success(msg, 0);
                    authed = replied = true;
                }
            } else if (authed && type == SSH_REQUEST_CHANNEL_OPEN && sub == SSH_CHANNEL_SESSION) {
                ch = ssh_message_channel_request_open_reply_accept(msg);
                replied = ch != nullptr;
            } else if (ch && type == SSH_REQUEST_CHANNEL && sub == SSH_CHANNEL_REQUEST_PTY) {
                {
                    std::lock_guard lock(m_);
                    term_ = ssh_message_channel_request_pty_term(msg);
                    columns_ = ssh_message_channel_request_pty_width(msg);
                    rows_ = ssh_message_channel_request_pty_height(msg);
                }
                ssh_message_channel_request_reply_success(msg);
                replied = true;
            } else if (ch && type == SSH_REQUEST_CHANNEL && sub == SSH_CHANNEL_REQUEST_SHELL) {
                ssh_message_channel_request_reply_success(msg);
                shell = replied = true;
            }
            // Requests not taken above, wrong passwords among them, still need an answer; the
            // default reply refuses them.
            if (!replied)
                ssh_message_reply_default(msg);
            ssh_message_free(msg);
        }
    }
    if (ch && shell) {
        // Reads do not follow line ends, so the rest is kept: "ab\ncd" gives the line "ab" and
        // leaves "cd" until its newline comes.
        QByteArray pending;
        char buf[1024];
        bool done = false;
        while (!stop_ && !done && !ssh_channel_is_eof(ch) && !ssh_channel_is_closed(ch)) {
            const int n = ssh_channel_read_timeout(ch, buf, sizeof buf, 0, 50);
            if (n == SSH_ERROR)
                break;
            if (n <= 0)
                continue;
            pending.append(buf, n);
            qsizetype nl;
            while (!done && (nl = pending.indexOf('\n')) >= 0) {
                const QByteArray line = pending.left(nl).trimmed();
                pending.remove(0, nl + 1);
                {
                    std::lock_guard lock(m_);
                    // Recorded before the answer is written, so a test that has seen the answer
                    // also finds the line.
                    lines_.push_back(line);
                }
                if (line == "zh") {
                    // Each of these characters takes three bytes in UTF-8, so a cut after two
                    // leaves the first one unfinished; the pause lets the halves arrive
                    // separately.
                    const QByteArray text = QByteArrayLiteral("中文输出\r\n");
                    writeOut(ch, text.left(2)); // inside the first character
                    std::this_thread::sleep_for(std::chrono::milliseconds(80));
                    writeOut(ch, text.mid(2));
                } else if (line == "color") {
                    writeOut(ch, QByteArrayLiteral("\x1b]0;title\x07\x1b[1;31mred\x1b[0m plain\r\n"));
                } else if (line == "crlf") {
                    writeOut(ch, QByteArrayLiteral("A\r\nB\rC\r\n"));
                } else if (line == "err") {
                    const QByteArray e = QByteArrayLiteral("oops\r\n");
                    ssh_channel_write_stderr(ch, e.constData(), uint32_t(e.size()));
                } else if (line == "drop") {
                    ::shutdown(ssh_get_fd(s), SHUT_RDWR);
                    done = true;
                } else if (line == "exit") {
                    writeOut(ch, QByteArrayLiteral("bye\r\n"));
                    ssh_channel_send_eof(ch);
                    ssh_channel_close(ch);
                    done = true;
                } else {
                    writeOut(ch, line + "\r\n");
                }
            }
        }
    }
    // The channel belongs to the session, so it is freed while the session still exists.
    if (ch)
        ssh_channel_free(ch);
    ssh_disconnect(s);
    ssh_free(s);
}

} // namespace qx::test
