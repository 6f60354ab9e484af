/*
 * Moves the single SMS configuration row between sm_smsconfig and the screen's plain-text form.
 * Loading opens the stored password with Secrets. Saving seals it again, updates the row by its
 * key and, only after that update succeeds, records the gateway choice in config.ini.
 */
#include "sms/SmsConfig.h"

#include "store/IniFile.h"
#include "store/ProgramFolder.h"
#include "store/Secrets.h"
#include "store/ShareDM.h"

#include <QSqlQuery>
#include <QSqlRecord>

namespace qelvo {

SmsConfigRow LoadSmsConfig(TShareDM1 &dm)
{
    SmsConfigRow row;
    // When the table holds several rows, the lowest smsconfigid wins; with none, found stays false
    // and every value keeps its default.
    QSqlQuery &q = dm.readOrThrow(QStringLiteral("select * from sm_smsconfig order by smsconfigid asc limit 1"));
    if (q.next()) {
        const QSqlRecord r = q.record();
        row.found = true;
        row.smsconfigid = r.value(QStringLiteral("smsconfigid")).toLongLong();
        SmsSettings &v = row.values;
        v.sendtype = r.value(QStringLiteral("sendtype")).toInt();
        v.defaulttemplet = r.value(QStringLiteral("defaulttemplet")).toInt();
        v.webname = r.value(QStringLiteral("webname")).toString();
        const QString stored = r.value(QStringLiteral("webpwd")).toString();
        const std::optional<QString> password = Secrets::Open(stored);
        v.webpwd = password.value_or(QString());
        // An empty stored password is not lost; only a non-empty one that Secrets::Open rejects
        // sets the flag, and webpwd is then empty.
        row.passwordLost = !stored.isEmpty() && !password;
        for (int i = 0; i < 6; ++i)
            v.templet[i] = r.value(QStringLiteral("templet%1").arg(i + 1)).toString();
        v.companyname = r.value(QStringLiteral("companyname")).toString();
        v.signature = r.value(QStringLiteral("signature")).toString();
    }
    q.finish();
    return row;
}

bool SaveSmsConfig(TShareDM1 &dm, const SmsConfigRow &row, int smWebType)
{
    const SmsSettings &v = row.values;
    const QString sealed = Secrets::Seal(v.webpwd);
    // If sealing turns a non-empty password into nothing, the save stops before the database or
    // config.ini is touched.
    if (sealed.isEmpty() && !v.webpwd.isEmpty())
        return false;
    // Bind order follows the placeholders: four settings, templet1 to templet6, company name,
    // signature, then the key for the where clause, thirteen values in all.
    QVariantList binds = {v.sendtype, v.defaulttemplet, v.webname, sealed};
    for (int i = 0; i < 6; ++i)
        binds << v.templet[i];
    binds << v.companyname << v.signature << row.smsconfigid;
    const bool ok = dm.ExecUpdate(QStringLiteral("sm_smsconfig"),
                                  QStringLiteral("sendtype=?,defaulttemplet=?,webname=?,webpwd=?,templet1=?,"
                                                 "templet2=?,templet3=?,templet4=?,templet5=?,templet6=?,"
                                                 "companyname=?,signature=?"),
                                  QStringLiteral("smsconfigid=?"), binds);
    if (!ok)
        return false;
    IniFile(ConfigIniPath()).writeInt(QStringLiteral("Other"), QStringLiteral("SM_WebType"), smWebType);
    return true;
}

} // namespace qelvo
