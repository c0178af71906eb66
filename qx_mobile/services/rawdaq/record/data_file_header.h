#pragma once
// The ten-line header that opens every ".qx2dat" file the recorder writes for a job.
#include "qx_mobile/services/rawdaq/record/save_settings.h"

#include <QByteArray>
#include <chrono>

namespace qx {

// The header of a new file for the job, ending with "EndOfHeader" and a line feed.
QByteArray dataFileHeader(const SaveJob& job, std::chrono::system_clock::time_point now);
QByteArray dataFileHeader(const SaveJob& job);

} // namespace qx
