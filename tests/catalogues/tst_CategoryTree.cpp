/*
 * Checks the category tree kept in aa_goodstype, where each depth adds two symbols to the parent's
 * level code, for example "01", then "0101", then "010101". The checks cover NextLevelCode's
 * arithmetic; NewCategoryLevelCode and UpdateCategory writing rows and returning an empty string
 * or a refusal message; LoadCategoryTree building a QStandardItemModel; and the
 * CategoryTreeDialog, CategoryEditDialog and CategoryPicker widgets driven by keys and mouse
 * clicks. Rows are seeded with addRow and read back with levelOf and shape.
 * test::MessageBoxAnswerer answers each message box with a set button and records its text, so the
 * tests compare the exact messages shown.
 */
#include "TestSupport.h"

#include "catalogues/CategoryTree.h"
#include "catalogues/ui/CategoryPicker.h"
#include "catalogues/ui/CategoryTreeDialog.h"

#include <QLineEdit>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTreeView>
#include <QtTest>

using namespace qelvo;
using Mode = RecordEditDialog::Mode;

namespace {

// Types text key by key; characters beyond Latin-1 arrive as key events with text, as
// an input method delivers them.
const QString kTable = QStringLiteral("aa_goodstype");
// The table and its key column, which every function and dialog below takes as arguments.
const QString kKey = QStringLiteral("goodstypeid");

// The mnemonic is stored empty, and the code defaults to the level code when none is given. The
// counter only rises, to the larger of its value and key, so seeding key 60 and then key 1 leaves
// it at 60.
void addRow(test::DataFolderFixture &f, qint64 key, qint64 parent, const QString &name, const QString &level,
            const QString &code = {})
{
    f.dm().writeOrThrow("insert into aa_goodstype(goodstypeid,name,namecode,parentid,tablecode,levelcode)"
                        " values(?,?,'',?,?,?)",
                        {key, name, parent, code.isEmpty() ? level : code, level});
    // Keys come from the counter, so rows written here move it along as saving would.
    f.dm().writeOrThrow("insert into xt_tablekey(tablename,maxkey) values('aa_goodstype',?)"
                        " on conflict(tablename) do update set maxkey=case when xt_tablekey.maxkey>excluded.maxkey"
                        " then xt_tablekey.maxkey else excluded.maxkey end",
                        {key});
}

// "name(child,child)" for every node, in tree order.
QString shape(const QStandardItem *item)
{
    QStringList parts;
    // Children are visited in model row order and put in parentheses only when they have children
    // of their own; an item without children yields an empty string.
    for (int r = 0; r < item->rowCount(); ++r) {
        const QStandardItem *child = item->child(r);
        QString text = child->text();
        if (child->hasChildren())
            text += "(" + shape(child) + ")";
        parts << text;
    }
    return parts.join(",");
}

// An empty string means the category was saved; anything else is the refusal message. An empty
// code lets the level code serve as the code.
QString insert(test::DataFolderFixture &f, qint64 parent, const QString &name, const QString &code = {})
{
    return NewCategoryLevelCode(f.dm(), kTable, kKey, parent, name, code);
}

// Names are unique within each test, so the lookup finds the one row.
QString levelOf(test::DataFolderFixture &f, const QString &name)
{
    return f.scalarOrThrow("select levelcode from aa_goodstype where name=?", {name}).toString();
}

} // namespace

class TestCategoryTree : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void nextLevelCode_data();
    void nextLevelCode();
    void insertingComputesLevelCodes();
    void insertingRefusals_data();
    void insertingRefusals();
    void automaticCodesSkipCodesInUse_data();
    void automaticCodesSkipCodesInUse();
    void updateWritesChangedColumnsOnly();
    void loadBuildsTheTree();
    void treeScreenDeleting();
    void treeScreenAddsByKeyboard();
    void editDialogMessages();
    void pickingMode();
    void dropDownPicker();
};

