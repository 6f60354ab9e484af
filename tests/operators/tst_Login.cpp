/*
 * Tests LoginService on each fixture's data file. It covers how a stored password value is checked
 * against typed text, that saved passwords are argon2 hashes, and that a remembered login needs a
 * matching token file in the program folder. It also covers the results of changing and resetting
 * a password and which staff names the login list offers. Each test builds its own
 * DataFolderFixture, so rows written in one test do not reach another.
 */
#include "TestSupport.h"

#include "operators/LoginService.h"
#include "operators/Passwords.h"
#include "store/ProgramFolder.h"

#include <QtTest>

using namespace qelvo;

class TestLogin : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void passwordRules_data();
    void passwordRules();
    void passwordsNeverStoredInClear();
    void rememberAndForget();
    void rememberedLoginNeedsThisMachinesToken();
    void changeAndResetPassword();
    void loginNamesOfferOnlyFlaggedStaff();
};

// An invalid QVariant stands for a null column, an empty string for an empty column, and any other
// text for a password to be hashed.
void TestLogin::passwordRules_data()
{
    QTest::addColumn<QVariant>("stored"); // null: no password set
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("null accepts anything") << QVariant() << "whatever" << true;
    QTest::newRow("null accepts empty") << QVariant() << "" << true;
    QTest::newRow("empty accepts empty") << QVariant("") << "" << true;
    QTest::newRow("empty refuses text") << QVariant("") << "x" << false;
    QTest::newRow("set refuses empty") << QVariant("s3cret") << "" << false;
    QTest::newRow("set accepts same") << QVariant("s3cret") << "s3cret" << true;
    QTest::newRow("letter case ignored") << QVariant("S3cret") << "s3CRET" << true;
    QTest::newRow("quote in password") << QVariant("it's") << "it's" << true;
    QTest::newRow("quote injection refused") << QVariant("abc") << "' or '1'='1" << false;
    QTest::newRow("wrong password") << QVariant("s3cret") << "s3cre" << false;
}

void TestLogin::passwordRules()
{
    QFETCH(QVariant, stored);
    QFETCH(QString, typed);
    QFETCH(bool, accepted);
    test::DataFolderFixture f;
    auto &dm = f.dm();
    QVariant column = stored;
    // Only non-empty passwords are hashed; null and empty are stored as they are, so both rules
    // are tested on the raw value.
    if (stored.isValid() && !stored.toString().isEmpty())
        column = Passwords::Hash(stored.toString());
    dm.writeOrThrow("update aa_staff set loginpwd=? where name='admin'",
                    {stored.isValid() ? column : QVariant(QMetaType::fromType<QString>())});
    LoginService login(dm);
    const auto op = login.checkLogin("ADMIN", typed); // names compare without regard to case
    QCOMPARE(op.has_value(), accepted);
    if (op) {
        QCOMPARE(op->name, QString("admin"));
        QVERIFY(op->type.contains("管理员"));
    }
}

void TestLogin::passwordsNeverStoredInClear()
{
    test::DataFolderFixture f;
    f.loginAdministrator();
    LoginService login(f.dm());
    // The arguments are name, old, new and confirmation. An empty old password is accepted here.
    QCOMPARE(login.changePassword("admin", "", "Geheim'42", "Geheim'42"), LoginService::ChangeResult::Saved);
    const QString stored = f.scalarOrThrow("select loginpwd from aa_staff where name='admin'").toString();
    QVERIFY(!stored.contains("Geheim"));
    // The stored value starts with the argon2 prefix, so it is a hash and not the typed text.
    QVERIFY(stored.startsWith("$argon2"));
    QVERIFY(login.checkLogin("admin", "Geheim'42"));
    // Once a password is set, an empty one is refused.
    QVERIFY(!login.checkLogin("admin", ""));
}

