/*
 * Keeps secrets in a hash in memory and answers through the event loop. The hash is read or
 * changed at once and just the callback is delayed, so a read reports the value at the time of the
 * call, even if a write follows before its callback runs.
 */
#include "qx_mobile/platform/secure_store.h"

#include <QCoreApplication>
#include <QMetaObject>

namespace qx {

namespace {
void later(std::function<void()> f)
{
    QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(f), Qt::QueuedConnection);
}
} // namespace

void MemorySecureStore::read(const QString& key, std::function<void(std::optional<QString>)> done)
{
    std::optional<QString> v;
    if (values_.contains(key))
        v = values_.value(key);
    if (done)
        later([done, v] { done(v); });
}

void MemorySecureStore::write(const QString& key, const QString& value, std::function<void(bool)> done)
{
    values_.insert(key, value);
    if (done)
        later([done] { done(true); });
}

void MemorySecureStore::remove(const QString& key, std::function<void(bool)> done)
{
    values_.remove(key);
    if (done)
        later([done] { done(true); });
}

} // namespace qx
