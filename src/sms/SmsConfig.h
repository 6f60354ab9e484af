#pragma once

#include "store/Settings.h"

#include <QString>

namespace qelvo {

class TShareDM1;

// The configuration row as the configuration screen edits it: the password in plain text.
struct SmsConfigRow
{
    qint64 smsconfigid = 0;
    SmsSettings values; // webpwd: plain text here
    bool found = false;
    bool passwordLost = false; // a password is stored but does not open with this machine's key
};

// Reads the first row of sm_smsconfig; a password that does not open with this machine's
// key comes back empty. Throws DbError.
SmsConfigRow LoadSmsConfig(TShareDM1 &dm);

// Updates the row (the password sealed) through ExecUpdate and, on success, writes the
// gateway choice as SM_WebType. False when the update failed; config.ini is then untouched.
bool SaveSmsConfig(TShareDM1 &dm, const SmsConfigRow &row, int smWebType);

} // namespace qelvo
