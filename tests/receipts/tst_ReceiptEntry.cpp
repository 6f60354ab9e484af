/*
 * Drives the receipt entry and modify windows through real widgets with Qt Test, against a data
 * folder seeded by EntryFixture: keys go to the focused widget, cell and field texts are read
 * back, and saved rows are checked with SQL. ReceiptEntryWindow holds a detail frame and a
 * one-room frame and switches between them; ReceiptModifyWindow loads one saved receipt into a
 * frame and ends with Accepted after a save. test::MessageBoxAnswerer records and answers message
 * boxes, so refusals and questions are checked by their texts. printIntoPdf sends prints into one
 * PDF, so whether a print happened is read from whether that file exists.
 */
#include "TestSupport.h"

#include "codes/BillNumbers.h"
#include "operators/CurrentOperator.h"
#include "printing/PrintStyles.h"
#include "printing/ReceiptPrintData.h"
#include "printing/ui/PrintReceipt.h"
#include "receipts/Receipt.h"
#include "receipts/ui/ReceiptDetailFrame.h"
#include "receipts/ui/ReceiptEntryWindow.h"
#include "receipts/ui/ReceiptOneRoomFrame.h"
#include "receipts/ui/StayTimeField.h"
#include "schema/Schema.h"
#include "shell/ui/MainWindow.h"
#include "store/ProgramFolder.h"
#include "store/Settings.h"
#include "store/ui/LookupCombo.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QLineEdit>
#include <QPushButton>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTableWidget>
#include <QtTest>

using namespace qelvo;

// Registers ReceiptLine as a metatype so it can be a QTest data column in
// modifyWindowClosedUntouchedAsksNothing_data.
Q_DECLARE_METATYPE(qelvo::ReceiptLine)

namespace {

// The first row's values joined by "/"; numbers as numbers, whatever text either back end
// would make of them.
QString firstRow(TShareDM1 &dm, const QString &sql)
{
    QStringList values;
    // readOrThrow hands back a reference to a query, so finish is called before returning to
    // release it for the next read.
    QSqlQuery &q = dm.readOrThrow(sql);
    if (q.next()) {
        for (int i = 0; i < q.record().count(); ++i)
            values << q.value(i).toString();
    }
    q.finish();
    // No row gives an empty string, and a null column gives an empty part: "102/2/150/300/" ends
    // with the empty remark.
    return values.join(u'/');
}

// A data folder with settings loaded, an operator, one customer, two rooms and a unit.
struct EntryFixture
{
    test::DataFolderFixture f;

    // Each test builds its own fixture, so every test starts from a new data folder with the same
    // rows.
    EntryFixture()
    {
        // Logged in as administrator, so the saved opname and the cashier list show admin.
        f.loginAdministrator();
        CurrentOperator().defaultPrint = false; // printing after a save is tested on its own
        TShareDM1 &dm = f.dm();
        // Keys come from NextTableKey rather than from literals.
        auto key = [&dm](const char *table) { return dm.NextTableKey(QString::fromLatin1(table)); };
        dm.writeOrThrow("insert into aa_company(companyid,tablecode,name,namecode,linkman,phone,adr,idcard)"
                        "values(?,'0001','张三旅行社','ZSLXS','张三','13800000000','北京路1号','110101199001011234')",
                        {key("aa_company")});
        dm.writeOrThrow("insert into aa_goods(goodsid,tablecode,name,namecode,price,unit_name)"
                        "values(?,'101','标准间','BZJ',188,'间')",
                        {key("aa_goods")});
        dm.writeOrThrow("insert into aa_goods(goodsid,tablecode,name,namecode,price,unit_name)"
                        "values(?,'102','大床房','DCF',238,'间')",
                        {key("aa_goods")});
        // The unit "间" and the payment method "现金" come with a new data file.
        setSetting("editminus", "0");
        // Settings are read into Settings() only by reload, so every setSetting must be followed
        // by reload before a window reads the value.
        reload();
    }

    void setSetting(const char *key, const QString &value)
    {
        // Writes only the stored value; nothing changes for the screens until reload.
        f.dm().writeOrThrow("update xt_accountset set cfgvalues=? where cfgkey=?", {value, QString::fromLatin1(key)});
    }
    void reload() { LoadSettings(f.dm(), Settings()); }
    QVariant scalarOrThrow(const QString &sql, const QVariantList &binds = {}) { return f.scalarOrThrow(sql, binds); }
    int count(const char *table)
    {
        return scalarOrThrow(QStringLiteral("select count(*) from ") + QLatin1String(table)).toInt();
    }
};

QWidget *focused()
{
    return QApplication::focusWidget();
}

// True when the focus is in w (the widget itself or the editor inside it).
bool focusIn(QWidget *w)
{
    QWidget *f = focused();
    // isAncestorOf covers combos and fields whose inner line edit holds the focus rather than the
    // widget itself.
    return f && (f == w || w->isAncestorOf(f));
}

void enter()
{
    // Return goes to whatever has focus, as an operator's key would, so the screen's own focus
    // chain decides where it lands.
    QTest::keyClick(focused(), Qt::Key_Return);
}

void altS()
{
    // Alt+S reaches the focused widget first, the same path the save shortcut takes when the
    // operator presses it.
    QTest::keyClick(focused(), Qt::Key_S, Qt::AltModifier);
}

// A saved ten-line-capable receipt: room 101, one night at 188.
SaveResult saveSimpleReceipt(TShareDM1 &dm, int billtype)
{
    // NewReceipt gives the receipt the bill number proposed next; the header amounts are filled by
    // hand to match its one line of 1 × 188.
    Receipt r = NewReceipt(dm, billtype);
    r.header.companyname = "张三旅行社";
    r.header.totalamt = r.header.factamt = "188";
    r.header.amt = 188;
    r.lines = {ReceiptLine{"101", "", "", "1", "间", "188", "188", ""}};
    return SaveReceipt(dm, r);
}

// One room on the grid of a new receipt, with the cell being typed left as it is.
void fillOneRoom(ReceiptDetailFrame *frame, const QString &customer)
{
    frame->customerCombo()->setText(customer);
    frame->setCellText(1, "房号", "101");
    frame->setCellText(1, "数量", "1");
    frame->setCellText(1, "单价", "188");
    // Selecting the price cell runs the line computation, which fills the amount and the totals
    // before a save.
    frame->setCurrentCell(1, "单价");
}

void showActive(QWidget &w)
{
    w.resize(1100, 700);
    w.show();
    w.activateWindow();
    // A QVERIFY in a helper returns only from the helper; the failure is recorded, but the calling
    // test goes on.
    QVERIFY(QTest::qWaitForWindowActive(&w));
}

} // namespace

// Every print goes into a PDF file of the folder, through the shipped styles (from the
// resources, as at start-up); empty when the styles cannot be installed. Outside any namespace,
// as Q_INIT_RESOURCE must be.
static QString printIntoPdf(const QString &folder)
{
    // Registers the print resource so the shipped styles can be read from it.
    Q_INIT_RESOURCE(print);
    // An empty return tells callers to stop; each of them checks it with QVERIFY(!pdf.isEmpty()).
    if (!EnsurePrintFolders())
        return QString();
    RegisterReceiptReportFunctions();
    const QString pdf = folder + "/out.pdf";
    // Prints go to this file until the test calls SetPrintOutputFile(QString()) at its end.
    SetPrintOutputFile(pdf);
    return pdf;
}

class TestReceiptEntry : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void detailScreenByKeyboard();
    void stayRulesInTheGrid_data();
    void stayRulesInTheGrid();
    void negativeStayIsRefusedWithoutEditMinus();
    void amountReceivedStaysAsTypedWithoutSync();
    void failedSaveLeavesNothingAndCanSaveAgain();
    void modifyWindowSavesOnlyWhatChanged();
    void modifyWindowClosedUntouchedAsksNothing_data();
    void modifyWindowClosedUntouchedAsksNothing();
    void oneRoomScreenByKeyboard();
    void switchReplacesUsedBillNumber();
    void copyOneRoomReceiptIntoOtherScreen();
    void printPreviewAfterSave();
    void stayTimeDialog();
    void saveByShortcutTakesTheCellBeingTyped();
    void savedReceiptIsReadOnlyAndUnsavedEntriesAreAsked();
    void oneRoomUnknownRoomHasPriceZero();
    void oneRoomCheckInFollowsTheClock();
    void staleProposalIsNotIssuedTwice();
    void deletedReceiptIsNoticedByItsScreens();
    void tabLeavesTheGrid_data();
    void tabLeavesTheGrid();
    void modifyPreviewsAfterSaveWhenTicked_data();
    void modifyPreviewsAfterSaveWhenTicked();
    void screensWorkOnTheDataModuleTheyAreGiven();
};

