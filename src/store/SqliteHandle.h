#pragma once

class QSqlDatabase;
struct sqlite3;

namespace qelvo {

// The SQLite connection under an open Qt connection of the SQLite driver, for the few reads
// and writes that go through the library itself; null for any other connection.
sqlite3 *SqliteHandle(const QSqlDatabase &db);

} // namespace qelvo
