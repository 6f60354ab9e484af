/*
 * Qt Test cases for the system settings screen: a settings grid (AccountSetModel) and a
 * bill-number rule grid (BillConfigModel), reached through SystemSettings or SystemSettingsDialog.
 * Each test builds a fresh test::DataFolderFixture and loads it. It then edits through the models
 * or through simulated mouse and keyboard input. Finally it compares the model's values, the rows
 * stored in xt_accountset and xt_billconfig, and whether a transaction is still open. The helpers
 * in the anonymous namespace find rows by id, double-click cells and attach Qt's model checker.
 * They also open a second connection, so tests can see what other code would read while the screen
 * is open.
 */
#include "TestSupport.h"

#include "codes/BillRuleExample.h"
#include "receipts/SystemSettings.h"
#include "receipts/ui/SystemSettingsDialog.h"
#include "store/Settings.h"

#include <QAbstractItemModelTester>
#include <QAction>
#include <QComboBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QtTest>

using namespace qelvo;

namespace {

// A fixed day keeps the rule examples predictable: 2024-03-05 gives the date parts "2024", "03"
// and "05" seen in the expected strings.
const QDate kDay(2024, 3, 5);

// Qt's model checker over both grids while a test uses them.
struct ModelCheckers
{
    // Both testers watch their model from construction on, so tests build them before load() and
    // the load's resets and changes are checked too. QtTest reporting mode makes a model fault
    // fail the running test.
    explicit ModelCheckers(SystemSettings &s)
        : settings(&s.settings(), QAbstractItemModelTester::FailureReportingMode::QtTest)
        , rules(&s.rules(), QAbstractItemModelTester::FailureReportingMode::QtTest)
    { }
    QAbstractItemModelTester settings;
    QAbstractItemModelTester rules;
};

// A second connection on the same data, as another part of the program would have.
struct OtherConnection
{
    // Connects to the same DataSource under its own name, so reads through it see only committed
    // data. The timeout statement is chosen per backend: lock_timeout for PostgreSQL, busy_timeout
    // otherwise.
    explicit OtherConnection(const DataSource &source)
        : dm(QStringLiteral("OtherConn"))
    {
        dm.connect(source);
        // Fail fast instead of waiting when someone holds the write lock.
        dm.writeOrThrow(source.backend == Backend::Postgresql ? QStringLiteral("set lock_timeout='200ms'")
                                                              : QStringLiteral("PRAGMA busy_timeout=200"));
    }
    // Reads the stored cfgvalues of one settings row through this connection, which is how the
    // tests check what is visible outside the screen.
    QString value(qint64 id)
    {
        return dm.scalarOrThrow(QStringLiteral("select cfgvalues from xt_accountset where accountsetid=?"), {id})
            .toString();
    }
    TShareDM1 dm;
};

// Linear search by id. Returns -1 when no row has that id, which the tests also use to check that
// a row is hidden.
int rowOfSetting(AccountSetModel &m, qint64 id)
{
    for (int r = 0; r < m.rowCount(); ++r) {
        if (m.rowAt(r).accountsetid == id)
            return r;
    }
    return -1;
}

// Same search as rowOfSetting, keyed on billconfigid in the rule grid.
int rowOfRule(BillConfigModel &m, qint64 id)
{
    for (int r = 0; r < m.rowCount(); ++r) {
        if (m.rowAt(r).billconfigid == id)
            return r;
    }
    return -1;
}

QPoint centreOf(QTableView *view, const QModelIndex &index)
{
    return view->visualRect(index).center();
}

// scrollTo comes first: visualRect of a cell outside the viewport lies outside it, and the clicks
// would miss.
void doubleClickCell(QTableView *view, const QModelIndex &index)
{
    view->scrollTo(index);
    // The sequence a real double-click delivers: press, release, double-click, release.
    const QPoint at = centreOf(view, index);
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseRelease(view->viewport(), Qt::LeftButton, {}, at);
}

// Ids of the delivered rows used below.
constexpr qint64 kEditMinus = 3; // yes/no, delivered "0"
// The fixture stores "5" here, and LoadSettings reports it as rowcnt 6 ("12" loads as 13).
// Accepted values are 1 to 2000; anything else is stored as "4".
constexpr qint64 kRowCnt = 2;
// A free-text row; its value is stored exactly as typed, spaces included.
constexpr qint64 kSoftName = 1;

} // namespace

