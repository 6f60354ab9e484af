#include "TestSupport.h"

#include "operators/CurrentOperator.h"
#include "store/ProgramFolder.h"
#include "store/Schema.h"
#include "widgets/Messages.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QElapsedTimer>
#include <QTimer>
#include <QUuid>
#include <QtTest>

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

QVariant DataFolderFixture::scalarOrThrow(const QString &sql, const QVariantList &binds)
{
    return m_dm->scalarOrThrow(sql, binds);
}

MessageBoxAnswerer::MessageBoxAnswerer(QMessageBox::StandardButton answer)
    : m_answer(answer)
{
    SetMessageHook([this](const MessageRequest &request) {
        titles << request.title;
        texts << request.text;
        if (request.buttons & m_answer)
            return m_answer;
        if (request.defaultButton != QMessageBox::NoButton)
            return request.defaultButton;
        for (int b = QMessageBox::FirstButton; b <= QMessageBox::LastButton; b <<= 1) {
            if (request.buttons & b)
                return QMessageBox::StandardButton(b);
        }
        return QMessageBox::NoButton;
    });
}

MessageBoxAnswerer::~MessageBoxAnswerer()
{
    SetMessageHook({});
}

FileNameAnswerer::FileNameAnswerer(QStringList names)
    : m_names(std::move(names))
{
    SetFileNameHook([this](const QString &caption) {
        captions << caption;
        return m_names.isEmpty() ? QString() : m_names.takeFirst();
    });
}

FileNameAnswerer::~FileNameAnswerer()
{
    SetFileNameHook({});
}

void TypeText(QWidget *widget, const QString &text)
{
    for (const QChar ch : text) {
        if (ch.unicode() < 0x80)
            QTest::keyClick(widget, ch.toLatin1());
        else
            QTest::sendKeyEvent(QTest::Click, widget, Qt::Key_unknown, QString(ch), Qt::NoModifier);
    }
}

void WhenModalShown(std::function<bool(QWidget *)> handler, int timeoutMs)
{
    auto *timer = new QTimer;
    auto *clock = new QElapsedTimer;
    clock->start();
    QObject::connect(timer, &QTimer::timeout, [timer, clock, handler, timeoutMs] {
        QWidget *modal = QApplication::activeModalWidget();
        const bool done = (modal && !qobject_cast<QMessageBox *>(modal) && modal->isVisible() && handler(modal))
            || clock->elapsed() > timeoutMs;
        if (done) {
            timer->stop();
            timer->deleteLater();
            delete clock;
        }
    });
    timer->start(20);
}

} // namespace qelvo::test
