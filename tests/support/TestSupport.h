#pragma once

#include "store/ShareDM.h"

#include <QString>
#include <QTemporaryDir>
#include <memory>

namespace qelvo::test {

// A fresh data folder with a newly created data file, connected as the process-wide
// data module. Everything is removed when it goes out of scope.
class DataFolderFixture
{
public:
    explicit DataFolderFixture(bool createDataFile = true);
    ~DataFolderFixture();

    QString folder() const { return m_dir.path(); }
    QString dataFile() const;
    TShareDM1 &dm() { return *m_dm; }

    // Logs the seeded administrator in (CurrentOperator).
    void loginAdministrator();

    // Runs a read and returns the first column of the first row.
    QVariant scalar(const QString &sql, const QVariantList &binds = {});

private:
    QTemporaryDir m_dir;
    std::unique_ptr<TShareDM1> m_dm;
};

} // namespace qelvo::test
