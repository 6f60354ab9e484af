/*
 * Tests the staff catalogue rules in StaffService and the administrator checks, each against a
 * fresh DataFolderFixture whose aa_staff holds one seeded row with staffid 1 and a type containing
 * "管理员". A type counts as administrator when it contains "管理员" anywhere. Removing or saving is
 * refused when it would leave no administrator. Saves report an enum result, and a new record
 * receives its code and staffid back. Rows inserted in one test do not reach the next, because
 * each test builds its own fixture.
 */
#include "TestSupport.h"

#include "catalogues/Staff.h"
#include "operators/CurrentOperator.h"

#include <QtTest>

using namespace qelvo;

class TestStaff : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void administratorRoleIsSubstring_data();
    void administratorRoleIsSubstring();
    void deletingAdministrators();
    void changingTheOnlyAdministratorsType_data();
    void changingTheOnlyAdministratorsType();
    void newStaffGetsNextCodeAndDefaults();
    void editWritesOnlyChangedColumns();
};

// The role is found by substring, so "主管/管理员/会计" qualifies while an empty type does not.
void TestStaff::administratorRoleIsSubstring_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<bool>("admin");
    QTest::newRow("plain") << "管理员" << true;
    QTest::newRow("combined") << "主管/管理员/会计" << true;
    QTest::newRow("accountant") << "会计/收款人" << false;
    QTest::newRow("empty") << "" << false;
}

void TestStaff::administratorRoleIsSubstring()
{
    QFETCH(QString, type);
    QFETCH(bool, admin);
    QCOMPARE(IsAdministratorType(type), admin);
    // IsAdministrator reads the global CurrentOperator, so it is reset afterwards to keep later
    // tests from running as this operator.
    CurrentOperator().type = type;
    QCOMPARE(IsAdministrator(), admin);
    CurrentOperator() = {};
}

void TestStaff::deletingAdministrators()
{
    test::DataFolderFixture f;
    StaffService staff(f.dm());
    using R = StaffService::DeleteResult;
    // The seeded row is the only administrator, so removing it is refused and the count stays at
    // 1.
    QCOMPARE(staff.remove(1, "管理员/主管/会计/收款人"), R::LastAdministrator);
    QCOMPARE(f.scalarOrThrow("select count(*) from aa_staff").toInt(), 1);

    f.dm().writeOrThrow("insert into aa_staff(staffid,tablecode,name,type) values(2,'002','li','管理员')");
    f.dm().writeOrThrow("insert into aa_staff(staffid,tablecode,name,type) values(3,'003','wang','会计')");
    // With row 2 ('li', 管理员) and row 3 (会计) added, 3 goes freely and 1 goes because 2 remains; 2
    // is then the last administrator and stays, leaving only "li".
    QCOMPARE(staff.remove(3, "会计"), R::Deleted);
    QCOMPARE(staff.remove(1, "管理员/主管/会计/收款人"), R::Deleted);
    QCOMPARE(staff.remove(2, "管理员"), R::LastAdministrator);
    QCOMPARE(test::TextColumn(f.dm(), "select name from aa_staff order by name").join(','), QString("li"));
}

void TestStaff::changingTheOnlyAdministratorsType_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<int>("result");
    // "主管" drops the administrator role from the only administrator and is refused, while "管理员/主管"
    // keeps it and saves.
    QTest::newRow("to supervisor") << "主管" << int(CatalogueSaveResult::LastAdministrator);
    QTest::newRow("keeps admin") << "管理员/主管" << int(CatalogueSaveResult::Saved);
}

void TestStaff::changingTheOnlyAdministratorsType()
{
    QFETCH(QString, type);
    QFETCH(int, result);
    test::DataFolderFixture f;
    StaffService staff(f.dm());
    const StaffRecord original = *staff.load(1);
    StaffRecord changed = original;
    changed.type = type;
    QCOMPARE(int(staff.save(changed, original)), result);
    const QString stored = f.scalarOrThrow("select type from aa_staff where staffid=1").toString();
    // The new type is stored only when the save succeeded; otherwise the row still holds the
    // original type.
    QCOMPARE(stored, result == int(CatalogueSaveResult::Saved) ? type : original.type);
}

void TestStaff::newStaffGetsNextCodeAndDefaults()
{
    test::DataFolderFixture f;
    StaffService staff(f.dm());
    using R = CatalogueSaveResult;
    StaffRecord empty;
    // A default record is refused for its empty name before any code is given out.
    QCOMPARE(staff.save(empty, {}), R::EmptyName);

    StaffRecord a;
    a.name = "O'Neil";
    a.type = "会计/收款人";
    a.loginflag = false;
    QCOMPARE(staff.save(a, {}), R::Saved);
    QCOMPARE(a.tablecode, QString("002")); // rule 3 continues after the seeded "001"
    QCOMPARE(a.staffid, 2);
    // The unticked login flag is stored as 0, printpreview and defaultprint default to 1, loginpwd
    // stays NULL, and the quote in the name is stored intact.
    QCOMPARE(f.scalarOrThrow("select name||'|'||loginflag||'|'||printpreview||'|'||defaultprint||'|'||"
                             "coalesce(loginpwd,'NULL') from aa_staff where staffid=2")
                 .toString(),
             QString("O'Neil|0|1|1|NULL"));

    StaffRecord b;
    // The spaces are trimmed before the duplicate check, so "  002 " clashes with the row just
    // saved. The key counter in xt_tablekey stays at 2 after the refusal.
    b.tablecode = "  002 ";
    b.name = "dup";
    QCOMPARE(staff.save(b, {}), R::Duplicate);
    QCOMPARE(f.scalarOrThrow("select maxkey from xt_tablekey where tablename='aa_staff'").toInt(), 2);
}

void TestStaff::editWritesOnlyChangedColumns()
{
    test::DataFolderFixture f;
    StaffService staff(f.dm());
    using R = CatalogueSaveResult;
    f.dm().writeOrThrow("insert into aa_staff(staffid,tablecode,name,namecode,type,loginflag) "
                        "values(2,'002','zhang','z','会计',1)");
    const StaffRecord original = *staff.load(2);

    // A record equal to the one loaded is reported Unchanged and writes nothing.
    StaffRecord same = original;
    QCOMPARE(staff.save(same, original), R::Unchanged);

    StaffRecord noCode = original;
    // A code of only whitespace counts as empty.
    noCode.tablecode = " ";
    QCOMPARE(staff.save(noCode, original), R::EmptyCode);

    StaffRecord clash = original;
    // "001" already belongs to the seeded staffid 1.
    clash.tablecode = "001";
    QCOMPARE(staff.save(clash, original), R::Duplicate);

    // Someone else changed the mnemonic meanwhile; saving a name change must not overwrite it.
    f.dm().writeOrThrow("update aa_staff set namecode='other' where staffid=2");
    StaffRecord renamed = original;
    renamed.name = "zhang'san";
    renamed.loginflag = false;
    QCOMPARE(staff.save(renamed, original), R::Saved);
    QCOMPARE(f.scalarOrThrow("select name||'|'||namecode||'|'||loginflag from aa_staff where staffid=2").toString(),
             QString("zhang'san|other|0"));
}

QTEST_GUILESS_MAIN(TestStaff)
#include "tst_Staff.moc"
