#pragma once
// The preferences file: QSettings in INI format, each value kept with its type.
#include "qx_mobile/platform/pref_store.h"

#include <QSettings>
#include <memory>

namespace qx {

class IniPrefStore final : public PrefStore {
public:
    explicit IniPrefStore(const QString& filePath);
    // The per-user configuration folder's "QX2/qx2.ini".
    static QString defaultPath();

    QString filePath() const;
    std::optional<QString> getString(const QString& key) const override;
    std::optional<qint64> getInt(const QString& key) const override;
    std::optional<bool> getBool(const QString& key) const override;
    std::optional<double> getDouble(const QString& key) const override;
    std::optional<QStringList> getStringList(const QString& key) const override;
    // Each write reaches the file before it returns; false when the file could not be written.
    bool setString(const QString& key, const QString& value) override;
    bool setInt(const QString& key, qint64 value) override;
    bool setBool(const QString& key, bool value) override;
    bool setDouble(const QString& key, double value) override;
    bool setStringList(const QString& key, const QStringList& value) override;
    bool remove(const QString& key) override;
    bool contains(const QString& key) const override;
    QStringList keys() const override;

private:
    std::optional<QVariant> read(const QString& key, QMetaType::Type type) const;
    bool write(const QString& key, const QVariant& value);
    std::unique_ptr<QSettings> settings_;
};

} // namespace qx
