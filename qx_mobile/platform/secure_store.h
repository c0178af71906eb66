#pragma once
// The secure credential store (tokens). Asynchronous; failures give the neutral result quietly.
#include <QHash>
#include <QString>
#include <functional>
#include <optional>

namespace qx {

class SecureStore {
public:
    virtual ~SecureStore() = default;
    // done(value) later on the event loop; none when absent or when no keyring answers.
    virtual void read(const QString& key, std::function<void(std::optional<QString>)> done) = 0;
    // done(ok) later on the event loop.
    virtual void write(const QString& key, const QString& value, std::function<void(bool)> done = {}) = 0;
    virtual void remove(const QString& key, std::function<void(bool)> done = {}) = 0;
};

// For tests, and what the application uses when the program registered no secure store.
class MemorySecureStore final : public SecureStore {
public:
    void read(const QString& key, std::function<void(std::optional<QString>)> done) override;
    void write(const QString& key, const QString& value, std::function<void(bool)> done = {}) override;
    void remove(const QString& key, std::function<void(bool)> done = {}) override;

private:
    QHash<QString, QString> values_;
};

} // namespace qx
