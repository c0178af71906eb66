#pragma once
// The store of up to 40 monitoring configurations, one of them active, kept as one JSON text in the
// preferences under "qx.raw.configPack". Every stored change notifies once the text is written.
#include "qx_mobile/services/rawdaq/config/raw_config.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

namespace qx {

class PrefStore;
struct OpenedPack;

class RawConfigLibrary : public QObject {
    Q_OBJECT
public:
    static constexpr int kMaxConfigs = 40;
    static const QString kStoreKey; // "qx.raw.configPack"
    static const QString kBackupKey; // where an unreadable stored library is kept

    explicit RawConfigLibrary(PrefStore& prefs, QObject* parent = nullptr);

    // Once at start, with the kept copy from the platform when there is one.
    void load(const std::optional<QString>& keptText = std::nullopt);

    const std::vector<RawConfig>& configs() const { return configs_; }
    const QString& activeId() const { return activeId_; }
    qint64 revision() const { return revision_; }
    // The active configuration, else the first; defined once load has run.
    const RawConfig& active() const;
    QStringList names() const;
    // Set by load when the stored library could not be used; it was kept under the backup key.
    const std::optional<QString>& loadProblem() const { return loadProblem_; }

    // Error text for the user, or none when done.
    std::optional<QString> add(const QString& name);
    std::optional<QString> copy(const QString& id, const QString& name);
    std::optional<QString> remove(const QString& id);
    std::optional<QString> rename(const QString& id, const QString& name);
    void activate(const QString& id);
    void capture(const RawDaqController& daq, const QString& style);
    // The id under which the first one was placed; throws FormatError when 40 would be exceeded.
    std::optional<QString> merge(const std::vector<RawConfig>& incoming, bool overwrite, bool activate);

    std::optional<QString> saveLink(const QString& name, const QString& address);
    std::optional<QString> copyLink(const QString& linkId, const QString& name);
    std::optional<QString> updateLink(const QString& linkId, const QString& name, const QString& address);
    void removeLink(const QString& linkId);

signals:
    void changed();

private:
    struct State {
        std::vector<RawConfig> configs;
        QString activeId;
        qint64 revision = 0;
    };
    State state_() const { return { configs_, activeId_, revision_ }; }
    // Writes the document of next; on success takes it over and notifies.
    bool commit_(State next);
    void storeOrHold_(State next);
    std::optional<QString> nameError_(const QString& name, const std::optional<QString>& exceptId) const;
    int indexOf_(const QString& id) const;
    int activeIndex_() const;
    std::optional<QString> replaceActiveLinks_(std::vector<WebBookmark> links);
    void keepUnreadable_(const QString& text, const QString& why);

    PrefStore& prefs_;
    std::vector<RawConfig> configs_;
    QString activeId_;
    qint64 revision_ = 0;
    std::optional<QString> loadProblem_;
};

// The stored document of a library.
QString encodeLibraryText(const std::vector<RawConfig>& configs, const QString& activeId);

} // namespace qx
