#pragma once
// The characters an instrument's host may be written with.
#include <QString>

namespace qx {

// Non-empty and only ASCII letters, digits, '.' and '-'.
bool isHostNameText(const QString& host);

} // namespace qx