void TestReceiptEntry::detailScreenByKeyboard()
{
    EntryFixture fx;
    ReceiptEntryWindow w(fx.f.dm());
    QVERIFY(!w.showsOneRoom());
    showActive(w);
    ReceiptDetailFrame *frame = w.detailFrame();
    QVERIFY(focusIn(frame->customerCombo()));
    // A new detail screen starts with five grid rows, numbered from 1.
    QCOMPARE(frame->rowCount(), 5);
    // With nothing entered the capital amount is the zero text.
    QCOMPARE(frame->capitalEdit()->text(), QString("零元整"));
    QCOMPARE(frame->cashierCombo()->currentText(), QString("admin")); // not a cashier: first entry (none)

    // Customer by mnemonic code: the list opens under the field, Enter picks.
    test::TypeText(frame->customerCombo()->lineEdit(), "zslx");
    QVERIFY(frame->customerCombo()->isPopupVisible());
    QCOMPARE(frame->customerCombo()->resultCount(), 1);
    enter();
    QCOMPARE(frame->customerCombo()->text(), QString("张三旅行社"));
    QCOMPARE(frame->linkmanEdit()->text(), QString("张三"));
    QCOMPARE(frame->phoneEdit()->text(), QString("13800000000"));
    QCOMPARE(frame->idCardEdit()->text(), QString("110101199001011234"));
    // Picking a customer fills linkman, phone and ID card from aa_company and moves on to the
    // supervisor.
    QVERIFY(focusIn(frame->supervisorCombo()));
    enter(); // 主管 → 会计
    QVERIFY(focusIn(frame->accountantCombo()));
    enter();
    QVERIFY(focusIn(frame->cashierCombo()));
    enter();
    QVERIFY(focusIn(frame->paymentCombo()));
    test::TypeText(frame->paymentCombo()->lineEdit(), "xj");
    enter();
    QCOMPARE(frame->paymentCombo()->text(), QString("现金"));
    QVERIFY(focusIn(frame->remarkCombo()));
    enter(); // remark → grid, room column of the current row
    // Enter on the remark jumps into the grid, to the room column of the current row.
    QVERIFY(focusIn(frame->roomCombo()));
    QCOMPARE(frame->currentRow(), 1);

    test::TypeText(frame->roomCombo()->lineEdit(), "bzj");
    QCOMPARE(frame->roomCombo()->resultCount(), 1);
    enter();
    QCOMPARE(frame->cellText(1, "房号"), QString("101"));
    QCOMPARE(frame->cellText(1, "单价"), QString("188"));
    QCOMPARE(frame->cellText(1, "单位"), QString("间"));
    QCOMPARE(frame->cellText(1, "数量"), QString("1"));
    // Picking a room fills price, unit, quantity 1 and a check-in time from the clock, then moves
    // to the check-in field.
    QVERIFY(!frame->cellText(1, "入住时间").isEmpty());
    QVERIFY(focusIn(frame->checkInField()));

    frame->checkInField()->lineEdit()->clear();
    QTest::keyClicks(frame->checkInField()->lineEdit(), "2024-03-01 14:00");
    enter();
    QVERIFY(focusIn(frame->checkOutField()));
    // Typing the check-out recomputes at once: 1 March 14:00 to 3 March 12:00 is 2 days, and 2 ×
    // 188 = 376.00.
    QTest::keyClicks(frame->checkOutField()->lineEdit(), "2024-03-03 12:00");
    QCOMPARE(frame->cellText(1, "数量"), QString("2"));
    QCOMPARE(frame->cellText(1, "房费"), QString("376.00"));
    QCOMPARE(frame->amountDueEdit()->text(), QString("376.00"));
    QCOMPARE(frame->amountReceivedEdit()->text(), QString("376.00")); // sync_ys2ss on
    QCOMPARE(frame->capitalEdit()->text(), QString("叁佰柒拾陆元整"));
    enter(); // out → quantity (typed in the grid itself)
    // From here Enter walks the remaining cells of the row: quantity, unit, price, amount, remark.
    QCOMPARE(frame->currentKey(), QString("数量"));
    enter();
    QVERIFY(focusIn(frame->unitCombo()));
    enter();
    QCOMPARE(frame->currentKey(), QString("单价"));
    enter();
    QCOMPARE(frame->currentKey(), QString("房费"));
    enter();
    QVERIFY(focusIn(frame->lineRemarkCombo()));
    test::TypeText(frame->lineRemarkCombo()->lineEdit(), "加床");
    QCOMPARE(frame->cellText(1, "备注"), QString("加床"));
    enter(); // last column → room of the next row
    QCOMPARE(frame->currentRow(), 2);
    QVERIFY(focusIn(frame->roomCombo()));

    // Other fees, deposit and discount; Enter from the capital amount reaches the save button.
    frame->otherFeesEdit()->setFocus();
    frame->otherFeesEdit()->selectAll();
    QTest::keyClicks(frame->otherFeesEdit(), "24");
    enter();
    QVERIFY(focusIn(frame->depositEdit()));
    frame->depositEdit()->selectAll();
    QTest::keyClicks(frame->depositEdit(), "100");
    enter();
    frame->discountEdit()->selectAll();
    QTest::keyClicks(frame->discountEdit(), "0.5");
    enter();
    // 376 + 24 fees + 100 deposit − 0.5 discount = 499.50.
    QCOMPARE(frame->amountDueEdit()->text(), QString("499.50"));
    enter(); // amount due → amount received
    QVERIFY(focusIn(frame->amountReceivedEdit()));
    enter();
    enter(); // capital → save button
    QCOMPARE(focused(), frame->saveButton());
    // Kept to check that the saved row carries the number shown on the screen.
    const QString billcode = frame->billCode();

    test::MessageBoxAnswerer answers;
    // Space presses the focused save button; a successful save disables it, which QTRY_VERIFY
    // waits for.
    QTest::keyClick(focused(), Qt::Key_Space);
    QTRY_VERIFY(!frame->saveButton()->isEnabled());
    // A successful save shows no message box.
    QVERIFY(answers.texts.isEmpty());
    QVERIFY(frame->receiptKey() > 0);

    QSqlQuery &q = fx.f.dm().readOrThrow(
        "select billtype,billcode,companyname,linkman,skfsname,amt,otheramt,yjamt,discamt,totalamt,factamt,cnamt,"
        "b1,s1,y1,j1,f1,opname from ss_sale where saleid=?",
        {frame->receiptKey()});
    QVERIFY(q.next());
    QCOMPARE(q.value(0).toInt(), 0);
    QCOMPARE(q.value(1).toString(), billcode);
    QCOMPARE(q.value(2).toString(), QString("张三旅行社"));
    QCOMPARE(q.value(3).toString(), QString("张三"));
    QCOMPARE(q.value(4).toString(), QString("现金"));
    QCOMPARE(q.value(5).toDouble(), 376.0);
    QCOMPARE(q.value(6).toDouble(), 24.0);
    QCOMPARE(q.value(7).toDouble(), 100.0);
    QCOMPARE(q.value(8).toDouble(), 0.5);
    QCOMPARE(q.value(9).toDouble(), 499.5);
    QCOMPARE(q.value(10).toDouble(), 499.5);
    QCOMPARE(q.value(11).toString(), QString("肆佰玖拾玖元伍角"));
    QCOMPARE((QStringList{q.value(12).toString(), q.value(13).toString(), q.value(14).toString(),
                          q.value(15).toString(), q.value(16).toString()}),
             (QStringList{"4", "9", "9", "5", "0"}));
    QCOMPARE(q.value(17).toString(), QString("admin"));
    q.finish();
    QSqlQuery &l = fx.f.dm().readOrThrow(
        "select tablecode,indate,outdate,qty,unit_name,price,amt,otheramt from ss_saledetail where saleid=?",
        {frame->receiptKey()});
    QVERIFY(l.next());
    QCOMPARE(l.value(0).toString(), QString("101"));
    // Stay times may be stored with seconds, so only the first 16 characters are compared.
    QCOMPARE(l.value(1).toString().left(16), QString("2024-03-01 14:00"));
    QCOMPARE(l.value(2).toString().left(16), QString("2024-03-03 12:00"));
    QCOMPARE(l.value(3).toDouble(), 2.0);
    QCOMPARE(l.value(4).toString(), QString("间"));
    QCOMPARE(l.value(6).toDouble(), 376.0);
    // The line's otheramt holds the 24 typed as other fees in the header.
    QCOMPARE(l.value(7).toDouble(), 24.0);
    QVERIFY(!l.next());
    l.finish();
    QCOMPARE(fx.scalarOrThrow("select remark from ss_saledetail").toString(), QString("加床"));
    // A remark typed into a line that aa_remark lacks is added there, with its mnemonic code.
    QCOMPARE(fx.scalarOrThrow("select namecode from aa_remark where name='加床'").toString(), QString("JC"));
    // Each new receipt writes one log row with its key.
    QCOMPARE(fx.scalarOrThrow("select opcontent from xt_log where billid=?", {frame->receiptKey()}).toString(),
             QString("【新增】单据"));

    // "新单(&N)" starts the next receipt with a fresh number.
    frame->newButton()->click();
    QVERIFY(frame->saveButton()->isEnabled());
    QCOMPARE(frame->receiptKey(), 0);
    // The fresh number differs from the one just saved, and the grid and header are empty again.
    QVERIFY(frame->billCode() != billcode);
    QCOMPARE(frame->cellText(1, "房号"), QString());
    QCOMPARE(frame->customerCombo()->text(), QString());
}

