/*
 * Exercises the room and customer catalogues end to end. On the data side this covers
 * RecordCatalogue saves (automatic codes, duplicates, required fields, writing only changed
 * columns), the row-position query and batch category updates. On the window side it covers the
 * edit dialog's keyboard flow, batch deletes, searches and the category pane in the list windows,
 * plus the customer selection dialog. Each test opens a fresh `test::DataFolderFixture` and seeds
 * rows through the helpers below or plain SQL. It then drives widgets with QTest and checks both
 * the widgets and the database. Modal dialogs and message boxes are answered by
 * `test::WhenModalShown` and `test::MessageBoxAnswerer`, which are set up before the call that
 * opens them, because that call returns only after they close.
 */
#include "TestSupport.h"

#include "catalogues/CategoryTree.h"
#include "catalogues/RecordListRows.h"
#include "catalogues/RoomsCustomers.h"
#include "catalogues/ui/CategoryPicker.h"
#include "catalogues/ui/CategoryTreeDialog.h"
#include "catalogues/ui/CustomerListWindow.h"
#include "catalogues/ui/CustomerSelectDialog.h"
#include "catalogues/ui/RoomCustomerEditDialog.h"
#include "catalogues/ui/RoomListWindow.h"
#include "lists/SqlListModel.h"
#include "lists/ui/ListView.h"
#include "widgets/FailureListDialog.h"

#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTreeView>
#include <QtTest>
#include <QtWidgets>

using namespace qelvo;

namespace {

// Saves a new room through RecordCatalogue and returns the key the save wrote into the record. A
// `category` of 0 leaves the room without one, as the "无类" room later relies on. Any result other
// than Saved stops the whole run through qFatal, so tests can assume every seeded row exists.
qint64 addRoom(TShareDM1 &dm, const QString &code, const QString &name, qint64 category = 0, const QString &floors = {},
               const QString &remark = {})
{
    CatalogueRecord r;
    r.setText("tablecode", code);
    r.setText("name", name);
    r.setText("floors", floors);
    r.setText("remark", remark);
    r.categoryKey = category;
    // An empty previous record marks this as a new record. Edits elsewhere pass the loaded record
    // instead.
    const auto result = RecordCatalogue(dm, RecordCatalogueKind::Rooms).save(r, CatalogueRecord{});
    if (result != CatalogueSaveResult::Saved)
        qFatal("room %s not saved", qPrintable(code));
    return r.key;
}

// `NewCategoryLevelCode` returns an empty message on success and writes the new key through the
// pointer. The tests leave `parent` at -1 for top-level categories and pass a category key for a
// child.
qint64 addCategory(TShareDM1 &dm, const QString &table, const QString &keyColumn, const QString &name,
                   qint64 parent = -1)
{
    qint64 key = 0;
    const QString message = NewCategoryLevelCode(dm, table, keyColumn, parent, name, {}, &key);
    if (!message.isEmpty())
        qFatal("category not added: %s", qPrintable(message));
    return key;
}

// Selects the pane's node with this key (-1: the root) as a click does.
void clickCategory(QTreeView *view, qint64 key)
{
    // Walks every item breadth first. The invisible root is skipped, so key -1 must belong to a
    // real item that stands for the root.
    auto *model = qobject_cast<QStandardItemModel *>(view->model());
    QList<QStandardItem *> pending{model->invisibleRootItem()};
    while (!pending.isEmpty()) {
        QStandardItem *item = pending.takeFirst();
        for (int i = 0; i < item->rowCount(); ++i)
            pending << item->child(i);
        if (item != model->invisibleRootItem() && item->data(CategoryKeyRole).toLongLong() == key) {
            view->setCurrentIndex(item->index());
            // `setCurrentIndex` alone does not emit `clicked`, so the signal is emitted to reach
            // the pane's click handling.
            Q_EMIT view->clicked(item->index());
            return;
        }
    }
    QFAIL("category node not found");
}

QStringList codesOf(SqlListModel *model)
{
    // Codes in the model's row order, which is the order the list shows.
    QStringList codes;
    for (int row = 0; row < model->rowCount(); ++row)
        codes << model->value(row, "tablecode").toString();
    return codes;
}

// Makes deletes and updates of rows with this code fail.
void refuseChangesOf(TShareDM1 &dm, const QString &table, const QString &code)
{
    // `raise(abort)` makes each delete or update of that one row fail while the other rows still
    // change. The code is pasted into the SQL text, so it must not contain a quote. The codes used
    // here are plain letters and digits.
    test::CreateTrigger(dm,
                        QString("create trigger no_delete before delete on %1 when old.tablecode='%2' "
                                "begin select raise(abort,'kept'); end")
                            .arg(table, code));
    test::CreateTrigger(dm,
                        QString("create trigger no_update before update on %1 when old.tablecode='%2' "
                                "begin select raise(abort,'kept'); end")
                            .arg(table, code));
}

} // namespace

class TestRoomsCustomers : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void emptyCodeTakesNextNumberAndCodesStayUnique_data();
    void emptyCodeTakesNextNumberAndCodesStayUnique();
    void emptyCodeSkipsHandTypedCodes_data();
    void emptyCodeSkipsHandTypedCodes();
    void editWritesOnlyChangedColumns();
    void requiredFields();
    void priceCorrection_data();
    void priceCorrection();
    void dialogFillsNameMnemonicAndCategory();
    void enterInUnitBoxMovesOn();
    void customerDialogCopiesNameToContact();
    void batchDeleteReportsFailures();
    void rowOfARecordInCodeOrder();
    void batchDeleteTakesSelectedRowWhenNoneChecked();
    void updateCategoryOfCheckedRows();
    void searchFindsTextAsTyped_data();
    void searchFindsTextAsTyped();
    void categoryPaneAndShowAll();
    void customerSelectionDialog();
    void largeRoomListOpensQuickly();
};

