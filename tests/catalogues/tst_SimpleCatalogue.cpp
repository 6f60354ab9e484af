/*
 * Tests the storage layer for three small catalogues (units, payment methods, remarks), and its
 * list screen and edit dialog. Most cases start from an EmptyCatalogues fixture and add rows
 * through SimpleCatalogue::insert via seed. They then drive the widgets with key clicks and check
 * both the widgets and the database through scalar queries. MessageBoxAnswerer records the text
 * and title of each message box and answers with a preset button. editorOn builds an edit dialog
 * wired to a list screen through ListAccess callbacks. The _data slots that call addKinds run
 * their test once per catalogue kind.
 */
#include "TestSupport.h"

#include "catalogues/SimpleCatalogue.h"
#include "catalogues/ui/SimpleCatalogueDialog.h"
#include "lists/SqlListModel.h"
#include "lists/ui/ListView.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

using namespace qelvo;
using Mode = RecordEditDialog::Mode;
using R = CatalogueSaveResult;

// QTest::addColumn and QFETCH store test data in QVariant, so both enum types must be declared as
// metatypes or the data-driven tests do not compile.
Q_DECLARE_METATYPE(CatalogueKind)
Q_DECLARE_METATYPE(QMessageBox::StandardButton)

namespace {

// Types text key by key; characters beyond Latin-1 arrive as key events with text, as
// an input method delivers them.
void addKinds()
{
    // One row per catalogue kind under the column "kind", so each test whose _data slot calls this
    // runs three times.
    QTest::addColumn<CatalogueKind>("kind");
    QTest::newRow("units") << CatalogueKind::Units;
    QTest::newRow("payment methods") << CatalogueKind::PaymentMethods;
    QTest::newRow("remarks") << CatalogueKind::Remarks;
}

// A new data file comes with common units, payment methods and remarks; the cases here
// start from empty catalogues, without counter rows.
struct EmptyCatalogues : test::DataFolderFixture
{
    // Clears each table and its xt_tablekey counter row so that new keys start again at 1. Several
    // checks rely on this: the first insert gets key 1 and maxkey ends at 2.
    EmptyCatalogues()
    {
        for (const char *table : {"aa_unit", "aa_chargetype", "aa_remark"}) {
            dm().writeOrThrow(QString("delete from %1").arg(table));
            dm().writeOrThrow("delete from xt_tablekey where tablename=?", {QString(table)});
        }
    }
};

// Rows written by this connection so far: an unchanged save must not move it.
qint64 writes(test::DataFolderFixture &f)
{
    // Comparing this count before and after an action shows whether a save touched the database at
    // all.
    return test::RowsWritten(f.dm());
}

// The edit dialog wired to a list screen the way the list screen wires it.
std::unique_ptr<SimpleCatalogueEditDialog> editorOn(test::DataFolderFixture &f, SimpleCatalogueDialog &list, Mode mode)
{
    // Each callback holds a reference to list, so the list screen must outlive the returned
    // dialog. In these tests the dialog is always declared after the list and is therefore
    // destroyed first.
    RecordEditDialog::ListAccess access;
    access.currentRow = [&list] { return list.currentRow(); };
    access.rowCount = [&list] { return list.listModel()->rowCount(); };
    access.selectRow = [&list](int row) { list.listView()->selectRow(row); };
    access.showKey = [&list](qint64 key) { list.showKey(key); };
    const QString keyColumn = list.descriptor().keyColumn;
    // The row reader turns a list row into a CatalogueRow, reading the key from the kind's own key
    // column. keyColumn is copied into the lambda rather than read from the descriptor on each
    // call.
    auto dialog = std::make_unique<SimpleCatalogueEditDialog>(
        f.dm(), list.descriptor().kind, mode, access,
        [&list, keyColumn](int row) {
            return CatalogueRow{list.listModel()->value(row, keyColumn).toLongLong(),
                                list.listModel()->value(row, "name").toString(),
                                list.listModel()->value(row, "namecode").toString()};
        },
        &list);
    // Showing and activating the dialog lets focusWidget checks and key clicks reach it as they
    // would for a user.
    dialog->show();
    dialog->activateWindow();
    return dialog;
}

// Inserts each name with the name's first character as its code. On empty catalogues the keys
// follow list order, so seed {"间","天"} gives 间 key 1 with code "间" and 天 key 2 with code "天".
void seed(test::DataFolderFixture &f, CatalogueKind kind, const QStringList &names)
{
    SimpleCatalogue c(f.dm(), kind);
    for (const QString &n : names) {
        CatalogueRow row{0, n, n.left(1)};
        QCOMPARE(c.insert(row), R::Saved);
    }
}

QStringList listNames(SimpleCatalogueDialog &w)
{
    QStringList names;
    // Reads names in model row order, which is the order the list screen displays.
    for (int r = 0; r < w.listModel()->rowCount(); ++r)
        names << w.listModel()->value(r, "name").toString();
    return names;
}

} // namespace

