#include "store/Settings.h"

#include "store/IniFile.h"
#include "store/Secrets.h"
#include "store/ProgramFolder.h"
#include "store/ShareDM.h"

#include <QSqlRecord>

namespace qelvo {

namespace {

bool toFlag(const QString &key, const QString &value)
{
    bool ok = false;
    const int n = value.trimmed().toInt(&ok);
    if (!ok)
        throw SettingsError(QStringLiteral("“") + value + QStringLiteral("”不是有效的整数值（") + key
                            + QStringLiteral("）"));
    return n != 0;
}

int toIntOr(const QString &value, int fallback)
{
    bool ok = false;
    const int n = value.trimmed().toInt(&ok);
    return ok ? n : fallback;
}

} // namespace

QString AppSettings::caption() const
{
    return softname.trimmed().isEmpty() ? QString::fromUtf8(kAppTitle) : softname;
}

AppSettings &Settings()
{
    static AppSettings settings;
    return settings;
}

void LoadSettings(TShareDM1 &dm, AppSettings &s)
{
    dm.OpenSelect(QStringLiteral("xt_accountset a"), QStringLiteral("cfgkey,cfgvalues"),
                  QStringLiteral("accountsetid desc"), QString());
    QSqlQuery &q = dm.ShareQuery1();
    while (q.next()) {
        const QString key = q.value(0).toString();
        const QString value = q.value(1).toString();
        if (key == QLatin1String("rowcnt")) {
            bool ok = false;
            const int n = value.trimmed().toInt(&ok);
            s.rowcnt = ok ? n + 1 : 5;
        } else if (key == QLatin1String("softname")) {
            s.softname = value;
        } else if (key == QLatin1String("editminus")) {
            s.editminus = toFlag(key, value);
        } else if (key == QLatin1String("receiptsample")) {
            s.receiptsample = toFlag(key, value);
        } else if (key == QLatin1String("amtpoint")) {
            s.amtpoint = toIntOr(value, -1);
        } else if (key == QLatin1String("editbillcode")) {
            s.editbillcode = toFlag(key, value);
        } else if (key == QLatin1String("repeatprint")) {
            s.repeatprint = toFlag(key, value);
        } else if (key == QLatin1String("amtunit")) {
            s.amtunit = value.trimmed();
        } else if (key == QLatin1String("printfixed")) {
            s.printfixed = toFlag(key, value);
        } else if (key == QLatin1String("smstate")) {
            s.smstate = toFlag(key, value);
        } else if (key == QLatin1String("splitword")) {
            s.splitword = value.trimmed();
        } else if (key == QLatin1String("splitcnt")) {
            s.splitcnt = toIntOr(value, 0);
        } else if (key == QLatin1String("selectphone")) {
            s.selectphone = toFlag(key, value);
        } else if (key == QLatin1String("calchours")) {
            s.calchours = toFlag(key, value);
        } else if (key == QLatin1String("curtimeto12")) {
            s.curtimeto12 = toFlag(key, value);
        } else if (key == QLatin1String("printedit")) {
            s.printedit = toFlag(key, value);
        } else if (key == QLatin1String("sync_ys2ss")) {
            s.sync_ys2ss = toFlag(key, value);
        }
    }
    q.finish();

    if (s.splitcnt < 0)
        s.splitcnt = 0;
    else if (s.splitcnt > 6)
        s.splitcnt = 5;
    if (s.splitword.isEmpty() && s.splitcnt > 0)
        s.splitcnt = 0;

    s.lineFormula = QStringLiteral("数量*单价");

    s.smWebType = IniFile(ConfigIniPath()).readInt(QStringLiteral("Other"), QStringLiteral("SM_WebType"), 0);

    dm.OpenSelect(QStringLiteral("sm_smsconfig"), QStringLiteral("*"), QStringLiteral("smsconfigid asc"), QString());
    QSqlQuery &c = dm.ShareQuery1();
    if (c.next()) {
        const QSqlRecord r = c.record();
        s.sms.sendtype = r.value(QStringLiteral("sendtype")).toInt();
        s.sms.defaulttemplet = r.value(QStringLiteral("defaulttemplet")).toInt();
        s.sms.webname = r.value(QStringLiteral("webname")).toString();
        s.sms.webpwd = r.value(QStringLiteral("webpwd")).toString();
        for (int i = 0; i < 6; ++i)
            s.sms.templet[i] = r.value(QStringLiteral("templet%1").arg(i + 1)).toString();
        s.sms.companyname = r.value(QStringLiteral("companyname")).toString();
        s.sms.signature = r.value(QStringLiteral("signature")).toString();
    }
    c.finish();
}

SmsStatus SmsStatusFor(const AppSettings &s)
{
    SmsStatus status;
    status.gateway = QStringLiteral("网关状态：未知");
    status.balance = QStringLiteral("剩余条数：未知");
    if (!s.smstate) {
        status.state = QStringLiteral("短信功能未开启");
        return status;
    }
    status.state = QStringLiteral("短信功能已开启");
    status.senderPolling = !s.sms.webname.isEmpty() && !s.sms.webpwd.isEmpty();
    return status;
}

BackupSettings ReadBackupSettings(const QString &iniPath)
{
    const IniFile ini(iniPath.isEmpty() ? ConfigIniPath() : iniPath);
    const QString bak = QStringLiteral("Bak_Cfg");
    const QString mail = QStringLiteral("Email_Cfg");
    const QString ftp = QStringLiteral("Ftp_Cfg");
    BackupSettings b;
    b.B_flag0 = ini.readInt(bak, QStringLiteral("B_flag0"), 1);
    b.B_flag1 = ini.readInt(bak, QStringLiteral("B_flag1"), 0);
    b.B_flag2 = ini.readInt(bak, QStringLiteral("B_flag2"), 0);
    b.B_print0 = ini.readInt(bak, QStringLiteral("B_print0"), 1);
    b.B_intervaldays = ini.readInt(bak, QStringLiteral("B_intervaldays"), 1);
    b.B_cfgdate = ini.readString(bak, QStringLiteral("B_cfgdate"));
    b.B_path = ini.readString(bak, QStringLiteral("B_path"));
    b.B_retentiondays = ini.readInt(bak, QStringLiteral("B_retentiondays"), 30);
    b.B_nextdate1 = ini.readString(bak, QStringLiteral("B_nextdate1"));
    b.E_flag = ini.readInt(mail, QStringLiteral("E_flag"), 0);
    b.E_host = ini.readString(mail, QStringLiteral("E_host"));
    b.E_port = ini.readInt(mail, QStringLiteral("E_port"), 25);
    b.E_username = ini.readString(mail, QStringLiteral("E_username"));
    // A password sealed with another machine's key cannot be opened: treated as not set.
    b.E_password = Secrets::Open(ini.readString(mail, QStringLiteral("E_password"))).value_or(QString());
    b.E_rcvname = ini.readString(mail, QStringLiteral("E_rcvname"));
    b.F_flag = ini.readInt(ftp, QStringLiteral("F_flag"), 0);
    b.F_host = ini.readString(ftp, QStringLiteral("F_host"));
    b.F_port = ini.readInt(ftp, QStringLiteral("F_port"), 21);
    b.F_username = ini.readString(ftp, QStringLiteral("F_username"));
    b.F_password = Secrets::Open(ini.readString(ftp, QStringLiteral("F_password"))).value_or(QString());
    b.F_folder = ini.readString(ftp, QStringLiteral("F_folder"));
    return b;
}

bool WriteBackupSettings(const BackupSettings &b, const QString &iniPath)
{
    IniFile ini(iniPath.isEmpty() ? ConfigIniPath() : iniPath);
    const QString bak = QStringLiteral("Bak_Cfg");
    const QString mail = QStringLiteral("Email_Cfg");
    const QString ftp = QStringLiteral("Ftp_Cfg");
    const QString mailPassword = Secrets::Seal(b.E_password);
    const QString ftpPassword = Secrets::Seal(b.F_password);
    if ((!b.E_password.isEmpty() && mailPassword.isEmpty()) || (!b.F_password.isEmpty() && ftpPassword.isEmpty()))
        return false;
    bool ok = true;
    ok &= ini.writeInt(bak, QStringLiteral("B_flag0"), b.B_flag0);
    ok &= ini.writeInt(bak, QStringLiteral("B_flag1"), b.B_flag1);
    ok &= ini.writeInt(bak, QStringLiteral("B_flag2"), b.B_flag2);
    ok &= ini.writeInt(bak, QStringLiteral("B_print0"), b.B_print0);
    ok &= ini.writeInt(bak, QStringLiteral("B_intervaldays"), b.B_intervaldays);
    ok &= ini.writeString(bak, QStringLiteral("B_cfgdate"), b.B_cfgdate);
    ok &= ini.writeString(bak, QStringLiteral("B_path"), b.B_path);
    ok &= ini.writeInt(bak, QStringLiteral("B_retentiondays"), b.B_retentiondays);
    ok &= ini.writeString(bak, QStringLiteral("B_nextdate1"), b.B_nextdate1);
    ok &= ini.writeInt(mail, QStringLiteral("E_flag"), b.E_flag);
    ok &= ini.writeString(mail, QStringLiteral("E_host"), b.E_host);
    ok &= ini.writeInt(mail, QStringLiteral("E_port"), b.E_port);
    ok &= ini.writeString(mail, QStringLiteral("E_username"), b.E_username);
    ok &= ini.writeString(mail, QStringLiteral("E_password"), mailPassword);
    ok &= ini.writeString(mail, QStringLiteral("E_rcvname"), b.E_rcvname);
    ok &= ini.writeInt(ftp, QStringLiteral("F_flag"), b.F_flag);
    ok &= ini.writeString(ftp, QStringLiteral("F_host"), b.F_host);
    ok &= ini.writeInt(ftp, QStringLiteral("F_port"), b.F_port);
    ok &= ini.writeString(ftp, QStringLiteral("F_username"), b.F_username);
    ok &= ini.writeString(ftp, QStringLiteral("F_password"), ftpPassword);
    ok &= ini.writeString(ftp, QStringLiteral("F_folder"), b.F_folder);
    return ok;
}

} // namespace qelvo
