/*
 * Attaches an object to a widget as a dynamic property and finds it again from any widget below.
 */
#include "qx_mobile/pages/shared_objects.h"

#include <QVariant>
#include <QWidget>

namespace qx {

namespace {
constexpr const char* kMark = "qxSharedObjects";
} // namespace

void SharedObjects::provide(QWidget* holder, SharedObjects* objects)
{
    if (holder)
        holder->setProperty(kMark, QVariant::fromValue(static_cast<QObject*>(objects)));
}

SharedObjects* SharedObjects::of(const QWidget* place)
{
    for (const QWidget* w = place; w; w = w->parentWidget()) {
        const QVariant v = w->property(kMark);
        // The nearest marked holder decides; one marked with null also ends the search and gives
        // null.
        if (v.isValid())
            return qobject_cast<SharedObjects*>(v.value<QObject*>());
    }
    return nullptr;
}

} // namespace qx
