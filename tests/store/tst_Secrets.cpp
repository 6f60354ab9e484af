/*
 * Qt tests for Secrets: sealing a value, opening it again with the same key, and handling stored
 * values that are clear text or damaged. init gives every test a new temporary program folder and
 * resets the key file path to its default, so each test starts with no key file and Seal creates
 * one there.
 */
#include "store/ProgramFolder.h"
#include "store/Secrets.h"

#include <QtTest>

using namespace qelvo;

class TestSecrets : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void sealedValuesOpenOnlyWithTheirKey();
    void keyFileIsOwnerOnly();
    void clearTextAndDamagedValues_data();
    void clearTextAndDamagedValues();

private:
    // Held by pointer so init can replace it for every test; the previous temporary folder is
    // removed when it is replaced.
    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestSecrets::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    SetProgramFolder(m_dir->path());
    // An empty path selects the default key file inside the program folder, as the check for the
    // key file in m_dir later shows.
    Secrets::SetKeyFilePath({});
}

void TestSecrets::sealedValuesOpenOnlyWithTheirKey()
{
    const QString password = QStringLiteral("p@ss 密码'%_");
    const QString sealed = Secrets::Seal(password);
    QVERIFY(Secrets::IsSealed(sealed));
    QVERIFY(!sealed.contains(password));
    // Two seals of the same text differ, so equal passwords cannot be spotted by comparing stored
    // values.
    QVERIFY(sealed != Secrets::Seal(password)); // a fresh nonce each time
    QCOMPARE(Secrets::Open(sealed).value_or(QString()), password);
    QVERIFY(QFile::exists(m_dir->filePath(Secrets::kKeyFileName)));

    // Another machine (another key) cannot open it.
    QTemporaryDir other;
    // Pointing at a key file in another folder means a different key, and opening fails with no
    // value rather than returning garbage.
    Secrets::SetKeyFilePath(other.filePath("other.key"));
    QVERIFY(!Secrets::Open(sealed).has_value());
    Secrets::SetKeyFilePath({});
    QCOMPARE(Secrets::Open(sealed).value_or(QString()), password);
}

void TestSecrets::keyFileIsOwnerOnly()
{
    // Sealing creates the key file, so its permissions can be read right after.
    QVERIFY(!Secrets::Seal("x").isEmpty());
    const QFileDevice::Permissions perms = QFile::permissions(Secrets::KeyFilePath());
    QVERIFY(perms & QFileDevice::ReadOwner);
    // Group read, other read and other write must all be off.
    QVERIFY(!(perms & (QFileDevice::ReadGroup | QFileDevice::ReadOther | QFileDevice::WriteOther)));
}

void TestSecrets::clearTextAndDamagedValues_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<bool>("opens");
    QTest::addColumn<QString>("plain");
    QTest::newRow("empty") << QString() << true << QString();
    // A value without the sealed prefix is returned as it is; one with the prefix but a short or
    // non-base64 payload does not open.
    QTest::newRow("old clear text") << QStringLiteral("secret") << true << QStringLiteral("secret");
    QTest::newRow("truncated") << QStringLiteral("enc1:AAAA") << false << QString();
    QTest::newRow("not base64") << QStringLiteral("enc1:!!!!") << false << QString();
}

void TestSecrets::clearTextAndDamagedValues()
{
    QFETCH(QString, stored);
    QFETCH(bool, opens);
    QFETCH(QString, plain);
    const std::optional<QString> opened = Secrets::Open(stored);
    QCOMPARE(opened.has_value(), opens);
    if (opens)
        QCOMPARE(*opened, plain);
}

QTEST_GUILESS_MAIN(TestSecrets)
#include "tst_Secrets.moc"
