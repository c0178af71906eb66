#pragma once
// What is recorded for each data kind and how its files are named, rotated, compressed and kept;
// read from and written to the document "save.json" (also the preference "qx.raw.save").
#include "qx_mobile/utils/json_util.h"

#include <QByteArray>
#include <QString>
#include <optional>
#include <vector>

namespace qx {

// The settings of one data kind ("wl", "pv", "os" or "raw"). A value: change it with copy().
struct SaveJob {
    QString name;
    QString label;
    bool enable = false;
    bool pause = false;
    QString filePre;
    int fileMaxMb = 20;
    int fileMaxFrame = 60000;
    int fileMaxCount = 200;
    int volumeMaxMb = 200;
    int diskLimit = 80;
    bool compress = true;
    QString compressType;
    int batchSeconds = 10;

    // The fields copy() may change; the unset ones keep their value. Nothing is checked.
    struct Changes {
        std::optional<bool> enable;
        std::optional<bool> pause;
        std::optional<QString> filePre;
        std::optional<int> fileMaxMb;
        std::optional<int> fileMaxFrame;
        std::optional<int> fileMaxCount;
        std::optional<int> volumeMaxMb;
        std::optional<int> diskLimit;
        std::optional<bool> compress;
        std::optional<QString> compressType;
        std::optional<int> batchSeconds;
    };
    SaveJob copy(const Changes& changes) const;

    bool operator==(const SaveJob&) const = default;
};

// The range a job's limit may take: a document's value is clamped into it, a typed one outside is refused.
struct SaveLimitRange {
    int low;
    int high;
    bool holds(qint64 v) const { return v >= low && v <= high; }
};

namespace save_limits {
constexpr SaveLimitRange kFileMaxMb { 1, 2048 };
constexpr SaveLimitRange kFileMaxFrame { 1, 1000000 };
constexpr SaveLimitRange kFileMaxCount { 1, 10000 };
constexpr SaveLimitRange kVolumeMaxMb { 1, 102400 };
constexpr SaveLimitRange kDiskLimit { 1, 99 };
constexpr SaveLimitRange kBatchSeconds { 1, 3600 };
// 1 to 32 ASCII letters, digits, '_' and '-'.
bool validPrefix(const QString& prefix);
} // namespace save_limits

// Exactly one job per kind, in the order wl, pv, os, raw.
struct SaveSettings {
    // The preference that keeps the encoded settings between runs.
    static inline const QString kPrefKey = QStringLiteral("qx.raw.save");

    std::vector<SaveJob> jobs;

    static SaveSettings factory();
    static SaveJob factoryJob(const QString& kind); // throws std::invalid_argument for another kind

    // The job of a kind; throws std::invalid_argument for a kind that is not held.
    const SaveJob& byId(const QString& kind) const;
    SaveSettings replace(const SaveJob& job) const;

    Json toJson() const;
    // Two-space indented UTF-8, non-ASCII written as it is.
    QByteArray encode() const;

    // Throws FormatError with a message for the user when the document cannot be used.
    static SaveSettings parse(const QByteArray& text);
    static SaveSettings parse(const QString& text) { return parse(text.toUtf8()); }

    bool operator==(const SaveSettings&) const = default;
};

// "pcapng" for the raw kind, "qx2dat" for the others.
QString fileSuffixOf(const QString& kind);

} // namespace qx
