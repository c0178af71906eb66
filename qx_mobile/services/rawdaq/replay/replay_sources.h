#pragma once
// The file kinds replay can send: ".qx2dat" text records, pcapng captures (raw datagrams and
// high-speed frames) and old ".hs2" high-speed records, plain or compressed, chosen by the file name.
#include "qx_mobile/services/rawdaq/replay/replay_models.h"

#include <QByteArray>
#include <QString>
#include <memory>

class QIODevice;

namespace qx {

namespace replay {
constexpr qint64 kTextLimit = 33554432; // a plain text record is held whole in memory
constexpr qint64 kInflatedTextLimit = 50331648;
} // namespace replay

// Whether a file can be replayed, by its name: ".hs2", or ".pcapng" / ".qx2dat", bare or with one of
// ".zip", ".gz", ".xz", ".bz2"; letters in any case.
bool replayCanOpen(const QString& path);
// Whether a replayable file holds raw datagrams or high-speed frames (".hs2", or a base name starting
// with "qx2-hs-" or "raw_", or holding "-raw_"; compared in lower case).
bool replayKeepsRawFile(const QString& path);

// A source for the file, chosen by its suffix. Throws FormatError with a message for the user for a file
// that cannot be replayed, and passes on the errors of the file readers and decompressors.
std::unique_ptr<ReplaySource> openReplayFile(const QString& path);

// The kinds on content already in hand (also what the fuzz targets drive). `name` is shown as status.
std::unique_ptr<ReplaySource> textReplaySource(const QString& name, const QString& text);
// A capture held in memory (already decompressed); throws as the capture reader does.
std::unique_ptr<ReplaySource> captureReplaySource(const QString& name, QByteArray capture);
// An ".hs2" record on an open, seekable device; throws FormatError for a header it refuses.
std::unique_ptr<ReplaySource> hs2ReplaySource(const QString& name, std::unique_ptr<QIODevice> device);

} // namespace qx
