/*
 * Qt Test suite for the bill query window, its advanced query dialog, the summary filter panel,
 * the per-receipt log dialog and the system log window, each run against a fresh data folder. Each
 * test builds a QueryFixture, saves receipts through the normal save path, shows the window, then
 * drives it by keys, mouse clicks or triggered actions. It then checks the list model, the line
 * model, the count labels and the database rows. Modal dialogs and message boxes are answered by
 * handlers registered before the action that opens them, so registration must come first. Setting
 * changes take effect only after reload(), because windows read the loaded settings.
 */
#include "PdfTools.h"
#include "TestSupport.h"
#include "operators/ui/RequireAdministrator.h"

#include "lists/SqlListModel.h"
#include "lists/ui/ListView.h"
#include "operators/CurrentOperator.h"
#include "printing/PrintStyles.h"
#include "printing/ReceiptPrintData.h"
#include "printing/ui/PrintReceipt.h"
#include "receipts/Receipt.h"
#include "receipts/ui/ReceiptDetailFrame.h"
#include "receipts/ui/ReceiptEntryWindow.h"
#include "reports/ui/AdvancedQueryDialog.h"
#include "reports/ui/BillQueryWindow.h"
#include "reports/ui/GridColumnDialog.h"
#include "reports/ui/LogViewers.h"
#include "reports/ui/SummaryFilterPanel.h"
#include "shell/ui/MainWindow.h"
#include "store/Settings.h"
#include "store/ui/LookupCombo.h"
#include "widgets/FailureListDialog.h"
#include "widgets/PeriodSearchBar.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QToolBar>
#include <QtTest>
#include <QtWidgets>

using namespace qelvo;

namespace {

// Per-test environment: constructing it gives the test its own data folder and database, so
// receipts, settings and log rows never carry over between tests.
struct QueryFixture
{
    // The data folder and its data module; dm() hands out this one module, which every window in
    // the test shares.
    test::DataFolderFixture f;

    QueryFixture()
    {
        // Logging in comes before the settings load, and CurrentOperator is set here, so each test
        // starts as an administrator.
        f.loginAdministrator();
        // Turned off so that saving a receipt in receipt() never starts a print job.
        CurrentOperator().defaultPrint = false;
        reload();
    }
    TShareDM1 &dm() { return f.dm(); }
    // Writes only the stored configuration row; windows see the new value after reload(). Being an
    // SQL update, a key with no existing row changes nothing.
    void setSetting(const char *key, const QString &value)
    {
        f.dm().writeOrThrow("update xt_accountset set cfgvalues=? where cfgkey=?", {value, QString::fromLatin1(key)});
    }
    // Loads the stored settings into Settings(), the values the windows read while they run.
    void reload() { LoadSettings(f.dm(), Settings()); }
    QVariant scalarOrThrow(const QString &sql, const QVariantList &binds = {}) { return f.scalarOrThrow(sql, binds); }

    // A saved receipt with one line; daysAgo moves its bill date back.
    SaveResult receipt(const QString &company, const QString &room, const QString &remark = {}, int daysAgo = 0)
    {
        // Builds a one-line receipt of 188 for the given company and room, saves it, and returns
        // the save result with its saleid and billcode.
        Receipt r = NewReceipt(f.dm(), BillWithLines);
        r.header.companyname = company;
        r.header.phone = "111";
        r.header.totalamt = r.header.factamt = "188";
        r.header.amt = 188;
        r.lines = {ReceiptLine{room, "", "", "1", "间", "188", "188", remark}};
        const SaveResult saved = SaveReceipt(f.dm(), r);
        // The bill date is rewritten after the save, so the key and log rows still come from the
        // save itself. Example: daysAgo 40 always lands in an earlier calendar month, because no
        // month has 40 days, which keeps that receipt out of both today's and this month's
        // periods.
        if (saved.ok && daysAgo) {
            f.dm().writeOrThrow("update ss_sale set billdate=? where saleid=?",
                                {QDate::currentDate().addDays(-daysAgo).toString("yyyy-MM-dd"), saved.saleid});
        }
        return saved;
    }
};

// The focus inside w's window: the offscreen platform leaves no window active once the busy
// hint of a reload hides, so the application's focus widget cannot be asked.
bool focusIn(QWidget *w)
{
    // True when the focus widget is w or one of its children, such as the line edit inside an
    // editable combo box.
    QWidget *f = w->window()->focusWidget();
    return f && (f == w || w->isAncestorOf(f));
}

// A fixed size keeps column widths and header positions the same in every test. A QVERIFY failure
// here returns only from this helper.
void showActive(QWidget &w)
{
    w.resize(1100, 700);
    w.show();
    w.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&w));
}

// Sends the same key the given number of times, so the combo box positions in the tests can be
// counted step by step.
void keys(QWidget *w, Qt::Key key, int times)
{
    for (int i = 0; i < times; ++i)
        QTest::keyClick(w, key);
}

// Focus first so the keystrokes land in this edit. Select-all then Delete clears the text through
// key events, so the edit's own key handling runs as it would for a user.
void retype(QLineEdit *edit, const QString &text)
{
    edit->setFocus();
    QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(edit, Qt::Key_Delete);
    test::TypeText(edit, text);
}

// Reads one field row by row in the model's current order, so a comparison with this list checks
// both contents and order.
QStringList column(SqlListModel *model, const char *field)
{
    QStringList values;
    for (int row = 0; row < model->rowCount(); ++row)
        values << model->value(row, QString::fromLatin1(field)).toString();
    return values;
}

// Returns the first action whose text matches exactly, or nullptr when none does.
QAction *actionNamed(const QList<QAction *> &actions, const QString &text)
{
    for (QAction *a : actions) {
        if (a->text() == text)
            return a;
    }
    return nullptr;
}

} // namespace

// Each private slot is one test. A slot ending in _data supplies the rows that the slot of the
// same name runs once per row.
class TestBillQueryWindow : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void findByFieldAndPeriodByKeyboard();
    void advancedConditionsApplied();
    void typedConditionsTickTheirBoxAndAreKept();
    void reprintCheckedAsOneDocument();
    void modifyFromDoubleClick();
    void headerSortKeepsTheSelectionAndAReloadListsNewestFirst();
    void columnEditorTitleFits();
    void lineNumbersAndAmountsAsTheEntryShowsThem();
    void cutTextShowsWholeOnHover();
    void receiptModifiedOutOfTheFilterKeepsItsRow();
    void printedReceiptFollowsThePrintEditRule_data();
    void printedReceiptFollowsThePrintEditRule();
    void copyIntoEntryScreenFromMainWindow();
    void deleteWithFailureInTheMiddle();
    void reloadAfterCheckAllClearsTheTicks_data();
    void reloadAfterCheckAllClearsTheTicks();
    void receiptGoneFromAnotherWindow();
    void hostileSearchTextsAndFailedReads();
    void systemLogPeriodsKeywordAndDelete();
    void systemLogIsForAdministrators();
    void historyOfOneReceipt();
};

