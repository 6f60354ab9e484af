/*
 * Opens a connection under a unique name with OpenServerConnection and lists the tables of the
 * current schema. It sorts the answer into Empty, Ours or Foreign, then closes the connection and
 * removes its name. Only DbError is caught; its trimmed message becomes the probe's error.
 */
#include "store/ServerProbe.h"

#include "store/DataSource.h"
#include "store/DbError.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>
#include <QUuid>

namespace qelvo {

ServerProbe ProbeServer(const DatabaseConfig &config)
{
    // A name of its own: probes may run on several threads beside the data module.
    const QString name = QStringLiteral("probe_") + QUuid::createUuid().toString(QUuid::Id128);
    ServerProbe probe;
    {
        QSqlDatabase db;
        try {
            db = OpenServerConnection(config, name);
            QSqlQuery q(db);
            if (!q.exec(QStringLiteral(
                    "select table_name from information_schema.tables where table_schema=current_schema()")))
                throw DbError(q.lastError().text());
            QStringList tables;
            while (q.next())
                tables << q.value(0).toString().toLower();
            probe.reachable = true;
            if (tables.isEmpty())
                probe.state = ServerProbe::State::Empty;
            else
                probe.state
                    = MissingDataTable(tables).isEmpty() ? ServerProbe::State::Ours : ServerProbe::State::Foreign;
        } catch (const DbError &e) {
            probe.reachable = false;
            probe.error = e.message().trimmed();
        }
        // The inner block ends before removeDatabase, so the QSqlDatabase and QSqlQuery copies are
        // gone when the name is removed. Qt warns and cuts a connection that is still in use.
        if (db.isOpen())
            db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return probe;
}

QString ProbeReport(const ServerProbe &probe)
{
    if (!probe.reachable)
        return QStringLiteral("连接失败：") + probe.error;
    switch (probe.state) {
    case ServerProbe::State::Empty: return QStringLiteral("连接成功\n数据库是空的，首次使用时将建立本程序的数据表。");
    case ServerProbe::State::Ours: return QStringLiteral("连接成功\n数据库中是本程序的数据。");
    // Foreign falls out of the switch to the final return, which gives the success text saying the
    // database is not this program's and cannot be used.
    case ServerProbe::State::Foreign: break;
    }
    return QStringLiteral("连接成功\n服务器上的数据库不是本程序的数据，不能使用。");
}

} // namespace qelvo
