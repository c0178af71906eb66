#pragma once
// Our own .xz writer: one block, one LZMA2 filter, CRC32 check. Every stream it writes decodes
// with any conforming xz decoder; it favours a bounded search and speed over ratio.
#include <QByteArray>
#include <QByteArrayView>

namespace qx {

// The complete .xz stream of the bytes (the fixed 32-byte empty stream for no bytes).
// It has no failure of its own; input beyond memory fails with std::bad_alloc.
QByteArray xzCompress(QByteArrayView data);

} // namespace qx