// Walks the period and field combo boxes by keyboard only and checks which receipts each choice
// lists, where the focus goes after each reload, and that Esc closes the window.
void TestBillQueryWindow::findByFieldAndPeriodByKeyboard()
{
    QueryFixture fx;
    QVERIFY(fx.receipt("张三旅行社", "101").ok);
    QVERIFY(fx.receipt("李四", "102", "加床").ok);
    // Saved 40 days back, so only "全部业务" lists it.
    QVERIFY(fx.receipt("王五酒店", "201", {}, 40).ok);
    // Yesterday counts toward the period after "今日业务" only when it falls in the current month. On
    // the first day of a month it does not, and the expected count drops from 3 to 2.
    const bool yesterdayThisMonth = QDate::currentDate().addDays(-1).month() == QDate::currentDate().month();
    QVERIFY(fx.receipt("赵六", "301", {}, 1).ok);

    BillQueryWindow w(fx.dm(), {});
    showActive(w);
    // The window keeps a minimum size of at least 835 by 500.
    QVERIFY(w.minimumWidth() >= 835 && w.minimumHeight() >= 500);
    QTRY_VERIFY(focusIn(w.searchEdit()));
    QCOMPARE(w.periodBox()->currentText(), QString("今日业务"));
    QCOMPARE(w.fieldBox()->currentText(), QString("按单据编号查询"));
    // Sixteen field choices. Later steps count key presses from the first one: three Down presses
    // reach the company name, ten more reach the room, and End reaches the last choice.
    QCOMPARE(w.fieldBox()->count(), 16);
    // Today's receipts, newest first, with the lines of the selected one.
    QCOMPARE(column(w.listModel(), "companyname"), (QStringList{"李四", "张三旅行社"}));
    QCOMPARE(w.totalLabel()->text(), QString("总记录：2"));
    QCOMPARE(w.currentLabel()->text(), QString("当前行：1"));
    QCOMPARE(column(w.lineModel(), "tablecode"), QStringList{"102"});

    // Period by keyboard: each arrow reloads and the focus stays for the next one; Enter
    // moves on to the field drop-down.
    w.periodBox()->setFocus();
    QTest::keyClick(w.periodBox(), Qt::Key_Down);
    // Two of today's receipts, plus yesterday's when it is in the same month. The receipt from 40
    // days back is never counted.
    QCOMPARE(w.listModel()->rowCount(), yesterdayThisMonth ? 3 : 2);
    QVERIFY(focusIn(w.periodBox()));
    QTest::keyClick(w.periodBox(), Qt::Key_Down);
    QCOMPARE(w.periodBox()->currentText(), QString("全部业务"));
    QCOMPARE(w.fieldBox()->currentText(), QString("按单据编号查询"));
    // The second Down reaches "全部业务", so all four receipts appear. The field choice is unchanged,
    // and an empty search text filters nothing.
    QCOMPARE(w.listModel()->rowCount(), 4);
    QTest::keyClick(w.periodBox(), Qt::Key_Return);
    QTRY_VERIFY(focusIn(w.fieldBox()));

    // Field "按客户名称查询", Enter to the text, Enter searches.
    keys(w.fieldBox(), Qt::Key_Down, 3);
    QCOMPARE(w.fieldBox()->currentText(), QString("按客户名称查询"));
    QTest::keyClick(w.fieldBox(), Qt::Key_Return);
    QTRY_VERIFY(focusIn(w.searchEdit()));
    test::TypeText(w.searchEdit(), "王五");
    QTest::keyClick(w.searchEdit(), Qt::Key_Return);
    QCOMPARE(column(w.listModel(), "companyname"), QStringList{"王五酒店"});
    QTRY_VERIFY(focusIn(w.searchEdit()));

    // A room of a line.
    w.fieldBox()->setFocus();
    keys(w.fieldBox(), Qt::Key_Down, 10);
    QCOMPARE(w.fieldBox()->currentText(), QString("按入住房号查询"));
    // Searching by room matches the tablecode of a receipt's lines, not a header field.
    retype(w.searchEdit(), "102");
    QTest::keyClick(w.searchEdit(), Qt::Key_Return);
    QCOMPARE(column(w.listModel(), "companyname"), QStringList{"李四"});

    // The same text under "今日业务" finds only today's receipts.
    w.fieldBox()->setFocus();
    keys(w.fieldBox(), Qt::Key_Up, 10);
    QCOMPARE(w.fieldBox()->currentText(), QString("按客户名称查询"));
    // Changing the period from code does not refresh the list here. The Enter below runs the
    // search with today's period and "王五", which finds nothing.
    w.periodBox()->setCurrentIndex(0);
    retype(w.searchEdit(), "王五");
    QTest::keyClick(w.searchEdit(), Qt::Key_Return);
    // With no rows the current-row label shows 0 and the line list is emptied as well.
    QCOMPARE(w.listModel()->rowCount(), 0);
    QCOMPARE(w.currentLabel()->text(), QString("当前行：0"));
    QCOMPARE(w.lineModel()->rowCount(), 0);

    // "显示全部": the period alone.
    w.fieldBox()->setFocus();
    // Choosing "显示全部" reloads at once with the period alone (today: two receipts) and moves the
    // focus back to the search text.
    keys(w.fieldBox(), Qt::Key_End, 1);
    QCOMPARE(w.fieldBox()->currentText(), QString("显示全部"));
    QCOMPARE(w.listModel()->rowCount(), 2);
    QTRY_VERIFY(focusIn(w.searchEdit()));

    // Esc closes the screen.
    QTest::keyClick(w.searchEdit(), Qt::Key_Escape);
    QTRY_VERIFY(!w.isVisible());
}

// Applies conditions through the advanced query dialog: the defaults, unticked dates, one line's
// room and remark, and a cancel that leaves the list as it was.
void TestBillQueryWindow::advancedConditionsApplied()
{
    QueryFixture fx;
    QVERIFY(fx.receipt("张三旅行社", "101").ok);
    QVERIFY(fx.receipt("李四", "102", "加床").ok);
    // Also room 102, but dated 400 days back, so the default bill-date range of this month leaves
    // it out.
    QVERIFY(fx.receipt("王五酒店", "102", {}, 400).ok);
    BillQueryWindow w(fx.dm(), {});
    showActive(w);

    // Room 102 with the bill date left at its default (this month): last year's receipt stays out.
    bool seen = false;
    QString title;
    bool billDateTicked = false;
    QDate billTo, inFrom;
    // The handler ignores any other modal by returning false. Values are copied out inside it
    // because the dialog is gone once the triggering key press returns.
    test::WhenModalShown([&](QWidget *modal) {
        auto *dialog = qobject_cast<AdvancedQueryDialog *>(modal);
        if (!dialog)
            return false;
        seen = true;
        title = dialog->windowTitle();
        billDateTicked = dialog->dateCheck(ReceiptDateRows::BillDate)->isChecked();
        billTo = dialog->toEdit(ReceiptDateRows::BillDate)->date();
        inFrom = dialog->fromEdit(ReceiptDateRows::InDate)->date();
        // Space ticks the room box, which starts unticked.
        QTest::keyClick(dialog->textCheck(AdvancedQuery::Room), Qt::Key_Space);
        test::TypeText(dialog->textEdit(AdvancedQuery::Room), "102");
        // Enter in a text box takes the default button, "确定(&O)".
        QTest::keyClick(dialog->textEdit(AdvancedQuery::BillCode), Qt::Key_Return);
        return true;
    });
    QTest::keyClick(w.advancedButton(), Qt::Key_Space);
    QVERIFY(seen);
    QCOMPARE(title, QString("高级查询"));
    QVERIFY(billDateTicked);
    // The bill-date range defaults to end today, and the check-in range starts on the first of the
    // current month.
    QCOMPARE(billTo, QDate::currentDate());
    QCOMPARE(inFrom, QDate(QDate::currentDate().year(), QDate::currentDate().month(), 1));
    // Room 102 plus this month's bill dates leave only "李四".
    QCOMPARE(column(w.listModel(), "companyname"), QStringList{"李四"});

    // Unticked bill date, room and remark of one line.
    test::WhenModalShown([&](QWidget *modal) {
        auto *dialog = qobject_cast<AdvancedQueryDialog *>(modal);
        if (!dialog)
            return false;
        // checkAll(false) clears every box, including the default bill date, so only the room and
        // the line remark "加" apply. Only "李四" has a line with the remark "加床".
        dialog->checkAll(false);
        dialog->textCheck(AdvancedQuery::Room)->setChecked(true);
        retype(dialog->textEdit(AdvancedQuery::Room), "102");
        dialog->textCheck(AdvancedQuery::LineRemark)->setChecked(true);
        test::TypeText(dialog->textEdit(AdvancedQuery::LineRemark), "加");
        dialog->okButton()->click();
        return true;
    });
    w.advancedButton()->click();
    QCOMPARE(column(w.listModel(), "companyname"), QStringList{"李四"});

    test::WhenModalShown([&](QWidget *modal) {
        auto *dialog = qobject_cast<AdvancedQueryDialog *>(modal);
        if (!dialog)
            return false;
        dialog->checkAll(false);
        dialog->textCheck(AdvancedQuery::Room)->setChecked(true);
        retype(dialog->textEdit(AdvancedQuery::Room), "102");
        dialog->okButton()->click();
        return true;
    });
    w.advancedButton()->click();
    // Room alone brings back both receipts for room 102. "王五酒店" was saved last but dated 400 days
    // back, and it comes first, so newest first follows the save order, not the bill date.
    QCOMPARE(column(w.listModel(), "companyname"), (QStringList{"王五酒店", "李四"}));

    // Esc leaves the list as it was.
    test::WhenModalShown([](QWidget *modal) {
        auto *dialog = qobject_cast<AdvancedQueryDialog *>(modal);
        if (!dialog)
            return false;
        // The boxes are all ticked, but Esc rejects the dialog and nothing is applied: the two
        // rows stay.
        dialog->checkAll(true);
        QTest::keyClick(dialog, Qt::Key_Escape);
        return true;
    });
    w.advancedButton()->click();
    QCOMPARE(w.listModel()->rowCount(), 2);
}