// Each private slot is one test. A slot ending in _data supplies the rows that QFETCH reads in the
// slot of the same name.
class TestSystemSettings : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void loadsTheShownRowsInOrder();
    void settingValueIsNormalisedWhenPosted_data();
    void settingValueIsNormalisedWhenPosted();
    void ruleExample_data();
    void ruleExample();
    void ruleRowIsNormalisedWhenPosted();
    void toggleThenCloseOrSave_data();
    void toggleThenCloseOrSave();
    void editsStayInvisibleAndNothingIsLockedUntilSave();
    void saveWritesEverythingOrNothing();
    void typedValueAndOpenEditorArePostedOnSave();
    void ellipsisAsksForTheValue_data();
    void ellipsisAsksForTheValue();
    void ruleGridTogglesAndPickLists();
    void gridsAcceptNoNewRows();
    void drawingColours();
    void escapeClosesWithoutSavingAndMinimumSize();
};

void TestSystemSettings::loadsTheShownRowsInOrder()
{
    test::DataFolderFixture f;
    // A row that is not shown on the screen (typeflag 1) and one more shown row.
    f.dm().writeOrThrow("insert into xt_accountset(accountsetid,cfgkey,cfgvalues,name,remark,typeflag)"
                        "values(40,'aaa','1','甲','1---是   0---否',0)");
    SystemSettings s(f.dm());
    const ModelCheckers checkers(s);
    s.load();
    AccountSetModel &m = s.settings();
    // The grid shows exactly the typeflag 0 rows, counted straight from the table.
    QCOMPARE(m.rowCount(), f.scalarOrThrow("select count(*) from xt_accountset where typeflag=0").toInt());
    QCOMPARE(rowOfSetting(m, 4), -1); // receiptsample is typeflag 1
    // Ordered by remark, then by key.
    for (int r = 1; r < m.rowCount(); ++r) {
        const AccountSetRow &a = m.rowAt(r - 1);
        const AccountSetRow &b = m.rowAt(r);
        QVERIFY2(a.remark < b.remark || (a.remark == b.remark && a.cfgkey <= b.cfgkey),
                 qPrintable(a.cfgkey + " / " + b.cfgkey));
    }
    QVERIFY(rowOfSetting(m, 40) < rowOfSetting(m, kEditMinus)); // "aaa" before "editminus"
    // Four rule rows, matching the four rows of xt_billconfig in the fixture.
    QCOMPARE(s.rules().rowCount(), 4);
    // A fresh load counts as unchanged, so closing right away has nothing to save.
    QVERIFY(!s.hasChanges());
}

void TestSystemSettings::settingValueIsNormalisedWhenPosted_data()
{
    QTest::addColumn<qint64>("id");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("stored");

    // Yes/no rows keep only "0" or "1"; any other text, the empty string included, becomes "1".
    QTest::newRow("yes/no: abc") << kEditMinus << "abc"
                                 << "1";
    QTest::newRow("yes/no: empty") << kEditMinus << ""
                                   << "1";
    QTest::newRow("yes/no: 2") << kEditMinus << "2"
                               << "1";
    QTest::newRow("yes/no: 0 stays") << kEditMinus << "0"
                                     << "0";
    QTest::newRow("yes/no: 1 stays") << kEditMinus << "1"
                                     << "1";
    // The row count accepts 1 to 2000. Zero, 2001, negatives and non-numbers become "4", and
    // leading zeros are dropped ("007" is stored as "7").
    QTest::newRow("rowcnt: 0") << kRowCnt << "0"
                               << "4";
    QTest::newRow("rowcnt: 2001") << kRowCnt << "2001"
                                  << "4";
    QTest::newRow("rowcnt: -3") << kRowCnt << "-3"
                                << "4";
    QTest::newRow("rowcnt: non-number") << kRowCnt << "abc"
                                        << "4";
    QTest::newRow("rowcnt: 12") << kRowCnt << "12"
                                << "12";
    QTest::newRow("rowcnt: 007") << kRowCnt << "007"
                                 << "7";
    QTest::newRow("rowcnt: 1") << kRowCnt << "1"
                               << "1";
    QTest::newRow("rowcnt: 2000") << kRowCnt << "2000"
                                  << "2000";
    QTest::newRow("text row untouched") << kSoftName << " 我的宾馆 "
                                        << " 我的宾馆 ";
}

// Normalisation happens in setData, before any save: data() already returns the stored form, and
// save writes that same string.
void TestSystemSettings::settingValueIsNormalisedWhenPosted()
{
    QFETCH(qint64, id);
    QFETCH(QString, typed);
    QFETCH(QString, stored);

    test::DataFolderFixture f;
    SystemSettings s(f.dm());
    const ModelCheckers checkers(s);
    s.load();
    AccountSetModel &m = s.settings();
    const int row = rowOfSetting(m, id);
    QVERIFY(row >= 0);
    QVERIFY(m.setData(m.index(row, AccountSetModel::ColValue), typed));
    QCOMPARE(m.data(m.index(row, AccountSetModel::ColValue)).toString(), stored);
    s.save();
    QCOMPARE(f.scalarOrThrow("select cfgvalues from xt_accountset where accountsetid=?", {id}).toString(), stored);
}

