#pragma once
// The state of one save kind as the screens show it: the recorder fills it, the save controls read it.
#include <QString>
#include <optional>

namespace qx {

struct SaveStatus {
    std::optional<QString> file; // the open file's name, else the last file's (its sealed name once sealed)
    qint64 frames = 0; // frames of that file plus the lines still buffered
    qint64 drops = 0; // losses written into that file (raw kind)
    std::optional<QString> fault; // "写入失败" or "压缩失败"
    std::optional<QString> reason; // with "写入失败": why, "磁盘已满" or the system's text
    qint64 unwritten = 0; // frames that came while nothing could be written (lines, or datagrams for raw)
    int sealPending = 0; // closed files of the kind waiting for sealing or being sealed
    int sealLeft = 0; // closed files of the kind left plain for now, sealed when a worker is free or at the next bind
    bool sealBehind = false; // more files wait than there are workers, or some were left plain

    bool operator==(const SaveStatus&) const = default;
};

} // namespace qx
