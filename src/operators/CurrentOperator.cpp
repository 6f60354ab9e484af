/*
 * Keeps the single logged-in operator in a function-local static and decides the administrator
 * role by a substring test on its type.
 */
#include "operators/CurrentOperator.h"

namespace qelvo {

OperatorInfo &CurrentOperator()
{
    static OperatorInfo current;
    return current;
}

bool IsAdministratorType(const QString &type)
{
    return type.contains(QStringLiteral("管理员"));
}

bool IsAdministrator()
{
    return IsAdministratorType(CurrentOperator().type);
}

} // namespace qelvo
