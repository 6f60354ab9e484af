#pragma once

#include "store/AppError.h"

#include <QString>

namespace qelvo {

// Message of an error that has already been written to the error log; handlers that
// log must not log it a second time.
inline constexpr const char *kAlreadyLogged = "自定义异常处理";

// "[yyyy-mm-dd hh:mm:ss]\t错误代码：<code>\t错误信息：<message>\r\n"
QString ErrorLogLine(const QString &code, const QString &message);

// Appends text to today's file ErrorLog/yyyy-mm-dd.txt (UTF-16LE with one BOM).
// Safe from any thread; failures are swallowed.
void AppendErrorLog(const QString &text);

// Logs ErrorLogLine(code, message) unless the message is the already-logged signal.
void LogError(const QString &code, const QString &message);

class AlreadyLoggedError : public AppError
{
public:
    AlreadyLoggedError();
};

} // namespace qelvo
