#pragma once
// The tagged logger: "[qx_mobile][tag] message", debug dropped, info 100, warn 200.
#include <QString>
#include <QtGlobal>

namespace qx {

enum class LogLevel { debug, info, warn };

class Log {
public:
    static void d(const QString& tag, const QString& message);
    static void i(const QString& tag, const QString& message);
    static void w(const QString& tag, const QString& message);

    // The text of a written line, without any field added.
    static QString line(const QString& tag, const QString& message);
    // 100 for info, 200 for warn (position times 100).
    static int numericLevel(LogLevel level) { return int(level) * 100; }
    // The level a Qt message stands for: info and warn lines map back to 100 and 200.
    static int numericLevel(QtMsgType type);

    // Routes Qt's messages to standard error as they are, adding nothing.
    static void installPlainHandler();
};

} // namespace qx
