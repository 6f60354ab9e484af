#pragma once

#include <QSqlError>
#include <QString>
#include <stdexcept>

namespace qelvo {

// A database statement failed; carries the driver's text for the error log.
class DbError : public std::runtime_error
{
public:
    explicit DbError(const QString &message)
        : std::runtime_error(message.toStdString())
        , m_message(message)
    { }
    DbError(const QSqlError &error, const QString &statement)
        : DbError(error.text() + QStringLiteral(" [") + statement + QLatin1Char(']'))
    { }
    QString message() const { return m_message; }

private:
    QString m_message;
};

} // namespace qelvo
