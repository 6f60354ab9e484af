#pragma once

#include "store/AppError.h"

#include <QSqlError>
#include <QString>

namespace qelvo {

// A database statement failed; carries the driver's text for the error log.
class DbError : public AppError
{
public:
    using AppError::AppError;
    DbError(const QSqlError &error, const QString &statement)
        : AppError(error.text() + QStringLiteral(" [") + statement + QLatin1Char(']'))
    { }
};

} // namespace qelvo
