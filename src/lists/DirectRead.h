#pragma once

#include <QStringList>
#include <QVariant>
#include <QVector>

class QSqlDatabase;

namespace qelvo {

// Reads the rows of one select through SQLite itself, on an SQLite connection. A screen of a
// list is a few dozen rows of two dozen columns: Qt's driver prepares the text as UTF-16,
// has SQLite convert every text value to UTF-16 and copies each value into a cache before
// handing it out, which costs as much as the look-up itself. The values come out as Qt's
// driver gives them (integers as qint64, reals as double, texts as QString, NULL as a null
// QString, blobs as QByteArray), so the rows are the same whichever way they were read.
enum class DirectRead {
    NotTaken, // not an SQLite connection, or a bound value of a type left to Qt's driver
    Read,
    Failed, // error holds the reason and the statement
};

DirectRead ReadRowsDirectly(const QSqlDatabase &db, const QString &sql, const QVariantList &binds,
                            QVector<QVector<QVariant>> &rows, QStringList *columnNames, QString &error);

} // namespace qelvo