void TestReceiptEntry::stayRulesInTheGrid_data()
{
    QTest::addColumn<bool>("calchours");
    QTest::addColumn<QString>("in");
    QTest::addColumn<QString>("out");
    QTest::addColumn<QString>("qty");
    QTest::addColumn<QString>("amt");
    // By hours: 5 h 30 min truncates to 5, and 5 × 188 = 940.00.
    QTest::newRow("same day by hours") << true << "2024-03-01 10:00"
                                       << "2024-03-01 15:30"
                                       << "5"
                                       << "940.00";
    QTest::newRow("same day") << false << "2024-03-01 10:00"
                              << "2024-03-01 15:30"
                              << "1"
                              << "188.00";
    // Reversed dates give -2 and -376.00 in the grid; refusing them is left to the save.
    QTest::newRow("check-out first") << false << "2024-03-03 10:00"
                                     << "2024-03-01 10:00"
                                     << "-2"
                                     << "-376.00";
}

void TestReceiptEntry::stayRulesInTheGrid()
{
    QFETCH(bool, calchours);
    QFETCH(QString, in);
    QFETCH(QString, out);
    QFETCH(QString, qty);
    QFETCH(QString, amt);
    EntryFixture fx;
    // calchours is written and reloaded before the window is built.
    fx.setSetting("calchours", calchours ? "1" : "0");
    fx.reload();
    ReceiptEntryWindow w(fx.f.dm());
    showActive(w);
    ReceiptDetailFrame *frame = w.detailFrame();
    frame->setCurrentCell(2, "房号");
    // Room 101 typed in row 2 fills its price of 188 when picked with Enter.
    test::TypeText(frame->roomCombo()->lineEdit(), "101");
    enter();
    QCOMPARE(frame->cellText(2, "单价"), QString("188"));
    frame->checkInField()->setText(in);
    frame->setCurrentCell(2, "退房时间");
    frame->checkOutField()->setText(out);
    // The quantity, the line amount and the amount due all follow the stay at once, without
    // leaving the field.
    QCOMPARE(frame->cellText(2, "数量"), qty);
    QCOMPARE(frame->cellText(2, "房费"), amt);
    QCOMPARE(frame->amountDueEdit()->text(), amt);
    // Leaving a stay field with a text that is not a time empties it.
    frame->checkOutField()->lineEdit()->setText("明天");
    enter();
    QCOMPARE(frame->cellText(2, "退房时间"), QString());
}

void TestReceiptEntry::negativeStayIsRefusedWithoutEditMinus()
{
    EntryFixture fx;
    ReceiptEntryWindow w(fx.f.dm());
    showActive(w);
    ReceiptDetailFrame *frame = w.detailFrame();
    frame->customerCombo()->setText("李四");
    frame->setCellText(1, "房号", "101");
    frame->setCellText(1, "单价", "100");
    frame->setCellText(1, "数量", "1");
    frame->setCellText(1, "房费", "100");
    frame->setCellText(2, "房号", "102");
    frame->setCurrentCell(2, "入住时间");
    frame->checkInField()->setText("2024-03-03 10:00");
    frame->setCurrentCell(2, "退房时间");
    // 3 March back to 1 March gives quantity -2.
    frame->checkOutField()->setText("2024-03-01 10:00");
    frame->setCellText(2, "单价", "100");
    QCOMPARE(frame->cellText(2, "数量"), QString("-2"));

    test::MessageBoxAnswerer answers;
    // save returns false, and the refusal names the row by its number.
    QVERIFY(!frame->save());
    QTRY_COMPARE(answers.texts, QStringList{"第2行，数量不能为负！"});
    QCOMPARE(answers.titles, QStringList{"提示"});
    // The failing cell is made current, so the operator lands on it.
    QCOMPARE(frame->currentRow(), 2);
    QCOMPARE(frame->currentKey(), QString("数量"));
    // A refused save writes nothing, not even a log row.
    QCOMPARE(fx.count("ss_sale"), 0);
    QCOMPARE(fx.count("ss_saledetail"), 0);
    QCOMPARE(fx.count("xt_log"), 0);

    // A renamed quantity column is reported under its heading.
    fx.f.dm().writeOrThrow(
        "update g_config set colcaption='天数' where gridname='单据录入明细' and defaultcaption='数量'");
    ReceiptDetailFrame renamed(fx.f.dm(), ReceiptEntryFrame::Mode::New);
    renamed.loadLists();
    renamed.resetNew();
    renamed.customerCombo()->setText("李四");
    renamed.setCellText(1, "房号", "101");
    // "x" as quantity gives the not-a-number message, under the renamed heading 天数.
    renamed.setCellText(1, "数量", "x");
    renamed.setCellText(1, "单价", "1");
    renamed.setCellText(1, "房费", "1");
    QVERIFY(!renamed.save());
    // QTRY waits for the second message, the first being the earlier refusal still in the list.
    QTRY_COMPARE(answers.texts.size(), 2);
    QCOMPARE(answers.texts.last(), QString("第1行，天数应为数字！"));

    // With editminus on the same receipt saves.
    fx.setSetting("editminus", "1");
    fx.reload();
    // The first frame is saved as it stands after reload: -2 × 100 = -200.
    QVERIFY(frame->save());
    QCOMPARE(fx.scalarOrThrow("select amt from ss_saledetail where tablecode='102'").toDouble(), -200.0);
}

void TestReceiptEntry::amountReceivedStaysAsTypedWithoutSync()
{
    EntryFixture fx;
    // With sync_ys2ss 0 the received amount no longer follows the amount due.
    fx.setSetting("sync_ys2ss", "0");
    fx.reload();
    ReceiptEntryWindow w(fx.f.dm());
    showActive(w);
    ReceiptDetailFrame *frame = w.detailFrame();
    frame->amountReceivedEdit()->setText("300");
    // The capital text follows the received amount, 300, not the amount due.
    QCOMPARE(frame->capitalEdit()->text(), QString("叁佰元整"));
    frame->setCellText(1, "房号", "101");
    frame->setCellText(1, "数量", "2");
    frame->setCellText(1, "单价", "188");
    frame->setCurrentCell(1, "单价"); // selecting the cell runs the line computation
    QCOMPARE(frame->cellText(1, "房费"), QString("376.00"));
    QCOMPARE(frame->amountDueEdit()->text(), QString("376.00"));
    // The amount due becomes 376.00 while the received 300 stays as typed.
    QCOMPARE(frame->amountReceivedEdit()->text(), QString("300"));
    QCOMPARE(frame->capitalEdit()->text(), QString("叁佰元整"));

    // A partly typed amount keeps the last capital text; leaving with a non-number gives "0".
    frame->amountReceivedEdit()->setText("3x");
    QCOMPARE(frame->capitalEdit()->text(), QString("叁佰元整"));
    frame->amountReceivedEdit()->setFocus();
    enter();
    // Enter with "3x" replaces it by 0, and the capital text goes back to the zero text.
    QCOMPARE(frame->amountReceivedEdit()->text(), QString("0"));
    QCOMPARE(frame->capitalEdit()->text(), QString("零元整"));

    // Double-click copies the amount due.
    QTest::mouseDClick(frame->amountReceivedEdit(), Qt::LeftButton);
    QCOMPARE(frame->amountReceivedEdit()->text(), QString("376.00"));
}

