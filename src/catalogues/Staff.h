#pragma once

#include "catalogues/CatalogueSaveResult.h"

#include <QString>
#include <optional>

namespace qelvo {

class TShareDM1;

struct StaffRecord
{
    qint64 staffid = 0;
    QString tablecode;
    QString name;
    QString namecode;
    QString type;
    bool loginflag = true;
};

// The staff catalogue and the rule that at least one administrator always exists.
class StaffService
{
public:
    explicit StaffService(TShareDM1 &dm);

    std::optional<StaffRecord> load(qint64 staffid);

    // True when no staff row other than staffid has an administrator type.
    bool isOnlyAdministrator(qint64 staffid);

    enum class DeleteResult { Deleted, LastAdministrator, Failed };
    // The caller has asked for confirmation already.
    DeleteResult remove(qint64 staffid, const QString &type);

    // New when record.staffid is 0 (an empty code takes the next staff number); otherwise
    // only the changed columns of original are written. On success record holds the saved
    // code and key.
    CatalogueSaveResult save(StaffRecord &record, const StaffRecord &original);

private:
    bool codeInUse(const QString &code);

    TShareDM1 &m_dm;
};

} // namespace qelvo