void TestRoomsCustomers::emptyCodeTakesNextNumberAndCodesStayUnique_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<QString>("expectedSecond");
    QTest::newRow("rooms") << int(RecordCatalogueKind::Rooms) << "0001"
                           << "0002";
    QTest::newRow("customers") << int(RecordCatalogueKind::Customers) << "KH00001"
                               << "KH00002";
}

void TestRoomsCustomers::emptyCodeTakesNextNumberAndCodesStayUnique()
{
    QFETCH(int, kind);
    QFETCH(QString, expected);
    QFETCH(QString, expectedSecond);
    test::DataFolderFixture f;
    RecordCatalogue catalogue(f.dm(), RecordCatalogueKind(kind));
    const QString table = catalogue.descriptor().table;

    CatalogueRecord first;
    // A code of spaces counts as empty, so it is numbered too.
    first.setText("tablecode", "   ");
    first.setText("name", "甲");
    QCOMPARE(catalogue.save(first, {}), CatalogueSaveResult::Saved);
    QCOMPARE(first.text("tablecode"), expected);
    QVERIFY(first.key > 0);

    CatalogueRecord second;
    second.setText("name", "乙");
    QCOMPARE(catalogue.save(second, {}), CatalogueSaveResult::Saved);
    QCOMPARE(second.text("tablecode"), expectedSecond);

    // The same code again, typed with spaces around it and in another case.
    CatalogueRecord duplicate;
    // The duplicate check ignores surrounding spaces and letter case.
    duplicate.setText("tablecode", " " + expected.toLower() + " ");
    duplicate.setText("name", "丙");
    QCOMPARE(catalogue.save(duplicate, {}), CatalogueSaveResult::Duplicate);
    QCOMPARE(RecordCatalogue::messageFor(CatalogueSaveResult::Duplicate), QString("编号重复！"));
    // The refused save added no row.
    QCOMPARE(f.scalarOrThrow("select count(*) from " + table).toInt(), 2);

    // Changing the second one to the first one's code is refused as well.
    CatalogueRecord edited = second;
    edited.setText("tablecode", expected);
    // Passing `second` as the previous record makes this an edit of that row.
    QCOMPARE(catalogue.save(edited, second), CatalogueSaveResult::Duplicate);
    // Only the first record holds the code. The edit was not written.
    QCOMPARE(f.scalarOrThrow("select count(*) from " + table + " where tablecode=?", {expected}).toInt(), 1);
}

void TestRoomsCustomers::emptyCodeSkipsHandTypedCodes_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QStringList>("typed"); // codes saved first, as typed in the dialog
    QTest::addColumn<QStringList>("expected"); // codes of three records then saved with an empty code
    // The next number follows the highest numeric code, 0002. "A01" does not take part, so the
    // results are 0003 to 0005.
    QTest::newRow("room number with a letter")
        << int(RecordCatalogueKind::Rooms) << QStringList{"0002", "A01"} << QStringList{"0003", "0004", "0005"};
    // The serial keeps counting past four digits: after 10000 comes 10001.
    QTest::newRow("room serial past 9999")
        << int(RecordCatalogueKind::Rooms) << QStringList{"9999", "10000"} << QStringList{"10001", "10002", "10003"};
    // A code with no digits is ignored, and numbering starts from KH00001.
    QTest::newRow("customer code without digits")
        << int(RecordCatalogueKind::Customers) << QStringList{"ZHANG"} << QStringList{"KH00001", "KH00002", "KH00003"};
    // "VIP02" ends in 2 but is not counted. KH00002 is the highest, so KH00003 comes next.
    QTest::newRow("customer code with other letters")
        << int(RecordCatalogueKind::Customers) << QStringList{"KH00001", "KH00002", "VIP02"}
        << QStringList{"KH00003", "KH00004", "KH00005"};
}

void TestRoomsCustomers::emptyCodeSkipsHandTypedCodes()
{
    QFETCH(int, kind);
    QFETCH(QStringList, typed);
    QFETCH(QStringList, expected);
    test::DataFolderFixture f;
    RecordCatalogue catalogue(f.dm(), RecordCatalogueKind(kind));
    int n = 0;
    const auto save = [&](const QString &code) {
        CatalogueRecord r;
        r.setText("tablecode", code);
        r.setText("name", "名" + QString::number(++n));
        const auto result = catalogue.save(r, {});
        // "failed" stands in for any refused save, so the list comparisons show where numbering
        // broke.
        return result == CatalogueSaveResult::Saved ? r.text("tablecode") : QString("failed");
    };
    for (const QString &code : typed)
        QCOMPARE(save(code), code);
    QStringList made;
    for (int i = 0; i < expected.size(); ++i)
        made << save(QString());
    QCOMPARE(made, expected);
}

