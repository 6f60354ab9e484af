/*
 * Fills AppSettings from the key and value rows of xt_accountset and the first row of
 * sm_smsconfig, with one value taken from config.ini. The backup, mail and FTP settings are read
 * and written through tables of section, key and member pointer, so each key is listed once for
 * both directions. The two passwords go through Secrets: they are opened on reading and sealed
 * before anything is written.
 */
#include "store/Settings.h"

#include "store/IniFile.h"
#include "store/ProgramFolder.h"
#include "store/Secrets.h"
#include "store/ShareDM.h"

#include <QSqlRecord>

namespace qelvo {

namespace {

// Any integer other than 0 is true, so " 2 " reads as true. A value that is not an integer throws
// SettingsError naming the key.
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
    // A blank softname falls back to the built-in title.
    return softname.trimmed().isEmpty() ? QString::fromUtf8(kAppTitle) : softname;
}

AppSettings &Settings()
{
    // One instance, created on the first call and shared by every caller after that.
    static AppSettings settings;
    return settings;
}

void LoadSettings(TShareDM1 &dm, AppSettings &s)
{
    // Rows come in descending accountsetid. A key stored twice is assigned twice, so the row with
    // the lowest accountsetid decides.
    dm.OpenSelect(QStringLiteral("xt_accountset a"), QStringLiteral("cfgkey,cfgvalues"),
                  QStringLiteral("accountsetid desc"), QString());
    QSqlQuery &q = dm.ShareQuery1();
    while (q.next()) {
        const QString key = q.value(0).toString();
        const QString value = q.value(1).toString();
        if (key == QLatin1String("rowcnt")) {
            bool ok = false;
            const int n = value.trimmed().toInt(&ok);
            // The stored count is raised by one, so "4" gives 5. A value that is not a number also
            // gives 5.
            s.rowcnt = ok ? n + 1 : 5;
        } else if (key == QLatin1String("softname")) {
            s.softname = value;
        } else if (key == QLatin1String("editminus")) {
            // A flag that is not a number throws out of LoadSettings. Keys already read keep their
            // new values, and the rest keep what s held before.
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

    // A negative split count becomes 0.
    if (s.splitcnt < 0)
        s.splitcnt = 0;
    else if (s.splitcnt > 6)
        s.splitcnt = 5;
    // A split count is dropped when there is no split word.
    if (s.splitword.isEmpty() && s.splitcnt > 0)
        s.splitcnt = 0;

    s.lineFormula = QStringLiteral("数量*单价");

    // The config.ini file is read afresh on every load; a missing file or key gives 0.
    s.smWebType = IniFile(ConfigIniPath()).readInt(QStringLiteral("Other"), QStringLiteral("SM_WebType"), 0);

    dm.OpenSelect(QStringLiteral("sm_smsconfig"), QStringLiteral("*"), QStringLiteral("smsconfigid asc"), QString());
    QSqlQuery &c = dm.ShareQuery1();
    // Only the first row in smsconfigid order is used. When the table is empty, s.sms keeps its
    // earlier contents.
    if (c.next()) {
        const QSqlRecord r = c.record();
        s.sms.sendtype = r.value(QStringLiteral("sendtype")).toInt();
        s.sms.defaulttemplet = r.value(QStringLiteral("defaulttemplet")).toInt();
        s.sms.webname = r.value(QStringLiteral("webname")).toString();
        s.sms.webpwd = r.value(QStringLiteral("webpwd")).toString();
        // Columns templet1 to templet6 go to templet[0] to templet[5].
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
    // Gateway and balance always read as unknown. The sender polls only when SMS is on and both
    // the web name and the password are set.
    if (!s.smstate) {
        status.state = QStringLiteral("短信功能未开启");
        return status;
    }
    status.state = QStringLiteral("短信功能已开启");
    status.senderPolling = !s.sms.webname.isEmpty() && !s.sms.webpwd.isEmpty();
    return status;
}

QString UpgradeCheckUrl()
{
    const QString url = IniFile(ConfigIniPath()).readString(QStringLiteral("Other"), QStringLiteral("Upgrade_Url"));
    // The URL is trimmed, and a blank value gives the built-in default.
    return url.trimmed().isEmpty() ? QString::fromUtf8(kDefaultUpgradeUrl) : url.trimmed();
}

namespace {

// Every backup, mail and FTP key but the two passwords, with where it lives and its default.
struct IntKey
{
    const char *section;
    const char *key;
    int BackupSettings::*member;
    int defaultValue;
};
struct TextKey
{
    const char *section;
    const char *key;
    QString BackupSettings::*member;
};
// A missing key or a value that is not a whole number reads as the default given here. B_flag0,
// B_print0 and B_intervaldays default to 1, B_retentiondays to 30, and the ports to 25 and 21.
const IntKey kIntKeys[] = {
    {"Bak_Cfg", "B_flag0", &BackupSettings::B_flag0, 1},
    {"Bak_Cfg", "B_flag1", &BackupSettings::B_flag1, 0},
    {"Bak_Cfg", "B_flag2", &BackupSettings::B_flag2, 0},
    {"Bak_Cfg", "B_print0", &BackupSettings::B_print0, 1},
    {"Bak_Cfg", "B_intervaldays", &BackupSettings::B_intervaldays, 1},
    {"Bak_Cfg", "B_retentiondays", &BackupSettings::B_retentiondays, 30},
    {"Email_Cfg", "E_flag", &BackupSettings::E_flag, 0},
    {"Email_Cfg", "E_port", &BackupSettings::E_port, 25},
    {"Ftp_Cfg", "F_flag", &BackupSettings::F_flag, 0},
    {"Ftp_Cfg", "F_port", &BackupSettings::F_port, 21},
};
const TextKey kTextKeys[] = {
    {"Bak_Cfg", "B_cfgdate", &BackupSettings::B_cfgdate},     {"Bak_Cfg", "B_path", &BackupSettings::B_path},
    {"Bak_Cfg", "B_nextdate1", &BackupSettings::B_nextdate1}, {"Email_Cfg", "E_host", &BackupSettings::E_host},
    {"Email_Cfg", "E_username", &BackupSettings::E_username}, {"Email_Cfg", "E_rcvname", &BackupSettings::E_rcvname},
    {"Ftp_Cfg", "F_host", &BackupSettings::F_host},           {"Ftp_Cfg", "F_username", &BackupSettings::F_username},
    {"Ftp_Cfg", "F_folder", &BackupSettings::F_folder},
};
struct PasswordKey
{
    const char *section;
    const char *key;
    QString BackupSettings::*member;
    bool BackupSettings::*lost;
};
const PasswordKey kPasswordKeys[] = {
    {"Email_Cfg", "E_password", &BackupSettings::E_password, &BackupSettings::E_passwordLost},
    {"Ftp_Cfg", "F_password", &BackupSettings::F_password, &BackupSettings::F_passwordLost},
};

} // namespace

BackupSettings ReadBackupSettings(const QString &iniPath)
{
    const IniFile ini(iniPath.isEmpty() ? ConfigIniPath() : iniPath);
    BackupSettings b;
    for (const IntKey &k : kIntKeys)
        b.*k.member = ini.readInt(QLatin1String(k.section), QLatin1String(k.key), k.defaultValue);
    for (const TextKey &k : kTextKeys)
        b.*k.member = ini.readString(QLatin1String(k.section), QLatin1String(k.key));
    // A password sealed with another machine's key cannot be opened: it reads as empty and is
    // marked lost, so its users can say it must be entered again.
    for (const PasswordKey &k : kPasswordKeys) {
        const QString stored = ini.readString(QLatin1String(k.section), QLatin1String(k.key));
        const std::optional<QString> plain = Secrets::Open(stored);
        b.*k.member = plain.value_or(QString());
        // Lost only when something was stored and does not open. An unmarked clear-text value
        // opens as itself, and an empty one reads as empty without being marked lost.
        b.*k.lost = !stored.isEmpty() && !plain;
    }
    return b;
}

bool WriteBackupSettings(const BackupSettings &b, const QString &iniPath)
{
    IniFile ini(iniPath.isEmpty() ? ConfigIniPath() : iniPath);
    QStringList sealed;
    // Both passwords are sealed before anything is written, so when sealing fails the file is left
    // exactly as it was.
    for (const PasswordKey &k : kPasswordKeys) {
        sealed << Secrets::Seal(b.*k.member);
        if (!(b.*k.member).isEmpty() && sealed.last().isEmpty())
            return false; // the key file cannot be written: never store the password in clear
    }
    bool ok = true;
    // Each write saves the whole file. The &= keeps going after a failure so that every key is
    // tried, and the result is false if any write failed.
    for (const IntKey &k : kIntKeys)
        ok &= ini.writeInt(QLatin1String(k.section), QLatin1String(k.key), b.*k.member);
    for (const TextKey &k : kTextKeys)
        ok &= ini.writeString(QLatin1String(k.section), QLatin1String(k.key), b.*k.member);
    // sealed[i] lines up with kPasswordKeys[i]. An empty password is written as an empty value.
    for (int i = 0; i < sealed.size(); ++i)
        ok &= ini.writeString(QLatin1String(kPasswordKeys[i].section), QLatin1String(kPasswordKeys[i].key), sealed[i]);
    return ok;
}

} // namespace qelvo