void TestSystemSettings::ruleExample_data()
{
    QTest::addColumn<QString>("codetype");
    QTest::addColumn<QString>("separator");
    QTest::addColumn<bool>("dateseparator");
    QTest::addColumn<QString>("startno");
    QTest::addColumn<QString>("example");

    // The example is the mark, the date part in the order codetype names, and then startno, joined
    // by the separator. The date flag decides whether the separator also goes between date fields.
    // For 月年 with ".": SK, 03, 2024 and 01 give "SK.03.2024.01". With 自定义 there is no date part,
    // and an empty separator runs everything together.
    QTest::newRow("年月, date separator") << "年月"
                                          << "-" << true << "0001"
                                          << "SK-2024-03-0001";
    QTest::newRow("年月, no date separator") << "年月"
                                             << "-" << false << "0001"
                                             << "SK-202403-0001";
    QTest::newRow("自定义") << "自定义"
                            << "-" << true << "0001"
                            << "SK-0001";
    QTest::newRow("年") << "年"
                        << "-" << true << "001"
                        << "SK-2024-001";
    QTest::newRow("月年") << "月年"
                          << "." << true << "01"
                          << "SK.03.2024.01";
    QTest::newRow("年月日") << "年月日"
                            << "-" << true << "0001"
                            << "SK-2024-03-05-0001";
    QTest::newRow("月日年, no date separator") << "月日年"
                                               << "-" << false << "00001"
                                               << "SK-03052024-00001";
    QTest::newRow("no separator") << "年月日"
                                  << "" << true << "0001"
                                  << "SK202403050001";
}

// Checks the free function BillNumberExample and the model's computed ColExample column against
// the same expected string. The model reads the date from setToday, so that is set before any
// edit.
void TestSystemSettings::ruleExample()
{
    QFETCH(QString, codetype);
    QFETCH(QString, separator);
    QFETCH(bool, dateseparator);
    QFETCH(QString, startno);
    QFETCH(QString, example);

    BillNumberRule rule;
    rule.billmark = "SK";
    rule.codetype = codetype;
    rule.separator = separator;
    rule.dateseparator = dateseparator;
    rule.startno = startno;
    QCOMPARE(BillNumberExample(rule, kDay), example);

    // The same rule typed into the receipt rule row is stored with that example.
    test::DataFolderFixture f;
    SystemSettings s(f.dm());
    const ModelCheckers checkers(s);
    s.load();
    BillConfigModel &m = s.rules();
    m.setToday(kDay);
    // The receipt rule row is the one stored under billconfigid 4, as the queries after save show.
    const int row = rowOfRule(m, RuleReceipts);
    QVERIFY(m.setData(m.index(row, BillConfigModel::ColBillMark), "SK"));
    QVERIFY(m.setData(m.index(row, BillConfigModel::ColCodeType), codetype));
    QVERIFY(m.setData(m.index(row, BillConfigModel::ColSeparator), separator));
    QVERIFY(m.setData(m.index(row, BillConfigModel::ColStartNo), startno));
    QVERIFY(m.setData(m.index(row, BillConfigModel::ColDateSeparator), dateseparator));
    // Each setData posts the row and recomputes the example, so after the last edit the example
    // reflects all five values.
    QCOMPARE(m.data(m.index(row, BillConfigModel::ColExample)).toString(), example);
    s.save();
    QCOMPARE(f.scalarOrThrow("select example from xt_billconfig where billconfigid=4").toString(), example);
    // The bool flag is stored as the integer 1 or 0.
    QCOMPARE(f.scalarOrThrow("select dateseparator from xt_billconfig where billconfigid=4").toInt(),
             dateseparator ? 1 : 0);
}

