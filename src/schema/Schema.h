#pragma once

#include <QSqlDatabase>
#include <QString>

namespace qelvo {

class TShareDM1;

namespace Schema {

// Creates a new data file at path with every table, index and the delivered seed rows.
// The file appears only when complete (written beside it, then renamed); throws DbError.
void createDataFile(const QString &path);

// Every table, index and the seed rows in an empty database on a server, in one transaction;
// throws DbError (nothing is left behind then). With inOpenTransaction the caller's open
// transaction holds the work instead, so that it can add to it or undo it all.
void createServerSchema(QSqlDatabase &db, bool inOpenTransaction = false);

// A table's or an index's statement as the server takes it: columns that compare without
// letter case become citext, amounts double precision (the server's real holds 6 digits).
QString ServerDdl(const QString &statement);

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
