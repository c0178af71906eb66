#pragma once
// Saved data files converted to CSV of one kind: text files streamed line by line through every
// compressed form, captures read record by record; one CSV per source, or a stored ZIP of several.
// The conversion touches only its own files, so it runs in a worker and hands back a value.
#include "qx_mobile/services/rawdaq/formats/format_error.h"

#include <QDateTime>
#include <QFuture>
#include <QSet>
#include <QString>
#include <QStringList>
#include <array>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class QThreadPool;

namespace qx {
class ShutdownHooks;
}

namespace qx {

enum class QxExportKind { wavelength, spectrum, physical, packets, events, stats, highSpeed };
constexpr std::array<QxExportKind, 7> kExportKinds { QxExportKind::wavelength, QxExportKind::spectrum,
    QxExportKind::physical, QxExportKind::packets, QxExportKind::events, QxExportKind::stats, QxExportKind::highSpeed };

QString exportKindCode(QxExportKind kind); // "wl", "os", "pv", "packets", "events", "stats", "frames"
QString exportKindLabel(QxExportKind kind); // "波长", … "高速帧"
QString exportKindGroup(QxExportKind kind); // compared with savedFileKind

// The one file an export produced: a CSV, or a ZIP of several.
struct QxCsvExport {
    QString name;
    QString path;
};

struct ExportInput {
    QString name;
    QString path;
};

// What the worker hands back: the file, or the user's message of a format failure, or neither for any
// other failure.
struct CsvExportOutcome {
    std::optional<QxCsvExport> file;
    std::optional<QString> message;
};

// The kinds offered for the selected names, in table order; all kinds when no name is recognised.
std::vector<QxExportKind> exportKindsFor(const QStringList& names);

// Converts in the calling thread. Throws FormatError with the user's message; other exceptions for
// failures of the file system. The working folder inside outFolder is removed in every case.
QxCsvExport exportSavedFilesNow(const std::vector<ExportInput>& inputs, QxExportKind kind, const QString& outFolder);
// The same in the export worker.
QFuture<CsvExportOutcome> exportSavedFiles(std::vector<ExportInput> inputs, QxExportKind kind, QString outFolder);
// The export worker: the conversion and every copy or move of an export or a pack run here.
QThreadPool& exportPool();

// The temporary folders of exports, held from their making until the export is done with them, so that
// the ones still held when the program quits (a save dialog still open, say) go too. Main thread only.
namespace export_temp {
// A new folder "qx2-export-…" in the system's temporary folder, held; none when it cannot be made.
std::optional<QString> make();
// Forgets the folder and removes it with everything in it, in the export worker.
void release(const QString& path);
// The folders held now.
QStringList held();
// At quit: waits for the export worker, then removes every folder still held.
void registerCleanup(ShutdownHooks* hooks);
} // namespace export_temp

namespace csv_export {

// A stored ZIP carries 32-bit sizes and offsets and at most 65535 entries.
constexpr qint64 kZipMaxBytes = 0xFFFFFFFFLL;
constexpr int kZipMaxEntries = 65535;
constexpr qint64 kCaptureArchiveLimit = 268435456;

// "YYYY-MM-DD HH:MM:SS.ffffff,unix.ffffff" in local time, at microsecond precision.
QString timePair(qint64 timeNs);
// Quoted with inner quotes doubled when it holds a quote, comma, CR or LF; else unchanged.
QString csvField(const QString& field);

// Name rules; entryBase and the names built on it throw FormatError "压缩包路径不安全：" + name.
QString entryBase(const QString& name);
QString csvName(const QString& name);
QString pcapngCsvName(const QString& name, QxExportKind kind);
// The name, or the first free "n_name" from 2 upwards among taken.
QString uniqueName(const QString& name, const QSet<QString>& taken);
// "exported_N_files_YYYYMMDD_HHMMSS.zip" for the local time given.
QString zipName(int count, const QDateTime& local);

// The rows of one text stream, fed one trimmed line at a time.
class FrameWriter {
public:
    explicit FrameWriter(QxExportKind kind);
    // Appends the line's row (with its line feed) to out; true when it did.
    bool take(QByteArrayView line, std::string& out);
    qint64 lines() const { return lines_; }
    bool wrote() const { return wrote_; }
    const QString& type() const { return type_; }

private:
    bool row(QByteArrayView line, std::string& out);

    QxExportKind kind_;
    QString type_;
    bool typeMatches_ = false;
    bool inBody_ = false;
    qint64 lines_ = 0;
    bool wrote_ = false;
};

// Splits a byte stream at LF and CR, trims each line and gives it to the writer; rows collect in out, which
// is handed to flush whenever the row count reaches a multiple of 200 after a row.
class LineFeeder {
public:
    using Flush = std::function<void(std::string&)>;
    LineFeeder(FrameWriter& writer, std::string& out, Flush flush)
        : writer_(writer)
        , out_(out)
        , flush_(std::move(flush))
    { }
    void feed(QByteArrayView bytes);
    void finish();

private:
    void line(QByteArrayView raw);

    FrameWriter& writer_;
    std::string& out_;
    Flush flush_;
    QByteArray carry_;
};

} // namespace csv_export

} // namespace qx