void TestReceiptEntry::failedSaveLeavesNothingAndCanSaveAgain()
{
    EntryFixture fx;
    ReceiptEntryWindow w(fx.f.dm());
    showActive(w);
    ReceiptDetailFrame *frame = w.detailFrame();
    frame->customerCombo()->setText("新客户");
    frame->paymentCombo()->setText("支付宝");
    frame->setCellText(1, "房号", "909");
    frame->setCellText(1, "数量", "1");
    frame->setCellText(1, "单价", "99");
    frame->setCurrentCell(1, "单价");
    // "abc" as fees shows that a bad number is replaced before any SQL is run.
    frame->otherFeesEdit()->setText("abc"); // never reaches SQL as text
    const QString billcode = frame->billCode();
    // The table-key counters joined per table, so any key used up by the attempt would change this
    // list.
    const QString counters = "select tablename||maxkey from xt_tablekey order by tablename";
    const QStringList before = test::TextColumn(fx.f.dm(), counters);
    // The trigger aborts every insert into ss_saledetail, so the save fails partway through.
    test::CreateTrigger(
        fx.f.dm(), "create trigger refuse before insert on ss_saledetail begin select raise(abort,'disk full'); end");

    test::MessageBoxAnswerer answers;
    QVERIFY(!frame->save());
    QTRY_COMPARE(answers.texts, QStringList{"保存新增失败！"});
    // Only the rows present before stay: one company and the four aa_chargetype rows; no sale,
    // line, log, new customer or room 909.
    for (const char *table : {"ss_sale", "ss_saledetail", "xt_log", "aa_company", "aa_chargetype"})
        QCOMPARE(fx.count(table), table == QByteArray("aa_company") ? 1 : table == QByteArray("aa_chargetype") ? 4 : 0);
    QCOMPARE(fx.scalarOrThrow("select count(*) from aa_goods where tablecode='909'").toInt(), 0);
    // The key counters are unchanged too, so nothing of the attempt is left in the file.
    QCOMPARE(test::TextColumn(fx.f.dm(), counters), before);
    // The screen stays unsaved and editable, with the typed entries still in place.
    QCOMPARE(frame->receiptKey(), 0);
    QVERIFY(frame->saveButton()->isEnabled());
    QCOMPARE(frame->customerCombo()->text(), QString("新客户"));
    // The unparsable fees text was replaced by 0 during the attempt and stays so.
    QCOMPARE(frame->otherFeesEdit()->text(), QString("0"));

    test::DropTrigger(fx.f.dm(), "refuse", "ss_saledetail");
    QVERIFY(frame->save());
    // With the trigger dropped the same screen saves under the same bill number, and now the new
    // customer and room are added.
    QCOMPARE(fx.scalarOrThrow("select billcode from ss_sale").toString(), billcode);
    QCOMPARE(fx.scalarOrThrow("select otheramt from ss_sale").toDouble(), 0.0);
    QCOMPARE(fx.scalarOrThrow("select count(*) from aa_company where name='新客户'").toInt(), 1);
    QCOMPARE(fx.scalarOrThrow("select count(*) from aa_goods where tablecode='909'").toInt(), 1);
}

void TestReceiptEntry::modifyWindowSavesOnlyWhatChanged()
{
    EntryFixture fx;
    Receipt r = NewReceipt(fx.f.dm(), BillWithLines);
    r.header.companyname = "张三旅行社";
    r.header.phone = "111";
    r.header.totalamt = r.header.factamt = "200";
    r.header.amt = 200;
    r.lines = {ReceiptLine{"101", "", "", "1", "间", "200", "200", ""}};
    const SaveResult saved = SaveReceipt(fx.f.dm(), r);
    QVERIFY(saved.ok);
    // Read before modifying, to show below that the lines are written again.
    const qint64 oldLine = fx.scalarOrThrow("select saledetailid from ss_saledetail").toLongLong();

    ReceiptModifyWindow window(fx.f.dm(), saved.saleid, BillWithLines);
    QVERIFY(window.loaded());
    QCOMPARE(window.windowTitle(), QString("修改单据"));
    auto *frame = qobject_cast<ReceiptDetailFrame *>(window.frame());
    QVERIFY(frame);
    QCOMPARE(frame->saveButton()->text(), QString("保存修改(&S)"));
    // The modify frame has no new-receipt button.
    QVERIFY(frame->newButton() == nullptr);
    QCOMPARE(frame->cellText(1, "房号"), QString("101"));
    QCOMPARE(frame->phoneEdit()->text(), QString("111"));
    window.show();
    frame->phoneEdit()->setText("222");
    // Someone else renames the customer meanwhile: a save that only changed the phone keeps it.
    fx.f.dm().writeOrThrow("update ss_sale set companyname='别人改的' where saleid=?", {saved.saleid});
    frame->saveButton()->click();
    QCOMPARE(window.result(), int(QDialog::Accepted));
    QCOMPARE(fx.scalarOrThrow("select phone from ss_sale").toString(), QString("222"));
    // Only the changed header field is written, so the concurrent rename of companyname is kept.
    QCOMPARE(fx.scalarOrThrow("select companyname from ss_sale").toString(), QString("别人改的"));
    QCOMPARE(fx.count("ss_saledetail"), 1);
    // The single line gets a new key even though it did not change, so lines are replaced rather
    // than updated.
    QVERIFY(fx.scalarOrThrow("select saledetailid from ss_saledetail").toLongLong() != oldLine);
    QCOMPARE(fx.scalarOrThrow("select opcontent from xt_log order by logid desc limit 1").toString(),
             QString("【修改】单据"));

    // An emptied bill number is refused in modify mode.
    ReceiptModifyWindow again(fx.f.dm(), saved.saleid, BillWithLines);
    // The bill number field is read-only in modify mode; it is opened here only to reach the
    // empty-number check.
    again.frame()->billCodeEdit()->setReadOnly(false);
    again.frame()->setBillCode("");
    test::MessageBoxAnswerer answers;
    QVERIFY(!again.frame()->save());
    QTRY_COMPARE(answers.texts, QStringList{"单据编号不能为空！"});
}

void TestReceiptEntry::modifyWindowClosedUntouchedAsksNothing_data()
{
    QTest::addColumn<int>("billtype");
    QTest::addColumn<ReceiptLine>("line");
    // Stay dates with seconds, no stay dates, and a one-room receipt: loading each must leave the
    // screen's entries equal to what was stored, or Esc would ask.
    QTest::newRow("stay dates") << int(
        BillWithLines) << ReceiptLine{"101", "2026-12-01 14:00:00", "2026-12-03 12:00:00", "2", "间", "100", "200",
                                      "靠窗"};
    QTest::newRow("no stay dates") << int(BillWithLines) << ReceiptLine{"101", "", "", "1", "间", "200", "200", ""};
    QTest::newRow("one room") << int(BillWithoutLines) << ReceiptLine{"101", "", "", "1", "间", "200", "200", ""};
}

void TestReceiptEntry::modifyWindowClosedUntouchedAsksNothing()
{
    QFETCH(int, billtype);
    QFETCH(ReceiptLine, line);
    EntryFixture fx;
    Receipt r = NewReceipt(fx.f.dm(), billtype);
    r.header.companyname = "张三旅行社";
    r.header.totalamt = r.header.factamt = "200";
    r.header.amt = 200;
    r.lines = {line};
    const SaveResult saved = SaveReceipt(fx.f.dm(), r);
    QVERIFY(saved.ok);

    ReceiptModifyWindow window(fx.f.dm(), saved.saleid, billtype);
    QVERIFY(window.loaded());
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    test::MessageBoxAnswerer answers;
    // Esc on an untouched window closes it without any question.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    QCOMPARE(answers.texts, QStringList{});
    QTRY_VERIFY(!window.isVisible());
}

