#include "qx_mobile/services/rawdaq/config/raw_config_pack.h"

#include <cstdint>

// Arbitrary bytes as a file the user imports: a pack, loose JSON or anything else.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const qx::OpenedPack pack = qx::openPack(bytes, QStringLiteral("in.qx2cfg"));
    std::vector<qx::RawConfig> read;
    for (const qx::OpenedConfig& c : pack.configs) {
        if (c.config)
            read.push_back(*c.config);
    }
    (void)qx::shouldOfferPartial(pack);
    // Whatever was read must write out and read back.
    if (!read.empty()) {
        const qx::OpenedPack again = qx::openPack(qx::buildConfigPack(read, pack.activeId.value_or(QString())));
        if (again.message || again.configs.size() != read.size())
            __builtin_trap();
    }
    return 0;
}
