#pragma once
// The error a reader of files (captures, archives, compressed data) raises for a bad or unsupported file.
#include <QString>
#include <stdexcept>

namespace qx {

// what() is a Chinese sentence for the user, shown unchanged by the pages.
class FormatError : public std::runtime_error {
public:
    explicit FormatError(const QString& message)
        : std::runtime_error(message.toStdString())
    { }
    QString message() const { return QString::fromUtf8(what()); }
};

} // namespace qx
