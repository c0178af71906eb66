/*
 * Fills a memory store with records cut from the input, then reads every setting through
 * SettingsStore and aborts when a visual style or last mode is outside its allowed values. The
 * type written is independent of the key, so a number may sit where a text is expected.
 */
#include "qx_mobile/state/settings_store.h"

#include <QCoreApplication>
#include <cstdint>
#include <cstdlib>

// Stored values are outside input: any text, number or flag under any key must read back
// as one of the allowed values.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const QString keys[] = { "qx.keepAwake", "qx.wlPollMs", "qx.spectrumRefreshMs", "qx.raw.style", "qx.theme",
        "qx.lastMode.d", "qx.fieldView", "qx.fieldView.remember" };
    qx::MemoryPrefStore prefs;
    size_t pos = 0;
    while (pos + 2 <= size) {
        const QString& key = keys[data[pos] % 8];
        const int kind = data[pos + 1] % 3;
        // A record is a key byte, a kind byte, a length byte and its data. The length is cut to
        // the bytes left, and is 0 when the input ends before the length byte.
        const size_t len = pos + 2 < size ? std::min<size_t>(data[pos + 2], size - pos - 3) : 0;
        const char* bytes = reinterpret_cast<const char*>(data + pos + 3);
        // The remainder by 64 keeps the shift within the width of the number: a first byte of 3
        // with length 4 stores 48.
        if (kind == 0)
            prefs.setString(key, QString::fromUtf8(bytes, qsizetype(len)));
        else if (kind == 1)
            prefs.setInt(key, len ? qint64(uint64_t(uint8_t(bytes[0])) << (len % 64)) : 0);
        else
            prefs.setBool(key, len & 1);
        pos += 3 + len;
    }
    qx::SettingsStore store(prefs);
    (void)store.keepAwake();
    (void)store.wlPollMs();
    (void)store.spectrumRefreshMs();
    if (!qx::SettingsStore::isVisualStyle(store.visualStyle()))
        std::abort();
    (void)store.themeMode();
    // Having no last mode is a valid answer; only a value other than the two modes is an error.
    if (auto m = store.lastModeOf(QStringLiteral("d")); m && *m != QLatin1String("wl") && *m != QLatin1String("os"))
        std::abort();
    (void)store.fieldView();
    (void)store.fieldViewRemember();
    return 0;
}
