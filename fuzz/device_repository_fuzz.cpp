// The stored device list is read back from the preferences file: any text must load without throwing, and
// what loads must save and load again unchanged.
#include "qx_mobile/state/device_repository.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    qx::MemoryPrefStore prefs;
    prefs.setString(qx::DeviceRepository::kKey, QString::fromUtf8(bytes));
    qx::DeviceRepository repo(prefs, [] { return qint64(1767225600000000); });
    repo.load();
    const auto first = repo.profiles();
    for (const auto& p : first)
        (void)p->displaySubtitle();
    if (first.empty())
        return 0;
    repo.save();
    qx::DeviceRepository again(prefs);
    again.load();
    const auto second = again.profiles();
    if (second.size() != first.size())
        std::abort();
    for (size_t i = 0; i < first.size(); ++i)
        if (first[i]->toJson() != second[i]->toJson())
            std::abort();
    return 0;
}
