/*
 * Input that is not even lenient JSON is dropped first, so the three openPack calls spend their
 * time on structure and fields; their results are ignored, and a crash or an escaping exception is
 * what counts as a failure.
 */
#include "qx_mobile/services/rawdaq/config/raw_config_pack.h"
#include "qx_mobile/services/rawdaq/formats/zip_store.h"
#include "qx_mobile/utils/json_util.h"

#include <cstdint>

// Arbitrary JSON as a loose file, as the index of a pack and as a configuration inside one.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const auto doc = qx::json::parseLenient(bytes);
    if (!doc)
        return 0;
    (void)qx::openPack(bytes);

    qx::ZipEntries asIndex;
    asIndex.set(QStringLiteral("configs/01.json"), bytes);
    asIndex.set(QStringLiteral("index.json"), bytes);
    (void)qx::openPack(qx::ZipStore::write(asIndex));

    // The single entry names the path that asConfig fills below, so openPack can follow a
    // well-formed index to the input.
    const qx::Json index { { "kind", "qx-mobile-raw-config-pack" }, { "structureVersion", 1 },
        { "containerVersion", 1 }, { "configs", qx::Json::array({ { { "file", "configs/01.json" } } }) } };
    qx::ZipEntries asConfig;
    asConfig.set(QStringLiteral("configs/01.json"), bytes);
    asConfig.set(QStringLiteral("index.json"), qx::json::dump(index));
    (void)qx::openPack(qx::ZipStore::write(asConfig));
    return 0;
}