// Loading leaves out-of-list values as they are. The first post of the row repairs it: codetype 周
// becomes 自定义, startno "5" becomes "0001", and the example is rebuilt from the repaired values.
void TestSystemSettings::ruleRowIsNormalisedWhenPosted()
{
    test::DataFolderFixture f;
    // A rule row holding values outside the pick lists.
    f.dm().writeOrThrow("update xt_billconfig set billmark='KH',codetype='周',separator='-',startno='5',"
                        "example='old' where billconfigid=2");
    SystemSettings s(f.dm());
    const ModelCheckers checkers(s);
    s.load();
    BillConfigModel &m = s.rules();
    m.setToday(kDay);
    const int row = rowOfRule(m, RuleCustomers);
    QCOMPARE(m.rowAt(row).codetype, QString("周")); // loading changes nothing

    // Any post of the row repairs it, here a toggle of the other flag.
    QVERIFY(m.toggle(m.index(row, BillConfigModel::ColNoType)));
    QCOMPARE(m.rowAt(row).codetype, QString("自定义"));
    QCOMPARE(m.rowAt(row).startno, QString("0001"));
    QCOMPARE(m.rowAt(row).example, QString("KH-0001"));

    // The mark is cut to 8 characters, the separator to one.
    QVERIFY(m.setData(m.index(row, BillConfigModel::ColBillMark), "ABCDEFGHIJ"));
    // "--" is cut to "-", so the example keeps a single separator.
    QVERIFY(m.setData(m.index(row, BillConfigModel::ColSeparator), "--"));
    QCOMPARE(m.rowAt(row).billmark, QString("ABCDEFGH"));
    QCOMPARE(m.rowAt(row).example, QString("ABCDEFGH-0001"));
    // Read-only and computed columns refuse edits.
    QVERIFY(!m.setData(m.index(row, BillConfigModel::ColBillType), "x"));
    QVERIFY(!m.setData(m.index(row, BillConfigModel::ColExample), "x"));
    QCOMPARE(m.rowAt(row).billtype, QString("客户目录"));

    // Row 2's notype was 0 before the toggle, so it is stored as 1. Rows not posted are written
    // back unchanged.
    s.save();
    QCOMPARE(f.scalarOrThrow("select codetype||'|'||startno||'|'||billmark||'|'||separator||'|'||example||'|'||notype"
                             " from xt_billconfig where billconfigid=2")
                 .toString(),
             QString("自定义|0001|ABCDEFGH|-|ABCDEFGH-0001|1"));
    // Rows nobody touched keep what they had.
    QCOMPARE(f.scalarOrThrow("select codetype from xt_billconfig where billconfigid=4").toString(), QString("年月日"));
}

void TestSystemSettings::toggleThenCloseOrSave_data()
{
    QTest::addColumn<int>("toggles");
    QTest::addColumn<bool>("save");
    QTest::addColumn<QString>("stored");

    // The yes/no row starts at "0", and each double-click flips it. Exit discards every flip,
    // while save stores the value after an odd or even count.
    QTest::newRow("twice, exit") << 2 << false << "0";
    QTest::newRow("once, exit") << 1 << false << "0";
    QTest::newRow("once, save") << 1 << true << "1";
    QTest::newRow("twice, save") << 2 << true << "0";
    QTest::newRow("three times, save") << 3 << true << "1";
}

// Drives the modal dialog from inside the callback that test::WhenModalShown calls once the dialog
// is shown. The callback returns false for any other widget. The model checkers are created there
// because the dialog's data exists only while it runs.
void TestSystemSettings::toggleThenCloseOrSave()
{
    QFETCH(int, toggles);
    QFETCH(bool, save);
    QFETCH(QString, stored);

    test::DataFolderFixture f;
    QCOMPARE(f.scalarOrThrow("select cfgvalues from xt_accountset where accountsetid=3").toString(), QString("0"));
    bool opened = false;
    QStringList shownValues;
    test::WhenModalShown([&](QWidget *w) {
        auto *dlg = qobject_cast<SystemSettingsDialog *>(w);
        if (!dlg)
            return false;
        const ModelCheckers checkers(dlg->data());
        opened = true;
        AccountSetModel &m = dlg->data().settings();
        const QModelIndex cell = m.index(rowOfSetting(m, kEditMinus), AccountSetModel::ColValue);
        for (int i = 0; i < toggles; ++i) {
            doubleClickCell(dlg->settingsView(), cell);
            // cell.data() is read right after each double-click, so the list records the value
            // shown after every flip: "1", "0", "1"…
            shownValues << cell.data().toString();
        }
        (save ? dlg->saveButton() : dlg->exitButton())->click();
        return true;
    });
    // Returns only after the callback has pressed save or exit. The result tells whether the
    // settings were saved.
    const bool saved = OpenSystemSettings(f.dm(), nullptr);
    QVERIFY(opened);
    QCOMPARE(saved, save);
    QStringList expectedShown;
    for (int i = 0; i < toggles; ++i)
        expectedShown << (i % 2 == 0 ? "1" : "0");
    QCOMPARE(shownValues, expectedShown);
    QCOMPARE(f.scalarOrThrow("select cfgvalues from xt_accountset where accountsetid=3").toString(), stored);
    // Neither save nor exit may leave a transaction open on the shared connection.
    QVERIFY(!f.dm().inTransaction());
}

