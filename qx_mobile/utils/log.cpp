/*
 * Builds tagged lines and sends them through Qt's message system, so the handler installed at that
 * moment decides where they go. The plain handler writes them to standard error.
 */
#include "qx_mobile/utils/log.h"

#include <cstdio>

namespace qx {

namespace {
void write(QtMsgType type, const QString& tag, const QString& message)
{
    const QString text = Log::line(tag, message);
    // The default category and no context: the handler receives the line alone.
    QMessageLogger logger;
    // The text is passed as an argument and not as the format, so percent signs in it are printed
    // as they stand.
    if (type == QtWarningMsg)
        logger.warning("%s", qUtf8Printable(text));
    else
        logger.info("%s", qUtf8Printable(text));
}

void plainHandler(QtMsgType, const QMessageLogContext&, const QString& msg)
{
    const QByteArray bytes = msg.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stderr);
    std::fputc('\n', stderr);
    // Flushed per message, so the line is out even if the process aborts right after, as Qt does
    // after a fatal message.
    std::fflush(stderr);
}
} // namespace

QString Log::line(const QString& tag, const QString& message)
{
    return QStringLiteral("[qx_mobile][") + tag + QStringLiteral("] ") + message;
}

// Discards the message, but callers still pay for building the arguments.
void Log::d(const QString&, const QString&) { }

void Log::i(const QString& tag, const QString& message) { write(QtInfoMsg, tag, message); }

void Log::w(const QString& tag, const QString& message) { write(QtWarningMsg, tag, message); }

int Log::numericLevel(QtMsgType type)
{
    switch (type) {
    case QtInfoMsg: return numericLevel(LogLevel::info);
    // LogLevel has nothing above warn, so critical and fatal messages share its 200.
    case QtWarningMsg:
    case QtCriticalMsg:
    case QtFatalMsg: return numericLevel(LogLevel::warn);
    case QtDebugMsg: break;
    }
    return numericLevel(LogLevel::debug);
}

// Applies to the whole process, including messages from Qt itself. The previous handler is
// returned by Qt but not kept here.
void Log::installPlainHandler() { qInstallMessageHandler(plainHandler); }

} // namespace qx
