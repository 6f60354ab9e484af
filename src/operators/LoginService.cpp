/*
 * Login checks run against the aa_staff table; the remembered login lives in xt_userloginpwd. A
 * remembered login is a random token in a file in the program folder plus that token's digest in
 * the table. rememberedName returns the stored name only when the file's token hashes to the
 * stored digest. checkLogin and checkRemembered both go through operatorByName: the first passes
 * the password, the second skips the check. A password change or reset clears the remembered login
 * when it belongs to that operator.
 */
#include "operators/LoginService.h"

#include "operators/Passwords.h"
#include "store/ProgramFolder.h"
#include "store/ShareDM.h"

#include <QFile>
#include <QSaveFile>
#include <QSqlRecord>

namespace qelvo {

LoginService::LoginService(TShareDM1 &dm)
    : m_dm(dm)
{ }

QStringList LoginService::loginNames()
{
    // The leading empty entry lets the name box start blank.
    QStringList names{QString()};
    m_dm.OpenSelect(QStringLiteral("aa_staff"), QStringLiteral("name"), QStringLiteral("name asc"),
                    QStringLiteral(" and loginflag=1"));
    QSqlQuery &q = m_dm.ShareQuery1();
    while (q.next())
        names << q.value(0).toString();
    // The query is shared with other callers, so it is finished before returning.
    q.finish();
    return names;
}

QString LoginService::tokenPath() const
{
    return ProgramPath(QStringLiteral(".remembered-login"));
}

QString LoginService::rememberedName()
{
    m_dm.OpenSelect(QStringLiteral("xt_userloginpwd"), QStringLiteral("*"), QStringLiteral("name asc"), QString());
    QSqlQuery &q = m_dm.ShareQuery1();
    QString name;
    QString digest;
    // Only the first row, by name, is read.
    if (q.next()) {
        name = q.value(QStringLiteral("name")).toString();
        digest = q.value(QStringLiteral("pwd")).toString();
    }
    q.finish();
    // After forget() both columns are '', so nothing counts as remembered.
    if (name.isEmpty() || digest.isEmpty())
        return {};
    QFile file(tokenPath());
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QString token = QString::fromUtf8(file.readAll()).trimmed();
    // A missing token file or a changed token gives "".
    return Passwords::TokenDigest(token) == digest ? name : QString();
}

std::optional<OperatorInfo> LoginService::operatorByName(const QString &name, const QString *password)
{
    // Several rows can share a name. They are read in staffid order, and the first row whose
    // password passes wins.
    QSqlQuery &q = m_dm.readOrThrow(QStringLiteral("select * from aa_staff where name=? order by staffid"), {name});
    std::optional<OperatorInfo> found;
    while (q.next()) {
        const QSqlRecord r = q.record();
        const QVariant stored = r.value(QStringLiteral("loginpwd"));
        // A null stored password accepts any entry, and a null password pointer skips the check
        // entirely. A stored '' accepts only an empty entry, through Verify.
        if (password && !stored.isNull() && !Passwords::Verify(stored.toString(), *password))
            continue;
        OperatorInfo op;
        op.name = r.value(QStringLiteral("name")).toString();
        op.type = r.value(QStringLiteral("type")).toString();
        op.idleMinutes = r.value(QStringLiteral("idlemin")).toInt();
        op.printPreview = r.value(QStringLiteral("printpreview")).toInt() != 0;
        op.defaultPrint = r.value(QStringLiteral("defaultprint")).toInt() != 0;
        found = op;
        break;
    }
    q.finish();
    return found;
}

std::optional<OperatorInfo> LoginService::checkLogin(const QString &name, const QString &password)
{
    return operatorByName(name, &password);
}

std::optional<OperatorInfo> LoginService::checkRemembered(const QString &name)
{
    // Names compare without regard to case, so "admin" matches a remembered "Admin".
    if (name.isEmpty() || rememberedName().compare(name, Qt::CaseInsensitive) != 0)
        return std::nullopt;
    return operatorByName(name, nullptr);
}

void LoginService::remember(const QString &name)
{
    const QString token = Passwords::NewToken();
    // QSaveFile replaces the file only on commit, so a failed write leaves the previous token file
    // in place.
    QSaveFile file(tokenPath());
    if (!file.open(QIODevice::WriteOnly))
        return;
    // Only the owner may read or write the token file.
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    file.write(token.toUtf8());
    // The table is updated only after the file is committed, so the stored digest never refers to
    // a token that is not on disk.
    if (!file.commit())
        return;
    // "1=1" updates every row of the table with the new name and digest.
    m_dm.ExecUpdate(QStringLiteral("xt_userloginpwd"), QStringLiteral("name=?,pwd=?"), QStringLiteral("1=1"),
                    {name, Passwords::TokenDigest(token)});
}

void LoginService::forget()
{
    m_dm.ExecUpdate(QStringLiteral("xt_userloginpwd"), QStringLiteral("name='',pwd=''"), QStringLiteral("1=1"));
    QFile::remove(tokenPath());
}

void LoginService::forgetIfRemembered(const QString &name)
{
    const QVariant remembered = m_dm.scalarOrThrow(QStringLiteral("select name from xt_userloginpwd limit 1"));
    // The comparison ignores case, matching checkRemembered.
    if (remembered.toString().compare(name, Qt::CaseInsensitive) == 0)
        forget();
}

LoginService::ChangeResult LoginService::changePassword(const QString &operatorName, const QString &oldPassword,
                                                        const QString &newPassword, const QString &repeated)
{
    // The checks run in this order. For example, new "abc" with repeat "abd" returns Mismatch
    // before any database access.
    if (newPassword != repeated)
        return ChangeResult::Mismatch;
    // The length is counted in UTF-16 units, so 51 characters gives TooLong.
    if (newPassword.size() > kMaxPasswordLength)
        return ChangeResult::TooLong;
    if (!operatorByName(operatorName, &oldPassword))
        return ChangeResult::WrongOld;
    const QString hash = Passwords::Hash(newPassword);
    // An empty hash means libsodium failed to initialise or to hash.
    if (hash.isEmpty())
        return ChangeResult::Failed;
    if (!m_dm.ExecUpdate(QStringLiteral("aa_staff"), QStringLiteral("loginpwd=?"), QStringLiteral("name=?"),
                         {hash, operatorName})) {
        return ChangeResult::Failed;
    }
    // A remembered login belongs to the old password.
    forgetIfRemembered(operatorName);
    return ChangeResult::Saved;
}

bool LoginService::resetPassword(const QString &operatorName)
{
    // This writes '' rather than NULL, so afterwards only an empty entry passes Verify.
    if (!m_dm.ExecUpdate(QStringLiteral("aa_staff"), QStringLiteral("loginpwd=''"), QStringLiteral("name=?"),
                         {operatorName})) {
        return false;
    }
    forgetIfRemembered(operatorName);
    return true;
}

} // namespace qelvo