// Edits live only in the models until save. Neither this connection, through LoadSettings, nor a
// second connection sees them. No transaction is open, so another writer can update a row the
// screen has loaded without blocking.
void TestSystemSettings::editsStayInvisibleAndNothingIsLockedUntilSave()
{
    test::DataFolderFixture f;
    OtherConnection other(f.dm().source());
    SystemSettingsDialog dlg(f.dm());
    const ModelCheckers checkers(dlg.data());
    dlg.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dlg));

    AccountSetModel &m = dlg.data().settings();
    // setValue and toggle by row number go through the same posting and normalising as setData.
    QVERIFY(m.setValue(rowOfSetting(m, kRowCnt), "12"));
    QVERIFY(m.toggle(rowOfSetting(m, kEditMinus)));
    BillConfigModel &rules = dlg.data().rules();
    QVERIFY(rules.setData(rules.index(rowOfRule(rules, RuleReceipts), BillConfigModel::ColBillMark), "SJ"));

    // Neither this module nor another connection sees the edits.
    QCOMPARE(other.value(kRowCnt), QString("5"));
    QCOMPARE(f.scalarOrThrow("select cfgvalues from xt_accountset where accountsetid=2").toString(), QString("5"));
    QCOMPARE(f.scalarOrThrow("select billmark from xt_billconfig where billconfigid=4").toString(), QString("SK"));
    AppSettings loaded;
    LoadSettings(f.dm(), loaded);
    QCOMPARE(loaded.rowcnt, 6);
    QVERIFY(!loaded.editminus);
    QVERIFY(!f.dm().inTransaction());
    // Other writers are not blocked while the screen is open.
    other.dm.writeOrThrow("update xt_accountset set cfgvalues='阳光' where accountsetid=1");

    dlg.saveButton()->click();
    QVERIFY(dlg.saved());
    QCOMPARE(dlg.result(), int(QDialog::Accepted));
    QCOMPARE(other.value(kRowCnt), QString("12"));
    QCOMPARE(other.value(kEditMinus), QString("1"));
    QCOMPARE(other.dm.scalarOrThrow("select billmark from xt_billconfig where billconfigid=4").toString(),
             QString("SJ"));
    // A row the screen did not change keeps what the other writer put there.
    QCOMPARE(other.value(kSoftName), QString("阳光"));
    LoadSettings(f.dm(), loaded);
    QCOMPARE(loaded.rowcnt, 13);
    QVERIFY(loaded.editminus);
}

// The trigger aborts every update of xt_billconfig. Settings rows are written before rule rows, so
// the failed save must also undo the row count write already made. The dialog shows a message
// starting with 保存失败！, stays open and unsaved, and keeps the edits. Once the trigger is dropped, a
// second save writes both changes.
void TestSystemSettings::saveWritesEverythingOrNothing()
{
    test::DataFolderFixture f;
    // Make every rule update fail, after the settings rows have been written.
    test::CreateTrigger(
        f.dm(), "create trigger no_rules before update on xt_billconfig begin select raise(abort,'blocked'); end");
    SystemSettingsDialog dlg(f.dm());
    const ModelCheckers checkers(dlg.data());
    dlg.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dlg));
    AccountSetModel &m = dlg.data().settings();
    BillConfigModel &rules = dlg.data().rules();
    QVERIFY(m.setValue(rowOfSetting(m, kRowCnt), "30"));
    QVERIFY(rules.toggle(rules.index(rowOfRule(rules, RuleRooms), BillConfigModel::ColNoType)));

    {
        test::MessageBoxAnswerer answerer;
        dlg.saveButton()->click();
        QTRY_COMPARE(answerer.texts.size(), 1);
        QVERIFY2(answerer.texts.first().startsWith("保存失败！"), qPrintable(answerer.texts.first()));
    }
    QVERIFY(!dlg.saved());
    QVERIFY(dlg.isVisible());
    QVERIFY(!f.dm().inTransaction());
    QCOMPARE(f.scalarOrThrow("select cfgvalues from xt_accountset where accountsetid=2").toString(), QString("5"));

    // The edits are still there; once the obstacle is gone they are all written.
    test::DropTrigger(f.dm(), "no_rules", "xt_billconfig");
    dlg.saveButton()->click();
    QVERIFY(dlg.saved());
    QCOMPARE(f.scalarOrThrow("select cfgvalues from xt_accountset where accountsetid=2").toString(), QString("30"));
    // The rooms rule row is billconfigid 1, whose notype toggle was kept across the failed save.
    QCOMPARE(f.scalarOrThrow("select notype from xt_billconfig where billconfigid=1").toInt(), 1);
}