// Each position runs 0 to 9 and then a to z, so a step past "z" carries into the position to the
// left, and "zz" has no successor, which gives an empty result. Under a parent the code is the
// parent's code plus two symbols, so parent "0103" with no child yet gives "010301".
void TestCategoryTree::nextLevelCode_data()
{
    QTest::addColumn<QString>("parent");
    QTest::addColumn<QString>("maxSibling");
    QTest::addColumn<QString>("next");
    QTest::newRow("first top level") << ""
                                     << ""
                                     << "01";
    QTest::newRow("plain step") << ""
                                << "01"
                                << "02";
    QTest::newRow("digit to letter") << ""
                                     << "09"
                                     << "0a";
    QTest::newRow("carry") << ""
                           << "0z"
                           << "10";
    QTest::newRow("letters") << ""
                             << "az"
                             << "b0";
    QTest::newRow("last one") << ""
                              << "zy"
                              << "zz";
    QTest::newRow("overflow") << ""
                              << "zz"
                              << "";
    QTest::newRow("first child") << "0103"
                                 << ""
                                 << "010301";
    QTest::newRow("deeper carry") << "0103"
                                  << "01030z"
                                  << "010310";
    QTest::newRow("deeper overflow") << "0103"
                                     << "0103zz"
                                     << "";
}

void TestCategoryTree::nextLevelCode()
{
    QFETCH(QString, parent);
    QFETCH(QString, maxSibling);
    QFETCH(QString, next);
    QCOMPARE(NextLevelCode(parent, maxSibling), next);
}

void TestCategoryTree::insertingComputesLevelCodes()
{
    test::DataFolderFixture f;
    // Parent -1 is the top level. On this fresh fixture the keys start at 1, so 标准间 gets key 1, 套房
    // key 2 and 单人 key 3, and parent 3 below makes 朝南 a child of 单人.
    QCOMPARE(insert(f, -1, "标准间"), QString());
    QCOMPARE(insert(f, -1, "套房"), QString());
    QCOMPARE(levelOf(f, "标准间"), QString("01"));
    QCOMPARE(levelOf(f, "套房"), QString("02"));
    QCOMPARE(insert(f, 1, "单人"), QString());
    QCOMPARE(insert(f, 3, "朝南"), QString()); // grandchild: not a sibling of the children of 1
    QCOMPARE(insert(f, 1, "双人"), QString());
    QCOMPARE(levelOf(f, "单人"), QString("0101"));
    QCOMPARE(levelOf(f, "朝南"), QString("010101"));
    QCOMPARE(levelOf(f, "双人"), QString("0102"));
    // Code equals the level code; mnemonic and parent as given.
    QCOMPARE(f.scalarOrThrow("select tablecode||'/'||namecode||'/'||parentid from aa_goodstype where name='双人'")
                 .toString(),
             QString("0102/SR/1"));
    QCOMPARE(f.scalarOrThrow("select parentid from aa_goodstype where name='套房'").toInt(), -1);
    // Five inserts drew keys 1 to 5 from the counter.
    QCOMPARE(f.scalarOrThrow("select maxkey from xt_tablekey where tablename='aa_goodstype'").toInt(), 5);

    // After "09" comes "0a", after "0z" comes "10", also below a parent.
    addRow(f, 60, -1, "九", "09");
    // The next code follows the greatest sibling level code, here the seeded "09" rather than
    // "02".
    QCOMPARE(insert(f, -1, "十"), QString());
    QCOMPARE(levelOf(f, "十"), QString("0a"));
    addRow(f, 70, 1, "Z", "010z");
    // "010z" under key 1 is greater than "0102", so the next child is "0110".
    QCOMPARE(insert(f, 1, "next"), QString());
    QCOMPARE(levelOf(f, "next"), QString("0110"));
    // A name with a quote is stored as typed.
    QCOMPARE(insert(f, 2, "O'Brien's"), QString());
    QCOMPARE(levelOf(f, "O'Brien's"), QString("0201"));
}

