/*
 * Checks LookupCombo against a table seeded with 600 companies by driving its line edit with
 * simulated keys and clicks, then reading back the popup state, the result count, the shown rows
 * and the emitted signals. Each test builds its own Fixture. The Fixture commits the rows in one
 * transaction, sets which columns are searched and shown, and shows a window holding the combo and
 * a second button that can take focus away. The tests depend on the popup opening as text is
 * typed, on picked carrying the chosen record, and on enterPressed firing only while the list is
 * hidden.
 */
#include "TestSupport.h"

#include "store/ui/LookupCombo.h"

#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QSqlRecord>
#include <QTableView>
#include <QVBoxLayout>
#include <QtTest>

using namespace qelvo;

// The lookup field over a catalogue with more rows than one fetch brings.
class TestLookupCombo : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void typingSearchesAndEnterPicks();
    void wildcardCharactersAreSearchText_data();
    void wildcardCharactersAreSearchText();
    void walksPastTheFirstFetch();
    void escapeAndOutsideClickHideTheList();
};

namespace {

// Built fresh in every test, so each test starts with an empty line edit, a hidden list and the
// same 600 rows.
struct Fixture
{
    test::DataFolderFixture f;
    QWidget window;
    LookupCombo *combo = nullptr;
    QPushButton *elsewhere = nullptr;

    Fixture()
    {
        // Rows go in through the data folder's shared connection inside one transaction, and are
        // committed before the combo is made and searched.
        QSqlDatabase db = f.dm().ShareConn();
        db.transaction();
        QSqlQuery q(db);
        q.prepare("insert into aa_company(companyid,tablecode,name,namecode) values(?,?,?,?)");
        for (int i = 1; i <= 600; ++i) {
            q.addBindValue(i);
            // Codes are zero-padded to five digits, so row 300 gets "00300", the code that
            // walksPastTheFirstFetch expects.
            q.addBindValue(QString("%1").arg(i, 5, 10, QChar('0')));
            // Row 77 is the only name with a quote or a percent sign, and row 78 is the only one
            // with an underscore. The generated names such as "客户5" contain neither, so each
            // wildcard case has at most one true match.
            q.addBindValue(i == 77 ? QString("O'Brien 100%") : i == 78 ? QString("客户_78") : QString("客户%1").arg(i));
            q.addBindValue(i == 77 ? QString("OB") : QString("KH%1").arg(i));
            q.exec();
        }
        db.commit();
        auto *layout = new QVBoxLayout(&window);
        combo = new LookupCombo(f.dm(), &window);
        combo->setSearch("aa_company", {"tablecode", "name", "namecode"}, "tablecode", {"tablecode", "name"},
                         {"编号", "名称"});
        elsewhere = new QPushButton("x", &window);
        layout->addWidget(combo);
        layout->addWidget(elsewhere);
        layout->addStretch();
        window.resize(500, 400);
        window.show();
        // The window must be active before setFocus, so that the simulated keys reach the combo's
        // line edit.
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        combo->setFocus();
    }
};

} // namespace

void TestLookupCombo::typingSearchesAndEnterPicks()
{
    Fixture fx;
    QSignalSpy picked(fx.combo, &LookupCombo::picked);
    QSignalSpy moved(fx.combo, &LookupCombo::enterPressed);
    // A quote and a percent sign typed by the operator are search text, not SQL.
    QTest::keyClicks(fx.combo->lineEdit(), "o'b");
    QVERIFY(fx.combo->isPopupVisible());
    QCOMPARE(fx.combo->resultCount(), 1);
    // The second caption sits at model column 2, not 1, so the view's model carries one column
    // ahead of the two shown columns. The wildcard test reads names from column 2 for the same
    // reason.
    QCOMPARE(fx.combo->resultView()->model()->headerData(2, Qt::Horizontal).toString(), QString("名称"));
    QTest::keyClick(fx.combo->lineEdit(), Qt::Key_Return);
    QCOMPARE(picked.size(), 1);
    QCOMPARE(picked.first().first().value<QSqlRecord>().value("name").toString(), QString("O'Brien 100%"));
    QVERIFY(!fx.combo->isPopupVisible());
    // Enter with the list hidden moves on.
    QTest::keyClick(fx.combo->lineEdit(), Qt::Key_Return);
    QCOMPARE(moved.size(), 1);
    QCOMPARE(picked.size(), 1);
}

void TestLookupCombo::wildcardCharactersAreSearchText_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QStringList>("names");
    // Each row pairs typed text with the exact names it must list. If "%" or "_" were treated as
    // wildcards, "0%1" and "5_0" would match codes such as "00100" or "00500"; taken literally,
    // they match nothing.
    QTest::newRow("percent") << "%" << QStringList{"O'Brien 100%"};
    QTest::newRow("underscore") << "_" << QStringList{"客户_78"};
    QTest::newRow("percent between digits") << "0%1" << QStringList{};
    QTest::newRow("underscore between digits") << "5_0" << QStringList{};
    QTest::newRow("backslash") << "\\" << QStringList{};
}

void TestLookupCombo::wildcardCharactersAreSearchText()
{
    QFETCH(QString, typed);
    QFETCH(QStringList, names);
    Fixture fx;
    QTest::keyClicks(fx.combo->lineEdit(), typed);
    QCOMPARE(fx.combo->resultCount(), names.size());
    QAbstractItemModel *model = fx.combo->resultView()->model();
    QStringList shown;
    for (int row = 0; row < model->rowCount(); ++row)
        shown << model->index(row, 2).data().toString();
    QCOMPARE(shown, names);
}

void TestLookupCombo::walksPastTheFirstFetch()
{
    Fixture fx;
    QSignalSpy picked(fx.combo, &LookupCombo::picked);
    // The result "00300" shows that F4 opens the list with the first row current: 300 Downs reach
    // "00301" and one Up returns to "00300". Reaching that row makes the list bring in rows beyond
    // its first fetch.
    QTest::keyClick(fx.combo->lineEdit(), Qt::Key_F4); // the arrow's key: all rows
    QVERIFY(fx.combo->isPopupVisible());
    for (int i = 0; i < 300; ++i)
        QTest::keyClick(fx.combo->lineEdit(), Qt::Key_Down);
    QTest::keyClick(fx.combo->lineEdit(), Qt::Key_Up);
    QTest::keyClick(fx.combo->lineEdit(), Qt::Key_Return);
    QCOMPARE(picked.size(), 1);
    QCOMPARE(picked.first().first().value<QSqlRecord>().value("tablecode").toString(), QString("00300"));
}

void TestLookupCombo::escapeAndOutsideClickHideTheList()
{
    Fixture fx;
    // "kh1" matches the namecode column, so the list opens.
    QTest::keyClicks(fx.combo->lineEdit(), "kh1");
    QVERIFY(fx.combo->isPopupVisible());
    QTest::keyClick(fx.combo->lineEdit(), Qt::Key_Escape);
    QVERIFY(!fx.combo->isPopupVisible());
    // After Escape, a further keystroke opens the list again.
    QTest::keyClicks(fx.combo->lineEdit(), "2");
    QVERIFY(fx.combo->isPopupVisible());
    QTest::mouseClick(fx.elsewhere, Qt::LeftButton);
    QVERIFY(!fx.combo->isPopupVisible());
    // Hiding the field takes its list along.
    QTest::keyClicks(fx.combo->lineEdit(), "3");
    QVERIFY(fx.combo->isPopupVisible());
    fx.combo->hide();
    QVERIFY(!fx.combo->isPopupVisible());
}

QTEST_MAIN(TestLookupCombo)
#include "tst_LookupCombo.moc"
