#pragma once

#include <QString>

namespace qelvo {

// The logged-in operator, filled by every successful login.
struct OperatorInfo
{
    QString name;
    QString type;
    int idleMinutes = 0;
    bool printPreview = false;
    bool defaultPrint = false;
};

// GUI-thread state; other threads take a copy when they start.
OperatorInfo &CurrentOperator();

// The role rule: an operator whose type contains "管理员".
bool IsAdministratorType(const QString &type);
bool IsAdministrator();

} // namespace qelvo
