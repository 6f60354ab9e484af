#pragma once

#include "operators/CurrentOperator.h"

#include <QString>
#include <QStringList>
#include <optional>

namespace qelvo {

class TShareDM1;

enum class LoginMode { Startup = 1, SwitchOperator = 2, LeaveLock = 3 };

// Login checks, the remembered login and password changes, without any window.
class LoginService
{
public:
    explicit LoginService(TShareDM1 &dm);

    // "" first, then the names offered at login (loginflag set), by name.
    QStringList loginNames();

    // The remembered name when its token is still valid on this machine, else "".
    QString rememberedName();

    // The staff row for name whose password matches (a null password accepts anything).
    // Throws DbError on a database failure.
    std::optional<OperatorInfo> checkLogin(const QString &name, const QString &password);
    // The staff row for the remembered name, when the remembered token still matches.
    std::optional<OperatorInfo> checkRemembered(const QString &name);

    // Remembers name on this machine (a fresh token; only its digest is in the data file),
    // or forgets whatever was remembered. Results are not checked by callers.
    void remember(const QString &name);
    void forget();

    enum class ChangeResult { Mismatch, TooLong, WrongOld, Saved, Failed };
    ChangeResult changePassword(const QString &operatorName, const QString &oldPassword, const QString &newPassword,
                                const QString &repeated);
    bool resetPassword(const QString &operatorName);

    static constexpr int kMaxPasswordLength = 50;

private:
    std::optional<OperatorInfo> operatorByName(const QString &name, const QString *password);
    void forgetIfRemembered(const QString &name);
    QString tokenPath() const;

    TShareDM1 &m_dm;
};

} // namespace qelvo
