/*
 * Keeps typed preferences in an INI file, passing keys and values through prefcodec on the way in
 * and out. The getters share read, which checks the type, and the setters share write, which syncs
 * to disk before it reports success. The constructor comes first in this: it leaves a parseable
 * file alone and replaces a broken one.
 */
#include "qx_mobile/platform/ini_pref_store.h"

#include "qx_mobile/platform/pref_codec.h"
#include "qx_mobile/utils/log.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

namespace qx {

IniPrefStore::IniPrefStore(const QString& filePath)
    : settings_(std::make_unique<QSettings>(filePath, QSettings::IniFormat))
{
    // QSettings never writes over a file it could not parse, so one broken line would block every later write.
    // Keep the broken file beside the new one and carry over what could be read.
    const QStringList keys = settings_->allKeys();
    if (settings_->status() != QSettings::FormatError)
        return;
    // Keys and values are taken as stored, still encoded, so they go back below without another
    // pass through prefcodec.
    QVariantMap readable;
    for (const QString& k : keys)
        readable.insert(k, settings_->value(k));
    // Let go of the file before it is renamed and the same path is opened again.
    settings_.reset();
    const QString aside = filePath + QStringLiteral(".broken");
    // QFile::rename does not overwrite, so an earlier .broken file has to go first; only the
    // latest one is kept.
    QFile::remove(aside);
    QFile::rename(filePath, aside);
    Log::w(QStringLiteral("prefs"), QStringLiteral("unreadable preferences file kept as ") + aside);
    settings_ = std::make_unique<QSettings>(filePath, QSettings::IniFormat);
    for (auto it = readable.cbegin(); it != readable.cend(); ++it)
        settings_->setValue(it.key(), it.value());
    settings_->sync();
}

// The generic location carries no application or organisation name, so the path does not change
// with them.
QString IniPrefStore::defaultPath()
{
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    return QDir(base).filePath(QStringLiteral("QX2/qx2.ini"));
}

QString IniPrefStore::filePath() const { return settings_->fileName(); }

// Gives a value only if it decodes to exactly the type asked for, with no conversion: an entry
// that decodes to LongLong is nullopt for getString. A missing key yields an invalid QVariant and
// stops at the string check.
std::optional<QVariant> IniPrefStore::read(const QString& key, QMetaType::Type type) const
{
    if (key.isEmpty())
        return std::nullopt;
    const QVariant raw = settings_->value(prefcodec::encodeKey(key));
    // A hand-edited line with commas comes back as a list; it is not one of ours.
    if (raw.typeId() != QMetaType::QString)
        return std::nullopt;
    auto v = prefcodec::decode(raw.toString());
    if (!v || v->typeId() != type)
        return std::nullopt;
    return v;
}

bool IniPrefStore::write(const QString& key, const QVariant& value)
{
    // An empty key would address the whole file.
    if (key.isEmpty())
        return false;
    settings_->setValue(prefcodec::encodeKey(key), prefcodec::encode(value));
    // Without the sync the status below would not yet tell whether this write reached the file.
    settings_->sync();
    return settings_->status() == QSettings::NoError;
}

// As in the other getters, nullopt means absent or of another type, so a stored empty string stays
// distinct from no entry.
std::optional<QString> IniPrefStore::getString(const QString& key) const
{
    const auto v = read(key, QMetaType::QString);
    return v ? std::optional<QString>(v->toString()) : std::nullopt;
}
std::optional<qint64> IniPrefStore::getInt(const QString& key) const
{
    const auto v = read(key, QMetaType::LongLong);
    return v ? std::optional<qint64>(v->toLongLong()) : std::nullopt;
}
std::optional<bool> IniPrefStore::getBool(const QString& key) const
{
    const auto v = read(key, QMetaType::Bool);
    return v ? std::optional<bool>(v->toBool()) : std::nullopt;
}
std::optional<double> IniPrefStore::getDouble(const QString& key) const
{
    const auto v = read(key, QMetaType::Double);
    return v ? std::optional<double>(v->toDouble()) : std::nullopt;
}
std::optional<QStringList> IniPrefStore::getStringList(const QString& key) const
{
    const auto v = read(key, QMetaType::QStringList);
    return v ? std::optional<QStringList>(v->toStringList()) : std::nullopt;
}
bool IniPrefStore::setString(const QString& key, const QString& value) { return write(key, value); }
// Made a LongLong explicitly, the type getInt asks read for.
bool IniPrefStore::setInt(const QString& key, qint64 value) { return write(key, QVariant::fromValue<qint64>(value)); }
bool IniPrefStore::setBool(const QString& key, bool value) { return write(key, value); }
bool IniPrefStore::setDouble(const QString& key, double value) { return write(key, value); }
bool IniPrefStore::setStringList(const QString& key, const QStringList& value) { return write(key, value); }

bool IniPrefStore::remove(const QString& key)
{
    // QSettings::remove with an empty key deletes every entry of the current group, here the
    // entire file.
    if (key.isEmpty())
        return false;
    settings_->remove(prefcodec::encodeKey(key));
    settings_->sync();
    return settings_->status() == QSettings::NoError;
}

// Looks only for the entry and does not decode it, so this can be true while every getter gives
// nullopt, as for a hand-edited line with commas.
bool IniPrefStore::contains(const QString& key) const
{
    return !key.isEmpty() && settings_->contains(prefcodec::encodeKey(key));
}

QStringList IniPrefStore::keys() const
{
    QStringList out;
    for (const QString& k : settings_->allKeys())
        out.append(prefcodec::decodeKey(k));
    return out;
}

} // namespace qx