// QtTest runs the private slots in declaration order. Each _data slot supplies the rows for the
// slot of the same name without the suffix.
class TestSimpleCatalogue : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Core
    void insertKeepsTypedTextAndRefusesDuplicates_data();
    void insertKeepsTypedTextAndRefusesDuplicates();
    void updateWritesOnlyChangedColumns();
    void deleteOneAndAll();
    // Screens
    void listScreenLoadsSortedRows_data();
    void listScreenLoadsSortedRows();
    void keyboardEntryFillsMnemonicAndSaves_data();
    void keyboardEntryFillsMnemonicAndSaves();
    void saveMessages_data();
    void saveMessages();
    void unchangedEditWritesNothing();
    void editUpdatesRowAndOriginals();
    void unsavedChangesQuestion_data();
    void unsavedChangesQuestion();
    void recordButtonsWalkTheList();
    void deleting();
    void addThroughTheListScreen();
    void newDataFileComesWithCommonNames();
};

void TestSimpleCatalogue::insertKeepsTypedTextAndRefusesDuplicates_data()
{
    QTest::addColumn<CatalogueKind>("kind");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("same"); // differs only in letter case: a duplicate
    QTest::addColumn<QString>("distinct"); // would match as a pattern, but is another name
    QTest::newRow("units quote") << CatalogueKind::Units << "O'Brien"
                                 << "o'brien"
                                 << "O'Brie";
    QTest::newRow("payments wildcard") << CatalogueKind::PaymentMethods << "50%_off"
                                       << "50%_OFF"
                                       << "50x_off";
    // The identical spaced text is a duplicate, while the trimmed "押金" must be accepted as another
    // name, so insert must keep surrounding spaces as typed.
    QTest::newRow("remarks spaces") << CatalogueKind::Remarks << " 押金 "
                                    << " 押金 "
                                    << "押金";
}

void TestSimpleCatalogue::insertKeepsTypedTextAndRefusesDuplicates()
{
    QFETCH(CatalogueKind, kind);
    QFETCH(QString, name);
    QFETCH(QString, same);
    QFETCH(QString, distinct);
    EmptyCatalogues f;
    SimpleCatalogue c(f.dm(), kind);
    const CatalogueDescriptor &d = c.descriptor();

    // The code "x'y" contains a quote and is checked later to be stored exactly as given.
    CatalogueRow first{0, name, "x'y"};
    QCOMPARE(c.insert(first), R::Saved);
    // insert writes the assigned key back into the row. It is 1 because the fixture reset the
    // table's counter.
    QCOMPARE(first.key, 1);
    CatalogueRow dup{0, same, ""};
    // A refused duplicate must not use up a key: the next accepted insert still gets 2.
    QCOMPARE(c.insert(dup), R::Duplicate);
    QCOMPARE(c.messageFor(R::Duplicate), d.duplicateMessage);
    CatalogueRow other{0, distinct, ""};
    QCOMPARE(c.insert(other), R::Saved);
    QCOMPARE(other.key, 2);
    CatalogueRow empty{0, "", "abc"};
    // An empty name is refused even when a code is given.
    QCOMPARE(c.insert(empty), R::EmptyName);
    QCOMPARE(c.messageFor(R::EmptyName), d.emptyNameMessage);

    QCOMPARE(f.scalarOrThrow("select count(*) from " + d.table).toInt(), 2);
    QCOMPARE(f.scalarOrThrow("select name from " + d.table + " where " + d.keyColumn + "=1").toString(), name);
    QCOMPARE(f.scalarOrThrow("select namecode from " + d.table + " where " + d.keyColumn + "=1").toString(),
             QString("x'y"));
    // The counter moved only for the two saved rows, matching the highest key in use.
    QCOMPARE(f.scalarOrThrow("select maxkey from xt_tablekey where tablename=?", {d.table}).toInt(), 2);
    const QList<CatalogueRow> rows = c.load();
    QCOMPARE(rows.size(), 2);
}