void TestReceiptEntry::oneRoomScreenByKeyboard()
{
    EntryFixture fx;
    // receiptsample 1 makes the window open on the one-room frame.
    fx.setSetting("receiptsample", "1");
    fx.reload();
    ReceiptEntryWindow w(fx.f.dm());
    QVERIFY(w.showsOneRoom());
    QCOMPARE(w.switchButton()->text(), QString("切换到有明细模式"));
    showActive(w);
    ReceiptOneRoomFrame *frame = w.oneRoomFrame();
    QVERIFY(focusIn(frame->roomCombo()));
    QCOMPARE(frame->quantityEdit()->text(), QString("1"));
    // Quantity starts at 1 and price at 0 until a room is picked.
    QCOMPARE(frame->priceEdit()->text(), QString("0"));

    // dcf is the mnemonic of room 102; picking it fills its price of 238 and moves on to the
    // customer.
    test::TypeText(frame->roomCombo()->lineEdit(), "dcf");
    enter();
    QCOMPARE(frame->roomCombo()->text(), QString("102"));
    QCOMPARE(frame->priceEdit()->text(), QString("238"));
    QVERIFY(focusIn(frame->customerCombo()));
    // The customer is found by its table code 0001.
    test::TypeText(frame->customerCombo()->lineEdit(), "0001");
    enter();
    QVERIFY(focusIn(frame->quantityEdit()));
    frame->quantityEdit()->selectAll();
    QTest::keyClicks(frame->quantityEdit(), "2");
    enter();
    QVERIFY(focusIn(frame->unitCombo()));
    enter();
    QVERIFY(focusIn(frame->priceEdit()));
    frame->priceEdit()->selectAll();
    QTest::keyClicks(frame->priceEdit(), "150");
    enter();
    // Each field is typed over and left with Enter, which moves to the next one.
    for (auto [edit, text] :
         {std::pair{frame->otherFeesEdit(), "20"}, {frame->depositEdit(), "100"}, {frame->discountEdit(), "10"}}) {
        QVERIFY(focusIn(edit));
        edit->selectAll();
        QTest::keyClicks(edit, text);
        enter();
    }
    // 2 × 150 = 300, then + 20 + 100 − 10 = 410.00; with sync_ys2ss on, the received amount
    // follows.
    QCOMPARE(frame->amountDueEdit()->text(), QString("410.00"));
    QCOMPARE(frame->amountReceivedEdit()->text(), QString("410.00"));
    QCOMPARE(frame->capitalEdit()->text(), QString("肆佰壹拾元整"));
    // amount due → received → capital → signatories → payment → remark → save, one by one.
    QVERIFY(focusIn(frame->amountDueEdit()));
    const QList<QWidget *> rest{frame->amountReceivedEdit(), frame->capitalEdit(),  frame->supervisorCombo(),
                                frame->accountantCombo(),    frame->cashierCombo(), frame->paymentCombo(),
                                frame->remarkCombo(),        frame->saveButton()};
    for (QWidget *next : rest) {
        enter();
        QVERIFY2(focusIn(next), qPrintable(next->metaObject()->className()));
    }
    QCOMPARE(focused(), frame->saveButton());
    QTest::keyClick(focused(), Qt::Key_Space);
    QTRY_VERIFY(!frame->saveButton()->isEnabled());

    // The one-room frame stores billtype 1; amt keeps the room amount 300 and totalamt the whole
    // 410.
    QCOMPARE(fx.scalarOrThrow("select billtype from ss_sale").toInt(), 1);
    QCOMPARE(fx.scalarOrThrow("select amt from ss_sale").toDouble(), 300.0);
    QCOMPARE(fx.scalarOrThrow("select totalamt from ss_sale").toDouble(), 410.0);
    QCOMPARE(fx.scalarOrThrow("select companyname from ss_sale").toString(), QString("张三旅行社"));
    // The room goes into ss_saledetail as one line with an empty remark.
    QCOMPARE(firstRow(fx.f.dm(), "select tablecode,qty,price,amt,remark from ss_saledetail"),
             QString("102/2/150/300/"));
}

void TestReceiptEntry::switchReplacesUsedBillNumber()
{
    EntryFixture fx;
    ReceiptEntryWindow w(fx.f.dm());
    showActive(w);
    QCOMPARE(w.switchButton()->text(), QString("切换到无明细模式"));
    ReceiptDetailFrame *detail = w.detailFrame();
    const QString shared = detail->billCode();
    QCOMPARE(w.oneRoomFrame()->billCode(), shared); // both started from the same rule
    detail->customerCombo()->setText("王五");
    detail->setCellText(1, "房号", "101");
    detail->setCellText(1, "数量", "1");
    detail->setCellText(1, "单价", "188");
    detail->setCurrentCell(1, "单价");
    // The save uses the number both frames show.
    QVERIFY(detail->save());

    // Switching after that number was used gives the one-room frame a fresh number and stores the
    // mode choice as 1.
    w.switchButton()->click();
    QVERIFY(w.showsOneRoom());
    QVERIFY(w.oneRoomFrame()->isVisible());
    QVERIFY(!detail->isVisible());
    QVERIFY(w.oneRoomFrame()->billCode() != shared);
    QCOMPARE(w.switchButton()->text(), QString("切换到有明细模式"));
    QCOMPARE(fx.scalarOrThrow("select cfgvalues from xt_accountset where accountsetid=4").toString(), QString("1"));
    // The stored choice is reloaded into Settings() as well.
    QVERIFY(Settings().receiptsample);

    // Back again: the saved screen keeps its receipt and number.
    w.switchButton()->click();
    QVERIFY(!w.showsOneRoom());
    QCOMPARE(detail->billCode(), shared);
    // The setting is written back to 0.
    QCOMPARE(fx.scalarOrThrow("select cfgvalues from xt_accountset where accountsetid=4").toString(), QString("0"));
}

void TestReceiptEntry::copyOneRoomReceiptIntoOtherScreen()
{
    EntryFixture fx;
    Receipt r = NewReceipt(fx.f.dm(), BillWithoutLines);
    r.header.companyname = "张三旅行社";
    r.header.yjamt = "100";
    r.header.totalamt = r.header.factamt = "576";
    // The line's amount is left empty; only its room, stay, quantity, unit and price are checked
    // in the copy.
    r.lines = {ReceiptLine{"102", "2024-05-01 14:00", "2024-05-03 12:00", "2", "间", "238", "", ""}};
    const SaveResult saved = SaveReceipt(fx.f.dm(), r);
    QVERIFY(saved.ok);

    ReceiptEntryWindow w(fx.f.dm());
    showActive(w);
    QVERIFY(!w.showsOneRoom());
    // Copying a one-room receipt from the detail screen switches to the one-room frame and stores
    // that choice.
    w.copyReceipt(saved.saleid, true);
    QVERIFY(w.showsOneRoom());
    QCOMPARE(fx.scalarOrThrow("select cfgvalues from xt_accountset where accountsetid=4").toString(), QString("1"));
    ReceiptOneRoomFrame *frame = w.oneRoomFrame();
    QCOMPARE(frame->roomCombo()->text(), QString("102"));
    QCOMPARE(frame->checkInField()->text(), QString("2024-05-01 14:00"));
    QCOMPARE(frame->checkOutField()->text(), QString("2024-05-03 12:00"));
    QCOMPARE(frame->quantityEdit()->text(), QString("2"));
    QCOMPARE(frame->unitCombo()->currentText(), QString("间"));
    QCOMPARE(frame->priceEdit()->text(), QString("238"));
    QCOMPARE(frame->customerCombo()->text(), QString("张三旅行社"));
    QCOMPARE(frame->depositEdit()->text(), QString("100"));
    // The copy is a new, unsaved receipt: key 0 and a fresh bill number.
    QCOMPARE(frame->receiptKey(), 0);
    QVERIFY(frame->billCode() != saved.billcode);
    QVERIFY(frame->saveEnabled());
    QVERIFY(frame->save());
    // Saving the copy adds a second sale beside the original.
    QCOMPARE(fx.count("ss_sale"), 2);
}

void TestReceiptEntry::printPreviewAfterSave()
{
    EntryFixture fx;
    // repeatprint 0 stops a receipt already printed once from being printed again.
    fx.setSetting("repeatprint", "0");
    fx.reload();
    // defaultPrint makes the print-after-save box start ticked.
    CurrentOperator().defaultPrint = true;
    const QString pdf = printIntoPdf(fx.f.folder());
    QVERIFY(!pdf.isEmpty());
    ReceiptEntryWindow w(fx.f.dm());
    showActive(w);
    ReceiptDetailFrame *frame = w.detailFrame();
    test::MessageBoxAnswerer answers;
    // Printing an unsaved receipt is refused with a message, and no file is written.
    frame->printButton()->click();
    QTRY_COMPARE(answers.texts, QStringList{"请先保存新增后再打印预览！"});
    QVERIFY(!QFile::exists(pdf));

    // Saved with "保存单据后直接打印预览" ticked: printed through the first style at once.
    QVERIFY(frame->printAfterSaveBox()->isChecked());
    frame->customerCombo()->setText("赵六");
    frame->setCellText(1, "房号", "101");
    frame->setCellText(1, "数量", "1");
    frame->setCellText(1, "单价", "188");
    frame->setCurrentCell(1, "单价");
    QVERIFY(frame->save());
    // The file may not exist yet when save returns, so QTRY_VERIFY waits for it.
    QTRY_VERIFY(QFile::exists(pdf));
    QCOMPARE(fx.scalarOrThrow("select printqty from ss_sale").toInt(), 1);
    // The print log names the style shown in the style combo.
    QCOMPARE(fx.scalarOrThrow("select opcontent from xt_log where opcontent like '【打印】%'").toString(),
             "【打印】单据【" + frame->styleCombo()->currentText() + "】");

    // Printed once already and repeat printing is off: nothing happens, nothing is said.
    QFile::remove(pdf);
    frame->printButton()->click();
    // A short wait gives a queued print the chance to run before the file is checked.
    QTest::qWait(100);
    QVERIFY(!QFile::exists(pdf));
    QCOMPARE(fx.scalarOrThrow("select printqty from ss_sale").toInt(), 1);
    QCOMPARE(answers.texts.size(), 1);
    // Clears the output file set by printIntoPdf.
    SetPrintOutputFile(QString());
}

