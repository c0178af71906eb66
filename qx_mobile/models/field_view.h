#pragma once
// View modes: how much of the direct-mode interface a user sees (tabs and settings groups).
#include <QString>
#include <QStringList>

namespace qx {

struct FieldView {
    // "simple", "regular", "expert", in this order.
    static const QStringList& views();
    // "简洁", "常规", "专家"; the label of "regular" for an unknown view.
    static QString label(const QString& view);
    static bool known(const QString& view);
    // The view when known, else "regular".
    static QString normalize(const QString& view);
    // Whether the tab with this key is shown in the view.
    static bool shows(const QString& view, const QString& tabKey);
    // Whether the settings group with this key is shown in the view.
    static bool settingsVisible(const QString& view, const QString& groupKey);
};

} // namespace qx