void TestSimpleCatalogue::updateWritesOnlyChangedColumns()
{
    EmptyCatalogues f;
    SimpleCatalogue c(f.dm(), CatalogueKind::Units);
    seed(f, CatalogueKind::Units, {"间", "天"});
    const CatalogueRow original{1, "间", "J"};

    CatalogueRow same = original;
    const qint64 before = writes(f);
    // The edit equals the original, so update reports Unchanged and the write counter must stay
    // where it was.
    QCOMPARE(c.update(same, original), R::Unchanged);
    QCOMPARE(writes(f), before);

    // Someone renamed the row meanwhile: a code-only change must leave the name alone.
    f.dm().writeOrThrow("update aa_unit set name='房' where unitid=1");
    QVERIFY(writes(f) > before); // the counter does see a write
    // The name matches the original and only the code differs, so only namecode may be written.
    // The outside rename to 房 therefore survives, giving "房/JIAN".
    CatalogueRow codeOnly{0, "间", "JIAN"};
    QCOMPARE(c.update(codeOnly, original), R::Saved);
    // The key comes from the original row; codeOnly started with 0.
    QCOMPARE(codeOnly.key, 1);
    QCOMPARE(f.scalarOrThrow("select name||'/'||namecode from aa_unit where unitid=1").toString(), QString("房/JIAN"));

    // 天 is already stored under key 2, so renaming key 1 to it is refused.
    CatalogueRow clash{0, "天", "J"};
    QCOMPARE(c.update(clash, original), R::Duplicate);
    CatalogueRow quoted{0, "O'Brien", "J"};
    QCOMPARE(c.update(quoted, original), R::Saved);
    QCOMPARE(f.scalarOrThrow("select name from aa_unit where unitid=1").toString(), QString("O'Brien"));
    // Row 2 must be untouched by all the updates to row 1.
    QCOMPARE(f.scalarOrThrow("select name from aa_unit where unitid=2").toString(), QString("天"));
}

void TestSimpleCatalogue::deleteOneAndAll()
{
    EmptyCatalogues f;
    SimpleCatalogue c(f.dm(), CatalogueKind::Remarks);
    seed(f, CatalogueKind::Remarks, {"a", "b", "c"});
    // remove takes a key; key 2 is "b" here because seed inserted a, b, c in order.
    QVERIFY(c.remove(2));
    QCOMPARE(test::TextColumn(f.dm(), "select name from aa_remark order by name").join(','), QString("a,c"));
    QVERIFY(c.removeAll());
    QCOMPARE(f.scalarOrThrow("select count(*) from aa_remark").toInt(), 0);
    // removeAll on an already empty table still reports success.
    QVERIFY(c.removeAll());
}

void TestSimpleCatalogue::listScreenLoadsSortedRows_data()
{
    addKinds();
}

