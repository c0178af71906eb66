#pragma once
// The process-wide application tag that capture writers put into the files they write.
#include <QString>

namespace qx {

// Empty until set.
QString appTag();
// Only the first call takes effect; the tag never changes afterwards.
void setAppTag(const QString& tag);

} // namespace qx