void TestCategoryTree::insertingRefusals_data()
{
    QTest::addColumn<qint64>("parent");
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("message");
    // Parent -1 finds "zz" at the top level and parent 1 finds the child "01zz", and neither has a
    // successor. Parent 99 names no row.
    QTest::newRow("top level full") << qint64(-1) << ""
                                    << "节点溢出！";
    QTest::newRow("children full") << qint64(1) << ""
                                   << "节点溢出！";
    QTest::newRow("typed code taken") << qint64(2) << "X1"
                                      << "编号重复，请重新输入！";
    QTest::newRow("every later level code taken as a code") << qint64(2) << ""
                                                            << "节点溢出！";
    QTest::newRow("parent gone") << qint64(99) << ""
                                 << "您所选择的隶属于(父项)已被其他用户删除，请重新选择！";
}

void TestCategoryTree::insertingRefusals()
{
    QFETCH(qint64, parent);
    QFETCH(QString, code);
    QFETCH(QString, message);
    test::DataFolderFixture f;
    addRow(f, 1, -1, "a", "01");
    addRow(f, 2, -1, "b", "zz");
    addRow(f, 3, 1, "c", "01zz");
    // Row d carries the typed code "X1", which the "typed code taken" row asks for again.
    addRow(f, 4, -1, "d", "x", "X1");
    // Typed codes that hold every level code still free below "b".
    for (int i = 0; i < 36 * 36 - 1; ++i) {
        const QString symbols = QString::fromLatin1(kLevelCodeSymbols);
        // i+1 runs from 1 to 36*36-1, so the tails run "01" to "zz" (i=35 gives "10"), and the
        // codes "zz01" to "zzzz" cover every child code "zz" could get. Their three-symbol level
        // codes start with "y".
        const QString tail = QString(symbols.at((i + 1) / 36)) + symbols.at((i + 1) % 36);
        addRow(f, 2000 + i, -1, "typed", "y" + tail, "zz" + tail);
    }
    const int before = f.scalarOrThrow("select count(*) from aa_goodstype").toInt();
    // Each refusal returns its message and leaves the row count unchanged.
    QCOMPARE(insert(f, parent, "new", code), message);
    QCOMPARE(f.scalarOrThrow("select count(*) from aa_goodstype").toInt(), before);
}

void TestCategoryTree::automaticCodesSkipCodesInUse_data()
{
    // Existing rows as "level code=code"; a four-character level code lies under the first row.
    QTest::addColumn<QStringList>("rows");
    QTest::addColumn<qint64>("parent");
    QTest::addColumn<QStringList>("expected"); // level codes of three new categories in a row
    // The next level code "03" is already the code of level "02", so the first new category takes
    // "04".
    QTest::newRow("typed code equal to the next level code")
        << QStringList{"01=01", "02=03"} << qint64(-1) << QStringList{"04", "05", "06"};
    // "03" and "04" are taken as codes by the children of the first row, so numbering starts at
    // "05".
    QTest::newRow("several codes in a row")
        << QStringList{"01=01", "02=A", "0101=03", "0102=04"} << qint64(-1) << QStringList{"05", "06", "07"};
    // "0a" counts as taken by the typed "0A", so the first new category takes "0b".
    QTest::newRow("letter case of a typed code")
        << QStringList{"09=09", "0901=0A"} << qint64(-1) << QStringList{"0b", "0c", "0d"};
    // The carry from "0z" gives "10", which a child already holds as its code, so numbering goes
    // on to "11".
    QTest::newRow("carry past a taken code")
        << QStringList{"0z=0z", "0z01=10"} << qint64(-1) << QStringList{"11", "12", "13"};
    // "0102" is held as a code by the top-level row "02", so the second child of key 1 is "0103".
    QTest::newRow("below a parent") << QStringList{"01=01", "0101=0101", "02=0102"} << qint64(1)
                                    << QStringList{"0103", "0104", "0105"};
    QTest::newRow("nothing taken") << QStringList{"01=01"} << qint64(-1) << QStringList{"02", "03", "04"};
}

