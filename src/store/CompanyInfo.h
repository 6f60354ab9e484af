#pragma once

#include <QString>

namespace qelvo {

class TShareDM1;

struct CompanyRecord
{
    qint64 userinfoid = 0; // 0: the table is empty
    QString username;
    QString linkman;
    QString phone;
    QString fax;
    QString zip;
    QString adr;
    QString remark;
};

// The company name read by printing and the backup mails.
QString &CompanyName();

// Keeps the current company row's name in memory ("" when there is none).
void LoadCompanyInfo(TShareDM1 &dm);

// The current company row (the highest userinfoid).
CompanyRecord LoadCompanyRecord(TShareDM1 &dm);

// A company row still carrying the factory name; the company dialog refuses such names.
bool IsFactoryCompanyName(const QString &name);

enum class CompanySaveResult { Saved, EmptyName, FactoryName, Failed };
// Writes into the current row, or appends the first row when the table is empty.
CompanySaveResult SaveCompanyRecord(TShareDM1 &dm, CompanyRecord &record);

} // namespace qelvo
