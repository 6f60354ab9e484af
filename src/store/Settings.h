#pragma once

#include <QString>
#include <stdexcept>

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
    QString state;   // panel 1
    QString gateway; // panel 2
    QString balance; // panel 3
    bool senderPolling = false;
};

class SettingsError : public std::runtime_error
{
public:
    explicit SettingsError(const QString &message)
        : std::runtime_error(message.toStdString())
        , text(message)
    {
    }
    QString text;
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

} // namespace qelvo