void TestCategoryTree::automaticCodesSkipCodesInUse()
{
    QFETCH(QStringList, rows);
    QFETCH(qint64, parent);
    QFETCH(QStringList, expected);
    test::DataFolderFixture f;
    for (int i = 0; i < rows.size(); ++i) {
        const QStringList parts = rows.at(i).split('=');
        // A four-symbol level code marks a child row, which goes under key 1, the first row
        // seeded.
        const bool child = parts.first().size() == 4;
        addRow(f, i + 1, child ? 1 : -1, "r" + QString::number(i), parts.first(), parts.last());
    }
    QStringList levels;
    for (int i = 0; i < expected.size(); ++i) {
        const QString name = "new" + QString::number(i);
        // The three categories are inserted one after another, so each one sees the codes the
        // earlier ones took.
        QCOMPARE(insert(f, parent, name), QString());
        levels << levelOf(f, name);
        // An automatic code is the level code.
        QCOMPARE(f.scalarOrThrow("select tablecode from aa_goodstype where name=?", {name}).toString(), levels.last());
    }
    QCOMPARE(levels, expected);
    // No code is held twice.
    QCOMPARE(
        f.scalarOrThrow(
             "select count(*) from (select tablecode from aa_goodstype group by tablecode having count(*)>1) as twice")
            .toInt(),
        0);
}

void TestCategoryTree::updateWritesChangedColumnsOnly()
{
    test::DataFolderFixture f;
    addRow(f, 1, -1, "a", "01");
    addRow(f, 2, -1, "b", "02");
    const CategoryNode original{1, -1, "a", "01", "01"};
    const qint64 before = test::RowsWritten(f.dm());
    // An update that changes nothing writes no row, as the unchanged RowsWritten shows.
    QCOMPARE(UpdateCategory(f.dm(), kTable, kKey, original, "a", "01"), QString());
    QCOMPARE(test::RowsWritten(f.dm()), before);
    // Code "02" is held by row b, so the change is refused.
    QCOMPARE(UpdateCategory(f.dm(), kTable, kKey, original, "a", "02"), QString("编号重复！"));
    // The name and code change; the mnemonic follows the new name, and the level code "01" and the
    // parent stay.
    QCOMPARE(UpdateCategory(f.dm(), kTable, kKey, original, "中国", "A-1"), QString());
    QCOMPARE(f.scalarOrThrow("select name||'/'||namecode||'/'||tablecode||'/'||levelcode||'/'||parentid"
                             " from aa_goodstype where goodstypeid=1")
                 .toString(),
             QString("中国/ZG/A-1/01/-1"));
}

void TestCategoryTree::loadBuildsTheTree()
{
    // Rows in code order: a child may come before its parent, an orphan's parent is gone.
    const QList<CategoryNode> rows{
        {5, 2, "b1", "0201", "001"},       {1, -1, "a", "01", "01"},          {2, -1, "b", "02", "02"},
        {3, 1, "a1", "0101", "0101"},      {6, 5, "b11", "020101", "020101"}, {4, 1, "a2", "0102", "0102"},
        {7, 42, "orphan", "0901", "0901"},
    };
    QStandardItemModel model;
    // With false there is no root item, so top-level rows and the orphan sit at the top. With true
    // a "全部" root whose key, parent and codes are -1 holds the tree, while the orphan stays
    // outside it. Code order puts b1 ("001") first, before its parent.
    LoadCategoryTree(rows, &model, false);
    QCOMPARE(shape(model.invisibleRootItem()), QString("a(a1,a2),b(b1(b11)),orphan"));
    LoadCategoryTree(rows, &model, true);
    QCOMPARE(shape(model.invisibleRootItem()), QString("全部(a(a1,a2),b(b1(b11))),orphan"));
    // CategoryOf reads back the node stored in an item. The CategoryNode fields run key, parent
    // key, name, level code, code.
    const CategoryNode all = CategoryOf(model.item(0));
    QCOMPARE(all.key, -1);
    QCOMPARE(all.parentKey, -1);
    QCOMPARE(all.levelCode, QString("-1"));
    QCOMPARE(all.code, QString("-1"));
    const CategoryNode b1 = CategoryOf(model.item(0)->child(1)->child(0));
    QCOMPARE(b1.key, 5);
    QCOMPARE(b1.parentKey, 2);
    QCOMPARE(b1.code, QString("001"));
    QCOMPARE(b1.levelCode, QString("0201"));

    // A cycle of parents must not hang or lose nodes.
    LoadCategoryTree({{1, 2, "x", "01", "01"}, {2, 1, "y", "02", "02"}}, &model, false);
    // Of the two rows that name each other as parent, y ends at the top with x below it, and
    // neither is lost.
    QCOMPARE(shape(model.invisibleRootItem()), QString("y(x)"));

    // The screen reads the table in code order and shows the root open one level.
    test::DataFolderFixture f;
    addRow(f, 1, -1, "a", "01");
    addRow(f, 2, 1, "a1", "0101");
    // The last argument true gives the "全部" root, as LoadCategoryTree does with true.
    CategoryTreeDialog picker(f.dm(), kTable, kKey, "房间分类", true);
    QCOMPARE(shape(picker.treeModel()->invisibleRootItem()), QString("全部(a(a1))"));
    QVERIFY(picker.treeView()->isExpanded(picker.treeModel()->index(0, 0)));
    QVERIFY(!picker.treeView()->isExpanded(picker.treeModel()->item(0)->child(0)->index()));
}