void TestSimpleCatalogue::listScreenLoadsSortedRows()
{
    QFETCH(CatalogueKind, kind);
    EmptyCatalogues f;
    // Keys are b=1, C=2, a=3. The expected order a, b, C puts uppercase C after lowercase b, so
    // the sort ignores letter case. Row 0 is therefore "a" with key 3.
    seed(f, kind, {"b", "C", "a"});
    SimpleCatalogueDialog w(f.dm(), kind);
    w.show();
    const CatalogueDescriptor &d = DescriptorOf(kind);
    QCOMPARE(w.windowTitle(), d.listCaption);
    QVERIFY(w.minimumWidth() >= 430 && w.minimumHeight() >= 500);
    QCOMPARE(w.listModel()->headerData(0, Qt::Horizontal).toString(), d.nameCaption);
    QCOMPARE(w.listModel()->headerData(1, Qt::Horizontal).toString(), QString("助记码"));
    QVERIFY(w.listView()->isColumnHidden(2));
    QCOMPARE(listNames(w), QStringList({"a", "b", "C"}));
    // The list selects its first row on load.
    QCOMPARE(w.currentRow(), 0);
    QCOMPARE(w.listModel()->keyAt(0).toInt(), 3);
}

void TestSimpleCatalogue::keyboardEntryFillsMnemonicAndSaves_data()
{
    addKinds();
}

void TestSimpleCatalogue::keyboardEntryFillsMnemonicAndSaves()
{
    QFETCH(CatalogueKind, kind);
    EmptyCatalogues f;
    seed(f, kind, {"z"});
    SimpleCatalogueDialog list(f.dm(), kind);
    list.show();
    auto dialog = editorOn(f, list, Mode::New);
    QCOMPARE(dialog->windowTitle(), DescriptorOf(kind).dialogCaption);
    QCOMPARE(dialog->nameLabel()->text(), DescriptorOf(kind).nameLabel);
    // A New dialog opens with the name field focused.
    QCOMPARE(dialog->focusWidget(), dialog->nameEdit());

    test::TypeText(dialog->nameEdit(), "中国A1");
    // Return in the name field moves focus to the code field and fills the empty code from the
    // name; "中国A1" gives "ZGA1".
    QTest::keyClick(dialog->nameEdit(), Qt::Key_Return);
    QCOMPARE(dialog->focusWidget(), dialog->codeEdit());
    QCOMPARE(dialog->codeEdit()->text(), QString("ZGA1"));
    QTest::keyClick(dialog->codeEdit(), Qt::Key_Return);
    // Return in the code field moves focus on to the save-and-new button, which Space then
    // presses.
    QCOMPARE(dialog->focusWidget(), dialog->saveNewButton());
    QTest::keyClick(dialog->saveNewButton(), Qt::Key_Space);

    const CatalogueDescriptor &d = DescriptorOf(kind);
    QCOMPARE(f.scalarOrThrow("select namecode from " + d.table + " where name=?", {"中国A1"}).toString(),
             QString("ZGA1"));
    // The new row is in the list and selected; the dialog is ready for the next one.
    QCOMPARE(listNames(list), QStringList({"z", "中国A1"}));
    QCOMPARE(list.currentRow(), 1);
    QCOMPARE(dialog->mode(), Mode::New);
    QVERIFY(dialog->nameEdit()->text().isEmpty());
    QVERIFY(dialog->codeEdit()->text().isEmpty());
    QVERIFY(dialog->isVisible());

    // A typed code is kept; leaving it empty fills it.
    test::TypeText(dialog->nameEdit(), "啊");
    // Tab leaves the name without filling the code, so the typed "own" is what gets saved.
    QTest::keyClick(dialog->nameEdit(), Qt::Key_Tab);
    test::TypeText(dialog->codeEdit(), "own");
    QTest::keyClick(dialog->saveExitButton(), Qt::Key_Space);
    QCOMPARE(f.scalarOrThrow("select namecode from " + d.table + " where name=?", {"啊"}).toString(), QString("own"));
    // Save-and-exit hides the dialog after a successful save.
    QVERIFY(!dialog->isVisible());
}

void TestSimpleCatalogue::saveMessages_data()
{
    addKinds();
}