void TestRoomsCustomers::editWritesOnlyChangedColumns()
{
    test::DataFolderFixture f;
    const qint64 category = addCategory(f.dm(), "aa_goodstype", "goodstypeid", "标间");
    const qint64 key = addRoom(f.dm(), "101", "一〇一", category, "1楼");
    // `writes` gets one row per UPDATE of `aa_goods`. The row's text lists, in a fixed order, the
    // columns whose old and new values differ.
    f.dm().writeOrThrow("create table writes(col text)");
    const QString written = "insert into writes values((case when old.name<>new.name then 'name' else '' end)"
                            "||(case when old.remark is distinct from new.remark then 'remark' else '' end)"
                            "||(case when old.price<>new.price then 'price' else '' end)"
                            "||(case when old.goodstypeid<>new.goodstypeid then 'type' else '' end));";
    // On a server database the trigger body must live in a PL/pgSQL function. Locally the same
    // INSERT goes inline in the trigger.
    if (test::TestsRunOnServer()) {
        f.dm().writeOrThrow("create function count_writes_fn() returns trigger language plpgsql as $$ begin " + written
                            + " return new; end $$");
        f.dm().writeOrThrow("create trigger count_writes after update on aa_goods for each row "
                            "execute function count_writes_fn()");
    } else {
        f.dm().writeOrThrow("create trigger count_writes after update on aa_goods begin " + written + " end");
    }
    RecordCatalogue catalogue(f.dm(), RecordCatalogueKind::Rooms);
    // `load` returns something that is dereferenced here, so the key must exist.
    const CatalogueRecord loaded = *catalogue.load(key);
    QCOMPARE(loaded.text("floors"), QString("1楼"));
    QCOMPARE(loaded.categoryKey, category);
    QCOMPARE(loaded.categoryName, QString("标间"));

    CatalogueRecord same = loaded;
    // A code differing only by spaces counts as no change. No UPDATE runs, and `writes` stays
    // empty.
    same.setText("tablecode", " 101 ");
    QCOMPARE(catalogue.save(same, loaded), CatalogueSaveResult::Unchanged);
    QCOMPARE(f.scalarOrThrow("select count(*) from writes").toInt(), 0);

    // Quotes of every kind are stored as typed; only the changed columns are written.
    CatalogueRecord changed = loaded;
    // Quotes and SQL-like text must come back exactly as typed, which holds only if the values are
    // bound rather than pasted into the SQL.
    changed.setText("name", "O'Brien's \"大\" 房");
    changed.setText("remark", "it's; drop table aa_goods;--");
    changed.price = 188.5;
    // A `categoryKey` of 0 clears the category, as `reread` confirms.
    changed.categoryKey = 0;
    QCOMPARE(catalogue.save(changed, loaded), CatalogueSaveResult::Saved);
    QCOMPARE(f.scalarOrThrow("select count(*) from writes").toInt(), 1);
    // One UPDATE wrote exactly the four changed columns. "floors" was not written but still reads
    // back as before.
    QCOMPARE(f.scalarOrThrow("select col from writes").toString(), QString("nameremarkpricetype"));
    const CatalogueRecord reread = *catalogue.load(key);
    QCOMPARE(reread.text("name"), changed.text("name"));
    QCOMPARE(reread.text("remark"), changed.text("remark"));
    QCOMPARE(reread.price, 188.5);
    QCOMPARE(reread.categoryKey, qint64(0));
    QCOMPARE(reread.text("floors"), QString("1楼"));
}

void TestRoomsCustomers::requiredFields()
{
    test::DataFolderFixture f;
    RecordCatalogue rooms(f.dm(), RecordCatalogueKind::Rooms);
    RecordCatalogue customers(f.dm(), RecordCatalogueKind::Customers);

    // A room may be nameless; a customer may not.
    CatalogueRecord room;
    // A room with neither code nor name is accepted, and its code is numbered.
    QCOMPARE(rooms.save(room, {}), CatalogueSaveResult::Saved);
    CatalogueRecord customer;
    customer.setText("tablecode", "C1");
    // The customer is refused before anything is inserted, which the row count checks.
    QCOMPARE(customers.save(customer, {}), CatalogueSaveResult::EmptyName);
    QCOMPARE(RecordCatalogue::messageFor(CatalogueSaveResult::EmptyName), QString("名称不能为空！"));
    QCOMPARE(f.scalarOrThrow("select count(*) from aa_company").toInt(), 0);

    // An edited record cannot lose its code.
    const CatalogueRecord loaded = *rooms.load(room.key);
    CatalogueRecord blank = loaded;
    // On an edit, a blank code is refused. Only new records get numbers.
    blank.setText("tablecode", "  ");
    QCOMPARE(rooms.save(blank, loaded), CatalogueSaveResult::EmptyCode);
    QCOMPARE(RecordCatalogue::messageFor(CatalogueSaveResult::EmptyCode), QString("编号不能为空！"));
    QCOMPARE(f.scalarOrThrow("select tablecode from aa_goods").toString(), loaded.text("tablecode"));
}

void TestRoomsCustomers::priceCorrection_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<double>("stored");
    // Letters, a negative number and an empty box all become "0" in the box and 0 in the database.
    // Valid decimals are kept.
    QTest::newRow("letters") << "abc"
                             << "0" << 0.0;
    QTest::newRow("negative") << "-5"
                              << "0" << 0.0;
    QTest::newRow("empty") << ""
                           << "0" << 0.0;
    QTest::newRow("decimal") << "128.5"
                             << "128.5" << 128.5;
    QTest::newRow("zero") << "0"
                          << "0" << 0.0;
}