void TestLogin::rememberAndForget()
{
    test::DataFolderFixture f;
    LoginService login(f.dm());
    QCOMPARE(login.rememberedName(), QString());
    login.remember("admin");
    QCOMPARE(login.rememberedName(), QString("admin"));
    const QString pwd = f.scalarOrThrow("select pwd from xt_userloginpwd").toString();
    QVERIFY(pwd.startsWith("token:")); // a digest, never a password
    QVERIFY(login.checkRemembered("admin"));
    QVERIFY(!login.checkRemembered("someone else"));
    login.forget();
    // Shows "|" only when both columns are empty text: a null in SQLite's || makes the whole value
    // null, which reads as an empty string.
    QCOMPARE(f.scalarOrThrow("select name||'|'||pwd from xt_userloginpwd").toString(), QString("|"));
    QCOMPARE(login.rememberedName(), QString());
    QVERIFY(!login.checkRemembered("admin"));
}

void TestLogin::rememberedLoginNeedsThisMachinesToken()
{
    test::DataFolderFixture f;
    LoginService login(f.dm());
    login.remember("admin");
    // A copied data file without the token file remembers nothing.
    QVERIFY(QFile::remove(ProgramPath(".remembered-login")));
    QCOMPARE(login.rememberedName(), QString());
    QVERIFY(!login.checkRemembered("admin"));
    // A token that does not match the stored digest is refused too.
    login.remember("admin");
    QFile token(ProgramPath(".remembered-login"));
    QVERIFY(token.open(QIODevice::WriteOnly));
    token.write("forged");
    token.close();
    QVERIFY(!login.checkRemembered("admin"));
}

void TestLogin::changeAndResetPassword()
{
    test::DataFolderFixture f;
    auto &dm = f.dm();
    dm.writeOrThrow(
        "insert into aa_staff(staffid,tablecode,name,type,loginflag,loginpwd) values(2,'002','nopwd','会计',1,null)");
    LoginService login(dm);
    using R = LoginService::ChangeResult;
    QCOMPARE(login.changePassword("admin", "", "a", "b"), R::Mismatch);
    // 51 characters are too long and 50 are saved, so the limit is 50.
    QCOMPARE(login.changePassword("admin", "", QString(51, 'x'), QString(51, 'x')), R::TooLong);
    QCOMPARE(login.changePassword("admin", "", QString(50, 'x'), QString(50, 'x')), R::Saved);
    QCOMPARE(login.changePassword("admin", "wrong", "n", "n"), R::WrongOld);
    // A person without any password set: any old password is accepted.
    QCOMPARE(login.changePassword("nopwd", "anything", "new'one", "new'one"), R::Saved);
    QVERIFY(login.checkLogin("nopwd", "new'one"));
    QVERIFY(!login.checkLogin("nopwd", "anything"));

    // Changing or clearing a password forgets a remembered login of that person.
    login.remember("nopwd");
    // A reset clears the password, so afterwards an empty password logs in and the old one does
    // not.
    QVERIFY(login.resetPassword("nopwd"));
    QCOMPARE(login.rememberedName(), QString());
    QVERIFY(login.checkLogin("nopwd", ""));
    QVERIFY(!login.checkLogin("nopwd", "new'one"));
    // The other operator is untouched.
    QVERIFY(login.checkLogin("admin", QString(50, 'x')));
}

void TestLogin::loginNamesOfferOnlyFlaggedStaff()
{
    test::DataFolderFixture f;
    auto &dm = f.dm();
    dm.writeOrThrow("insert into aa_staff(staffid,tablecode,name,type,loginflag) values(2,'002','zoe','会计',1)");
    dm.writeOrThrow("insert into aa_staff(staffid,tablecode,name,type,loginflag) values(3,'003','bob','收款人',0)");
    LoginService login(dm);
    // The list starts with an empty entry, then only staff whose loginflag is 1; bob has 0.
    QCOMPARE(login.loginNames(), (QStringList{"", "admin", "zoe"}));
    // Not offered, but can still log in by typing the name (no password set).
    QVERIFY(login.checkLogin("bob", "x"));
}

QTEST_GUILESS_MAIN(TestLogin)
#include "tst_Login.moc"
