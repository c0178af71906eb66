/*
 * Reads the input in three independent stages, as sensors, as alarms and as an automatic
 * configuration; a JsonError ends its own stage and the next still runs. Exceptions of unrelated
 * types escape and end the run.
 */
#include "qx_mobile/services/pv/auto_conf.h"
#include "qx_mobile/services/pv/pv_records.h"

#include <cstdint>
#include <cstdlib>

// Reads arbitrary bytes as sensor, alarm and automatic-configuration documents; every field read
// either succeeds or throws the typed errors, and an encoded list reads back to the same text.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    try {
        auto sensors = qx::PvSensor::decode(bytes);
        for (const qx::PvSensor& s : sensors) {
            (void)s.enabled();
            (void)s.isVirtual();
            (void)s.alertId();
            (void)s.name();
            (void)s.unit();
            (void)s.fun();
            (void)s.vars();
            (void)s.wl0();
            // The try sits inside the loop so that a wrongly typed field in one sensor does not
            // keep the following sensors from being read.
            try {
                (void)s.id();
                (void)s.channel();
                (void)s.type();
                (void)s.sn();
                (void)s.pn();
                (void)s.wlMin();
                (void)s.wlMax();
            } catch (const qx::PvTypeError&) { }
        }
        const QString once = qx::PvAlert::encode(sensors);
        // The first encoding is the reference, not the input, whose spacing may differ from what
        // encode writes.
        if (qx::PvAlert::encode(qx::PvSensor::decode(once)) != once)
            std::abort();
        try {
            (void)qx::autoFromPeaks(
                sensors, { { 1, 1550000 }, { 1, 1550500 }, { 2, 1 } }, qx::AutoConf().copyWith(qx::AutoMode::add));
        } catch (const qx::PvTypeError&) { }
    } catch (const qx::JsonError&) { }
    const QString text = QString::fromUtf8(bytes);
    try {
        (void)qx::PvAlert::blank(text);
        const auto alerts = qx::PvAlert::effective(text);
        // Runs over the effective list, not the plainly decoded one, so these readers see what
        // effective makes of the text.
        for (const qx::PvAlert& a : alerts) {
            (void)a.gap();
            (void)a.bands(qx::PvKind::warning);
            (void)a.speedOf(qx::PvKind::alarm);
        }
        const QString once = qx::PvAlert::encode(alerts);
        if (qx::PvAlert::encode(qx::PvAlert::decode(once)) != once)
            std::abort();
    } catch (const qx::JsonError&) { }
    if (const auto doc = qx::json::parseLenient(bytes)) {
        try {
            const qx::AutoConf c = qx::AutoConf::fromJson(*doc);
            // Compared as values after a trip through JSON, so a field that toJson left out or
            // fromJson read differently would show up here.
            if (!(qx::AutoConf::fromJson(c.toJson()) == c))
                std::abort();
        } catch (const qx::JsonError&) { }
    }
    return 0;
}