void TestRoomsCustomers::priceCorrection()
{
    QFETCH(QString, typed);
    QFETCH(QString, shown);
    QFETCH(double, stored);
    QCOMPARE(NormalizePrice(typed), shown);

    // Typed into the dialog and saved without leaving the box first.
    test::DataFolderFixture f;
    // The dialog stands alone: a default ListAccess, and a callback that answers 0 for any
    // argument.
    RecordEditDialog::ListAccess access;
    RecordCatalogueEditDialog dialog(f.dm(), RecordCatalogueKind::Rooms, RecordEditDialog::Mode::New, access,
                                     [](int) { return qint64(0); });
    dialog.show();
    QCOMPARE(dialog.priceEdit()->text(), QString("0"));
    dialog.codeEdit()->setText("201");
    dialog.priceEdit()->setText(typed);
    // Created before the click so any message box would be recorded. The empty list shows the bad
    // price was corrected silently, not refused.
    test::MessageBoxAnswerer answers;
    QTest::mouseClick(dialog.saveExitButton(), Qt::LeftButton);
    QVERIFY(answers.texts.isEmpty());
    QCOMPARE(f.scalarOrThrow("select price from aa_goods where tablecode='201'").toDouble(), stored);
}

void TestRoomsCustomers::dialogFillsNameMnemonicAndCategory()
{
    test::DataFolderFixture f;
    const qint64 suite = addCategory(f.dm(), "aa_goodstype", "goodstypeid", "套房");
    // The units come with a new data file.
    RoomListWindow w(f.dm());
    w.show();
    // Selecting the category first makes it the new room's category, as the picker text and the
    // stored `goodstypeid` confirm.
    clickCategory(w.categoryView(), suite);

    QString namecode;
    QStringList units;
    QString category;
    bool done = false;
    // The handler returns false for other modals and handles only the edit dialog. It must be
    // registered before `addRecord`, which returns only once the dialog has closed.
    test::WhenModalShown([&](QWidget *modal) {
        auto *dialog = qobject_cast<RecordCatalogueEditDialog *>(modal);
        if (!dialog)
            return false;
        for (int i = 0; i < dialog->unitBox()->count(); ++i)
            units << dialog->unitBox()->itemText(i);
        category = dialog->categoryPicker()->text();
        // An empty number and name: leaving the number keeps the name empty.
        QTest::keyClick(dialog->codeEdit(), Qt::Key_Return);
        test::TypeText(dialog->nameEdit(), "豪华套房");
        // Enter in the name box fills the mnemonic from the name's initials: "豪华套房" gives HHTF.
        QTest::keyClick(dialog->nameEdit(), Qt::Key_Return);
        namecode = dialog->namecodeEdit()->text();
        dialog->unitBox()->setCurrentText("天");
        dialog->priceEdit()->setText("388");
        QTest::mouseClick(dialog->saveExitButton(), Qt::LeftButton);
        done = true;
        return true;
    });
    // The first room saved with an empty code is numbered 0001.
    const QString expectedCode = "0001";
    w.addRecord();
    QVERIFY(done);
    QCOMPARE(units, QStringList({"天", "小时", "间"}));
    QCOMPARE(category, QString("套房"));
    QCOMPARE(namecode, QString("HHTF"));
    // One query joins the columns with '|' so they are all compared in a single check.
    QCOMPARE(f.scalarOrThrow("select tablecode||'|'||name||'|'||namecode||'|'||goodstypeid||'|'||unit_name "
                             "from aa_goods")
                 .toString(),
             QString("%1|豪华套房|HHTF|%2|天").arg(expectedCode).arg(suite));
    QCOMPARE(f.scalarOrThrow("select price from aa_goods").toDouble(), 388.0);
    // The new room is shown and current.
    QCOMPARE(w.listModel()->rowCount(), 1);
    // After the save, the list holds the new room as its current row.
    QCOMPARE(w.listView()->currentIndex().row(), 0);

    // A room number typed with no name gives the name and mnemonic.
    RecordEditDialog::ListAccess access;
    RecordCatalogueEditDialog dialog(f.dm(), RecordCatalogueKind::Rooms, RecordEditDialog::Mode::New, access,
                                     [](int) { return qint64(0); });
    dialog.show();
    QVERIFY(QTest::qWaitForWindowActive(&dialog));
    // A standalone dialog starts with no category, which is key 0.
    QCOMPARE(dialog.categoryPicker()->chosenKey(), qint64(0));
    dialog.codeEdit()->setFocus();
    QTest::keyClicks(dialog.codeEdit(), "A808");
    QTest::keyClick(dialog.codeEdit(), Qt::Key_Return);
    // For rooms, Enter in the code box copies the code into the empty name. The ASCII name gives
    // an identical mnemonic.
    QCOMPARE(dialog.nameEdit()->text(), QString("A808"));
    QTest::keyClick(dialog.nameEdit(), Qt::Key_Return);
    QCOMPARE(dialog.namecodeEdit()->text(), QString("A808"));
}

