#pragma once
// A file the application was asked to open (such as a configuration pack), fetched from the platform
// over "qx_mobile/incoming_pack".
#include "qx_mobile/platform/messenger.h"
#include "qx_mobile/utils/result.h"

#include <QByteArray>
#include <QString>
#include <functional>
#include <optional>

namespace qx {

struct IncomingPack {

    QString name; // empty when the platform gives none
    QByteArray bytes;
    QString error; // why the platform could not read the file (then bytes is empty)

    // Installs the handler of the platform's calls: "opened" runs onOpened; every call is answered null.
    // Replaces any handler installed before.
    static void listen(Messenger& messenger, std::function<void()> onOpened);
    // The waiting file, none for an answer of another shape; a failing call reaches the caller.
    static void take(Messenger& messenger, std::function<void(Result<std::optional<IncomingPack>>)> done);
};

} // namespace qx
