// Any stored settings text either becomes the recorder's settings or gives the factory settings with
// the fallback notice; nothing is armed without a folder either way.
#include "qx_mobile/services/rawdaq/record/data_recorder.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    qx::DataRecorder rec;
    rec.restore(QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size)));
    if (rec.settings().jobs.size() != 4)
        std::abort();
    if (rec.notice()
        && (*rec.notice() != QStringLiteral("已保存的保存配置无效，使用出厂值")
            || rec.settings() != qx::SaveSettings::factory()))
        std::abort();
    for (auto kind : qx::DataRecorder::kKinds)
        if (rec.armed(kind))
            std::abort();
    return 0;
}