void TestSimpleCatalogue::saveMessages()
{
    QFETCH(CatalogueKind, kind);
    const CatalogueDescriptor &d = DescriptorOf(kind);
    EmptyCatalogues f;
    seed(f, kind, {"O'Brien"});
    SimpleCatalogueDialog list(f.dm(), kind);
    list.show();
    auto dialog = editorOn(f, list, Mode::New);
    test::MessageBoxAnswerer answers(QMessageBox::Ok);

    // The first press has an empty name and must show emptyNameMessage. The second uses "o'brien",
    // which clashes with "O'Brien" regardless of case.
    QTest::keyClick(dialog->saveNewButton(), Qt::Key_Space);
    test::TypeText(dialog->nameEdit(), "o'brien");
    QTest::keyClick(dialog->saveNewButton(), Qt::Key_Space);
    QCOMPARE(answers.texts, QStringList({d.emptyNameMessage, d.duplicateMessage}));
    QCOMPARE(answers.titles, QStringList({"提示", "提示"}));
    QCOMPARE(f.scalarOrThrow("select count(*) from " + d.table).toInt(), 1);
    // After a refused save, focus returns to the name field for correction.
    QCOMPARE(dialog->focusWidget(), dialog->nameEdit());

    // In edit mode a changed name is checked as well.
    QTest::keyClick(dialog->cancelButton(), Qt::Key_Space);
    QVERIFY(!dialog->isVisible());
    seed(f, kind, {"50%_off"});
    // reload is needed because seed wrote past the list screen. "50%_off" then sorts before
    // "O'Brien" and becomes row 0, the row an Edit dialog opens on.
    list.reload();
    QCOMPARE(listNames(list).at(0), QString("50%_off"));
    auto editor = editorOn(f, list, Mode::Edit);
    QCOMPARE(editor->nameEdit()->text(), QString("50%_off"));
    editor->nameEdit()->setText("O'BRIEN");
    QTest::keyClick(editor->saveExitButton(), Qt::Key_Space);
    QCOMPARE(answers.texts.size(), 3);
    QCOMPARE(answers.texts.last(), d.duplicateMessage);
    // A refused save-and-exit keeps the dialog open and leaves key 2's name in the database as it
    // was.
    QVERIFY(editor->isVisible());
    QCOMPARE(f.scalarOrThrow("select name from " + d.table + " where " + d.keyColumn + "=2").toString(),
             QString("50%_off"));
    // The editor still holds the unsaved rename, so reject asks the unsaved-changes question;
    // answering No discards it.
    answers.setAnswer(QMessageBox::No);
    editor->reject();
}

void TestSimpleCatalogue::unchangedEditWritesNothing()
{
    EmptyCatalogues f;
    seed(f, CatalogueKind::PaymentMethods, {"现金", "微信"});
    SimpleCatalogueDialog list(f.dm(), CatalogueKind::PaymentMethods);
    list.show();
    // Row 1 is 现金 in this list's order, as the next check confirms.
    list.listView()->selectRow(1);
    auto dialog = editorOn(f, list, Mode::Edit);
    QCOMPARE(dialog->nameEdit()->text(), QString("现金"));
    // The cursor sits at the end of the two-character name.
    QCOMPARE(dialog->nameEdit()->cursorPosition(), 2);
    test::MessageBoxAnswerer answers(QMessageBox::Ok);
    const qint64 before = writes(f);
    QTest::keyClick(dialog->nameEdit(), Qt::Key_Return);
    QTest::keyClick(dialog->codeEdit(), Qt::Key_Return);
    QCOMPARE(dialog->focusWidget(), dialog->saveNewButton());
    QTest::keyClick(dialog->saveExitButton(), Qt::Key_Space);
    QVERIFY(!dialog->isVisible());
    // Save-and-exit with nothing changed still closes with Accepted, but writes nothing and shows
    // no message.
    QCOMPARE(dialog->result(), int(QDialog::Accepted));
    QCOMPARE(writes(f), before);
    QVERIFY(answers.texts.isEmpty());
}