void TestCategoryTree::treeScreenDeleting()
{
    test::DataFolderFixture f;
    addRow(f, 1, -1, "a", "01");
    addRow(f, 2, 1, "a1", "0101");
    addRow(f, 3, -1, "b", "02");
    // Room 1 refers to category a1 (key 2) through goodstypeid.
    f.dm().writeOrThrow("insert into aa_goods(goodsid,tablecode,name,goodstypeid) values(1,'101','101',2)");
    CategoryTreeDialog w(f.dm(), kTable, kKey, "房间分类", false);
    w.show();
    QCOMPARE(w.windowTitle(), QString("房间分类"));
    QVERIFY(w.minimumWidth() >= 470 && w.minimumHeight() >= 500);
    QVERIFY(!w.chooseButton()->isVisible());
    QCOMPARE(shape(w.treeModel()->invisibleRootItem()), QString("a(a1),b"));

    // Every box is answered Yes. Deleting a first asks, then refuses because a1 lies below it, and
    // all three rows stay.
    test::MessageBoxAnswerer answers(QMessageBox::Yes);
    w.selectKey(1);
    w.deleteSelected();
    QCOMPARE(answers.texts, QStringList({"是否确定删除数据？", "该类别包含下级分类，请先删除下级分类！"}));
    QCOMPARE(f.scalarOrThrow("select count(*) from aa_goodstype").toInt(), 3);

    // A leaf still used by a room goes; the room keeps its key.
    answers.texts.clear();
    w.selectKey(2);
    w.deleteSelected();
    QCOMPARE(answers.texts, QStringList({"是否确定删除数据？"}));
    QCOMPARE(shape(w.treeModel()->invisibleRootItem()), QString("a,b"));
    QCOMPARE(f.scalarOrThrow("select goodstypeid from aa_goods").toInt(), 2);

    // Answering No to the delete-all question leaves both remaining rows.
    answers.setAnswer(QMessageBox::No);
    w.deleteAll();
    QCOMPARE(f.scalarOrThrow("select count(*) from aa_goodstype").toInt(), 2);
    answers.setAnswer(QMessageBox::Yes);
    w.deleteAll();
    QCOMPARE(answers.texts.last(), QString("是否确定删除所有数据？"));
    QCOMPARE(f.scalarOrThrow("select count(*) from aa_goodstype").toInt(), 0);
    QCOMPARE(w.treeModel()->rowCount(), 0);
    // The count of texts is taken before a further deleteAll on the empty table, which must show
    // no box.
    const int asked = answers.texts.size();
    w.deleteAll(); // message boxes go through the seam, so one asked would be counted by now
    QCOMPARE(answers.texts.size(), asked);
}

