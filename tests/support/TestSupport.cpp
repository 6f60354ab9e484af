#include "TestSupport.h"

#include "operators/CurrentOperator.h"
#include "store/ProgramFolder.h"
#include "store/Schema.h"

#include <QUuid>

namespace qelvo::test {

DataFolderFixture::DataFolderFixture(bool createDataFile)
{
    SetProgramFolder(m_dir.path());
    m_dm = std::make_unique<TShareDM1>(QStringLiteral("ShareConn_") + QUuid::createUuid().toString(QUuid::Id128));
    if (createDataFile) {
        Schema::createDataFile(dataFile());
        m_dm->connectDatabase(dataFile());
    }
    TShareDM1::setInstance(m_dm.get());
}

DataFolderFixture::~DataFolderFixture()
{
    if (TShareDM1::instance() == m_dm.get())
        TShareDM1::setInstance(nullptr);
    m_dm.reset();
    CurrentOperator() = OperatorInfo{};
}

QString DataFolderFixture::dataFile() const
{
    return m_dir.path() + QLatin1Char('/') + QLatin1String(kDataFileName);
}

void DataFolderFixture::loginAdministrator()
{
    CurrentOperator() = OperatorInfo{QStringLiteral("admin"), QStringLiteral("管理员/主管/会计/收款人"), 0, true, true};
}

QVariant DataFolderFixture::scalar(const QString &sql, const QVariantList &binds)
{
    return m_dm->scalar(sql, binds);
}

} // namespace qelvo::test
