/*
 * Decides which tabs and settings groups each of three named views shows. label, shows and
 * settingsVisible first pass the view name through normalize, so an unknown or differently cased
 * name behaves as regular.
 */
#include "qx_mobile/models/field_view.h"

namespace qx {

namespace {

const QString kSimple = QStringLiteral("simple");
const QString kRegular = QStringLiteral("regular");
const QString kExpert = QStringLiteral("expert");

bool in(const QString& key, std::initializer_list<const char*> set)
{
    for (const char* k : set)
        if (key == QLatin1String(k))
            return true;
    return false;
}

} // namespace

const QStringList& FieldView::views()
{
    static const QStringList all { kSimple, kRegular, kExpert };
    return all;
}

QString FieldView::label(const QString& view)
{
    const QString v = normalize(view);
    if (v == kSimple)
        return QStringLiteral("简洁");
    if (v == kExpert)
        return QStringLiteral("专家");
    return QStringLiteral("常规");
}

bool FieldView::known(const QString& view) { return view == kSimple || view == kRegular || view == kExpert; }

QString FieldView::normalize(const QString& view) { return known(view) ? view : kRegular; }

bool FieldView::shows(const QString& view, const QString& tabKey)
{
    const QString v = normalize(view);
    // Checked before the key, so the expert view also shows a tab named in no list.
    if (v == kExpert)
        return true;
    if (in(tabKey, { "wl", "hs", "os", "play", "stats", "set", "help" }))
        return true;
    return v == kRegular && in(tabKey, { "pv", "sensor", "alert" });
}

bool FieldView::settingsVisible(const QString& view, const QString& groupKey)
{
    const QString v = normalize(view);
    if (in(groupKey, { "name", "mode", "style", "wlFont", "apply", "listen", "close" }))
        return true;
    // Of these, shows lists only pv, so raw and term appear in the expert view alone, and pv in
    // the regular one too.
    if (in(groupKey, { "pv", "raw", "term" }))
        return shows(v, groupKey);
    if (in(groupKey, { "sync", "rate", "trend", "wlStats", "spectrum", "osRange", "configPack" }))
        return v != kSimple;
    // A group named in no list stays hidden, in the expert view too, so a new group must be added
    // above.
    return false;
}

} // namespace qx
