/*
 * Reads and writes the company row of xt_userinfo through TShareDM1 calls that throw DbError, and
 * keeps its name in a process-wide string for other code. LoadCompanyRecord takes the row with the
 * highest userinfoid; LoadCompanyInfo copies that row's username into CompanyName().
 * SaveCompanyRecord refuses an empty or factory name before touching the database, then updates
 * that row or inserts a new one inside one transaction.
 */
#include "store/CompanyInfo.h"

#include "store/ShareDM.h"

#include <QSqlRecord>

namespace qelvo {

QString &CompanyName()
{
    // Function-local static, created on first call; it stays "" until LoadCompanyInfo stores a
    // name.
    static QString name;
    return name;
}

CompanyRecord LoadCompanyRecord(TShareDM1 &dm)
{
    QSqlQuery &q = dm.readOrThrow(QStringLiteral("select * from xt_userinfo order by userinfoid desc"));
    CompanyRecord c;
    // Only the first row of the descending order is read; with an empty table the record keeps its
    // defaults, userinfoid 0.
    if (q.next()) {
        const QSqlRecord r = q.record();
        c.userinfoid = r.value(QStringLiteral("userinfoid")).toLongLong();
        c.username = r.value(QStringLiteral("username")).toString();
        c.linkman = r.value(QStringLiteral("linkman")).toString();
        c.phone = r.value(QStringLiteral("phone")).toString();
        c.fax = r.value(QStringLiteral("fax")).toString();
        c.zip = r.value(QStringLiteral("zip")).toString();
        c.adr = r.value(QStringLiteral("adr")).toString();
        c.remark = r.value(QStringLiteral("remark")).toString();
    }
    // The query is dm's own object, handed out by reference, so its result set is released here
    // before it is used again.
    q.finish();
    return c;
}

void LoadCompanyInfo(TShareDM1 &dm)
{
    CompanyName() = LoadCompanyRecord(dm).username;
}

bool IsFactoryCompanyName(const QString &name)
{
    // A case-sensitive substring test: a name merely containing the word anywhere is refused.
    return name.contains(QStringLiteral("Qelvo"));
}

CompanySaveResult SaveCompanyRecord(TShareDM1 &dm, CompanyRecord &c)
{
    if (c.username.isEmpty())
        return CompanySaveResult::EmptyName;
    if (IsFactoryCompanyName(c.username))
        return CompanySaveResult::FactoryName;
    try {
        Transaction tx(dm);
        const QVariantList values{c.username, c.linkman, c.phone, c.fax, c.zip, c.adr, c.remark};
        // userinfoid 0 means no row was loaded, so this record is inserted rather than updated.
        if (c.userinfoid != 0) {
            QVariantList binds = values;
            binds << c.userinfoid;
            dm.writeOrThrow(QStringLiteral("update xt_userinfo set username=?,linkman=?,phone=?,fax=?,zip=?,adr=?,"
                                           "remark=? where userinfoid=?"),
                            binds);
        } else {
            // The new id is the highest plus one, 1 on an empty table; it is read inside the same
            // transaction as the insert.
            const qint64 id = dm.scalarOrThrow(QStringLiteral("select coalesce(max(userinfoid),0)+1 from xt_userinfo"))
                                  .toLongLong();
            QVariantList binds{id};
            binds << values;
            dm.writeOrThrow(QStringLiteral("insert into xt_userinfo(userinfoid,username,linkman,phone,fax,zip,adr,"
                                           "remark)values(?,?,?,?,?,?,?,?)"),
                            binds);
            // The caller's record takes the new id, so saving it again updates this row instead of
            // adding another.
            c.userinfoid = id;
        }
        tx.commit();
        return CompanySaveResult::Saved;
    } catch (const DbError &) {
        // No commit is reached here; after a failed insert the record's userinfoid is still 0.
        return CompanySaveResult::Failed;
    }
}

} // namespace qelvo
