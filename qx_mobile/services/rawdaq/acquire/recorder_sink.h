#pragma once
// What the acquisition controller asks of the recorder. Without one the controller skips its calls.
#include "qx_mobile/services/rawdaq/acquire/raw_frame.h"

#include <QByteArrayView>
#include <QMap>
#include <QString>
#include <functional>
#include <optional>

namespace qx {

class RecorderPanel;

// The recorder of received data, as the controller uses it.
class RecorderSink {
public:
    enum class Kind { wl, os, pv, raw };
    enum class LossStage { filter, paused, kernel, ring };
    enum class Severity { info, notice };
    using Counters = std::function<QMap<QString, qint64>()>;

    virtual ~RecorderSink() = default;

    virtual bool armed(Kind kind) const = 0;
    // One data line without its line end; only for wl, os and pv.
    virtual void write(Kind kind, const QString& line) = 0;
    virtual void writeRaw(const QString& address, quint16 port, QByteArrayView bytes, qint64 timeUs) = 0;
    // timeUs none: now.
    virtual void rawEvent(const QString& name, const QString& detail, std::optional<qint64> timeUs, Severity severity)
        = 0;
    virtual void noteRawDrop(LossStage stage, qint64 count, std::optional<qint64> timeUs) = 0;
    virtual void suspend() = 0;
    virtual void close() = 0;

    virtual void setListenPort(int port) = 0;
    virtual void setListening(bool on) = 0;
    // The extra counters the recorder writes with its files ("parse_err", "frag_drop").
    virtual void setCounters(Counters counters) = 0;
    // What the screens may read and change of this recorder; none when it offers nothing to them.
    virtual RecorderPanel* panel() { return nullptr; }
};

} // namespace qx