// A key press on the current cell opens a line editor that starts with that character. Return
// commits it, and the row is normalised at once ("007" becomes "7"). Text still in an open editor
// is not in the table until save commits the editor first, where "abc" on the yes/no row becomes
// "1".
void TestSystemSettings::typedValueAndOpenEditorArePostedOnSave()
{
    test::DataFolderFixture f;
    SystemSettingsDialog dlg(f.dm());
    const ModelCheckers checkers(dlg.data());
    dlg.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dlg));
    dlg.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&dlg));
    QTableView *view = dlg.settingsView();
    AccountSetModel &m = dlg.data().settings();

    // Typing into the cell and moving on posts the row.
    const QModelIndex rowcnt = m.index(rowOfSetting(m, kRowCnt), AccountSetModel::ColValue);
    view->setFocus();
    view->setCurrentIndex(rowcnt);
    QTest::keyClick(view, '0');
    auto *editor = qobject_cast<QLineEdit *>(view->indexWidget(rowcnt));
    QVERIFY(editor);
    QTest::keyClicks(editor, "07");
    QCOMPARE(editor->text(), QString("007"));
    QTest::keyClick(editor, Qt::Key_Return);
    QTRY_COMPARE(rowcnt.data().toString(), QString("7"));

    // A value still in an open editor is posted by saving.
    const QModelIndex yesNo = m.index(rowOfSetting(m, kEditMinus), AccountSetModel::ColValue);
    view->setCurrentIndex(yesNo);
    QTest::keyClick(view, 'a');
    editor = qobject_cast<QLineEdit *>(view->indexWidget(yesNo));
    QVERIFY(editor);
    QTest::keyClicks(editor, "bc");
    QCOMPARE(editor->text(), QString("abc"));
    QCOMPARE(f.scalarOrThrow("select cfgvalues from xt_accountset where accountsetid=3").toString(), QString("0"));
    dlg.saveButton()->click();
    QVERIFY(dlg.saved());
    QCOMPARE(f.scalarOrThrow("select cfgvalues from xt_accountset where accountsetid=2").toString(), QString("7"));
    QCOMPARE(f.scalarOrThrow("select cfgvalues from xt_accountset where accountsetid=3").toString(), QString("1"));
}

void TestSystemSettings::ellipsisAsksForTheValue_data()
{
    QTest::addColumn<qint64>("id");
    QTest::addColumn<bool>("throughEditor");
    QTest::addColumn<QString>("answer");
    QTest::addColumn<bool>("accept");
    QTest::addColumn<QString>("value");

    // The answer from the input box is trimmed and then normalised like typed text. A blank answer
    // or a cancel leaves the stored "5". The last row uses the action named "ellipsis" inside an
    // open editor instead of the painted button.
    QTest::newRow("rowcnt, trimmed") << kRowCnt << false << "  12  " << true << "12";
    QTest::newRow("rowcnt, out of range") << kRowCnt << false << "0" << true << "4";
    QTest::newRow("empty answer changes nothing") << kRowCnt << false << "   " << true << "5";
    QTest::newRow("cancel changes nothing") << kRowCnt << false << "9" << false << "5";
    QTest::newRow("yes/no row") << kEditMinus << false << "abc" << true << "1";
    QTest::newRow("button in the open editor") << kRowCnt << true << "8" << true << "8";
}

void TestSystemSettings::ellipsisAsksForTheValue()
{
    QFETCH(qint64, id);
    QFETCH(bool, throughEditor);
    QFETCH(QString, answer);
    QFETCH(bool, accept);
    QFETCH(QString, value);

    test::DataFolderFixture f;
    SystemSettingsDialog dlg(f.dm());
    const ModelCheckers checkers(dlg.data());
    dlg.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dlg));
    QTableView *view = dlg.settingsView();
    AccountSetModel &m = dlg.data().settings();
    const QModelIndex cell = m.index(rowOfSetting(m, id), AccountSetModel::ColValue);
    view->setCurrentIndex(cell);

    // The answerer supplies one reply per input box: a string is typed and accepted, and nullopt
    // cancels. It records each box's title and label.
    test::TextInputAnswerer input({accept ? std::optional<QString>(answer) : std::nullopt});
    if (throughEditor) {
        view->edit(cell);
        auto *editor = qobject_cast<QLineEdit *>(view->indexWidget(cell));
        QVERIFY(editor);
        auto *button = editor->findChild<QAction *>("ellipsis");
        QVERIFY(button);
        button->trigger();
    } else {
        // The delegate's static ellipsisRect gives where the button is painted inside the cell, so
        // a click at its centre hits the button rather than starting an edit.
        const QRect rect = SettingsCellDelegate::ellipsisRect(view->visualRect(cell));
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, rect.center());
    }
    QCOMPARE(input.titles, QStringList{"输入值"});
    QCOMPARE(input.labels, QStringList{"值："});
    QCOMPARE(cell.data().toString(), value);
    // The input box path leaves no editor open on the cell, including when it started from one.
    QVERIFY(!view->indexWidget(cell));
}