void TestSimpleCatalogue::editUpdatesRowAndOriginals()
{
    EmptyCatalogues f;
    seed(f, CatalogueKind::Units, {"间", "天"});
    SimpleCatalogueDialog list(f.dm(), CatalogueKind::Units);
    list.show();
    auto dialog = editorOn(f, list, Mode::Edit); // first row: 天 (key 2)
    QCOMPARE(dialog->currentKey(), 2);
    // selectAll makes the typed text replace the old name. The code field is left as it was, so
    // 天's seeded code stays.
    dialog->nameEdit()->selectAll();
    test::TypeText(dialog->nameEdit(), "O'Brien");
    QTest::keyClick(dialog->saveExitButton(), Qt::Key_Space);
    QVERIFY(!dialog->isVisible());
    QCOMPARE(f.scalarOrThrow("select name||'/'||namecode from aa_unit where unitid=2").toString(),
             QString("O'Brien/天"));
    QCOMPARE(list.listModel()->value(list.currentRow(), "name").toString(), QString("O'Brien"));

    // After a save the dialog stays in edit mode with fresh originals: closing asks nothing.
    auto again = editorOn(f, list, Mode::Edit);
    test::MessageBoxAnswerer answers(QMessageBox::Cancel);
    again->codeEdit()->setText("OB");
    // Save-and-new from an Edit dialog tries to insert the shown name as a new row. The name is
    // already stored, so it is refused with the units duplicate message and the dialog stays in
    // Edit mode.
    QTest::keyClick(again->saveNewButton(), Qt::Key_Space); // saves as a new row...
    QCOMPARE(answers.texts, QStringList({"单位重复！"})); // ...which clashes with its own name
    QCOMPARE(again->mode(), Mode::Edit);
    answers.setAnswer(QMessageBox::Ok);
    again->nameEdit()->setText("O'Brien 2");
    again->codeEdit()->clear();
    QTest::keyClick(again->codeEdit(), Qt::Key_Return); // leaving it empty fills it
    // Return in an empty code field fills it; for this Latin text the filled code equals the name
    // itself.
    QCOMPARE(again->codeEdit()->text(), QString("O'Brien 2"));
    QTest::keyClick(again->saveExitButton(), Qt::Key_Space);
    // Still two rows: the refused save-and-new inserted nothing, and save-and-exit updated key 2
    // in place.
    QCOMPARE(f.scalarOrThrow("select count(*) from aa_unit").toInt(), 2);
    QCOMPARE(f.scalarOrThrow("select name from aa_unit where unitid=2").toString(), QString("O'Brien 2"));
}

void TestSimpleCatalogue::unsavedChangesQuestion_data()
{
    QTest::addColumn<QMessageBox::StandardButton>("answer");
    QTest::addColumn<bool>("closed");
    QTest::addColumn<QString>("stored");
    QTest::newRow("yes saves and closes") << QMessageBox::Yes << true << "新名";
    // No closes without saving, so the stored name stays at the seeded "间"; Cancel also leaves it
    // but keeps the dialog open.
    QTest::newRow("no discards and closes") << QMessageBox::No << true << "间";
    QTest::newRow("cancel stays") << QMessageBox::Cancel << false << "间";
}

void TestSimpleCatalogue::unsavedChangesQuestion()
{
    QFETCH(QMessageBox::StandardButton, answer);
    QFETCH(bool, closed);
    QFETCH(QString, stored);
    EmptyCatalogues f;
    seed(f, CatalogueKind::Units, {"间"});
    SimpleCatalogueDialog list(f.dm(), CatalogueKind::Units);
    list.show();
    auto dialog = editorOn(f, list, Mode::Edit);
    dialog->nameEdit()->selectAll();
    test::TypeText(dialog->nameEdit(), "新名");
    test::MessageBoxAnswerer answers(answer);
    // Escape with a changed name asks whether to save before closing, and the rest follows from
    // the chosen answer.
    QTest::keyClick(dialog->nameEdit(), Qt::Key_Escape);
    QCOMPARE(answers.texts, QStringList({"当前数据已更改，是否保存？"}));
    QCOMPARE(answers.titles, QStringList({"询问"}));
    QCOMPARE(dialog->isVisible(), !closed);
    QCOMPARE(f.scalarOrThrow("select name from aa_unit where unitid=1").toString(), stored);

    // "取消退出" never asks.
    if (!closed) {
        // The cancel button closes without the question even though the name is still changed, so
        // the count of shown messages stays 1.
        QTest::keyClick(dialog->cancelButton(), Qt::Key_Space);
        QVERIFY(!dialog->isVisible());
        QCOMPARE(answers.texts.size(), 1);
    }
}

