#pragma once
// The configuration library as the desktop shell and the listen port field use it.
#include "qx_mobile/state/desk_ports.h"

#include <QPointer>

namespace qx {

class RawConfigLibrary;

class LibraryConfigs final : public ConfigLibraryPort {
    Q_OBJECT
public:
    // The library must outlive this object or be its parent's; its notifications are passed on.
    explicit LibraryConfigs(RawConfigLibrary* library, QObject* parent = nullptr);

    RawConfigLibrary* library() const { return library_; }
    qint64 revision() const override;
    void applyActiveTo(RawDaqController& daq) override;
    void capture(RawDaqController& daq, const QString& visualStyle, std::function<void()> done) override;

private:
    QPointer<RawConfigLibrary> library_;
};

} // namespace qx
