/*
 * Keeps preferences as typed variants in one map. The setters fix the type id that the matching
 * getter later demands, so a value can be read just as the type it was written with; a write under
 * an existing key replaces both value and type.
 */
#include "qx_mobile/platform/pref_store.h"

namespace qx {

namespace {
// The type id is compared before the value is taken because QVariant would otherwise convert:
// after setInt("n", 1), getBool("n") gives none instead of true.
template <class T> std::optional<T> typed(const QVariantMap& m, const QString& key, QMetaType::Type type)
{
    auto it = m.constFind(key);
    if (it == m.constEnd() || it->typeId() != type)
        return std::nullopt;
    return it->value<T>();
}
} // namespace

std::optional<QString> MemoryPrefStore::getString(const QString& key) const
{
    return typed<QString>(values_, key, QMetaType::QString);
}
std::optional<qint64> MemoryPrefStore::getInt(const QString& key) const
{
    return typed<qint64>(values_, key, QMetaType::LongLong);
}
std::optional<bool> MemoryPrefStore::getBool(const QString& key) const
{
    return typed<bool>(values_, key, QMetaType::Bool);
}
std::optional<double> MemoryPrefStore::getDouble(const QString& key) const
{
    return typed<double>(values_, key, QMetaType::Double);
}
std::optional<QStringList> MemoryPrefStore::getStringList(const QString& key) const
{
    return typed<QStringList>(values_, key, QMetaType::QStringList);
}
bool MemoryPrefStore::setString(const QString& key, const QString& value)
{
    values_.insert(key, value);
    return true;
}
bool MemoryPrefStore::setInt(const QString& key, qint64 value)
{
    // The explicit qint64 yields the LongLong type id that getInt() looks for.
    values_.insert(key, QVariant::fromValue<qint64>(value));
    return true;
}
bool MemoryPrefStore::setBool(const QString& key, bool value)
{
    values_.insert(key, value);
    return true;
}
bool MemoryPrefStore::setDouble(const QString& key, double value)
{
    values_.insert(key, value);
    return true;
}
bool MemoryPrefStore::setStringList(const QString& key, const QStringList& value)
{
    values_.insert(key, value);
    return true;
}
bool MemoryPrefStore::remove(const QString& key)
{
    // Removing an absent key also counts as success.
    values_.remove(key);
    return true;
}
bool MemoryPrefStore::contains(const QString& key) const { return values_.contains(key); }
// QVariantMap is ordered, so the keys come out sorted.
QStringList MemoryPrefStore::keys() const { return values_.keys(); }

} // namespace qx
