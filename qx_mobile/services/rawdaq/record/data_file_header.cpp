/*
 * Builds the text header that opens a saved data file, one key per line from the job's name,
 * limits and compression; the one-argument form stamps the current system time.
 */
#include "qx_mobile/services/rawdaq/record/data_file_header.h"

#include "qx_mobile/services/rawdaq/formats/data_file.h"

namespace qx {

QByteArray dataFileHeader(const SaveJob& job, std::chrono::system_clock::time_point now)
{
    // The compression type reads "none" whenever compression is off, whatever type the job names.
    QByteArray h;
    h += "QX_DATA_FILE\nVersion: 1.0\nType: " + job.name.toUtf8() + "\nExtension: qx2dat\nCreated: "
        + dataFileCreatedText(now).toUtf8() + "\nCompression: " + (job.compress ? "true" : "false")
        + "\nCompressionType: " + (job.compress ? job.compressType.toUtf8() : QByteArray("none")) + "\nMaxSize: ";
    h += QByteArray::number(job.fileMaxMb);
    h += " MB\nMaxFrames: ";
    h += QByteArray::number(job.fileMaxFrame);
    h += "\nEndOfHeader\n";
    return h;
}

QByteArray dataFileHeader(const SaveJob& job) { return dataFileHeader(job, std::chrono::system_clock::now()); }

} // namespace qx
