#pragma once

#include "store/AppError.h"

#include <QString>

namespace qelvo {

class TShareDM1;

struct SmsSettings
{
    int sendtype = 0;
    int defaulttemplet = 0;
    QString webname;
    QString webpwd;
    QString templet[6];
    QString companyname;
    QString signature;
};

// The business settings of xt_accountset plus the machine values LoadSettings reads.
// At program start every flag is off, every number 0 and every text empty.
struct AppSettings
{
    int rowcnt = 0; // grid rows including the header row (stored value + 1)
    QString softname;
    bool editminus = false;
    bool receiptsample = false;
    int amtpoint = 0;
    bool editbillcode = false;
    bool repeatprint = false;
    QString amtunit;
    bool printfixed = false;
    bool smstate = false;
    QString splitword;
    int splitcnt = 0;
    bool selectphone = false;
    bool calchours = false;
    bool curtimeto12 = false;
    bool printedit = false;
    bool sync_ys2ss = false;

    QString lineFormula;
    int smWebType = 0;
    SmsSettings sms;

    // The main window caption.
    QString caption() const;
};

// What the SMS panels of the status bar show after a load.
struct SmsStatus
{
    QString state; // panel 1
    QString gateway; // panel 2
    QString balance; // panel 3
    bool senderPolling = false;
};

class SettingsError : public AppError
{
public:
    using AppError::AppError;
};

// The process-wide settings (GUI thread).
AppSettings &Settings();

// Reloads every value into settings; throws DbError on a database error and
// SettingsError when a flag holds a value that is not a number.
void LoadSettings(TShareDM1 &dm, AppSettings &settings);

SmsStatus SmsStatusFor(const AppSettings &settings);

// config.ini [Other] Upgrade_Url: the address of the version file "在线升级" reads.
inline constexpr const char *kDefaultUpgradeUrl = "https://www.qelvo.com/update/qelvo-receipts.json";
QString UpgradeCheckUrl();

// The backup, mail and FTP keys of config.ini (sections Bak_Cfg, Email_Cfg, Ftp_Cfg) with
// their defaults. The two passwords are kept sealed in the file (Secrets) and plain here.
struct BackupSettings
{
    int B_flag0 = 1;
    int B_flag1 = 0;
    int B_flag2 = 0;
    int B_print0 = 1;
    int B_intervaldays = 1;
    QString B_cfgdate; // "yyyy-mm-dd hh:mm:ss"; only the time is used
    QString B_path;
    int B_retentiondays = 30;
    QString B_nextdate1;

    int E_flag = 0;
    QString E_host;
    int E_port = 25;
    QString E_username;
    QString E_password;
    QString E_rcvname;

    int F_flag = 0;
    QString F_host;
    int F_port = 21;
    QString F_username;
    QString F_password;
    QString F_folder;

    // A password is stored but does not open with this machine's key (copied or restored
    // configuration): it has to be entered again.
    bool E_passwordLost = false;
    bool F_passwordLost = false;
};

// Reads every key with its default from the ini file at path (config.ini when empty).
BackupSettings ReadBackupSettings(const QString &iniPath = {});
// Writes every key (passwords sealed); false when the file cannot be written.
bool WriteBackupSettings(const BackupSettings &settings, const QString &iniPath = {});

} // namespace qelvo
