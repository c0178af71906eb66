/*
 * Holds the tag in a function-local static; a separate flag makes even an empty first value final.
 */
#include "qx_mobile/state/app_tag.h"

namespace qx {

namespace {
struct Tag {
    QString text;
    bool set = false;
};
Tag& tag()
{
    static Tag t;
    return t;
}
} // namespace

QString appTag() { return tag().text; }

void setAppTag(const QString& text)
{
    if (tag().set)
        return;
    tag().text = text;
    tag().set = true;
}

} // namespace qx
