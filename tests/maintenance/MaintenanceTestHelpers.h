#pragma once

#include "maintenance/Archive.h"
#include "store/ShareDM.h"

#include <QDir>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QStringList>
#include <QtTest>

namespace qelvo::test {

// Saves count receipts with bill codes prefix + number.
inline void AddReceipts(TShareDM1 &dm, int count, const QString &prefix = QStringLiteral("R"))
{
    Transaction t(dm);
    for (int i = 1; i <= count; ++i) {
        dm.writeOrThrow(QStringLiteral("insert into ss_sale(saleid,billdate,billcode,companyname,remark,totalamt)"
                                       " values((select coalesce(max(saleid),0)+1 from ss_sale),?,?,?,?,?)"),
                        {QStringLiteral("2026-12-01"), prefix + QString::number(i), QStringLiteral("客户%1").arg(i),
                         QStringLiteral("备注%1").arg(i), 100.0 + i});
    }
    t.commit();
}

// The bill codes stored in a data file opened on its own connection.
inline QStringList BillCodesIn(const QString &dataFile)
{
    QStringList codes;
    const QString name = QStringLiteral("probe_") + dataFile;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(dataFile);
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        if (db.open()) {
            QSqlQuery q(db);
            if (q.exec(QStringLiteral("select billcode from ss_sale order by saleid")))
                while (q.next())
                    codes << q.value(0).toString();
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return codes;
}

// Entry names of an archive (empty when it cannot be read).
inline QStringList ArchiveNames(const QString &archive)
{
    QList<ArchiveEntry> entries;
    QString error;
    QStringList names;
    if (ListArchive(archive, entries, error))
        for (const ArchiveEntry &e : entries)
            names << e.name;
    return names;
}

inline QStringList FilesIn(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
}

} // namespace qelvo::test
