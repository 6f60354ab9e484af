#pragma once

#include <QSqlDatabase>
#include <QString>

namespace qelvo {

class TShareDM1;

namespace Schema {

// Creates a new data file at path with every table, index and the delivered seed rows.
// The file appears only when complete (written beside it, then renamed); throws DbError.
void createDataFile(const QString &path);

// Tables, indexes and seed rows on an open, empty connection (one transaction).
void createTables(QSqlDatabase &db);
void insertSeedRows(QSqlDatabase &db);
// The column layouts of every grid (g_config), part of the seed rows.
void insertGridLayoutSeed(QSqlDatabase &db);

// The steps that bring an older data file up to date; run at every login attempt.
// Steps 1 and 3 propagate database errors.
void RunUpgradeSteps(TShareDM1 &dm);

} // namespace Schema
} // namespace qelvo
