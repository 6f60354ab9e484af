#pragma once

#include <QString>
#include <stdexcept>

namespace qelvo {

// Base of the program's own exceptions. message() is the text a screen shows (for a data-layer
// error the driver's text); what() holds the same text in UTF-8 for handlers of std::exception.
class AppError : public std::runtime_error
{
public:
    explicit AppError(const QString &message)
        : std::runtime_error(message.toStdString())
        , m_message(message)
    { }
    QString message() const { return m_message; }

private:
    QString m_message;
};

} // namespace qelvo
