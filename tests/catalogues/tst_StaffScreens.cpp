/*
 * Drives StaffListWindow and StaffEditDialog as widgets with the global CurrentOperator set per
 * test, either directly or through loginAdministrator. MessageBoxAnswerer records every message
 * text and answers it. WhenModalShown runs a callback on a modal dialog from inside its own event
 * loop, so a blocking call such as addStaff can be operated and still return. Results are checked
 * both on screen and in aa_staff of the fixture's data folder.
 */
#include "TestSupport.h"

#include "catalogues/ui/StaffEditDialog.h"
#include "catalogues/ui/StaffListWindow.h"
#include "lists/SqlListModel.h"
#include "lists/ui/ListView.h"
#include "operators/CurrentOperator.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>
#include <QtWidgets>

using namespace qelvo;

// The staff list and dialog as an administrator (or not) uses them.
class TestStaffScreens : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void nonAdministratorIsRefused();
    void addByKeyboardGivesNextCodeAndMnemonic();
    void deletingTheOnlyAdministratorIsRefused();
    void unsavedChangesQuestion();
};

void TestStaffScreens::nonAdministratorIsRefused()
{
    test::DataFolderFixture f;
    // This operator's type is 会计, with no administrator role, so add, edit and delete must each be
    // refused.
    CurrentOperator() = {"li", "会计", 0, true, true};
    StaffListWindow w(f.dm());
    w.show();
    test::MessageBoxAnswerer answers;
    w.addStaff();
    w.editStaff();
    w.deleteStaff();
    // Waits until all three refusals arrive, one for each action, each with the same text.
    QTRY_COMPARE(answers.texts.size(), 3);
    for (const QString &text : answers.texts)
        QCOMPARE(
            text,
            QString(
                "操作被阻止！\r\n原因：您没有此项权限！\r\n建议：请在基础数据->员工目录->员工资料中增加管理员权限！"));
    QCOMPARE(f.scalarOrThrow("select count(*) from aa_staff").toInt(), 1);
}

void TestStaffScreens::addByKeyboardGivesNextCodeAndMnemonic()
{
    test::DataFolderFixture f;
    f.loginAdministrator();
    StaffListWindow w(f.dm());
    w.show();
    QCOMPARE(w.listModel()->rowCount(), 1);
    bool done = false;
    QString initialType;
    bool initialLogin = false;
    QString mnemonic;
    bool typeLeftByEnter = false;
    // Runs when a modal window opens. It returns false for any modal that is not the staff dialog,
    // and the dialog is filled in before addStaff returns.
    test::WhenModalShown([&](QWidget *modal) {
        auto *dialog = qobject_cast<StaffEditDialog *>(modal);
        if (!dialog)
            return false;
        // The starting type and login box are read before anything is typed, so they reflect the
        // defaults for a new record.
        initialType = dialog->typeBox()->currentText();
        initialLogin = dialog->loginBox()->isChecked();
        // Enter in the empty code field only moves on. The code "002" is given out at save time.
        QTest::keyClick(dialog->codeEdit(), Qt::Key_Return);
        test::TypeText(dialog->nameEdit(), "张三");
        // Leaving the name by Enter fills the mnemonic from it, so "张三" becomes "ZS".
        QTest::keyClick(dialog->nameEdit(), Qt::Key_Return);
        mnemonic = dialog->namecodeEdit()->text();
        // Enter in the editable type box moves on to the login box.
        dialog->typeBox()->setFocus();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        typeLeftByEnter = dialog->loginBox()->hasFocus();
        dialog->typeBox()->setCurrentText("会计/收款人");
        // Save-and-exit writes the row and closes the dialog, ending the modal loop inside
        // addStaff.
        QTest::mouseClick(dialog->saveExitButton(), Qt::LeftButton);
        done = true;
        return true;
    });
    w.addStaff();
    QVERIFY(done);
    // New: empty code, type 管理员, login flag ticked; leaving the name fills the mnemonic.
    QCOMPARE(initialType, QString("管理员"));
    QVERIFY(initialLogin);
    QCOMPARE(mnemonic, QString("ZS"));
    QVERIFY(typeLeftByEnter);
    QCOMPARE(f.scalarOrThrow("select tablecode||'|'||name||'|'||namecode||'|'||type||'|'||loginflag from aa_staff "
                             "where staffid=2")
                 .toString(),
             QString("002|张三|ZS|会计/收款人|1"));
    QCOMPARE(w.listModel()->rowCount(), 2);
    // The new record becomes the current row, index 1 of 2, and the total label follows the count.
    QCOMPARE(w.listView()->currentIndex().row(), 1);
    QCOMPARE(w.totalLabel()->text(), QString("总记录：2"));
}