// Flag cells show "√" when set and nothing otherwise, and a double-click flips them without
// opening an editor. The date pattern is edited through a combo filled from CodeTypeChoices. It is
// committed when the focus moves to another cell, here by double-clicking the example column. That
// column and the bill type column open no editor. The mark's editor limits input to 8 characters.
void TestSystemSettings::ruleGridTogglesAndPickLists()
{
    test::DataFolderFixture f;
    SystemSettingsDialog dlg(f.dm());
    const ModelCheckers checkers(dlg.data());
    dlg.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dlg));
    dlg.tabs()->setCurrentIndex(1);
    QCOMPARE(dlg.tabs()->tabText(0), QString("功能配置"));
    QCOMPARE(dlg.tabs()->tabText(1), QString("编号配置"));
    QTableView *view = dlg.rulesView();
    BillConfigModel &m = dlg.data().rules();
    m.setToday(kDay);
    const int row = rowOfRule(m, RuleReceipts); // SK, 年月日, "-", 0001, date separator no, daily serial yes

    const QModelIndex notype = m.index(row, BillConfigModel::ColNoType);
    const QModelIndex dateSep = m.index(row, BillConfigModel::ColDateSeparator);
    QCOMPARE(notype.data().toString(), QString("√"));
    QCOMPARE(dateSep.data().toString(), QString());
    doubleClickCell(view, notype);
    QCOMPARE(notype.data().toString(), QString());
    doubleClickCell(view, dateSep);
    QCOMPARE(dateSep.data().toString(), QString("√"));
    // With the date flag now set, the separator goes between year, month and day as well.
    QCOMPARE(m.index(row, BillConfigModel::ColExample).data().toString(), QString("SK-2024-03-05-0001"));

    // The date pattern comes from its pick list.
    const QModelIndex codetype = m.index(row, BillConfigModel::ColCodeType);
    doubleClickCell(view, codetype);
    auto *combo = qobject_cast<QComboBox *>(view->indexWidget(codetype));
    QVERIFY(combo);
    QStringList items;
    for (int i = 0; i < combo->count(); ++i)
        items << combo->itemText(i);
    QCOMPARE(items, CodeTypeChoices());
    QCOMPARE(combo->currentText(), QString("年月日"));
    combo->setCurrentIndex(combo->findText("年月"));
    // Double-clicking the example leaves the combo and posts the row; the example is computed.
    doubleClickCell(view, m.index(row, BillConfigModel::ColExample));
    // QTRY is used because the editor commit and the row post can finish after the click events
    // have been handled.
    QTRY_COMPARE(m.index(row, BillConfigModel::ColExample).data().toString(), QString("SK-2024-03-0001"));
    QVERIFY(!view->indexWidget(codetype));
    QVERIFY(!view->indexWidget(m.index(row, BillConfigModel::ColExample)));
    // Read-only columns open no editor.
    doubleClickCell(view, m.index(row, BillConfigModel::ColBillType));
    QVERIFY(!view->indexWidget(m.index(row, BillConfigModel::ColBillType)));

    // The mark's editor takes at most 8 characters.
    const QModelIndex mark = m.index(row, BillConfigModel::ColBillMark);
    doubleClickCell(view, mark);
    auto *edit = qobject_cast<QLineEdit *>(view->indexWidget(mark));
    QVERIFY(edit);
    QCOMPARE(edit->maxLength(), 8);

    dlg.saveButton()->click();
    QVERIFY(dlg.saved());
    QCOMPARE(f.scalarOrThrow("select codetype||'|'||notype||'|'||dateseparator||'|'||example from xt_billconfig"
                             " where billconfigid=4")
                 .toString(),
             QString("年月|0|1|SK-2024-03-0001"));
}

