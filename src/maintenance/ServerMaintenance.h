#pragma once

#include "store/DatabaseConfig.h"

#include <QDateTime>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

namespace qelvo {

// What the data copy of a backup holds, told by its first bytes (never by its name): a copy
// of the local data file or a dump of a server database (pg_dump's custom format).
enum class BackupContent { Unknown, DataFile, ServerDump };
BackupContent ContentOf(const QString &path);

// The refusals of a backup of the other kind.
QString DataFileOnServerText();
QString ServerDumpOnFileText();

// A server tool (pg_dump, pg_restore) on PATH, else the newest under
// /usr/lib/postgresql/<version>/bin; empty when there is none.
QString FindServerTool(const QString &name, const QString &versionsRoot = QStringLiteral("/usr/lib/postgresql"));

// One run of a server tool: the password travels in the process's environment only.
struct ServerToolCall
{
    QString program;
    QStringList arguments;
    QProcessEnvironment environment;
};

// pg_dump of config's database in the custom format into target.
ServerToolCall DumpCall(const DatabaseConfig &config, const QString &target);
// pg_restore of dump into database on config's server, objects owned by the one restoring.
ServerToolCall RestoreCall(const DatabaseConfig &config, const QString &database, const QString &dump);

// Runs call, waiting at most timeoutMs; empty, or the error text (the tool's own output goes to
// the error log under code).
QString RunServerTool(const ServerToolCall &call, const QString &code, int timeoutMs);

// A custom-format dump of the server database into target. Empty or the error text.
QString DumpServerDatabase(const DatabaseConfig &config, const QString &target);

// Restores a dump over the live database: restored into a new database, checked to hold every
// table and column of the live one, then, with no other session on the live database, the
// live one renamed to <live>_before_restore_<time> and the new one to the live name, in one
// transaction. On any failure the live database stays and the new one is dropped. The caller's
// own connections to the live database must be closed. Empty or the error text.
QString RestoreServerDump(const QString &dump, const DatabaseConfig &live);

// The name the previous database is kept under after a restore at time.
QString BeforeRestoreDatabase(const QString &live, const QDateTime &time);

// VACUUM (ANALYZE) of every table of ours; empty or the error text (logged).
QString CompactServerDatabase(const DatabaseConfig &config);
// REINDEX of every table of ours; empty or the error text (logged).
QString ReindexServerDatabase(const DatabaseConfig &config);

} // namespace qelvo