void TestStaffScreens::deletingTheOnlyAdministratorIsRefused()
{
    test::DataFolderFixture f;
    f.loginAdministrator();
    StaffListWindow w(f.dm());
    w.show();
    w.listView()->selectRow(0);
    // Every question is answered Yes, but the refusal comes before any question, so only one
    // message appears.
    test::MessageBoxAnswerer answers(QMessageBox::Yes);
    w.deleteStaff();
    QTRY_COMPARE(answers.texts.size(), 1);
    QVERIFY(answers.texts.first().startsWith("操作被阻止！\r\n原因：员工目录中至少要有一个类型为“管理员”的员工！"));
    QCOMPARE(f.scalarOrThrow("select count(*) from aa_staff").toInt(), 1);

    // A second administrator makes the first deletable, after the question.
    f.dm().writeOrThrow("insert into aa_staff(staffid,tablecode,name,type) values(2,'002','li','管理员')");
    // The row was inserted behind the window's back, so the list is reloaded. Row 0 is still the
    // seeded administrator, since 'li' is what remains.
    w.reload();
    w.listView()->selectRow(0);
    w.deleteStaff();
    QTRY_COMPARE(answers.texts.size(), 2);
    // The second message is the confirmation, which is answered Yes.
    QCOMPARE(answers.texts.last(), QString("是否确定删除数据？"));
    QCOMPARE(test::TextColumn(f.dm(), "select name from aa_staff order by name").join(','), QString("li"));
    QCOMPARE(w.listModel()->rowCount(), 1);
}

void TestStaffScreens::unsavedChangesQuestion()
{
    test::DataFolderFixture f;
    f.loginAdministrator();
    StaffListWindow w(f.dm());
    w.show();
    w.listView()->selectRow(0);
    test::MessageBoxAnswerer answers(QMessageBox::Cancel);
    // The dialog reaches the list only through these callbacks for the current row, the row count
    // and selection. The key function turns a row into its staffid.
    RecordEditDialog::ListAccess access;
    access.currentRow = [&] { return w.listView()->currentIndex().row(); };
    access.rowCount = [&] { return w.listModel()->rowCount(); };
    access.selectRow = [&](int row) { w.listView()->selectRow(row); };
    StaffEditDialog dialog(f.dm(), RecordEditDialog::Mode::Edit, access,
                           [&](int row) { return w.listModel()->keyAt(row).toLongLong(); });
    dialog.show();
    QCOMPARE(dialog.nameEdit()->text(), QString("admin"));
    dialog.nameEdit()->setText("root");
    dialog.reject(); // Esc: Cancel keeps the dialog open
    QTRY_COMPARE(answers.texts, QStringList{"当前数据已更改，是否保存？"});
    QVERIFY(dialog.isVisible());
    answers.setAnswer(QMessageBox::Yes);
    dialog.reject(); // Yes saves, then closes
    QTRY_VERIFY(!dialog.isVisible());
    // Answering Yes wrote the edited name to staffid 1.
    QCOMPARE(f.scalarOrThrow("select name from aa_staff where staffid=1").toString(), QString("root"));
}

QTEST_MAIN(TestStaffScreens)
#include "tst_StaffScreens.moc"