void TestRoomsCustomers::enterInUnitBoxMovesOn()
{
    // Typed by keyboard: the unit, Enter, then the price lands in the price box.
    test::DataFolderFixture f;
    RecordEditDialog::ListAccess access;
    RecordCatalogueEditDialog dialog(f.dm(), RecordCatalogueKind::Rooms, RecordEditDialog::Mode::New, access,
                                     [](int) { return qint64(0); });
    dialog.show();
    QVERIFY(QTest::qWaitForWindowActive(&dialog));
    dialog.codeEdit()->setFocus();
    QTest::keyClicks(dialog.codeEdit(), "301");
    // Presses Enter on whichever widget has focus until the editable unit box or its line edit
    // holds focus. It stops after 10 presses so a broken focus chain fails the test rather than
    // looping.
    for (int i = 0; i < 10 && !dialog.unitBox()->hasFocus() && !dialog.unitBox()->lineEdit()->hasFocus(); ++i)
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    // Typed into the unit box's editor, which now has focus.
    test::TypeText(QApplication::focusWidget(), "晚");
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QVERIFY(dialog.priceEdit()->hasFocus());
    // Selects the price box's initial "0" so the typed digits replace it.
    dialog.priceEdit()->selectAll();
    QTest::keyClicks(QApplication::focusWidget(), "188");
    QCOMPARE(dialog.unitBox()->currentText(), QString("晚"));
    QCOMPARE(dialog.priceEdit()->text(), QString("188"));
}

void TestRoomsCustomers::customerDialogCopiesNameToContact()
{
    test::DataFolderFixture f;
    RecordEditDialog::ListAccess access;
    RecordCatalogueEditDialog dialog(f.dm(), RecordCatalogueKind::Customers, RecordEditDialog::Mode::New, access,
                                     [](int) { return qint64(0); });
    dialog.show();
    QVERIFY(QTest::qWaitForWindowActive(&dialog));
    QCOMPARE(dialog.windowTitle(), QString("客户资料"));
    QCOMPARE(dialog.codeEdit()->placeholderText(), QString("新增时编号为空系统自动编号"));
    // Customers have no unit box, so the accessor returns null.
    QVERIFY(!dialog.unitBox());
    // A code alone does not make a name for a customer.
    dialog.codeEdit()->setFocus();
    QTest::keyClicks(dialog.codeEdit(), "K1");
    QTest::keyClick(dialog.codeEdit(), Qt::Key_Return);
    QCOMPARE(dialog.nameEdit()->text(), QString());
    test::TypeText(dialog.nameEdit(), "王五");
    QTest::keyClick(dialog.nameEdit(), Qt::Key_Return);
    QCOMPARE(dialog.namecodeEdit()->text(), QString("WW"));
    // For customers, the name is also copied into the contact field.
    QCOMPARE(dialog.edit("linkman")->text(), QString("王五"));
    dialog.edit("phone")->setText("13800000000");
    // "Save and new" stores the customer and clears the dialog, as the checks below show.
    QTest::mouseClick(dialog.saveNewButton(), Qt::LeftButton);
    QCOMPARE(f.scalarOrThrow("select tablecode||'|'||name||'|'||linkman||'|'||phone from aa_company").toString(),
             QString("K1|王五|王五|13800000000"));
    // Saved as new: the dialog is empty again for the next customer.
    QCOMPARE(dialog.codeEdit()->text(), QString());
    QCOMPARE(dialog.edit("linkman")->text(), QString());

    // An empty name is refused.
    test::MessageBoxAnswerer answers;
    QTest::mouseClick(dialog.saveNewButton(), Qt::LeftButton);
    // QTRY_COMPARE waits for the message box to be shown and answered. The customer count stays at
    // 1.
    QTRY_COMPARE(answers.texts, QStringList({"名称不能为空！"}));
    QCOMPARE(f.scalarOrThrow("select count(*) from aa_company").toInt(), 1);
}

// Where a saved record lands in the list read by code, then key, under the list's filter.
void TestRoomsCustomers::rowOfARecordInCodeOrder()
{
    test::DataFolderFixture f;
    TShareDM1 &dm = f.dm();
    const RecordCatalogueDescriptor &d = RecordCatalogue(dm, RecordCatalogueKind::Rooms).descriptor();
    QMap<QString, qint64> keys;
    // Rooms are saved out of code order, so the rows' positions come from the query's ordering.
    for (const char *code : {"105", "101", "103", "102", "104", "100"})
        keys[code] = addRoom(dm, code, QStringLiteral("房") + code);
    // Two rows with one code (an older file may hold them) are ordered by key.
    dm.writeOrThrow(QStringLiteral("update %1 set tablecode='103' where %2=?").arg(d.table, d.keyColumn),
                    {keys["104"]});
    // The filter leaves 100 out: rows 101, 102, 103, 103 (the former 104), 105.
    const QString condition = QStringLiteral(" and a.name<>?");
    const QVariantList binds{QStringLiteral("房100")};
    const auto rowOf = [&](const char *code) {
        return RecordRowInCodeOrder(dm, d.table, d.keyColumn, d.listSource(), condition, binds, keys[code]);
    };
    QCOMPARE(rowOf("101"), 0);
    QCOMPARE(rowOf("102"), 1);
    QCOMPARE(rowOf("103"), 2);
    QCOMPARE(rowOf("104"), 3);
    QCOMPARE(rowOf("105"), 4);
    // Without the filter everything moves down by one.
    QCOMPARE(RecordRowInCodeOrder(dm, d.table, d.keyColumn, d.listSource(), QString(), {}, keys["105"]), 5);
}