void TestCategoryTree::treeScreenAddsByKeyboard()
{
    test::DataFolderFixture f;
    addRow(f, 1, -1, "a", "01");
    addRow(f, 2, 1, "a1", "0101");
    CategoryTreeDialog w(f.dm(), kTable, kKey, "客户分类", false);
    w.show();
    test::MessageBoxAnswerer answers(QMessageBox::Ok);
    bool running = false;
    QStringList titles;
    // This runs for each modal shown. It types 甲, presses Return in the name and code boxes and
    // saves with save-and-new, then types 乙 and saves with save-and-exit. A name box left
    // uncleared adds "not cleared" to titles, so the final comparison fails.
    auto addTwo = [&](QWidget *modal) {
        auto *dialog = qobject_cast<CategoryEditDialog *>(modal);
        // running keeps the handler from taking a modal opened while it is still filling one, and
        // anything but a CategoryEditDialog is left alone.
        if (!dialog || running)
            return false;
        running = true;
        titles << dialog->windowTitle();
        test::TypeText(dialog->nameEdit(), "甲");
        QTest::keyClick(dialog->nameEdit(), Qt::Key_Return);
        QTest::keyClick(dialog->codeEdit(), Qt::Key_Return);
        QTest::keyClick(dialog->saveNewButton(), Qt::Key_Space);
        const bool cleared = dialog->nameEdit()->text().isEmpty();
        test::TypeText(dialog->nameEdit(), "乙");
        QTest::keyClick(dialog->saveExitButton(), Qt::Key_Space);
        if (!cleared)
            titles << "not cleared";
        running = false;
        return true;
    };

    // A child of a1, then siblings of a1.
    w.selectKey(2);
    // The handler is registered before the click that opens the dialog.
    test::WhenModalShown(addTwo);
    QTest::keyClick(w.addChildButton(), Qt::Key_Space);
    // a1 has level "0101", so its children get "010101" and "010102", and their automatic codes
    // equal their level codes.
    QCOMPARE(levelOf(f, "甲"), QString("010101"));
    QCOMPARE(levelOf(f, "乙"), QString("010102"));
    QCOMPARE(f.scalarOrThrow("select tablecode from aa_goodstype where name='乙'").toString(), QString("010102"));

    // Both children are removed so the next round can reuse the names 甲 and 乙 with levelOf.
    f.dm().writeOrThrow("delete from aa_goodstype where parentid=2");
    w.selectKey(2);
    test::WhenModalShown(addTwo);
    QTest::keyClick(w.addSiblingButton(), Qt::Key_Space);
    // The new category becomes a sibling of a1 under a (key 1), and after a1's "0101" comes
    // "0102".
    QCOMPARE(levelOf(f, "甲"), QString("0102"));
    QCOMPARE(f.scalarOrThrow("select parentid from aa_goodstype where name='乙'").toInt(), 1);

    // Nothing selected: top level.
    f.dm().writeOrThrow("delete from aa_goodstype where parentid=1 and goodstypeid<>2");
    w.reload();
    test::WhenModalShown(addTwo);
    QTest::keyClick(w.addChildButton(), Qt::Key_Space);
    // Only a holds a top-level code ("01"), so 甲 takes "02" and 乙 takes "03".
    QCOMPARE(levelOf(f, "乙"), QString("03"));
    // The dialog was opened three times, and each time under the same title.
    QCOMPARE(titles, QStringList({"分类资料", "分类资料", "分类资料"}));
    QVERIFY2(answers.texts.isEmpty(), qPrintable(answers.texts.join("|")));
    // The tree was reloaded after saving.
    QCOMPARE(shape(w.treeModel()->invisibleRootItem()), QString("a(a1),甲,乙"));
}