void TestReceiptEntry::stayTimeDialog()
{
    EntryFixture fx;
    // curtimeto12 makes the check-out proposal today at 12:00.
    fx.setSetting("curtimeto12", "1");
    fx.reload();
    ReceiptOneRoomFrame frame(fx.f.dm(), ReceiptEntryFrame::Mode::New);
    frame.loadLists();
    frame.resetNew();
    frame.checkOutField()->setText("2024-03-03 10:00");

    // Esc leaves the field as it was.
    test::WhenModalShown([](QWidget *modal) {
        if (!qobject_cast<StayTimeDialog *>(modal))
            return false;
        QTest::keyClick(modal, Qt::Key_Escape);
        return true;
    });
    // chooseTime returns false on Esc, and the field keeps its text.
    QVERIFY(!frame.checkOutField()->chooseTime());
    QCOMPARE(frame.checkOutField()->text(), QString("2024-03-03 10:00"));

    // Check-out proposes today 12:00; 确定 gives "yyyy-mm-dd hh:mm" and the stay sets the quantity.
    QString proposed;
    QString title;
    test::WhenModalShown([&proposed, &title](QWidget *modal) {
        auto *dialog = qobject_cast<StayTimeDialog *>(modal);
        if (!dialog)
            return false;
        title = dialog->windowTitle();
        proposed = dialog->value();
        // The date is moved three days ahead; the proposed 12:00 is kept.
        dialog->dateEdit()->setDate(QDate::currentDate().addDays(3));
        for (QPushButton *b : dialog->findChildren<QPushButton *>())
            if (b->text() == "确定(&O)")
                b->click();
        return true;
    });
    // Check-in today at 14:00, so the stay to 12:00 three days later counts 3 days.
    frame.checkInField()->setText(QDate::currentDate().toString("yyyy-MM-dd") + " 14:00");
    QVERIFY(frame.checkOutField()->chooseTime());
    QCOMPARE(title, QString("选择时间"));
    QCOMPARE(proposed, QDate::currentDate().toString("yyyy-MM-dd") + " 12:00");
    QCOMPARE(frame.checkOutField()->text(), QDate::currentDate().addDays(3).toString("yyyy-MM-dd") + " 12:00");
    QCOMPARE(frame.quantityEdit()->text(), QString("3"));
}

void TestReceiptEntry::saveByShortcutTakesTheCellBeingTyped()
{
    EntryFixture fx;
    // Inside the main window, whose menu "系统(&S)" shares the letter with the save button.
    MainWindow main(fx.f.dm());
    showActive(main);
    // childByCaption finds the entry window among the main window's children.
    auto *entry = qobject_cast<ReceiptEntryWindow *>(main.childByCaption("单据录入"));
    QVERIFY(entry);
    ReceiptDetailFrame *frame = entry->detailFrame();
    QTRY_VERIFY(focusIn(frame->customerCombo()));
    test::TypeText(frame->customerCombo()->lineEdit(), "zslx");
    enter();
    frame->setCurrentCell(1, "房号");
    test::TypeText(frame->roomCombo()->lineEdit(), "bzj");
    enter(); // picked: check-in next
    enter(); // check-out
    enter(); // quantity, typed in the grid itself
    QCOMPARE(frame->currentKey(), QString("数量"));
    // Types 3 into the open editor of the quantity cell.
    QTest::keyClicks(focused(), "3");
    QVERIFY(qobject_cast<QLineEdit *>(focused())); // the cell editor is still open
    // Alt+S must reach the save button, not the 系统 menu, and the quantity still in the editor is
    // taken first: 3 × 188 = 564.
    altS();
    QVERIFY(!QApplication::activePopupWidget()); // no menu opened
    QCOMPARE(firstRow(fx.f.dm(), "select qty,price,amt from ss_saledetail"), QString("3/188/564"));
    QCOMPARE(fx.scalarOrThrow("select totalamt from ss_sale").toDouble(), 564.0);
    QVERIFY(!frame->saveButton()->isEnabled());

    // The modify window: a quantity typed over 1 and saved by Alt+S without leaving the cell.
    const SaveResult saved = saveSimpleReceipt(fx.f.dm(), BillWithLines);
    QVERIFY(saved.ok);
    main.hide();
    ReceiptModifyWindow window(fx.f.dm(), saved.saleid, BillWithLines);
    auto *modify = qobject_cast<ReceiptDetailFrame *>(window.frame());
    showActive(window);
    modify->grid()->setFocus();
    modify->setCurrentCell(1, "数量");
    // Typing on the current quantity cell opens its editor with 3 in place of 1.
    QTest::keyClicks(focused(), "3");
    QVERIFY(qobject_cast<QLineEdit *>(focused()));
    altS();
    // The window is accepted and the line and total are saved as 3 × 188 = 564.
    QCOMPARE(window.result(), int(QDialog::Accepted));
    QCOMPARE(firstRow(fx.f.dm(), QString("select qty,amt from ss_saledetail where saleid=%1").arg(saved.saleid)),
             QString("3/564"));
    QCOMPARE(fx.scalarOrThrow("select totalamt from ss_sale where saleid=?", {saved.saleid}).toDouble(), 564.0);
}

void TestReceiptEntry::savedReceiptIsReadOnlyAndUnsavedEntriesAreAsked()
{
    EntryFixture fx;
    ReceiptEntryWindow w(fx.f.dm());
    showActive(w);
    ReceiptDetailFrame *frame = w.detailFrame();

    // A fresh screen is left without a question.
    test::MessageBoxAnswerer answers(QMessageBox::No);
    frame->newButton()->click();
    QVERIFY(answers.texts.isEmpty());

    // Typed and not saved: "新单" asks; No keeps the entries, Yes lets them go.
    test::TypeText(frame->customerCombo()->lineEdit(), "李四");
    frame->newButton()->click();
    // No keeps the entries.
    QTRY_COMPARE(answers.texts, QStringList{"当前单据尚未保存，确定放弃吗？"});
    QCOMPARE(frame->customerCombo()->text(), QString("李四"));
    // confirmDiscard asks the same question, and No makes it return false; that is the second
    // recorded text, and the Yes click below gives the third.
    QVERIFY(!w.confirmDiscard());
    answers.setAnswer(QMessageBox::Yes);
    frame->newButton()->click();
    QTRY_COMPARE(answers.texts.size(), 3);
    QCOMPARE(frame->customerCombo()->text(), QString());

    // Saved: every entry field is read-only until "新单"; typing changes nothing.
    frame->customerCombo()->setText("王五");
    frame->setCellText(1, "房号", "101");
    frame->setCellText(1, "数量", "1");
    frame->setCellText(1, "单价", "188");
    frame->setCurrentCell(1, "单价");
    QVERIFY(frame->save());
    QVERIFY(frame->isLocked());
    frame->otherFeesEdit()->setFocus();
    QTest::keyClicks(frame->otherFeesEdit(), "50");
    // Locked after save: the typed 50 does not reach the fees field.
    QCOMPARE(frame->otherFeesEdit()->text(), QString("0"));
    QVERIFY(frame->customerCombo()->lineEdit()->isReadOnly());
    QVERIFY(!frame->supervisorCombo()->isEnabled());
    w.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&w));
    frame->grid()->setFocus();
    frame->setCurrentCell(1, "单价");
    QTest::keyClicks(focused(), "9");
    // The locked grid ignores the typed 9; price and amount due stay at 188.
    QCOMPARE(frame->cellText(1, "单价"), QString("188"));
    QCOMPARE(frame->amountDueEdit()->text(), QString("188.00"));
    // Nothing unsaved: "新单" starts the next receipt at once, with the fields open again.
    answers.texts.clear();
    frame->newButton()->click();
    QVERIFY(answers.texts.isEmpty());
    QVERIFY(!frame->isLocked());
    QVERIFY(!frame->otherFeesEdit()->isReadOnly());
    QVERIFY(frame->supervisorCombo()->isEnabled());

    // The modify window asks before Esc throws changes away.
    const SaveResult saved = saveSimpleReceipt(fx.f.dm(), BillWithLines);
    ReceiptModifyWindow window(fx.f.dm(), saved.saleid, BillWithLines);
    showActive(window);
    window.frame()->phoneEdit()->setText("123");
    answers.setAnswer(QMessageBox::No);
    // Esc with a changed phone asks; No keeps the window open.
    QTest::keyClick(&window, Qt::Key_Escape);
    QTRY_COMPARE(answers.texts, QStringList{"当前单据尚未保存，确定放弃吗？"});
    QVERIFY(window.isVisible());
    answers.setAnswer(QMessageBox::Yes);
    QTest::keyClick(&window, Qt::Key_Escape);
    QTRY_VERIFY(!window.isVisible());
    QCOMPARE(window.result(), int(QDialog::Rejected));
    // Yes closes it with Rejected and stores nothing: the phone stays empty.
    QCOMPARE(fx.scalarOrThrow("select phone from ss_sale where saleid=?", {saved.saleid}).toString(), QString());
}

