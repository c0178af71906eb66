// The record of files still to seal, as a crash or another program may leave it: reading it never fails,
// every name it gives is a plain data file directly in the data folder, and writing the entries back
// reads as the same entries.
#include "qx_mobile/services/rawdaq/record/data_recorder.h"
#include "qx_mobile/services/rawdaq/record/saved_files.h"

#include <QDir>
#include <QSet>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using qx::DataRecorder;
    const QByteArrayView text(reinterpret_cast<const char*>(data), qsizetype(size));
    const std::vector<DataRecorder::Unsealed> entries = DataRecorder::parseUnsealedRecord(text);
    const QString folder = QStringLiteral("/data/qx2data");
    QSet<QString> names;
    for (const DataRecorder::Unsealed& e : entries) {
        const QString path = qx::cleanAbsolutePath(QDir(folder).filePath(e.name));
        if (path != folder + u'/' + e.name || e.name.contains(u'/') || e.name.contains(u'\\')
            || e.name.contains(QChar(0)))
            std::abort();
        if (!qx::isSavedDataName(e.name) || qx::compressSuffixOf(e.type).isEmpty() || names.contains(e.name))
            std::abort();
        if (qx::isPcapngName(e.name) != (e.kind == qx::RecorderSink::Kind::raw))
            std::abort();
        names.insert(e.name);
    }
    if (DataRecorder::parseUnsealedRecord(DataRecorder::unsealedRecordText(entries)) != entries)
        std::abort();
    return 0;
}