void TestRoomsCustomers::batchDeleteReportsFailures()
{
    test::DataFolderFixture f;
    for (const char *code : {"A", "B", "C", "D"})
        addRoom(f.dm(), code, code);
    refuseChangesOf(f.dm(), "aa_goods", "B");
    RoomListWindow w(f.dm());
    w.show();
    QCOMPARE(codesOf(w.listModel()), QStringList({"A", "B", "C", "D"}));
    // Checks A, B and C, while D is only selected.
    for (int row : {0, 1, 2})
        w.listModel()->setChecked(row, true);
    w.listView()->selectRow(3); // the checked rows win over the selection

    test::MessageBoxAnswerer answers(QMessageBox::Yes);
    QString report;
    // Sends the failure report into `report` instead of a window.
    test::CaptureFailureReport(&report);
    w.deleteRows();
    QCOMPARE(answers.texts, QStringList({"是否确定删除？"}));
    QCOMPARE(answers.titles, QStringList({"询问"}));
    QCOMPARE(report, QString("B：删除失败！\n")); // as the report window shows it
    // A and C are deleted. B is refused by the trigger and stays checked, hence one checked row. D
    // was never checked.
    QCOMPARE(codesOf(w.listModel()), QStringList({"B", "D"}));
    QCOMPARE(test::TextColumn(f.dm(), "select tablecode from aa_goods order by 1").join(','), QString("B,D"));
    QCOMPARE(w.listView()->currentIndex().row(), 0);
    QCOMPARE(w.totalLabel()->text(), QString("总记录：2"));
    QCOMPARE(w.checkedLabel()->text(), QString("已勾选：1"));
}

void TestRoomsCustomers::batchDeleteTakesSelectedRowWhenNoneChecked()
{
    test::DataFolderFixture f;
    for (const char *code : {"A", "B", "C"})
        addRoom(f.dm(), code, code);
    RoomListWindow w(f.dm());
    w.show();
    w.listView()->selectRow(1);
    {
        // "No" keeps everything.
        test::MessageBoxAnswerer answers(QMessageBox::No);
        w.deleteRows();
        // One confirmation is asked, and "No" deletes nothing.
        QCOMPARE(answers.texts.size(), 1);
        QCOMPARE(f.scalarOrThrow("select count(*) from aa_goods").toInt(), 3);
    }
    test::MessageBoxAnswerer answers(QMessageBox::Yes);
    w.deleteRows();
    QCOMPARE(codesOf(w.listModel()), QStringList({"A", "C"}));
    // Only the confirmation appears. With no failures there is no report.
    QCOMPARE(answers.texts, QStringList({"是否确定删除？"})); // no report when nothing failed
}

void TestRoomsCustomers::updateCategoryOfCheckedRows()
{
    test::DataFolderFixture f;
    const qint64 vip = addCategory(f.dm(), "aa_companytype", "companytypeid", "贵宾");
    RecordCatalogue customers(f.dm(), RecordCatalogueKind::Customers);
    for (const char *code : {"K1", "K2", "K3"}) {
        CatalogueRecord r;
        r.setText("tablecode", code);
        r.setText("name", QString("客户") + code);
        QCOMPARE(customers.save(r, {}), CatalogueSaveResult::Saved);
    }
    refuseChangesOf(f.dm(), "aa_company", "K3");
    CustomerListWindow w(f.dm());
    w.show();
    QCOMPARE(w.windowTitle(), QString("客户目录"));
    QCOMPARE(w.updateCategoryAction()->text(), QString("更新客户类别"));
    // Checks K1 and K3. K3's update will be refused by the trigger.
    w.listModel()->setChecked(0, true);
    w.listModel()->setChecked(2, true);

    // Registers the answer for the category tree dialog before `updateCategory` opens it. A
    // negative key picks the tree's first top-level item. Any other key selects that category.
    // `choose` then closes the dialog with that choice.
    auto pick = [](qint64 key) {
        test::WhenModalShown([key](QWidget *modal) {
            auto *dialog = qobject_cast<CategoryTreeDialog *>(modal);
            if (!dialog)
                return false;
            if (key < 0)
                dialog->treeView()->setCurrentIndex(dialog->treeModel()->item(0)->index());
            else
                dialog->selectKey(key);
            dialog->choose();
            return true;
        });
    };
    QString report;
    pick(vip);
    test::CaptureFailureReport(&report);
    w.updateCategory();
    QCOMPARE(report, QString("K3：修改失败！\n"));
    // The report itself has Windows line ends, one line per failed row.
    const qint64 k1 = f.scalarOrThrow("select companyid from aa_company where tablecode='K1'").toLongLong();
    const qint64 k3 = f.scalarOrThrow("select companyid from aa_company where tablecode='K3'").toLongLong();
    // Called directly, with K3 listed twice and K1 between. Each refused row adds its own line,
    // and K1 succeeds without a line.
    QCOMPARE(customers.updateCategory({{k3, "K3"}, {k1, "K1"}, {k3, "K3"}}, vip),
             QString("K3：修改失败！\r\nK3：修改失败！\r\n"));
    // Ordered by code: K1 takes the category, K2 was unchecked and K3 was refused.
    QCOMPARE(test::TextColumn(f.dm(), "select companytypeid from aa_company order by tablecode").join(','),
             QString("%1,0,0").arg(vip));
    // The list row is refreshed with the category's name.
    QCOMPARE(w.listModel()->value(0, "by_companytype").toString(), QString("贵宾"));

    // "全部" clears the category of the selected row when none is checked.
    w.listModel()->clearAll();
    w.listView()->selectRow(0);
    test::MessageBoxAnswerer answers;
    pick(-1);
    w.updateCategory();
    QTRY_COMPARE(answers.texts, QStringList({"修改成功！"}));
    QCOMPARE(f.scalarOrThrow("select companytypeid from aa_company where tablecode='K1'").toInt(), 0);
    QCOMPARE(w.listModel()->value(0, "by_companytype").toString(), QString());
}

