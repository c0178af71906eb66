#pragma once
// The ".qx2dat" text data file: its ten-line header, the data lines of the kinds "wl", "os" and "pv",
// and a tolerant reader of every file this system writes (and of text records of kind "raw").

#include <QByteArray>
#include <QString>
#include <chrono>
#include <optional>
#include <span>
#include <vector>

namespace qx {

// ---- writing

// "YYYY-MM-DDTHH:MM:SSZ" in UTC, the year in full.
QString dataFileCreatedText(std::chrono::system_clock::time_point t);

struct DataWlPeak {
    qint64 channel = 0; // from 1
    qint64 pm = 0;
};

// One computed point of a physical-quantity snapshot, as the line needs it.
struct DataPvPoint {
    std::optional<double> id; // the sensor's id; a real id is truncated, none gives 0
    std::optional<double> value;
    bool valid = false; // the value is a valid result
    QString unit;
    int alarmLevel = 0; // 2 alarm, 1 warning
    bool isVirtual = false;
    std::optional<double> channel;
    std::optional<double> wavelengthPm;
};

// The one builder of each kind of data line, without the line feed. Each replaces the contents of
// `out`, so one buffer serves every frame. A unit's "," and line breaks become blanks.
void buildWlLine(QString& out, qint64 timeMs, std::span<const DataWlPeak> peaks);
void buildOsLine(QString& out, qint64 timeMs, int channel, std::span<const quint16> values);
void buildPvLine(QString& out, qint64 timeMs, std::span<const DataPvPoint> points);
// The same lines as UTF-8; the append forms add to `out`.
void appendWlLine(QByteArray& out, qint64 timeMs, std::span<const DataWlPeak> peaks);
void appendOsLine(QByteArray& out, qint64 timeMs, int channel, std::span<const quint16> values);
void appendPvLine(QByteArray& out, qint64 timeMs, std::span<const DataPvPoint> points);
QByteArray wlLine(qint64 timeMs, std::span<const DataWlPeak> peaks);
QByteArray osLine(qint64 timeMs, int channel, std::span<const quint16> values);
QByteArray pvLine(qint64 timeMs, std::span<const DataPvPoint> points);

// ---- reading

struct DataSpectrum {
    qint64 channel = 0;
    std::vector<qint64> values;
};

struct DataPvEntry {
    std::optional<qint64> id;
    std::optional<double> value;
    QString unit;
    QString state;
    std::optional<qint64> channel;
    std::optional<double> wavelengthPm;
};

struct DataFrame {
    qint64 timeMs = 0;
    std::vector<DataWlPeak> peaks; // "wl"
    std::optional<DataSpectrum> spectrum; // "os"
    std::vector<DataPvEntry> points; // "pv"
    std::optional<QByteArray> datagram; // "raw"
};

// Reads a file line by line: header lines until "EndOfHeader", then one frame per data line.
class DataFileReader {
public:
    // A line without its line feed; a carriage return at its end is dropped. Gives the frame of a data line.
    std::optional<DataFrame> take(QStringView line);
    const QString& kind() const { return kind_; }

private:
    bool inBody_ = false;
    QString kind_;
};

struct DataFileContent {
    QString kind;
    std::vector<DataFrame> frames;
};

// The frame of one data line of the kind, or none for a line that carries no frame.
std::optional<DataFrame> parseDataLine(const QString& kind, QStringView line);
// Decodes UTF-8 (malformed bytes replaced) and reads every line.
DataFileContent readDataText(QByteArrayView bytes);
// Decompresses by the name's suffix (".zip", ".gz", ".xz", ".bz2"; at most 256 MiB), then reads it.
// Throws FormatError for a file that cannot be opened or decompressed.
DataFileContent readDataFile(const QString& path);

} // namespace qx
