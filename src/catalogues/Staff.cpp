/*
 * Reads, deletes and saves staff rows while keeping at least one administrator-type row in the
 * table. Deleting and demoting both consult isOnlyAdministrator, which counts the other rows whose
 * type contains the administrator word; a zero count blocks the change. save serves both existing
 * and new records. Existing ones get an update of only the changed columns. New ones get a code
 * (generated when blank) and a fresh key inside a transaction. The caught exception types inside
 * the save and delete bodies become Failed results.
 */
#include "catalogues/Staff.h"

#include "codes/BillNumbers.h"
#include "operators/CurrentOperator.h"
#include "store/ShareDM.h"

#include <QSqlRecord>

namespace qelvo {

StaffService::StaffService(TShareDM1 &dm)
    : m_dm(dm)
{ }

std::optional<StaffRecord> StaffService::load(qint64 staffid)
{
    // An unknown staffid finds no row, so the result stays std::nullopt.
    QSqlQuery &q = m_dm.readOrThrow(QStringLiteral("select * from aa_staff where staffid=?"), {staffid});
    std::optional<StaffRecord> found;
    if (q.next()) {
        const QSqlRecord r = q.record();
        StaffRecord s;
        s.staffid = r.value(QStringLiteral("staffid")).toLongLong();
        s.tablecode = r.value(QStringLiteral("tablecode")).toString();
        s.name = r.value(QStringLiteral("name")).toString();
        s.namecode = r.value(QStringLiteral("namecode")).toString();
        s.type = r.value(QStringLiteral("type")).toString();
        // Any nonzero stored loginflag counts as true.
        s.loginflag = r.value(QStringLiteral("loginflag")).toInt() != 0;
        found = s;
    }
    q.finish();
    return found;
}

bool StaffService::isOnlyAdministrator(qint64 staffid)
{
    // The LIKE pattern matches the administrator word anywhere in type. The count excludes staffid
    // itself, so this is also true when staffid is not an administrator and nobody else is;
    // callers check the record's own type first.
    const QVariant n = m_dm.scalarOrThrow(QStringLiteral("select count(staffid) as iCnt from aa_staff where type like "
                                                         "'%管理员%' and staffid<>?"),
                                          {staffid});
    return n.toInt() == 0;
}

StaffService::DeleteResult StaffService::remove(qint64 staffid, const QString &type)
{
    // Only an administrator-type row can be refused here, e.g. deleting the sole 管理员 returns
    // LastAdministrator without touching the table. This check runs before the try, so its errors
    // reach the caller.
    if (IsAdministratorType(type) && isOnlyAdministrator(staffid))
        return DeleteResult::LastAdministrator;
    try {
        // commit is reached only after the delete succeeds; a thrown DbError skips it and yields
        // Failed.
        Transaction tx(m_dm);
        m_dm.writeOrThrow(QStringLiteral("delete from aa_staff where staffid=?"), {staffid});
        tx.commit();
        return DeleteResult::Deleted;
    } catch (const DbError &) {
        return DeleteResult::Failed;
    }
}

bool StaffService::codeInUse(const QString &code)
{
    return m_dm.scalarOrThrow(QStringLiteral("select count(staffid) as iCnt from aa_staff where tablecode=?"), {code})
               .toInt()
        > 0;
}

CatalogueSaveResult StaffService::save(StaffRecord &record, const StaffRecord &original)
{
    // The code is trimmed before every comparison and write, so " A1 " and "A1" count as the same
    // code.
    record.tablecode = record.tablecode.trimmed();
    const bool isNew = record.staffid == 0;
    try {
        // An existing row must keep a code; only a new row may leave it blank to get a generated
        // one.
        if (!isNew && record.tablecode.isEmpty())
            return CatalogueSaveResult::EmptyCode;
        if (record.name.isEmpty())
            return CatalogueSaveResult::EmptyName;

        if (!isNew) {
            // Refuses a type change that would leave no administrator. It also fires when no
            // administrator exists at all and the record is not one.
            if (!IsAdministratorType(record.type) && isOnlyAdministrator(record.staffid))
                return CatalogueSaveResult::LastAdministrator;
            // When all five fields match the original, nothing is written.
            if (record.tablecode == original.tablecode && record.name == original.name
                && record.namecode == original.namecode && record.type == original.type
                && record.loginflag == original.loginflag) {
                return CatalogueSaveResult::Unchanged;
            }
            QStringList sets;
            QVariantList values;
            if (record.tablecode != original.tablecode) {
                // The duplicate check runs only when the code changed, so an unchanged code never
                // clashes with its own row.
                if (codeInUse(record.tablecode))
                    return CatalogueSaveResult::Duplicate;
                sets << QStringLiteral("tablecode=?");
                values << record.tablecode;
            }
            if (record.name != original.name) {
                sets << QStringLiteral("name=?");
                values << record.name;
            }
            if (record.namecode != original.namecode) {
                sets << QStringLiteral("namecode=?");
                values << record.namecode;
            }
            if (record.type != original.type) {
                sets << QStringLiteral("type=?");
                values << record.type;
            }
            // loginflag is always written as a literal, so it takes no bound value. values holds
            // the changed columns in the same order as sets, then staffid for the condition.
            // Example: with only the name changed, sets gives "name=?,loginflag=1" and values is
            // {name, staffid}.
            sets << (record.loginflag ? QStringLiteral("loginflag=1") : QStringLiteral("loginflag=0"));
            values << record.staffid;
            return m_dm.ExecUpdate(QStringLiteral("aa_staff"), sets.join(QLatin1Char(',')), QStringLiteral("staffid=?"),
                                   values)
                ? CatalogueSaveResult::Saved
                : CatalogueSaveResult::Failed;
        }

        // The check uses the code as typed, before a blank code is replaced by a generated one.
        if (codeInUse(record.tablecode))
            return CatalogueSaveResult::Duplicate;
        Transaction tx(m_dm);
        QString code = record.tablecode;
        if (code.isEmpty())
            code = NextCode(m_dm, RuleStaff);
        // The key comes from NextTableKey and is written explicitly in the insert rather than
        // assigned by the table.
        const qint64 key = m_dm.NextTableKey(QStringLiteral("aa_staff"));
        m_dm.writeOrThrow(QStringLiteral("insert into aa_Staff(tablecode,name,namecode,type,loginflag,printpreview,"
                                         "defaultprint,staffid)values(?,?,?,?,?,1,1,?)"),
                          {code, record.name, record.namecode, record.type, record.loginflag ? 1 : 0, key});
        tx.commit();
        // record takes the code and key only after commit. On failure staffid stays 0, so a retry
        // is still treated as new.
        record.tablecode = code;
        record.staffid = key;
        return CatalogueSaveResult::Saved;
    } catch (const AppError &) { // a database error or no free number
        return CatalogueSaveResult::Failed;
    }
}

} // namespace qelvo
