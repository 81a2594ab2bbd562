/*
 * Formats a printf-style message and adds it to the shared log without a time stamp.
 */
#include <utility/QBDebug.h>
#include <utility/QBLog.h>
#include <utility/QBStringUtils.h>

#include <cstdarg>

void qbdebug(const char* format, ...)
{
    std::va_list arguments;
    va_start(arguments, format);
    const std::string text = QBStringUtils::vformat(format, arguments);
    va_end(arguments);
    QBLog::getLogFile()->addMessage(QBString(text), false);
}