void TestSimpleCatalogue::recordButtonsWalkTheList()
{
    EmptyCatalogues f;
    seed(f, CatalogueKind::Remarks, {"a", "b", "c"});
    SimpleCatalogueDialog list(f.dm(), CatalogueKind::Remarks);
    list.show();
    auto dialog = editorOn(f, list, Mode::Edit);
    test::MessageBoxAnswerer answers(QMessageBox::No);
    // The list starts on row 0, "a", so there is no earlier record and the button does nothing.
    QTest::keyClick(dialog->previousButton(), Qt::Key_Space); // at the first row: nothing
    QCOMPARE(dialog->nameEdit()->text(), QString("a"));
    dialog->nameEdit()->setText("changed");
    // Moving away from a changed record asks first; answering No discards the change, moves to "b"
    // and moves the list selection with it.
    QTest::keyClick(dialog->nextButton(), Qt::Key_Space);
    QCOMPARE(answers.texts, QStringList({"当前数据已更改，是否保存？"}));
    QCOMPARE(dialog->nameEdit()->text(), QString("b"));
    QCOMPARE(list.currentRow(), 1);
    QTest::keyClick(dialog->nextButton(), Qt::Key_Space);
    QTest::keyClick(dialog->nextButton(), Qt::Key_Space); // at the last row: nothing
    QCOMPARE(dialog->nameEdit()->text(), QString("c"));
    QCOMPARE(list.currentRow(), 2);
    // The discarded change to "a" never reached the database.
    QCOMPARE(test::TextColumn(f.dm(), "select name from aa_remark order by name").join(','), QString("a,b,c"));

    // From a new record, "后一记录" switches to edit mode on the next row.
    auto fresh = editorOn(f, list, Mode::New);
    list.listView()->selectRow(0);
    // The fresh New dialog has nothing typed, so moving on asks nothing; it switches to Edit on
    // the row after the selected row 0.
    QTest::keyClick(fresh->nextButton(), Qt::Key_Space);
    QCOMPARE(fresh->mode(), Mode::Edit);
    QCOMPARE(fresh->nameEdit()->text(), QString("b"));
    QCOMPARE(answers.texts.size(), 1);
}

void TestSimpleCatalogue::deleting()
{
    EmptyCatalogues f;
    SimpleCatalogueDialog empty(f.dm(), CatalogueKind::Units);
    empty.show();
    {
        test::MessageBoxAnswerer answers(QMessageBox::Yes);
        // With no rows, neither delete asks for confirmation.
        empty.deleteAll();
        empty.deleteRecord();
        QVERIFY(answers.texts.isEmpty());
    }

    seed(f, CatalogueKind::Units, {"a", "b", "c"});
    SimpleCatalogueDialog w(f.dm(), CatalogueKind::Units);
    w.show();
    w.listView()->selectRow(1);
    test::MessageBoxAnswerer answers(QMessageBox::No);
    // Answering No keeps all three rows. The question's text is still recorded, which is why it
    // appears twice in the list checked below.
    w.deleteRecord();
    QCOMPARE(f.scalarOrThrow("select count(*) from aa_unit").toInt(), 3);
    answers.setAnswer(QMessageBox::Yes);
    // With Yes the selected row 1, "b", is deleted from both the database and the list.
    w.deleteRecord();
    QCOMPARE(listNames(w), QStringList({"a", "c"}));
    QCOMPARE(test::TextColumn(f.dm(), "select name from aa_unit order by name").join(','), QString("a,c"));
    w.deleteAll();
    QCOMPARE(answers.texts, QStringList({"是否确定删除数据？", "是否确定删除数据？", "是否确定删除所有数据？"}));
    QCOMPARE(answers.titles.last(), QString("询问"));
    QCOMPARE(w.listModel()->rowCount(), 0);
    QCOMPARE(f.scalarOrThrow("select count(*) from aa_unit").toInt(), 0);
}