// A condition typed without ticking its box takes part all the same; 高级查询 opens again with
// the conditions last confirmed while the bill query stays open. The summary filters tick too.
void TestBillQueryWindow::typedConditionsTickTheirBoxAndAreKept()
{
    // Checks that editing a condition ticks its box, that confirmed conditions come back when the
    // dialog reopens in the same window, and that a second window starts from the defaults.
    QueryFixture fx;
    QVERIFY(fx.receipt("张三旅行社", "101").ok);
    QVERIFY(fx.receipt("李四", "102").ok);
    BillQueryWindow w(fx.dm(), {});
    showActive(w);

    QList<bool> ticks;
    test::WhenModalShown([&](QWidget *modal) {
        auto *dialog = qobject_cast<AdvancedQueryDialog *>(modal);
        if (!dialog)
            return false;
        ticks << dialog->textCheck(AdvancedQuery::Room)->isChecked();
        test::TypeText(dialog->textEdit(AdvancedQuery::Room), "102");
        ticks << dialog->textCheck(AdvancedQuery::Room)->isChecked();
        ticks << dialog->dateCheck(ReceiptDateRows::InDate)->isChecked();
        dialog->toEdit(ReceiptDateRows::InDate)->setFocus();
        QTest::keyClick(dialog->toEdit(ReceiptDateRows::InDate), Qt::Key_Up); // the year, up one
        ticks << dialog->dateCheck(ReceiptDateRows::InDate)->isChecked();
        dialog->dateCheck(ReceiptDateRows::InDate)->setChecked(false);
        dialog->okButton()->click();
        return true;
    });
    w.advancedButton()->click();
    // The room box is unticked, then ticked by typing. The check-in box is unticked, then ticked
    // by stepping its end date. It is unticked again before OK, so only the room applies.
    QCOMPARE(ticks, (QList<bool>{false, true, false, true}));
    QCOMPARE(column(w.listModel(), "companyname"), QStringList{"李四"});

    bool roomTicked = false;
    QString room;
    test::WhenModalShown([&](QWidget *modal) {
        auto *dialog = qobject_cast<AdvancedQueryDialog *>(modal);
        if (!dialog)
            return false;
        // The reopened dialog in the same window still holds the confirmed room 102, ticked, and
        // confirming again gives the same single row.
        roomTicked = dialog->textCheck(AdvancedQuery::Room)->isChecked();
        room = dialog->textEdit(AdvancedQuery::Room)->text();
        dialog->okButton()->click();
        return true;
    });
    w.advancedButton()->click();
    QVERIFY(roomTicked);
    QCOMPARE(room, QString("102"));
    QCOMPARE(column(w.listModel(), "companyname"), QStringList{"李四"});

    // Another bill query starts from the defaults.
    BillQueryWindow other(fx.dm(), {});
    test::WhenModalShown([&](QWidget *modal) {
        auto *dialog = qobject_cast<AdvancedQueryDialog *>(modal);
        if (!dialog)
            return false;
        roomTicked = dialog->textCheck(AdvancedQuery::Room)->isChecked();
        room = dialog->textEdit(AdvancedQuery::Room)->text();
        dialog->reject();
        return true;
    });
    other.advancedButton()->click();
    QVERIFY(!roomTicked);
    QCOMPARE(room, QString());

    // The summary filter panel ticks on typing too. Only the edited box is ticked, and the
    // condition built for SQLite names companyname.
    SummaryFilterPanel panel(fx.dm());
    QVERIFY(!panel.textCheck(SummaryFilter::CompanyName)->isChecked());
    test::TypeText(panel.textEdit(SummaryFilter::CompanyName), "李");
    QVERIFY(panel.textCheck(SummaryFilter::CompanyName)->isChecked());
    QVERIFY(!panel.textCheck(SummaryFilter::BillCode)->isChecked());
    QCOMPARE(panel.filter().condition(Backend::Sqlite).text.contains("companyname"), true);
}

// Reprints two ticked receipts, leaving out the current one, as one PDF, and checks the page
// count, the bill codes in the text, the print counts and the row icons.
void TestBillQueryWindow::reprintCheckedAsOneDocument()
{
    QueryFixture fx;
    // The setting is written and then reloaded before anything prints.
    fx.setSetting("printfixed", "1");
    fx.reload();
    // Loads the print resources, makes the print folders and registers the report functions;
    // printing depends on all three.
    Q_INIT_RESOURCE(print);
    QVERIFY(EnsurePrintFolders());
    RegisterReceiptReportFunctions();
    const SaveResult a = fx.receipt("甲", "101");
    const SaveResult b = fx.receipt("乙", "102");
    const SaveResult c = fx.receipt("丙", "103");
    QVERIFY(a.ok && b.ok && c.ok);
    const QString pdf = fx.f.folder() + "/out.pdf";
    // Sends printed output to this PDF file instead of a printer. It is set back to empty at the
    // end of the test.
    SetPrintOutputFile(pdf);

    BillQueryWindow w(fx.dm(), {});
    showActive(w);
    QCOMPARE(column(w.listModel(), "companyname"), (QStringList{"丙", "乙", "甲"}));
    // Check the first and last rows by keyboard, then select the middle one alone.
    w.listView()->setFocus();
    QTest::keyClick(w.listView(), Qt::Key_Space);
    keys(w.listView(), Qt::Key_Down, 2);
    QTest::keyClick(w.listView(), Qt::Key_Space);
    QTest::keyClick(w.listView(), Qt::Key_Up);
    QCOMPARE(w.checkedLabel()->text(), QString("已勾选：2"));
    QCOMPARE(w.currentReceipt(), b.saleid);
    // A receipt that has never been printed shows no icon in its first cell.
    QVERIFY(w.listModel()->data(w.listModel()->index(0, 0), Qt::DecorationRole).isNull());

    // The print menu lists the styles; the first prints the checked rows only, as one document.
    Q_EMIT w.printMenu()->aboutToShow();
    QVERIFY(!w.printMenu()->actions().isEmpty());
    QCOMPARE(w.printMenu()->actions().first()->text(), LoadStyleChoices(fx.dm()).first().second);
    w.printMenu()->actions().first()->trigger();
    QTRY_VERIFY(QFile::exists(pdf));
    // One page for each ticked receipt. The current but unticked receipt b is neither printed nor
    // counted.
    QCOMPARE(test::PdfPages(pdf), 2);
    const QString text = test::PdfText(pdf);
    QVERIFY(text.contains(a.billcode) && text.contains(c.billcode));
    QVERIFY(!text.contains(b.billcode));
    QCOMPARE(fx.scalarOrThrow("select printqty from ss_sale where saleid=?", {a.saleid}).toInt(), 1);
    QCOMPARE(fx.scalarOrThrow("select printqty from ss_sale where saleid=?", {c.saleid}).toInt(), 1);
    QCOMPARE(fx.scalarOrThrow("select printqty from ss_sale where saleid=?", {b.saleid}).toInt(), 0);
    auto icon = [&w](int row) { return w.listModel()->data(w.listModel()->index(row, 0), Qt::DecorationRole); };
    // After printing, rows 0 and 2 (the printed c and a) show an icon and row 1 does not.
    QVERIFY(!icon(0).isNull());
    QVERIFY(icon(1).isNull());
    QVERIFY(!icon(2).isNull());
    SetPrintOutputFile(QString());
}