void TestRoomsCustomers::searchFindsTextAsTyped_data()
{
    QTest::addColumn<int>("choice");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("found");
    // 0 房号, 1 名称, 2 楼层, 3 单位, 4 备注, 5 模糊, 6 显示全部
    QTest::newRow("percent as typed") << 1 << "50%" << QStringList({"R2"});
    QTest::newRow("underscore as typed") << 1 << "a_b" << QStringList({"R4"});
    QTest::newRow("single quote") << 1 << "O'B" << QStringList({"R1"});
    // A name search also matches the mnemonic, regardless of case: "fjx" finds the stored "FJX".
    QTest::newRow("mnemonic") << 1 << "fjx" << QStringList({"R4"});
    QTest::newRow("room number") << 0 << "r3" << QStringList({"R3"});
    QTest::newRow("floor") << 2 << "2楼" << QStringList({"R2", "R3"});
    QTest::newRow("remark with backslash") << 4 << "c:\\x" << QStringList({"R5"});
    // The fuzzy choice also searches floors and remarks. R5's remark contains "2楼".
    QTest::newRow("fuzzy") << 5 << "2楼" << QStringList({"R2", "R3", "R5"});
    // An empty text lists every room.
    QTest::newRow("empty text") << 1 << "" << QStringList({"R1", "R2", "R3", "R4", "R5"});
}

void TestRoomsCustomers::searchFindsTextAsTyped()
{
    QFETCH(int, choice);
    QFETCH(QString, text);
    QFETCH(QStringList, found);
    test::DataFolderFixture f;
    addRoom(f.dm(), "R1", "O'Brien", 0, "1楼");
    addRoom(f.dm(), "R2", "50%off", 0, "2楼");
    addRoom(f.dm(), "R3", "500", 0, "2楼");
    addRoom(f.dm(), "R4", "a_b", 0, "3楼");
    addRoom(f.dm(), "R5", "axb", 0, "3楼", "c:\\x 近2楼");
    // The mnemonic is set directly so the "fjx" row depends on `namecode` alone.
    f.dm().writeOrThrow("update aa_goods set namecode='FJX' where tablecode='R4'");
    RoomListWindow w(f.dm());
    w.show();
    QVERIFY(QTest::qWaitForWindowActive(&w));
    // The chooser's items follow the descriptor's search list, one for one.
    QCOMPARE(w.searchChoiceBox()->itemText(choice), DescriptorOf(RecordCatalogueKind::Rooms).searches[choice].caption);
    w.searchChoiceBox()->setCurrentIndex(choice);
    w.searchEdit()->setFocus();
    test::TypeText(w.searchEdit(), text);
    QTest::keyClick(w.searchEdit(), Qt::Key_Return);
    QCOMPARE(codesOf(w.listModel()), found);
    // After the search, focus stays in the box with the cursor at the end of the text.
    QCOMPARE(w.focusWidget(), static_cast<QWidget *>(w.searchEdit()));
    QCOMPARE(w.searchEdit()->cursorPosition(), int(text.size()));
    // The typed text reaches SQL only as a bound value.
    QVERIFY(!w.condition().text.contains(text) || text.isEmpty());
}

void TestRoomsCustomers::categoryPaneAndShowAll()
{
    test::DataFolderFixture f;
    const qint64 floor1 = addCategory(f.dm(), "aa_goodstype", "goodstypeid", "一楼");
    const qint64 east = addCategory(f.dm(), "aa_goodstype", "goodstypeid", "东区", floor1);
    const qint64 floor2 = addCategory(f.dm(), "aa_goodstype", "goodstypeid", "二楼");
    addRoom(f.dm(), "101", "东一", east);
    addRoom(f.dm(), "102", "一楼", floor1);
    addRoom(f.dm(), "201", "二楼", floor2);
    addRoom(f.dm(), "301", "无类", 0);
    RoomListWindow w(f.dm());
    w.show();
    QCOMPARE(w.minimumSize(), QSize(835, 500));
    QCOMPARE(codesOf(w.listModel()), QStringList({"101", "102", "201", "301"}));

    clickCategory(w.categoryView(), floor1); // the node and everything below it
    QCOMPARE(codesOf(w.listModel()), QStringList({"101", "102"}));
    // A search within the selected category.
    w.searchChoiceBox()->setCurrentIndex(1);
    w.searchEdit()->setText("东");
    w.search();
    QCOMPARE(codesOf(w.listModel()), QStringList({"101"}));
    // "显示全部" in the chooser: everything of the category; the button then does nothing.
    w.searchChoiceBox()->setCurrentIndex(6);
    // `setCurrentIndex` does not emit `activated`, so the signal is sent as a user's choice would
    // send it.
    Q_EMIT w.searchChoiceBox()->activated(6);
    QCOMPARE(codesOf(w.listModel()), QStringList({"101", "102"}));
    w.search();
    QCOMPARE(codesOf(w.listModel()), QStringList({"101", "102"}));

    // The root shows every room again, including 301, which has no category.
    clickCategory(w.categoryView(), -1);
    QCOMPARE(codesOf(w.listModel()), QStringList({"101", "102", "201", "301"}));

    // A new category appears in the pane after "刷新类别".
    const qint64 floor3 = addCategory(f.dm(), "aa_goodstype", "goodstypeid", "三楼");
    // A category added after the window opened appears in the pane only after a reload.
    w.reloadCategories();
    clickCategory(w.categoryView(), floor3);
    QCOMPARE(w.listModel()->rowCount(), 0);
    QCOMPARE(w.totalLabel()->text(), QString("总记录：0"));
}