void TestSimpleCatalogue::addThroughTheListScreen()
{
    EmptyCatalogues f;
    SimpleCatalogueDialog w(f.dm(), CatalogueKind::Remarks);
    w.show();
    QStringList seen;
    bool running = false;
    // The add button opens the edit dialog modally, so the test acts from this callback while the
    // dialog is open. The running flag makes it handle only the first edit dialog shown; returning
    // false leaves any other modal alone.
    test::WhenModalShown([&](QWidget *modal) {
        auto *dialog = qobject_cast<SimpleCatalogueEditDialog *>(modal);
        if (!dialog || running)
            return false;
        running = true;
        // Records the caption and the dialog's mode as its integer value.
        seen << dialog->windowTitle() << QString::number(int(dialog->mode()));
        test::TypeText(dialog->nameEdit(), "押金已退");
        QTest::keyClick(dialog->nameEdit(), Qt::Key_Return);
        // The second Return leaves the code filled from the name ("YJYT"), and save-and-exit then
        // closes the modal.
        QTest::keyClick(dialog->codeEdit(), Qt::Key_Return);
        QTest::keyClick(dialog->saveExitButton(), Qt::Key_Space);
        return true;
    });
    QTest::keyClick(w.addButton(), Qt::Key_Space);
    QCOMPARE(seen, QStringList({"备注资料", "0"}));
    QCOMPARE(listNames(w), QStringList({"押金已退"}));
    QCOMPARE(w.listModel()->value(0, "namecode").toString(), QString("YJYT"));
}

void TestSimpleCatalogue::newDataFileComesWithCommonNames()
{
    // A plain data folder keeps the rows a new data file is created with, unlike EmptyCatalogues.
    test::DataFolderFixture f;
    const QList<std::pair<CatalogueKind, QStringList>> expected{
        {CatalogueKind::Units, {"1:天:T", "2:小时:XS", "3:间:J"}},
        {CatalogueKind::PaymentMethods, {"1:现金:XJ", "2:微信支付:WXZF", "3:支付宝:ZFB", "4:银行卡:YXK"}},
        {CatalogueKind::Remarks, {"1:含早餐:HZC"}},
    };
    for (const auto &[kind, rows] : expected) {
        SimpleCatalogue c(f.dm(), kind);
        QStringList shown;
        for (const CatalogueRow &r : c.load())
            shown << QString::number(r.key) + ":" + r.name + ":" + r.namecode;
        // Sorting the formatted key:name:code strings makes the check independent of the order
        // load returns rows in.
        shown.sort();
        QCOMPARE(shown, rows);
        // The next one gets the next key; a seeded name is a duplicate like any other.
        CatalogueRow added{0, "新", ""};
        QCOMPARE(c.insert(added), R::Saved);
        // New keys continue after the seeded ones, e.g. 4 for the three units and 5 for the four
        // payment methods.
        QCOMPARE(added.key, qint64(rows.size() + 1));
        // section(':', 1, 1) takes the name out of the first entry, e.g. "天" from "1:天:T", to show
        // a seeded name is refused like any other.
        CatalogueRow again{0, rows.first().section(':', 1, 1), ""};
        QCOMPARE(c.insert(again), R::Duplicate);
    }
}

// Creates the application object and runs the test slots in order.
QTEST_MAIN(TestSimpleCatalogue)
#include "tst_SimpleCatalogue.moc"