// Opens the modify window by double-click and by Enter, checks that a saved change updates the row
// in place, and checks the question asked before modifying a printed receipt.
void TestBillQueryWindow::modifyFromDoubleClick()
{
    QueryFixture fx;
    const SaveResult a = fx.receipt("甲", "101");
    const SaveResult b = fx.receipt("乙", "102");
    QVERIFY(a.ok && b.ok);
    BillQueryWindow w(fx.dm(), {});
    showActive(w);

    // Double-click the second row: the modify window opens on it; the saved change shows in the row.
    bool opened = false;
    QString shownCode;
    test::WhenModalShown([&](QWidget *modal) {
        auto *window = qobject_cast<ReceiptModifyWindow *>(modal);
        if (!window)
            return false;
        opened = true;
        shownCode = window->frame()->billCode();
        window->frame()->phoneEdit()->setText("13912345678");
        window->frame()->saveButton()->click();
        return true;
    });
    // The sequence a real double-click delivers: press, release, double-click, release.
    const QPoint at = w.listView()->visualRect(w.listModel()->index(1, 2)).center();
    QTest::mouseClick(w.listView()->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(w.listView()->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseRelease(w.listView()->viewport(), Qt::LeftButton, {}, at);
    QVERIFY(opened);
    QCOMPARE(shownCode, a.billcode);
    // The save reaches the database and the list row in place, and the selection and lines stay on
    // a.
    QCOMPARE(fx.scalarOrThrow("select phone from ss_sale where saleid=?", {a.saleid}).toString(),
             QString("13912345678"));
    QCOMPARE(w.listModel()->value(1, "phone").toString(), QString("13912345678"));
    QCOMPARE(w.currentReceipt(), a.saleid);
    QCOMPARE(column(w.lineModel(), "tablecode"), QStringList{"101"});

    // Enter on a row opens it as well.
    opened = false;
    test::WhenModalShown([&](QWidget *modal) {
        auto *window = qobject_cast<ReceiptModifyWindow *>(modal);
        if (!window)
            return false;
        opened = true;
        shownCode = window->frame()->billCode();
        // The reject is queued so it runs inside the modal's own event loop, once the window is
        // open.
        QMetaObject::invokeMethod(window, "reject", Qt::QueuedConnection);
        return true;
    });
    w.listView()->setFocus();
    // From row 1, Up makes 乙 (b) current, and Enter opens that receipt.
    QTest::keyClick(w.listView(), Qt::Key_Up);
    QCOMPARE(w.currentReceipt(), b.saleid);
    QTest::keyClick(w.listView(), Qt::Key_Return);
    QVERIFY(opened);
    QCOMPARE(shownCode, b.billcode);

    // A printed receipt asks first; No leaves it alone.
    fx.dm().writeOrThrow("update ss_sale set printqty=1 where saleid=?", {a.saleid});
    w.listView()->setCurrentIndex(w.listModel()->index(1, 0));
    opened = false;
    test::WhenModalShown(
        [&](QWidget *modal) {
            opened = qobject_cast<ReceiptModifyWindow *>(modal) != nullptr;
            return opened;
        },
        500);
    // The answerer replies No to the question, so the modify window must not open. The wait below
    // gives it time to appear before opened is checked.
    test::MessageBoxAnswerer answers(QMessageBox::No);
    w.modifyAction()->trigger();
    QCOMPARE(answers.texts, QStringList{"单据已被打印，是否确定再次修改？"});
    QTest::qWait(600);
    QVERIFY(!opened);
}

// Checks that a header click re-sorts the rows but keeps the selected receipt, and that F5, the
// search button and a period change all return to newest first with no sort mark.
void TestBillQueryWindow::headerSortKeepsTheSelectionAndAReloadListsNewestFirst()
{
    QueryFixture fx;
    const SaveResult a = fx.receipt("乙", "101");
    const SaveResult b = fx.receipt("丙", "102");
    const SaveResult c = fx.receipt("甲", "103");
    QVERIFY(a.ok && b.ok && c.ok);
    BillQueryWindow w(fx.dm(), {});
    showActive(w);
    // Saved in the order a, b, c, so the newest first order is c, b, a by company name.
    const QStringList newestFirst{"甲", "丙", "乙"};
    QCOMPARE(column(w.listModel(), "companyname"), newestFirst);
    w.listView()->setCurrentIndex(w.listModel()->index(2, 0)); // 乙
    QCOMPARE(w.currentReceipt(), a.saleid);

    QHeaderView *header = w.listView()->horizontalHeader();
    const int company = w.listModel()->columnOf("companyname");
    // Clicks 5 pixels inside the left edge of the company column's header, halfway down.
    const auto clickHeader = [&] {
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                          QPoint(header->sectionViewportPosition(company) + 5, header->height() / 2));
    };
    clickHeader();
    const QStringList sorted = column(w.listModel(), "companyname");
    // The sorted order differs from newest first, yet a stays selected. The current-row label
    // shows its new position plus one, and its lines stay shown.
    QVERIFY(sorted != newestFirst);
    QCOMPARE(w.currentReceipt(), a.saleid);
    const int row = w.listView()->currentIndex().row();
    QCOMPARE(w.listModel()->value(row, "saleid").toLongLong(), a.saleid);
    QCOMPARE(w.currentLabel()->text(), QString("当前行：%1").arg(row + 1));
    QCOMPARE(column(w.lineModel(), "tablecode"), QStringList{"101"});

    // F5, 查询 and a period change list newest first again, without a sort mark.
    w.listView()->setFocus();
    QTest::keyClick(w.listView(), Qt::Key_F5);
    QCOMPARE(column(w.listModel(), "companyname"), newestFirst);
    // -1 means no column carries a sort indicator.
    QCOMPARE(header->sortIndicatorSection(), -1);
    clickHeader();
    QCOMPARE(w.listModel()->sortColumn(), company);
    w.searchButton()->click();
    QCOMPARE(column(w.listModel(), "companyname"), newestFirst);
    clickHeader();
    w.periodBox()->setFocus();
    QTest::keyClick(w.periodBox(), Qt::Key_Down);
    QCOMPARE(column(w.listModel(), "companyname"), newestFirst);
    // A period change also drops the model's sort column, back to -1.
    QCOMPARE(w.listModel()->sortColumn(), -1);
}

// Opens the column editor and checks that the dialog is wider than its title text and that its
// viewport holds all columns without a horizontal scroll.
void TestBillQueryWindow::columnEditorTitleFits()
{
    QueryFixture fx;
    BillQueryWindow w(fx.dm(), {});
    showActive(w);
    QString title;
    int width = 0, needed = 0, columns = 0, viewport = 0;
    test::WhenModalShown([&](QWidget *modal) {
        auto *dialog = qobject_cast<GridColumnDialog *>(modal);
        if (!dialog)
            return false;
        title = dialog->windowTitle();
        width = dialog->width();
        needed = dialog->fontMetrics().horizontalAdvance(title);
        for (int c = 0; c < dialog->model()->columnCount(); ++c)
            columns += dialog->view()->columnWidth(c);
        viewport = dialog->view()->viewport()->width();
        dialog->reject();
        return true;
    });
    w.columnsAction()->trigger();
    QCOMPARE(title, QString("单据查询主表表格列配置(如不显示某些字段可将宽度设置为-1)"));
    QVERIFY2(width > needed, qPrintable(QString("%1 <= %2").arg(width).arg(needed)));
    QVERIFY2(viewport >= columns, qPrintable(QString("%1 < %2").arg(viewport).arg(columns)));
}

// Checks that amounts follow the decimal-places setting (amtpoint), now and after a change plus a
// refresh, and checks the line number column of the lines list.
void TestBillQueryWindow::lineNumbersAndAmountsAsTheEntryShowsThem()
{
    QueryFixture fx;
    fx.setSetting("amtpoint", "2");
    fx.reload();
    QVERIFY(fx.receipt("甲", "101").ok);
    Receipt r = NewReceipt(fx.dm(), BillWithLines);
    r.header.companyname = "乙";
    // The two lines, 1000 and 356, add up to the header total of 1356.
    r.header.totalamt = r.header.factamt = "1356";
    r.header.amt = 1356;
    r.lines = {ReceiptLine{"201", "", "", "1", "间", "1000", "1000", ""},
               ReceiptLine{"202", "", "", "1", "间", "356", "356", ""}};
    const SaveResult b = SaveReceipt(fx.dm(), r);
    QVERIFY(b.ok);
    BillQueryWindow w(fx.dm(), {});
    showActive(w);
    // b was saved last, so it is the first row and the current receipt.
    QCOMPARE(w.currentReceipt(), b.saleid);
    const auto shown = [](SqlListModel *m, int row, const QString &field) {
        return m->data(m->index(row, m->columnOf(field))).toString();
    };
    // With amtpoint 2 the stored 1356 shows as "1356.00" in both amount columns.
    QCOMPARE(shown(w.listModel(), 0, "factamt"), QString("1356.00"));
    QCOMPARE(shown(w.listModel(), 0, "totalamt"), QString("1356.00"));

    // "编号" counts the lines of the receipt; their keys go on from the first receipt's line.
    SqlListModel *lines = w.lineModel();
    const int position = lines->columnOf(QString::fromLatin1(kLinePositionField));
    QVERIFY(position >= 0);
    QCOMPARE(lines->headerData(position, Qt::Horizontal).toString(), QString("编号"));
    QCOMPARE(lines->rowCount(), 2);
    QCOMPARE(shown(lines, 0, kLinePositionField), QString("1"));
    QCOMPARE(shown(lines, 1, kLinePositionField), QString("2"));
    // a's single line took an earlier detail key, so b's first line key is above 1 while the "编号"
    // column still counts from 1.
    QVERIFY(lines->value(0, "saledetailid").toInt() > 1);
    QCOMPARE(shown(lines, 0, "price"), QString("1000.00"));
    QCOMPARE(shown(lines, 1, "amt"), QString("356.00"));

    // The setting of the moment counts.
    fx.setSetting("amtpoint", "0");
    fx.reload();
    w.refreshAction()->trigger();
    QCOMPARE(shown(w.listModel(), 0, "factamt"), QString("1356"));
}

// Checks that a cell too narrow for its text shows the whole text as a tool tip on hover, and that
// a short cell does not.
void TestBillQueryWindow::cutTextShowsWholeOnHover()
{
    QueryFixture fx;
    const SaveResult a = fx.receipt("甲", "101");
    QVERIFY(a.ok);
    const QString methods = "现金+微信+支付宝+银行卡+转账";
    fx.dm().writeOrThrow("update ss_sale set skfsname=?, linkman='张' where saleid=?", {methods, a.saleid});
    BillQueryWindow w(fx.dm(), {});
    showActive(w);
    ListView *v = w.listView();
    // Hides any earlier tool tip first so a stale one is not read, then sends a tool tip event at
    // the cell's center. Returns the tool tip text, or empty when none shows.
    const auto hover = [&](const char *field) {
        QToolTip::hideText();
        const QRect cell = v->visualRect(w.listModel()->index(0, w.listModel()->columnOf(field)));
        QHelpEvent help(QEvent::ToolTip, cell.center(), v->viewport()->mapToGlobal(cell.center()));
        QApplication::sendEvent(v->viewport(), &help);
        return QToolTip::isVisible() ? QToolTip::text() : QString();
    };
    // The seeded width shows two methods whole; a longer text is whole in its tool tip.
    QVERIFY(v->columnWidth(w.listModel()->columnOf("skfsname"))
            >= v->fontMetrics().horizontalAdvance("现金+微信+支付宝") + 12);
    QCOMPARE(hover("skfsname"), methods);
    // "张" fits its cell, so hovering shows either no tool tip or other text.
    QVERIFY(hover("linkman") != "张");
}

// In "今日业务" a receipt moved to another month by 修改单据 keeps its row (with the new values)
// until the next reload, stays the selected one, and the commands act on it.
void TestBillQueryWindow::receiptModifiedOutOfTheFilterKeepsItsRow()
{
    // Three receipts saved today; b, in the middle, is the one moved out of "今日业务".
    QueryFixture fx;
    const SaveResult a = fx.receipt("甲", "101");
    const SaveResult b = fx.receipt("乙", "102");
    const SaveResult c = fx.receipt("丙", "103");
    QVERIFY(a.ok && b.ok && c.ok);
    qint64 copied = 0;
    // The copy callback only records the saleid passed to it, so the test can see which receipt
    // 复制单据 would copy.
    BillQueryWindow w(fx.dm(), [&copied](qint64 saleid, bool) { copied = saleid; });
    showActive(w);
    w.listView()->setCurrentIndex(w.listModel()->index(1, 0));
    QCOMPARE(w.currentReceipt(), b.saleid);

    // Two months back is always another month, so the receipt no longer matches "今日业务" after the
    // save.
    const QDate moved = QDate::currentDate().addMonths(-2);
    bool opened = false;
    test::WhenModalShown([&](QWidget *modal) {
        auto *window = qobject_cast<ReceiptModifyWindow *>(modal);
        if (!window)
            return false;
        opened = true;
        window->frame()->billDateEdit()->setDate(moved);
        window->frame()->phoneEdit()->setText("13900000000");
        window->frame()->saveButton()->click();
        return true;
    });
    w.modifyAction()->trigger();
    QVERIFY(opened);
    QCOMPARE(fx.scalarOrThrow("select billdate from ss_sale where saleid=?", {b.saleid}).toString(),
             moved.toString("yyyy-MM-dd"));

    QCOMPARE(column(w.listModel(), "companyname"), (QStringList{"丙", "乙", "甲"}));
    QCOMPARE(w.listModel()->value(1, "billdate").toString(), moved.toString("yyyy-MM-dd"));
    QCOMPARE(w.listModel()->value(1, "phone").toString(), QString("13900000000"));
    // Every row still has text in its first column, so no row was blanked by the refresh after
    // saving.
    for (int row = 0; row < w.listModel()->rowCount(); ++row)
        QVERIFY(!w.listModel()->data(w.listModel()->index(row, 0)).toString().isEmpty());
    QCOMPARE(w.totalLabel()->text(), QString("总记录：3"));
    QCOMPARE(w.currentLabel()->text(), QString("当前行：2"));
    const int highlighted = w.listView()->currentIndex().row();
    QCOMPARE(w.listModel()->value(highlighted, "saleid").toLongLong(), b.saleid);
    // The moved row stays both current and selected, so the commands below act on b.
    QVERIFY(w.listView()->selectionModel()->isRowSelected(highlighted, {}));
    QCOMPARE(w.currentReceipt(), b.saleid);
    QCOMPARE(column(w.lineModel(), "tablecode"), QStringList{"102"});

    // 操作日志, 复制单据 and the print-edit rule take the highlighted receipt.
    QStringList logCodes;
    test::WhenModalShown([&](QWidget *modal) {
        auto *dialog = qobject_cast<BillLogDialog *>(modal);
        if (!dialog)
            return false;
        logCodes = column(dialog->model(), "billcode");
        QTest::keyClick(dialog, Qt::Key_Escape);
        return true;
    });
    w.logAction()->trigger();
    QVERIFY(!logCodes.isEmpty());
    for (const QString &code : std::as_const(logCodes))
        QCOMPARE(code, b.billcode);
    w.copyButton()->click();
    QCOMPARE(copied, b.saleid);
    // b is marked printed, the print-edit rule is turned on and reloaded, and the operator becomes
    // a cashier, so modifying b is refused.
    fx.dm().writeOrThrow("update ss_sale set printqty=1 where saleid=?", {b.saleid});
    fx.setSetting("printedit", "1");
    fx.reload();
    CurrentOperator().type = "收银员";
    {
        test::MessageBoxAnswerer answers(QMessageBox::Yes);
        w.modifyAction()->trigger();
        QCOMPARE(
            answers.texts,
            QStringList{"单据已被打印，不能修改单据，操作被阻止！原因：您没有此项权限！建议：请用管理员权限登陆！"});
    }

    // A reload lists by the filter again.
    w.refreshAction()->trigger();
    QCOMPARE(column(w.listModel(), "companyname"), (QStringList{"丙", "甲"}));
    QCOMPARE(w.totalLabel()->text(), QString("总记录：2"));
}

// Four combinations of the print-edit rule and the operator type. Only the rule on with a cashier
// refuses; every other row asks the question.
void TestBillQueryWindow::printedReceiptFollowsThePrintEditRule_data()
{
    QTest::addColumn<QString>("printedit");
    QTest::addColumn<QString>("operatorType");
    QTest::addColumn<QString>("message");
    const QString ask = "单据已被打印，是否确定再次修改？";
    const QString refused = "单据已被打印，不能修改单据，操作被阻止！原因：您没有此项权限！建议：请用管理员权限登陆！";
    QTest::newRow("rule on, cashier: refused") << "1"
                                               << "收银员" << refused;
    QTest::newRow("rule on, administrator: asked") << "1"
                                                   << "系统管理员" << ask;
    QTest::newRow("rule off, cashier: asked") << "0"
                                              << "收银员" << ask;
    QTest::newRow("rule off, administrator: asked") << "0"
                                                    << "系统管理员" << ask;
}

// Triggers modify on a printed receipt under each combination, answers Yes, and checks the first
// message and whether the modify window opened.
void TestBillQueryWindow::printedReceiptFollowsThePrintEditRule()
{
    QFETCH(QString, printedit);
    QFETCH(QString, operatorType);
    QFETCH(QString, message);
    QueryFixture fx;
    const SaveResult a = fx.receipt("甲", "101");
    QVERIFY(a.ok);
    fx.dm().writeOrThrow("update ss_sale set printqty=1 where saleid=?", {a.saleid});
    fx.setSetting("printedit", printedit);
    fx.reload();
    CurrentOperator().type = operatorType;
    BillQueryWindow w(fx.dm(), {});
    showActive(w);

    bool opened = false;
    test::WhenModalShown(
        [&](QWidget *modal) {
            opened = qobject_cast<ReceiptModifyWindow *>(modal) != nullptr;
            // The window is closed again as soon as it is seen, by a queued reject that runs once
            // its event loop is running.
            if (opened)
                QMetaObject::invokeMethod(modal, "reject", Qt::QueuedConnection);
            return opened;
        },
        2000);
    // Yes to the question: only the rule can keep the modify window shut.
    test::MessageBoxAnswerer answers(QMessageBox::Yes);
    w.modifyAction()->trigger();
    QCOMPARE(answers.texts.value(0), message);
    // The window opens exactly when the message was the question and not the refusal.
    QCOMPARE(opened, message.startsWith("单据已被打印，是否"));
}

// Opens the bill query from the main window's menu, then copies the selected receipt into the
// entry screen.
void TestBillQueryWindow::copyIntoEntryScreenFromMainWindow()
{
    QueryFixture fx;
    const SaveResult a = fx.receipt("复制客户", "101");
    QVERIFY(a.ok);
    MainWindow main(fx.dm());
    main.show();
    QVERIFY(QTest::qWaitForWindowExposed(&main));

    // Opened from the menu "业务" and from the tool bar with its hint.
    QMenu *business = nullptr;
    // Matched with startsWith, because the menu title can carry more than the word itself. If
    // several titles match, the last one wins.
    for (QAction *a : main.menuBar()->actions()) {
        if (a->text().startsWith("业务"))
            business = a->menu();
    }
    QVERIFY(business);
    QAction *open = actionNamed(business->actions(), "单据查询");
    QVERIFY(open);
    QCOMPARE(open->toolTip(), QString("打印、修改、复制、删除单据"));
    auto *toolBar = main.findChild<QToolBar *>("ToolBar1");
    // The tool bar carries the same action object as the menu, not a copy with its own hint.
    QVERIFY(toolBar && toolBar->actions().contains(open));
    open->trigger();
    auto *query = qobject_cast<BillQueryWindow *>(main.childByCaption("单据查询"));
    QVERIFY(query);
    QCOMPARE(query->currentReceipt(), a.saleid);

    query->copyButton()->click();
    auto *entry = qobject_cast<ReceiptEntryWindow *>(main.childByCaption("单据录入"));
    QVERIFY(entry);
    // Retried until the entry screen's customer shows the copied name. The copy is given a bill
    // code of its own.
    QTRY_COMPARE(entry->detailFrame()->customerCombo()->text(), QString("复制客户"));
    QVERIFY(entry->detailFrame()->billCode() != a.billcode);
}

// Deletes three ticked receipts while a database trigger blocks the deletion of b's lines. It
// checks the failure report, the rows left behind, the log rows, and the delete of the last row.
void TestBillQueryWindow::deleteWithFailureInTheMiddle()
{
    QueryFixture fx;
    const SaveResult a = fx.receipt("甲", "101");
    const SaveResult b = fx.receipt("乙", "102");
    const SaveResult c = fx.receipt("丙", "103");
    QVERIFY(a.ok && b.ok && c.ok);
    // The trigger aborts any delete of b's detail lines, so b's deletion fails between the
    // successful ones for a and c.
    test::CreateTrigger(fx.dm(),
                        QStringLiteral("create trigger keep before delete on ss_saledetail when old.saleid=%1"
                                       " begin select raise(abort,'locked'); end")
                            .arg(b.saleid));
    BillQueryWindow w(fx.dm(), {});
    showActive(w);

    // Not an administrator: refused.
    CurrentOperator().type = "收款人";
    {
        test::MessageBoxAnswerer answers(QMessageBox::Yes);
        w.deleteButton()->click();
        QCOMPARE(answers.texts, QStringList{QString::fromUtf8(kNoRightMessage)});
    }
    QCOMPARE(fx.scalarOrThrow("select count(*) from ss_sale").toInt(), 3);
    fx.f.loginAdministrator();

    w.checkAllAction()->trigger();
    QCOMPARE(w.checkedLabel()->text(), QString("已勾选：3"));
    QString report;
    test::CaptureFailureReport(&report);
    {
        test::MessageBoxAnswerer answers(QMessageBox::Yes);
        w.deleteButton()->click();
        QCOMPARE(answers.texts, QStringList{"是否确定删除？"});
    }
    // The report names b alone. a and c were deleted, while b and its one line remain.
    QCOMPARE(report, b.billcode + "：删除失败！\n");
    QCOMPARE(column(w.listModel(), "companyname"), QStringList{"乙"});
    QCOMPARE(fx.scalarOrThrow("select count(*) from ss_saledetail where saleid=?", {b.saleid}).toInt(), 1);
    QCOMPARE(fx.scalarOrThrow("select count(*) from ss_saledetail").toInt(), 1);
    // Two deletion log rows, one each for a and c; the failed delete of b leaves none.
    QCOMPARE(fx.scalarOrThrow("select count(*) from xt_log where opcontent='【删除】单据' and logflag=1").toInt(), 2);
    // b is still ticked after the failure.
    QCOMPARE(w.checkedLabel()->text(), QString("已勾选：1"));

    // The last row goes: empty list, empty lines, zero counts.
    test::DropTrigger(fx.dm(), QStringLiteral("keep"), QStringLiteral("ss_saledetail"));
    // With the trigger dropped and all ticks cleared, delete acts on the current receipt b alone.
    w.clearAllAction()->trigger();
    {
        test::MessageBoxAnswerer answers(QMessageBox::Yes);
        w.deleteButton()->click();
    }
    QCOMPARE(w.listModel()->rowCount(), 0);
    QCOMPARE(w.lineModel()->rowCount(), 0);
    QCOMPARE(w.currentLabel()->text(), QString("当前行：0"));
    QCOMPARE(w.checkedLabel()->text(), QString("已勾选：0"));
    QCOMPARE(fx.scalarOrThrow("select count(*) from ss_sale").toInt(), 0);
    QCOMPARE(fx.scalarOrThrow("select count(*) from ss_saledetail").toInt(), 0);
}

// The five ways to reload, with the rows each brings back. 7 is three of today's, three from 40
// days back, and the receipt saved after "全选"; 4 is today's period only.
void TestBillQueryWindow::reloadAfterCheckAllClearsTheTicks_data()
{
    QTest::addColumn<QString>("reload");
    QTest::addColumn<int>("rows");
    QTest::newRow("查询 over 全部业务") << "查询" << 7;
    QTest::newRow("F5") << "F5" << 4;
    QTest::newRow("刷新") << "刷新" << 4;
    QTest::newRow("查询范围 by keyboard") << "查询范围" << 7;
    QTest::newRow("高级查询") << "高级查询" << 7;
}

// "全选", then a reload: nothing is ticked (not even a receipt saved after "全选"), and "删除"
// acts on the selected receipt alone instead of every receipt the reload brought in.
void TestBillQueryWindow::reloadAfterCheckAllClearsTheTicks()
{
    // Each data row names one way to reload the list.
    QFETCH(QString, reload);
    QFETCH(int, rows);
    QueryFixture fx;
    for (const char *name : {"今一", "今二", "今三"})
        QVERIFY(fx.receipt(QString::fromUtf8(name), "101").ok);
    for (const char *name : {"旧一", "旧二", "旧三"})
        QVERIFY(fx.receipt(QString::fromUtf8(name), "201", {}, 40).ok);
    BillQueryWindow w(fx.dm(), {});
    showActive(w);
    QCOMPARE(w.listModel()->rowCount(), 3);
    w.checkAllAction()->trigger();
    QCOMPARE(w.checkedLabel()->text(), QString("已勾选：3"));
    // Saved after "全选" and shown only by the reload, so it must come in unticked.
    QVERIFY(fx.receipt("后存", "301").ok);

    if (reload == "查询") {
        w.periodBox()->setCurrentIndex(int(BillPeriod::All));
        w.searchButton()->click();
    } else if (reload == "F5") {
        w.listView()->setFocus();
        QTest::keyClick(w.listView(), Qt::Key_F5);
    } else if (reload == "刷新") {
        w.refreshAction()->trigger();
    } else if (reload == "查询范围") {
        w.periodBox()->setFocus();
        // Two Downs from "今日业务" reach "全部业务", as in the first test, so all seven receipts are
        // listed.
        keys(w.periodBox(), Qt::Key_Down, 2);
    } else {
        test::WhenModalShown([](QWidget *modal) {
            auto *dialog = qobject_cast<AdvancedQueryDialog *>(modal);
            if (!dialog)
                return false;
            // Unticking the bill date lifts the date range, so all seven receipts come back.
            dialog->dateCheck(ReceiptDateRows::BillDate)->setChecked(false);
            dialog->okButton()->click();
            return true;
        });
        w.advancedButton()->click();
    }
    QCOMPARE(w.listModel()->rowCount(), rows);
    QCOMPARE(w.checkedLabel()->text(), QString("已勾选：0"));
    for (int row = 0; row < rows; ++row)
        QVERIFY(!w.listModel()->isChecked(row));

    const qint64 selected = w.currentReceipt();
    QVERIFY(selected > 0);
    {
        test::MessageBoxAnswerer answers(QMessageBox::Yes);
        w.deleteButton()->click();
        QCOMPARE(answers.texts, QStringList{"是否确定删除？"});
    }
    // One of the seven receipts is gone, and it is the one that was selected.
    QCOMPARE(fx.scalarOrThrow("select count(*) from ss_sale").toInt(), 6);
    QCOMPARE(fx.scalarOrThrow("select count(*) from ss_sale where saleid=?", {selected}).toInt(), 0);
    QCOMPARE(w.listModel()->rowCount(), rows - 1);
}

// Deletes the selected receipt behind the window's back, then checks that modify reports it gone,
// refreshes the list, and moves to the remaining receipt.
void TestBillQueryWindow::receiptGoneFromAnotherWindow()
{
    QueryFixture fx;
    const SaveResult a = fx.receipt("甲", "101");
    const SaveResult b = fx.receipt("乙", "102");
    QVERIFY(a.ok && b.ok);
    BillQueryWindow w(fx.dm(), {});
    showActive(w);
    QCOMPARE(w.currentReceipt(), b.saleid);
    fx.dm().writeOrThrow("delete from ss_sale where saleid=?", {b.saleid});

    // Loops over a list so more commands can share the same check; it now holds only modify.
    for (QAction *command : {w.modifyAction()}) {
        test::MessageBoxAnswerer answers;
        command->trigger();
        QCOMPARE(answers.texts, QStringList{"单据已不存在，列表已刷新！"});
    }
    QCOMPARE(column(w.listModel(), "companyname"), QStringList{"甲"});
    QCOMPARE(w.currentReceipt(), a.saleid);
}

// A search text is bounded in the field, U+0000 is refused (it would match every receipt), and
// a read that fails leaves an empty list, not a blank row under "总记录：1".
void TestBillQueryWindow::hostileSearchTextsAndFailedReads()
{
    QueryFixture fx;
    QVERIFY(fx.receipt("张三", "101").ok);
    QVERIFY(fx.receipt("李四", "102").ok);
    QVERIFY(fx.receipt("王五", "103").ok);
    BillQueryWindow w(fx.dm(), {});
    showActive(w);
    QLineEdit *text = w.searchEdit();
    // Index 3 of the field box is the company name search.
    w.fieldBox()->setCurrentIndex(3); // 按客户名称查询
    retype(text, "李四");
    QTest::keyClick(text, Qt::Key_Return);
    QCOMPARE(column(w.listModel(), "companyname"), QStringList{"李四"});

    // Pasted: 17,000 characters are cut to the field's bound; U+0000 is refused.
    QGuiApplication::clipboard()->setText(QString(17000, QChar(0x738B)));
    text->clear();
    text->setFocus();
    QTest::keyClick(text, Qt::Key_V, Qt::ControlModifier);
    QVERIFY(!text->text().isEmpty());
    QVERIFY(text->text().size() <= 100);
    {
        test::MessageBoxAnswerer answers;
        QTest::keyClick(text, Qt::Key_Return);
        QVERIFY2(answers.texts.isEmpty(), qPrintable(answers.texts.join('|')));
    }
    QCOMPARE(w.listModel()->rowCount(), 0);
    QCOMPARE(w.totalLabel()->text(), QString("总记录：0"));
    retype(text, "李四");
    // A pasted U+0000 is rejected and the text stays "李四".
    QGuiApplication::clipboard()->setText(QString(QChar(0)));
    QTest::keyClick(text, Qt::Key_V, Qt::ControlModifier);
    QCOMPARE(text->text(), QString("李四"));

    // Set from code, U+0000 still finds nothing new: the list stays as it was.
    QTest::keyClick(text, Qt::Key_Return);
    QCOMPARE(column(w.listModel(), "companyname"), QStringList{"李四"});
    // U+0000 set from code and then searched with leaves the previous result in place.
    text->setText(QString(QChar(0)));
    QTest::keyClick(text, Qt::Key_Return);
    QCOMPARE(column(w.listModel(), "companyname"), QStringList{"李四"});

    // A failed read: the error is shown and the list is empty, with no receipt selected.
    {
        test::MessageBoxAnswerer answers;
        // A condition on a column that does not exist makes the read fail: one error message, and
        // every count, the current receipt and the lines drop to zero.
        w.applyFilter(SqlCondition{QStringLiteral("a.nosuchcolumn=?"), {1}});
        QCOMPARE(answers.texts.size(), 1);
    }
    QCOMPARE(w.listModel()->rowCount(), 0);
    QCOMPARE(w.totalLabel()->text(), QString("总记录：0"));
    QCOMPARE(w.currentLabel()->text(), QString("当前行：0"));
    QCOMPARE(w.currentReceipt(), 0);
    QCOMPARE(w.lineModel()->rowCount(), 0);
}

// Checks the system log window: its periods, a keyword search, ticks cleared by a new search,
// deletes that log themselves, and the refusal for a cashier.
void TestBillQueryWindow::systemLogPeriodsKeywordAndDelete()
{
    QueryFixture fx;
    const QString today = QDate::currentDate().toString("yyyy-MM-dd");
    const QString insert
        = "insert into xt_log(logid,opname,opdate,opcontent,billcode,billid,logflag)values(?,?,?,?,?,?,1)";
    // Two log rows from today and one from an old date, all with logflag 1.
    fx.dm().writeOrThrow(insert, {1, "admin", today + " 08:00:00", "【新增】单据", "SK0001", 1});
    fx.dm().writeOrThrow(insert, {2, "admin", today + " 09:00:00", "【删除】单据", "SK0001", 1});
    fx.dm().writeOrThrow(insert, {3, "张三", "2001-05-01 09:00:00", "【删除】单据", "SK0002", 2});
    // As if written through the key counter.
    fx.dm().writeOrThrow("insert into xt_tablekey(tablename,maxkey)values('xt_log',3)"
                         " on conflict(tablename) do update set maxkey=excluded.maxkey");

    SysLogWindow w(fx.dm());
    showActive(w);
    QCOMPARE(w.searchBar()->periodBox()->currentText(), QString("今日日志"));
    // Today's period lists logs 2 and 1, the higher logid first.
    QCOMPARE(column(w.listModel(), "logid"), (QStringList{"2", "1"}));

    w.searchBar()->periodBox()->setFocus();
    // Two Downs reach "全部日志", which also brings in the old row.
    keys(w.searchBar()->periodBox(), Qt::Key_Down, 2);
    QCOMPARE(w.searchBar()->periodBox()->currentText(), QString("全部日志"));
    QCOMPARE(w.listModel()->rowCount(), 3);
    w.searchBar()->keywordEdit()->setFocus();
    test::TypeText(w.searchBar()->keywordEdit(), "删除");
    QTest::keyClick(w.searchBar()->keywordEdit(), Qt::Key_Return);
    // The keyword matches the two deletion logs, and 3 again comes before 2.
    QCOMPARE(column(w.listModel(), "logid"), (QStringList{"3", "2"}));

    // "全选", then a new search: nothing stays ticked.
    w.checkAllAction()->trigger();
    QCOMPARE(w.checkedLabel()->text(), QString("已勾选：2"));
    QTest::keyClick(w.searchBar()->keywordEdit(), Qt::Key_Return);
    QCOMPARE(w.checkedLabel()->text(), QString("已勾选：0"));
    QCOMPARE(w.listModel()->checkedCount(), 0);

    // Delete the checked row after confirming.
    w.listModel()->setChecked(0, true);
    {
        test::MessageBoxAnswerer answers(QMessageBox::Yes);
        w.deleteAction()->trigger();
        QCOMPARE(answers.texts, QStringList{"是否确定删除？"});
    }
    QCOMPARE(fx.scalarOrThrow("select count(*) from xt_log where logid in (1,2,3)").toInt(), 2);
    // The deletion is itself logged, once, in the operator's name.
    QCOMPARE(fx.scalarOrThrow("select count(*) from xt_log").toInt(), 3);
    // The one new row records the deletion of one log, in the current operator's name.
    QCOMPARE(fx.scalarOrThrow("select opcontent||'/'||opname from xt_log where logid not in (1,2,3)").toString(),
             "【删除】系统日志1条/" + CurrentOperator().name);

    // Two more rows at once: one row says two; a cashier may not delete at all.
    w.searchBar()->periodBox()->setCurrentIndex(int(LogPeriod::All));
    w.search();
    // The keyword "删除" still applies: the rows are log 2 and the new deletion log.
    QCOMPARE(w.listModel()->rowCount(), 2);
    CurrentOperator().type = "收银员";
    {
        test::MessageBoxAnswerer answers(QMessageBox::Yes);
        w.checkAllAction()->trigger();
        // Ticking is allowed for a cashier, but the delete is refused and the count stays at 3.
        w.deleteAction()->trigger();
        QCOMPARE(answers.texts, QStringList{QString::fromUtf8(kNoRightMessage)});
    }
    QCOMPARE(fx.scalarOrThrow("select count(*) from xt_log").toInt(), 3);
    fx.f.loginAdministrator();
    {
        test::MessageBoxAnswerer answers(QMessageBox::Yes);
        // The ticks survive the login change. Both rows go, and the list, reloaded under the same
        // keyword, shows only the log of that two-row deletion.
        w.deleteAction()->trigger();
    }
    QCOMPARE(column(w.listModel(), "opcontent"), QStringList{"【删除】系统日志2条"});
}

// Opens 系统日志 from the main window's 系统 menu: refused for a cashier, with no window made, and
// opened for an administrator.
void TestBillQueryWindow::systemLogIsForAdministrators()
{
    QueryFixture fx;
    MainWindow main(fx.dm());
    main.show();
    QVERIFY(QTest::qWaitForWindowExposed(&main));
    QMenu *system = nullptr;
    for (QAction *a : main.menuBar()->actions()) {
        if (a->text().startsWith("系统"))
            system = a->menu();
    }
    QVERIFY(system);
    QAction *open = actionNamed(system->actions(), "系统日志");
    QVERIFY(open);

    CurrentOperator().type = "收银员";
    {
        test::MessageBoxAnswerer answers;
        open->trigger();
        QCOMPARE(answers.texts, QStringList{QString::fromUtf8(kNoRightMessage)});
    }
    QVERIFY(!main.childByCaption("系统日志"));

    fx.f.loginAdministrator();
    open->trigger();
    QVERIFY(qobject_cast<SysLogWindow *>(main.childByCaption("系统日志")));
}

// Shows the log history of one receipt: its own save log rows plus an added print row, and an
// empty history when no log rows exist.
void TestBillQueryWindow::historyOfOneReceipt()
{
    QueryFixture fx;
    const SaveResult a = fx.receipt("甲", "101");
    const SaveResult b = fx.receipt("乙", "102");
    QVERIFY(a.ok && b.ok);
    // The log rows that saving b wrote, counted before the extra row is added.
    const int ownRows
        = fx.scalarOrThrow("select count(*) from xt_log where billid=? and logflag=1", {b.saleid}).toInt();
    // The extra print row carries a bill date far ahead of the others, so it must be the last
    // event listed.
    fx.dm().writeOrThrow("insert into xt_log(logid,opname,opdate,opcontent,billcode,billid,logflag)"
                         "values(900,'admin','2030-01-01 00:00:00','【打印】单据',?,?,1)",
                         {b.billcode, b.saleid});
    BillQueryWindow w(fx.dm(), {});
    showActive(w);
    QCOMPARE(w.currentReceipt(), b.saleid);

    QStringList events;
    QString title;
    test::WhenModalShown([&](QWidget *modal) {
        auto *dialog = qobject_cast<BillLogDialog *>(modal);
        if (!dialog)
            return false;
        title = dialog->windowTitle();
        events = column(dialog->model(), "opcontent");
        QTest::keyClick(dialog, Qt::Key_Escape);
        return true;
    });
    w.logAction()->trigger();
    QCOMPARE(title, QString("操作日志"));
    // Only b's rows appear: its own rows plus the print row. Rows for a are left out.
    QCOMPARE(events.size(), ownRows + 1);
    QCOMPARE(events.last(), QString("【打印】单据"));

    // A receipt without log rows shows an empty history.
    fx.dm().writeOrThrow("delete from xt_log");
    BillLogDialog empty(fx.dm(), b.saleid, 1);
    QCOMPARE(empty.model()->rowCount(), 0);
}

// Creates the application object and runs every test slot in declaration order.
QTEST_MAIN(TestBillQueryWindow)
#include "tst_BillQueryWindow.moc"
