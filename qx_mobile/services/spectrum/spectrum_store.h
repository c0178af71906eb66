#pragma once
// The latest spectrum per channel with a change counter; filled from UDP frames or the web feed.
#include "qx_mobile/models/spectrum_frame.h"

#include <QObject>
#include <QtGlobal>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace qx {

class SpectrumStore : public QObject {
    Q_OBJECT
public:
    explicit SpectrumStore(QObject* parent = nullptr);

    void push(SpectrumFramePtr frame);
    void push(SpectrumFrame frame);
    // Forgets every frame; the version rises and listeners hear of it even when empty.
    void clear();

    std::vector<int> channels() const;
    const std::map<int, SpectrumFramePtr>& latest() const { return latest_; }
    SpectrumFramePtr latest(int channel) const;
    quint64 version() const { return version_; }

signals:
    void changed();

private:
    std::map<int, SpectrumFramePtr> latest_;
    quint64 version_ = 0;
};

} // namespace qx
