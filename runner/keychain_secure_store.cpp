/*
 * Turns the three store calls into asynchronous keyring jobs whose answer reaches the caller at
 * most once. read, write and remove build a QtKeychain job and pass it to runJob, which races the
 * job's finished signal against a timer and reduces the outcome to the job or nullptr. Both
 * callbacks are bound to context_, so destroying the store disconnects them.
 */
#include "runner/keychain_secure_store.h"

#include "qx_mobile/utils/log.h"

#include <QTimer>
#include <qt6keychain/keychain.h>

namespace qx {

namespace {
const QString kTag = QStringLiteral("secure_store");

// Starts job and calls answer(job) once, or answer(nullptr) at the time limit.
void runJob(QKeychain::Job* job, const QString& key, QObject* context, int timeoutMs,
    std::function<void(QKeychain::Job*)> answer)
{
    // Shared by the two lambdas below, which outlive this call: the first to run sets it, and the
    // other then returns early.
    auto answered = std::make_shared<bool>(false);
    job->setAutoDelete(true);
    // Secrets stay in the keyring: never fall back to a plain-text settings file.
    job->setInsecureFallback(false);
    job->setKey(key);
    QObject::connect(job, &QKeychain::Job::finished, context, [answered, answer](QKeychain::Job* j) {
        if (*answered)
            return;
        *answered = true;
        // EntryNotFound is an ordinary outcome for a key that was never written, so it is not
        // logged.
        if (j->error() != QKeychain::NoError && j->error() != QKeychain::EntryNotFound)
            Log::d(kTag, QStringLiteral("keyring: ") + j->errorString());
        answer(j);
    });
    QTimer::singleShot(timeoutMs, context, [answered, answer] {
        if (*answered)
            return;
        *answered = true;
        Log::d(kTag, QStringLiteral("keyring did not answer"));
        answer(nullptr);
    });
    // Started last, so that the key, the fallback setting and both callbacks are in place before
    // the job can answer.
    job->start();
}
} // namespace

KeychainSecureStore::KeychainSecureStore(QString service, int timeoutMs)
    : service_(std::move(service))
    , timeoutMs_(timeoutMs)
    , context_(std::make_unique<QObject>())
{ }

KeychainSecureStore::~KeychainSecureStore() = default;

void KeychainSecureStore::read(const QString& key, std::function<void(std::optional<QString>)> done)
{
    auto* job = new QKeychain::ReadPasswordJob(service_);
    runJob(job, key, context_.get(), timeoutMs_, [done](QKeychain::Job* j) {
        std::optional<QString> value;
        // The time limit, a missing entry and a keyring error all give an empty optional; callers
        // cannot tell them apart.
        if (j && j->error() == QKeychain::NoError)
            value = static_cast<QKeychain::ReadPasswordJob*>(j)->textData();
        if (done)
            done(value);
    });
}

void KeychainSecureStore::write(const QString& key, const QString& value, std::function<void(bool)> done)
{
    auto* job = new QKeychain::WritePasswordJob(service_);
    job->setTextData(value);
    runJob(job, key, context_.get(), timeoutMs_, [done](QKeychain::Job* j) {
        if (done)
            done(j && j->error() == QKeychain::NoError);
    });
}

void KeychainSecureStore::remove(const QString& key, std::function<void(bool)> done)
{
    auto* job = new QKeychain::DeletePasswordJob(service_);
    runJob(job, key, context_.get(), timeoutMs_, [done](QKeychain::Job* j) {
        // Removing what is not there leaves the store as asked.
        if (done)
            done(j && (j->error() == QKeychain::NoError || j->error() == QKeychain::EntryNotFound));
    });
}

} // namespace qx