void TestRoomsCustomers::customerSelectionDialog()
{
    test::DataFolderFixture f;
    const qint64 vip = addCategory(f.dm(), "aa_companytype", "companytypeid", "贵宾");
    RecordCatalogue customers(f.dm(), RecordCatalogueKind::Customers);
    // One customer to seed, with the category key it is saved under.
    struct Row
    {
        const char *code, *name, *linkman, *phone, *adr;
        qint64 category;
    };
    for (const Row &row : {Row{"K1", "甲公司", "张三", "13800000001", "北京路1号", vip},
                           Row{"K2", "乙公司", "李四", "13800000002", "南京路2号", 0},
                           Row{"K3", "丙公司", "王五", "13800000003", "北京路3号", vip}}) {
        CatalogueRecord r;
        r.setText("tablecode", row.code);
        r.setText("name", row.name);
        r.setText("linkman", row.linkman);
        r.setText("phone", row.phone);
        r.setText("adr", row.adr);
        r.categoryKey = row.category;
        QCOMPARE(customers.save(r, {}), CatalogueSaveResult::Saved);
    }
    CustomerSelectDialog dialog(f.dm());
    dialog.show();
    QCOMPARE(dialog.windowTitle(), QString("选择客户"));
    QCOMPARE(dialog.listModel()->rowCount(), 3);
    // The keyword matches the address, so only K1 and K3 are found.
    test::TypeText(dialog.keywordEdit(), "北京");
    QTest::keyClick(dialog.keywordEdit(), Qt::Key_Return);
    QCOMPARE(codesOf(dialog.listModel()), QStringList({"K1", "K3"}));
    // "0002" matches only K2's phone, and K2 is not in the VIP category. The click applies keyword
    // and category together, leaving no rows.
    dialog.keywordEdit()->setText("0002");
    clickCategory(dialog.categoryView(), vip);
    QCOMPARE(dialog.listModel()->rowCount(), 0);
    // "确定" on an empty list makes no choice.
    QTest::mouseClick(dialog.okButton(), Qt::LeftButton);
    QVERIFY(dialog.isVisible());

    dialog.keywordEdit()->clear();
    // With the keyword cleared, the search lists the whole VIP category.
    QTest::mouseClick(dialog.searchButton(), Qt::LeftButton);
    QCOMPARE(codesOf(dialog.listModel()), QStringList({"K1", "K3"}));
    dialog.listModel()->setChecked(1, true);
    QTest::mouseClick(dialog.okButton(), Qt::LeftButton);
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    // The checked customer is returned with its contact and phone.
    const QList<ChosenCustomer> chosen = dialog.checkedCustomers();
    QCOMPARE(chosen.size(), 1);
    QCOMPARE(chosen[0].linkman, QString("王五"));
    QCOMPARE(chosen[0].phone, QString("13800000003"));
}

void TestRoomsCustomers::largeRoomListOpensQuickly()
{
    test::DataFolderFixture f;
    const qint64 category = addCategory(f.dm(), "aa_goodstype", "goodstypeid", "标间");
    QElapsedTimer clock;
    clock.start();
    // Inserts 100000 rooms in one statement through a recursive CTE. Codes are zero-padded: for i
    // = 1, `cast(1000000+i as text)` is "1000001", and `substr` from position 2 gives "000001", so
    // the code is "R000001". Even i gets the category, so 50000 rooms have it.
    f.dm().writeOrThrow(
        "with recursive n(i) as (select 1 union all select i+1 from n where i<100000) "
        "insert into aa_goods(goodsid,tablecode,name,namecode,goodstypeid,floors,unit_name,price,remark) "
        "select i, 'R'||substr(cast(1000000+i as text),2), '房间'||i, 'FJ'||i, case when i%2=0 then ? else 0 end, "
        "(i/100)||'楼', '天', 100+i%50, '' "
        "from n",
        {category});
    // `restart` returns the time since the last start and begins timing the next step.
    const qint64 generated = clock.restart();
    RoomListWindow w(f.dm());
    w.show();
    // Lets the window finish its first show so the timing covers it.
    QCoreApplication::processEvents();
    const qint64 opened = clock.restart();
    QCOMPARE(w.listModel()->rowCount(), 100000);
    QCOMPARE(w.listModel()->value(0, "tablecode").toString(), QString("R000001"));
    QCOMPARE(w.listView()->currentIndex().row(), 0);
    // The model reads rows on demand, so opening the window does not cache all 100000.
    QVERIFY(w.listModel()->cachedRowCount() < 100000);

    clickCategory(w.categoryView(), category);
    const qint64 filtered = clock.restart();
    QCOMPARE(w.listModel()->rowCount(), 50000);
    clickCategory(w.categoryView(), -1);

    // A row far down is found and made current without reading the list through.
    w.selectKey(77777);
    const qint64 located = clock.restart();
    // Key 77777 is code R077777, which sorts at zero-based row 77776.
    QCOMPARE(w.listView()->currentIndex().row(), 77776);
    QVERIFY(w.listModel()->cachedRowCount() < 100000);
    // The timings are only logged. No check depends on them.
    qInfo("100000 rooms: generated in %lld ms, list opened in %lld ms, category filter %lld ms, row located in %lld ms",
          generated, opened, filtered, located);
}

QTEST_MAIN(TestRoomsCustomers)
#include "tst_RoomsCustomers.moc"
