#pragma once
// A small SSH server for tests, on libssh's server side: its own generated host key, password and
// keyboard-interactive login for one account, a pseudo-terminal and a shell that answers a few
// commands. Listens on 127.0.0.1 at an ephemeral port until stopped.
#include <QByteArray>
#include <QString>

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace qx::test {

class SshTestServer {
public:
    struct Options {
        QByteArray user = "tester";
        QByteArray password = "secret";
        bool passwordMethod = true;
        bool interactiveMethod = true;
    };
    SshTestServer();
    explicit SshTestServer(Options options);
    ~SshTestServer();

    // Binds and starts accepting; false when the server could not start. Started again after stop,
    // it keeps its port and takes a new host key, as a host that was set up afresh.
    bool start();
    void stop();
    int port() const { return port_; }
    // "SHA256:" and the unpadded base64 of the host key's digest.
    QString fingerprint() const { return fingerprint_; }

    // What the shell was asked for, for assertions.
    QByteArray ptyTerm() const;
    int ptyColumns() const;
    int ptyRows() const;
    std::vector<QByteArray> lines() const;
    int sessions() const { return sessions_.load(); }

    // The shell's commands: "zh" prints Chinese text split inside a character across two writes,
    // "color" prints ANSI colour and title sequences, "crlf" prints "A", CR LF, "B", CR, "C", "err" writes to standard
    // error, "drop" cuts the connection, "exit" ends the session; any other line is echoed back.

private:
    void acceptLoop();
    void serve(void* session);

    Options options_;
    void* bind_ = nullptr;
    int port_ = 0;
    QString fingerprint_;
    std::atomic<bool> stop_ { false };
    std::atomic<int> sessions_ { 0 };
    std::thread acceptor_;
    std::vector<std::thread> workers_;
    mutable std::mutex m_;
    QByteArray term_;
    int columns_ = 0, rows_ = 0;
    std::vector<QByteArray> lines_;
};

} // namespace qx::test