void TestReceiptEntry::oneRoomUnknownRoomHasPriceZero()
{
    EntryFixture fx;
    fx.setSetting("receiptsample", "1");
    fx.reload();
    ReceiptEntryWindow w(fx.f.dm());
    showActive(w);
    ReceiptOneRoomFrame *frame = w.oneRoomFrame();
    test::TypeText(frame->roomCombo()->lineEdit(), "101");
    enter();
    // A known room fills its stored price.
    QCOMPARE(frame->priceEdit()->text(), QString("188"));

    // Back in the room field, a room the search does not find: the price is 0, not 188.
    frame->roomCombo()->setFocus();
    frame->roomCombo()->lineEdit()->selectAll();
    test::TypeText(frame->roomCombo()->lineEdit(), "999");
    // 999 has no match, so Enter keeps the typed text as the room.
    QCOMPARE(frame->roomCombo()->resultCount(), 0);
    enter();
    QCOMPARE(frame->priceEdit()->text(), QString("0"));
    QCOMPARE(frame->amountDueEdit()->text(), QString("0.00"));
    frame->customerCombo()->setText("李四");
    QVERIFY(frame->save());
    // Saving adds room 999 to aa_goods with price 0.
    QCOMPARE(fx.scalarOrThrow("select price from aa_goods where tablecode='999'").toDouble(), 0.0);

    // A modified receipt's room is never searched: Enter through it keeps the stored price.
    const SaveResult saved = saveSimpleReceipt(fx.f.dm(), BillWithoutLines);
    ReceiptModifyWindow window(fx.f.dm(), saved.saleid, BillWithoutLines);
    auto *modify = qobject_cast<ReceiptOneRoomFrame *>(window.frame());
    showActive(window);
    modify->roomCombo()->setFocus();
    enter();
    QCOMPARE(modify->priceEdit()->text(), QString("188"));
}

void TestReceiptEntry::oneRoomCheckInFollowsTheClock()
{
    EntryFixture fx;
    fx.setSetting("receiptsample", "1");
    fx.reload();
    QDateTime now(QDate(2026, 12, 13), QTime(8, 0));
    // SetEntryClock replaces the time the frames read, so every proposed time below is fixed.
    SetEntryClock([&now] { return now; });
    ReceiptEntryWindow w(fx.f.dm());
    showActive(w);
    ReceiptOneRoomFrame *frame = w.oneRoomFrame();
    QCOMPARE(frame->checkInField()->text(), QString("2026-12-13 08:00"));

    // The window stayed open for hours: shown again, it proposes the time now, and that alone
    // is no entry to ask about.
    now = QDateTime(QDate(2026, 12, 13), QTime(15, 42));
    w.hide();
    showActive(w);
    QCOMPARE(frame->checkInField()->text(), QString("2026-12-13 15:42"));
    test::MessageBoxAnswerer answers(QMessageBox::No);
    QVERIFY(w.confirmDiscard());
    QVERIFY(answers.texts.isEmpty());

    // The guest arriving later checks in when the room is entered.
    now = QDateTime(QDate(2026, 12, 13), QTime(15, 50));
    frame->roomCombo()->setFocus();
    test::TypeText(frame->roomCombo()->lineEdit(), "101");
    enter();
    // Entering a room proposes check-in from the clock again: 15:50.
    QCOMPARE(frame->checkInField()->text(), QString("2026-12-13 15:50"));

    // A check-in the operator typed stays as typed.
    frame->checkInField()->setText("2026-12-13 14:00");
    now = QDateTime(QDate(2026, 12, 13), QTime(16, 10));
    frame->checkInField()->setFocus();
    // Focusing the field does not overwrite a typed time with 16:10.
    QCOMPARE(frame->checkInField()->text(), QString("2026-12-13 14:00"));
    // The clock is reset with an empty function.
    SetEntryClock({});
}

void TestReceiptEntry::staleProposalIsNotIssuedTwice()
{
    EntryFixture fx;
    ReceiptEntryWindow w(fx.f.dm());
    showActive(w);
    ReceiptDetailFrame *frame = w.detailFrame();
    const QString proposed = frame->billCode();
    // Another screen saves the same proposal, and the receipt is deleted again.
    const SaveResult other = saveSimpleReceipt(fx.f.dm(), BillWithLines);
    // The other save takes the number this screen is showing.
    QCOMPARE(other.billcode, proposed);
    fx.f.dm().writeOrThrow("delete from ss_sale where saleid=?", {other.saleid});
    const QString next = NextCode(fx.f.dm(), RuleReceipts);
    // After the delete, NextCode proposes a different number, so the deleted receipt's number is
    // not handed out again.
    QVERIFY(next != proposed);

    fillOneRoom(frame, "王五");
    QVERIFY(frame->save());
    // The screen's stale proposal is replaced at save by that next code instead of being issued a
    // second time.
    QCOMPARE(frame->billCode(), next);
    QCOMPARE(fx.scalarOrThrow("select billcode from ss_sale").toString(), next);
    // Only the other save's log row carries the proposed number.
    QCOMPARE(fx.scalarOrThrow("select count(*) from xt_log where billcode=?", {proposed}).toInt(), 1);
}

void TestReceiptEntry::deletedReceiptIsNoticedByItsScreens()
{
    EntryFixture fx;
    const QString pdf = printIntoPdf(fx.f.folder());
    QVERIFY(!pdf.isEmpty());
    // The message for printing a receipt that no longer exists.
    const QString printGone = QString::fromUtf8(kReceiptGoneForPrint);

    // Saved on the entry screen, then deleted in the bill query: Alt+O prints nothing.
    ReceiptEntryWindow w(fx.f.dm());
    showActive(w);
    ReceiptDetailFrame *frame = w.detailFrame();
    fillOneRoom(frame, "赵六");
    QVERIFY(frame->save());
    const qint64 key = frame->receiptKey();
    fx.f.dm().writeOrThrow("delete from ss_sale where saleid=?", {key});
    fx.f.dm().writeOrThrow("delete from ss_saledetail where saleid=?", {key});
    test::MessageBoxAnswerer answers;
    // Alt+O prints; for the deleted receipt nothing is printed and nothing is logged.
    QTest::keyClick(focused(), Qt::Key_O, Qt::AltModifier);
    QTRY_COMPARE(answers.texts, QStringList{printGone});
    QVERIFY(!QFile::exists(pdf));
    QCOMPARE(fx.scalarOrThrow("select count(*) from xt_log where opcontent like '【打印】%'").toInt(), 0);

    // The data cleared and the key given to the next receipt: still not the one shown.
    const SaveResult next = saveSimpleReceipt(fx.f.dm(), BillWithLines);
    // Another receipt is given the deleted key; the screen still finds its own receipt gone, so a
    // matching key alone is not taken as the same receipt.
    fx.f.dm().writeOrThrow("update ss_sale set saleid=? where saleid=?", {key, next.saleid});
    QTest::keyClick(focused(), Qt::Key_O, Qt::AltModifier);
    QTRY_COMPARE(answers.texts, (QStringList{printGone, printGone}));
    QVERIFY(!QFile::exists(pdf));

    // A modify window open on a receipt deleted meanwhile saves nothing and says why.
    const SaveResult modified = saveSimpleReceipt(fx.f.dm(), BillWithLines);
    ReceiptModifyWindow window(fx.f.dm(), modified.saleid, BillWithLines);
    auto *modify = qobject_cast<ReceiptDetailFrame *>(window.frame());
    showActive(window);
    fx.f.dm().writeOrThrow("delete from ss_sale where saleid=?", {modified.saleid});
    fx.f.dm().writeOrThrow("delete from ss_saledetail where saleid=?", {modified.saleid});
    modify->phoneEdit()->setText("13900000000");
    const int logs = fx.count("xt_log");
    // save refuses, writes no lines and no log row, and leaves the window open.
    QVERIFY(!modify->save());
    QTRY_COMPARE(answers.texts.last(), QString("单据已不存在（已被删除或清空），不能保存修改！"));
    QCOMPARE(fx.scalarOrThrow("select count(*) from ss_saledetail where saleid=?", {modified.saleid}).toInt(), 0);
    QCOMPARE(fx.count("xt_log"), logs);
    QVERIFY(window.isVisible());
    SetPrintOutputFile(QString());
}