void TestCategoryTree::editDialogMessages()
{
    test::DataFolderFixture f;
    addRow(f, 1, -1, "a", "01");
    addRow(f, 2, -1, "b", "02");
    test::MessageBoxAnswerer answers(QMessageBox::Ok);

    CategoryEditDialog fresh(f.dm(), kTable, kKey, Mode::New, -1, {});
    fresh.show();
    QVERIFY(!fresh.previousButton()->isVisible());
    QCOMPARE(fresh.codeEdit()->placeholderText(), QString("新增时系统自动编号"));
    // A name made only of spaces counts as empty, so saving is refused and nothing is written.
    test::TypeText(fresh.nameEdit(), "   ");
    QTest::keyClick(fresh.saveNewButton(), Qt::Key_Space);
    QCOMPARE(answers.texts, QStringList({"名称不能为空！"}));
    QCOMPARE(f.scalarOrThrow("select count(*) from aa_goodstype").toInt(), 2);
    // Closing with unsaved text asks whether to save; answering No drops the text, and
    // savedAnything stays false.
    answers.setAnswer(QMessageBox::No);
    fresh.reject();
    QCOMPARE(answers.texts.last(), QString("当前数据已更改，是否保存？"));
    QVERIFY(!fresh.savedAnything());

    answers.texts.clear();
    answers.setAnswer(QMessageBox::Ok);
    CategoryEditDialog edit(f.dm(), kTable, kKey, Mode::Edit, -1, {1, -1, "a", "01", "01"});
    edit.show();
    QCOMPARE(edit.nameEdit()->text(), QString("a"));
    QCOMPARE(edit.codeEdit()->text(), QString("01"));
    const qint64 before = test::RowsWritten(f.dm());
    // Saving without a change writes no row but still closes the dialog.
    QTest::keyClick(edit.saveExitButton(), Qt::Key_Space);
    QCOMPARE(test::RowsWritten(f.dm()), before);
    QVERIFY(!edit.isVisible());

    CategoryEditDialog edit2(f.dm(), kTable, kKey, Mode::Edit, -1, {1, -1, "a", "01", "01"});
    edit2.show();
    // "02" is row b's code, so saving is refused and the dialog stays open.
    edit2.codeEdit()->setText("02");
    QTest::keyClick(edit2.saveExitButton(), Qt::Key_Space);
    QCOMPARE(answers.texts, QStringList({"编号重复！"}));
    QVERIFY(edit2.isVisible());
    // Quotes in the name and code are stored as typed, and the level code "01" is kept.
    edit2.nameEdit()->setText("O'Brien");
    edit2.codeEdit()->setText("A'1");
    QTest::keyClick(edit2.saveExitButton(), Qt::Key_Space);
    QVERIFY(!edit2.isVisible());
    QVERIFY(edit2.savedAnything());
    QCOMPARE(
        f.scalarOrThrow("select name||'/'||tablecode||'/'||levelcode from aa_goodstype where goodstypeid=1").toString(),
        QString("O'Brien/A'1/01"));
}

