/*
 * Adds one xt_log row inside a Transaction on dm. The row's key comes from dm.NextTableKey and its
 * time is the current local time written as text. A DbError from either step goes to LogError and
 * is not passed on to the caller.
 */
#include "store/OpLog.h"

#include "store/ErrorLog.h"
#include "store/ShareDM.h"

#include <QDateTime>

namespace qelvo {

void WriteOpLog(TShareDM1 &dm, const QString &opname, const QString &opcontent, const QString &billcode, qint64 billid,
                int logflag)
{
    try {
        // A savepoint, so a failed row leaves the caller's transaction as it was.
        Transaction tx(dm);
        const qint64 key = dm.NextTableKey(QStringLiteral("xt_log"));
        dm.preparedOrThrow(QStringLiteral("insert into xt_log(opname,opdate,opcontent,billcode,billid,logflag,logid)"
                                          "values(?,?,?,?,?,?,?)"),
                           {opname, QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")),
                            opcontent, billcode, billid, logflag, key});
        tx.commit();
    } catch (const DbError &e) {
        LogError(QStringLiteral("SQL"), e.message());
    }
}

} // namespace qelvo
