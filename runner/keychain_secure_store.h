#pragma once
// The secure store served by the desktop's keyring (QtKeychain), never by a plain-text file.
// Without a keyring, reads give none and writes fail, quietly.
#include "qx_mobile/platform/secure_store.h"

#include <QObject>
#include <memory>

namespace qx {

class KeychainSecureStore final : public SecureStore {
public:
    // A call the keyring has not answered within timeoutMs gives the neutral result.
    explicit KeychainSecureStore(QString service = QStringLiteral("QX2"), int timeoutMs = 10000);
    // Answers still pending are dropped, never delivered.
    ~KeychainSecureStore() override;

    void read(const QString& key, std::function<void(std::optional<QString>)> done) override;
    void write(const QString& key, const QString& value, std::function<void(bool)> done = {}) override;
    void remove(const QString& key, std::function<void(bool)> done = {}) override;

private:
    QString service_;
    int timeoutMs_;
    std::unique_ptr<QObject> context_; // pending answers die with it
};

} // namespace qx