void TestCategoryTree::pickingMode()
{
    test::DataFolderFixture f;
    addRow(f, 1, -1, "a", "01");
    CategoryTreeDialog w(f.dm(), kTable, kKey, "房间分类", true);
    w.show();
    QVERIFY(w.chooseButton()->isVisible());
    for (QPushButton *b : {w.addSiblingButton(), w.addChildButton(), w.editButton(), w.deleteButton()})
        QVERIFY(!b->isVisible());
    QVERIFY(!w.deleteAllAction()->isVisible());

    test::MessageBoxAnswerer answers(QMessageBox::Ok);
    // With no current node, choosing shows a box and leaves the dialog open.
    QTest::keyClick(w.chooseButton(), Qt::Key_Space);
    QCOMPARE(answers.texts, QStringList({"请先选择类别！"}));
    QVERIFY(w.isVisible());

    w.treeView()->setCurrentIndex(w.treeModel()->index(0, 0));
    QTest::keyClick(w.chooseButton(), Qt::Key_Space);
    QCOMPARE(w.result(), int(QDialog::Accepted));
    // Choosing the root accepts with key -1 and the name "全部".
    QCOMPARE(w.chosen().key, -1);
    QCOMPARE(w.chosen().name, QString("全部"));

    CategoryTreeDialog again(f.dm(), kTable, kKey, "房间分类", true);
    again.show();
    // a lies below the root; a click and then a double-click on its centre accept with key 1.
    const QModelIndex a = again.treeModel()->item(0)->child(0)->index();
    again.treeView()->scrollTo(a);
    const QPoint at = again.treeView()->visualRect(a).center();
    QTest::mouseClick(again.treeView()->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(again.treeView()->viewport(), Qt::LeftButton, {}, at);
    QCOMPARE(again.result(), int(QDialog::Accepted));
    QCOMPARE(again.chosen().key, 1);
}

void TestCategoryTree::dropDownPicker()
{
    test::DataFolderFixture f;
    addRow(f, 1, -1, "标准间", "01");
    addRow(f, 2, 1, "单人间", "0101");
    QWidget host;
    host.resize(400, 400);
    auto *picker = new CategoryPicker(&host);
    picker->setGeometry(10, 10, 200, 24);
    auto *other = new QLineEdit(&host);
    other->setGeometry(10, 360, 200, 24);
    picker->setSource(&f.dm(), kTable, kKey);
    host.show();
    QVERIFY(QTest::qWaitForWindowExposed(&host));
    host.activateWindow();
    picker->setFocus();

    // A click toggles the tree.
    QTest::mouseClick(picker, Qt::LeftButton);
    QVERIFY(picker->isPanelVisible());
    // The panel is a child of host, not a window of its own, and opens below the box.
    QCOMPARE(picker->panel()->parentWidget(), &host);
    QVERIFY(picker->panel()->geometry().top() >= picker->geometry().bottom());
    QTest::mouseClick(picker, Qt::LeftButton);
    QVERIFY(!picker->isPanelVisible());

    // Double-clicking a node chooses it.
    QTest::mouseClick(picker, Qt::LeftButton);
    QTreeView *tree = picker->treeView();
    tree->expandAll();
    // With the root at the top, the path to 单人间 is root, then 标准间, then 单人间.
    const QModelIndex single = picker->treeModel()->item(0)->child(0)->child(0)->index();
    QCOMPARE(single.data().toString(), QString("单人间"));
    const QPoint at = tree->visualRect(single).center();
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(tree->viewport(), Qt::LeftButton, {}, at);
    QCOMPARE(picker->chosenKey(), 2);
    QCOMPARE(picker->text(), QString("单人间"));
    QVERIFY(!picker->isPanelVisible());

    // Typing opens it and forgets the choice; a click outside closes it.
    picker->selectAll();
    test::TypeText(picker, "标");
    QVERIFY(picker->isPanelVisible());
    QCOMPARE(picker->chosenKey(), 0);
    // The current node moves to 标准间, which matches the typed text.
    QCOMPARE(tree->currentIndex().data().toString(), QString("标准间"));
    // A click on host, to the right of the box, closes the panel.
    QTest::mouseClick(&host, Qt::LeftButton, {}, QPoint(390, 200));
    QVERIFY(!picker->isPanelVisible());

    // Enter takes the pointed node; "全部" leaves the category empty.
    QTest::keyClick(picker, Qt::Key_Return);
    QCOMPARE(picker->chosenKey(), 0); // closed tree: Enter chooses nothing
    // Down opens the panel and moves to 单人间. Up moves back, and Return takes 标准间 with key 1.
    QTest::keyClick(picker, Qt::Key_Down);
    QVERIFY(picker->isPanelVisible());
    QCOMPARE(tree->currentIndex().data().toString(), QString("单人间"));
    QTest::keyClick(picker, Qt::Key_Up);
    QTest::keyClick(picker, Qt::Key_Return);
    QCOMPARE(picker->chosenKey(), 1);
    QCOMPARE(picker->text(), QString("标准间"));
    picker->showPanel();
    picker->chooseIndex(picker->treeModel()->index(0, 0));
    QCOMPARE(picker->chosenKey(), 0);
    QVERIFY(picker->text().isEmpty());

    // Leaving the box without a chosen category empties it.
    test::TypeText(picker, "xyz");
    other->setFocus(Qt::TabFocusReason);
    QVERIFY(picker->text().isEmpty());
    QVERIFY(!picker->isPanelVisible());
    // With a category set by setChosen, leaving the box keeps its text.
    picker->setChosen(1, "标准间");
    picker->setFocus();
    other->setFocus(Qt::TabFocusReason);
    QCOMPARE(picker->text(), QString("标准间"));
}

QTEST_MAIN(TestCategoryTree)
#include "tst_CategoryTree.moc"