void TestReceiptEntry::tabLeavesTheGrid_data()
{
    QTest::addColumn<QString>("start"); // the cell the focus starts in, row 1 unless "last"
    QTest::addColumn<bool>("typing"); // a typed cell editor is open
    QTest::addColumn<bool>("ctrl"); // Ctrl+Tab instead of Tab
    QTest::addColumn<bool>("inMainWindow"); // the entry window inside the main window's tabs
    QTest::newRow("Tab walks every cell, then out") << "房号" << false << false << false;
    QTest::newRow("Tab from the last row's 备注") << "last" << false << false << false;
    QTest::newRow("Ctrl+Tab from a room") << "房号" << false << true << false;
    QTest::newRow("Ctrl+Tab while typing a quantity") << "数量" << true << true << false;
    QTest::newRow("Ctrl+Tab on a cell without an editor") << "房费" << false << true << false;
    QTest::newRow("Ctrl+Tab inside the main window") << "入住时间" << false << true << true;
}

void TestReceiptEntry::tabLeavesTheGrid()
{
    QFETCH(QString, start);
    QFETCH(bool, typing);
    QFETCH(bool, ctrl);
    QFETCH(bool, inMainWindow);
    EntryFixture fx;
    // Whichever of the two owners holds the window destroys it at the end.
    std::unique_ptr<MainWindow> main;
    std::unique_ptr<ReceiptEntryWindow> own;
    ReceiptEntryWindow *w = nullptr;
    if (inMainWindow) {
        main = std::make_unique<MainWindow>(fx.f.dm());
        showActive(*main);
        w = qobject_cast<ReceiptEntryWindow *>(main->childByCaption("单据录入"));
        QVERIFY(w);
    } else {
        own = std::make_unique<ReceiptEntryWindow>(fx.f.dm());
        showActive(*own);
        w = own.get();
    }
    ReceiptDetailFrame *frame = w->detailFrame();
    QTRY_VERIFY(focusIn(frame->customerCombo()));
    frame->grid()->setFocus();
    if (start == "last") {
        frame->setCurrentCell(frame->rowCount(), "备注");
        // The line remark combo edits the 备注 cell.
        QVERIFY(focusIn(frame->lineRemarkCombo()));
    } else {
        frame->setCurrentCell(1, start);
    }
    if (typing)
        QTest::keyClicks(focused(), "2");
    const Qt::KeyboardModifiers modifiers = ctrl ? Qt::ControlModifier : Qt::NoModifier;
    // Every shown cell of every row at most, then one more.
    const int cells = frame->rowCount() * 8 + 1;
    int presses = 0;
    while (!focusIn(frame->otherFeesEdit()) && presses < cells) {
        QTest::keyClick(focused(), Qt::Key_Tab, modifiers);
        ++presses;
    }
    QVERIFY2(focusIn(frame->otherFeesEdit()),
             qPrintable(QString("focus on %1 after %2 presses")
                            .arg(focused() ? focused()->metaObject()->className() : "nothing")
                            .arg(presses)));
    // Ctrl+Tab, or Tab from the last cell, leaves in one press; plain Tab elsewhere walks more
    // cells than there are rows.
    if (ctrl || start == "last")
        QCOMPARE(presses, 1);
    else
        QVERIFY(presses > frame->rowCount());
    if (typing)
        QCOMPARE(frame->cellText(1, "数量"), QString("2"));
    // The fields after the grid follow by Tab as well.
    QTest::keyClick(focused(), Qt::Key_Tab);
    QVERIFY(focusIn(frame->depositEdit()));
    QTest::keyClick(focused(), Qt::Key_Tab);
    QVERIFY(focusIn(frame->discountEdit()));
}

void TestReceiptEntry::modifyPreviewsAfterSaveWhenTicked_data()
{
    QTest::addColumn<bool>("ticked");
    QTest::newRow("ticked") << true;
    QTest::newRow("not ticked") << false;
}

void TestReceiptEntry::modifyPreviewsAfterSaveWhenTicked()
{
    QFETCH(bool, ticked);
    EntryFixture fx;
    const QString pdf = printIntoPdf(fx.f.folder());
    QVERIFY(!pdf.isEmpty());
    const SaveResult saved = saveSimpleReceipt(fx.f.dm(), BillWithLines);
    QVERIFY(saved.ok);

    // defaultPrint decides whether the print-after-save box starts ticked in the modify window.
    CurrentOperator().defaultPrint = ticked;
    ReceiptModifyWindow window(fx.f.dm(), saved.saleid, BillWithLines);
    auto *frame = qobject_cast<ReceiptDetailFrame *>(window.frame());
    showActive(window);
    QCOMPARE(frame->printAfterSaveBox()->isChecked(), ticked);
    frame->phoneEdit()->setText("13911112222");
    altS();
    QCOMPARE(window.result(), int(QDialog::Accepted));
    // Ticked, the save prints once: the file, printqty 1 and one print log row; not ticked, none
    // of them.
    QCOMPARE(QFile::exists(pdf), ticked);
    QCOMPARE(fx.scalarOrThrow("select printqty from ss_sale").toInt(), ticked ? 1 : 0);
    QCOMPARE(fx.scalarOrThrow("select count(*) from xt_log where opcontent like '【打印】%'").toInt(), ticked ? 1 : 0);
    SetPrintOutputFile(QString());
}

void TestReceiptEntry::screensWorkOnTheDataModuleTheyAreGiven()
{
    EntryFixture fx;
    fx.setSetting("receiptsample", "1");
    fx.reload();
    // A second data file with a room of its own; the window is handed its module.
    QTemporaryDir otherDir;
    const QString otherFile = otherDir.filePath(QString::fromLatin1(kDataFileName));
    // A separate data file under its own connection name, so two files are open at once.
    Schema::createDataFile(otherFile);
    TShareDM1 other(QStringLiteral("OtherShareConn"));
    other.connectDatabase(otherFile);
    other.writeOrThrow("insert into aa_goods(goodsid,tablecode,name,namecode,price,unit_name)"
                       "values(?,'301','套房','TF',588,'间')",
                       {other.NextTableKey("aa_goods")});
    {
        // The block destroys the window before the rows are counted.
        ReceiptEntryWindow w(other);
        showActive(w);
        ReceiptOneRoomFrame *frame = w.oneRoomFrame();
        test::TypeText(frame->roomCombo()->lineEdit(), "101"); // the fixture's room, not this file's
        QCOMPARE(frame->roomCombo()->resultCount(), 0);
        frame->roomCombo()->lineEdit()->selectAll();
        test::TypeText(frame->roomCombo()->lineEdit(), "301");
        QCOMPARE(frame->roomCombo()->resultCount(), 1);
        enter();
        QCOMPARE(frame->priceEdit()->text(), QString("588"));
        frame->customerCombo()->setText("李四");
        QVERIFY(frame->save());
    }
    // The receipt goes only into the file the window was given; the fixture's file has no sale.
    QCOMPARE(other.scalarOrThrow("select count(*) from ss_sale").toInt(), 1);
    QCOMPARE(other.scalarOrThrow("select tablecode from ss_saledetail").toString(), QString("301"));
    QCOMPARE(fx.count("ss_sale"), 0);
}

QTEST_MAIN(TestReceiptEntry)
#include "tst_ReceiptEntry.moc"