// Neither model inserts rows, and the view adds none when the cursor moves past the last row or
// Insert is pressed. Saving afterwards leaves the fixture's 17 settings rows and 4 rule rows.
void TestSystemSettings::gridsAcceptNoNewRows()
{
    test::DataFolderFixture f;
    SystemSettingsDialog dlg(f.dm());
    const ModelCheckers checkers(dlg.data());
    dlg.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dlg));
    const int settingRows = dlg.data().settings().rowCount();
    QVERIFY(!dlg.data().settings().insertRows(settingRows, 1));
    QVERIFY(!dlg.data().rules().insertRows(0, 1));
    QTableView *view = dlg.settingsView();
    view->setCurrentIndex(dlg.data().settings().index(settingRows - 1, AccountSetModel::ColValue));
    QTest::keyClick(view, Qt::Key_Down);
    QTest::keyClick(view, Qt::Key_Insert);
    QCOMPARE(dlg.data().settings().rowCount(), settingRows);
    QCOMPARE(dlg.data().rules().rowCount(), 4);
    dlg.saveButton()->click();
    QCOMPARE(f.scalarOrThrow("select count(*) from xt_accountset").toInt(), 17);
    QCOMPARE(f.scalarOrThrow("select count(*) from xt_billconfig").toInt(), 4);
}

void TestSystemSettings::drawingColours()
{
    test::DataFolderFixture f;
    SystemSettingsDialog dlg(f.dm());
    const ModelCheckers checkers(dlg.data());
    dlg.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dlg));
    QTableView *view = dlg.settingsView();
    AccountSetModel &m = dlg.data().settings();
    // Without focus the current cell keeps the delegate's own colour rather than the focused
    // selection's. qWait lets the view repaint before grabbing it.
    view->clearFocus();
    view->setCurrentIndex(m.index(2, AccountSetModel::ColValue));
    QTest::qWait(20);
    const QImage image = view->viewport()->grab().toImage();
    const QPalette pal = view->palette();
    // Samples a point just inside the cell's bottom-left corner, clear of the grid lines and of
    // the text.
    auto colourAt = [&](int row, int column) {
        const QRect r = view->visualRect(m.index(row, column));
        return QColor(image.pixel(r.left() + 2, r.bottom() - 3));
    };
    // Value cells alternate between Base and ToolTipBase by row. Read-only name and remark cells
    // use Button. The current value cell is painted cyan (0,255,255).
    QCOMPARE(colourAt(0, AccountSetModel::ColValue), pal.color(QPalette::Base));
    QCOMPARE(colourAt(1, AccountSetModel::ColValue), pal.color(QPalette::ToolTipBase));
    QCOMPARE(colourAt(3, AccountSetModel::ColValue), pal.color(QPalette::ToolTipBase));
    QCOMPARE(colourAt(0, AccountSetModel::ColName), pal.color(QPalette::Button));
    QCOMPARE(colourAt(1, AccountSetModel::ColRemark), pal.color(QPalette::Button));
    QCOMPARE(colourAt(2, AccountSetModel::ColValue), QColor(0, 255, 255));

    // A selected read-only cell stays on the button face.
    view->setCurrentIndex(m.index(1, AccountSetModel::ColName));
    QTest::qWait(20);
    const QImage second = view->viewport()->grab().toImage();
    const QRect r = view->visualRect(m.index(1, AccountSetModel::ColName));
    QCOMPARE(QColor(second.pixel(r.left() + 2, r.bottom() - 3)), pal.color(QPalette::Button));
    const QRect old = view->visualRect(m.index(2, AccountSetModel::ColValue));
    QCOMPARE(QColor(second.pixel(old.left() + 2, old.bottom() - 3)), pal.color(QPalette::Base));
}

// Title and minimum size are checked before show. Escape in the grid rejects the dialog and
// discards the unsaved "99".
void TestSystemSettings::escapeClosesWithoutSavingAndMinimumSize()
{
    test::DataFolderFixture f;
    SystemSettingsDialog dlg(f.dm());
    const ModelCheckers checkers(dlg.data());
    QCOMPARE(dlg.windowTitle(), QString("系统设置"));
    QCOMPARE(dlg.minimumSize(), QSize(835, 500));
    dlg.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dlg));
    AccountSetModel &m = dlg.data().settings();
    QVERIFY(m.setValue(rowOfSetting(m, kRowCnt), "99"));
    dlg.settingsView()->setFocus();
    QTest::keyClick(dlg.settingsView(), Qt::Key_Escape);
    QTRY_VERIFY(!dlg.isVisible());
    QCOMPARE(dlg.result(), int(QDialog::Rejected));
    QVERIFY(!dlg.saved());
    QCOMPARE(f.scalarOrThrow("select cfgvalues from xt_accountset where accountsetid=2").toString(), QString("5"));
}

// QTEST_MAIN creates the application and runs every private slot. The .moc include is needed
// because the Q_OBJECT class is declared in this .cpp.
QTEST_MAIN(TestSystemSettings)
#include "tst_SystemSettings.moc"
