/*
 * Tests the import layer end to end: matching sheet headers to fields, checking that required
 * fields are matched, and running SheetImporter over in-memory SheetRows. Each test opens its own
 * DataFolderFixture, so no database rows carry over from one test to the next. Rows go through
 * run() with a column mapping from AutoMatch and an optional progress callback. The tests then
 * check the ImportResult messages and what reached the aa_* tables and xt_tablekey. They also
 * cover rollback of a failed row, generated codes, letter case in duplicate checks, the error log
 * and the result-line file.
 */
#include "TestSupport.h"

#include "catalogues/CategoryTree.h"
#include "codes/BillNumbers.h"
#include "codes/PinyinInitials.h"
#include "imports/Importer.h"

#include <QtTest>

using namespace qelvo;

namespace {

SheetRows sheetOf(const QStringList &columns, const QList<QStringList> &rows)
{
    SheetRows s;
    s.columns = columns;
    s.rows = rows;
    for (int i = 0; i < rows.size(); ++i)
        s.lines << i + 1;
    return s;
}

// Room sheet headers, in the order the Rooms mapping uses: requiredFieldsMustBeMatched shows field
// 0 is 房号 and field 6 is 备注. Later tests index the mapping the same way, for example mapping[6]
// for the remark.
const QStringList kRoomColumns{"房号", "名称", "类别", "楼层", "单位", "单价", "备注"};

} // namespace

// Each private slot is a Qt Test case, and each *_data slot supplies the rows for the slot of the
// same name. Every case builds its own fixture.
class TestImporter : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void autoMatchColumn_data();
    void autoMatchColumn();
    void requiredFieldsMustBeMatched();
    void roomRowsFollowTheDialogRules();
    void failingRowLeavesNothingBehind();
    void rowWithOneWriteFailsAlone_data();
    void rowWithOneWriteFailsAlone();
    void wrongValuesAreRowErrors_data();
    void wrongValuesAreRowErrors();
    void emptyCodeTakesTheNextNumber();
    void generatedCodeUnlikeCodesInUse();
    void customerRules();
    void paymentMethods();
    void duplicatesFoundLetterCaseAside();
    void failuresReachTheErrorLog();
    void resultLinesWritten();
};

// The rows pin the matching rules. A header matches when it equals the field, or when the field,
// without its leading star, stands inside round, full-width round, lenticular or square brackets.
// Plain containment is not enough, as in 客户名称 for 名称. When several columns match, the first one
// wins, and -1 means no match. "*编号" matches the header "*编号" star and all.
void TestImporter::autoMatchColumn_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QStringList>("columns");
    QTest::addColumn<int>("expected");
    const QStringList sheet{"房间号(房号)", "【名称】", "备注", "备注2", "楼层（层）", "[单位]", "*编号"};
    QTest::newRow("plain name") << "备注" << sheet << 2;
    QTest::newRow("in round brackets") << "*房号" << sheet << 0;
    QTest::newRow("in lenticular brackets") << "名称" << sheet << 1;
    QTest::newRow("in square brackets") << "单位" << sheet << 5;
    QTest::newRow("with its star") << "*编号" << sheet << 6;
    // 楼层 sits outside the brackets of 楼层（层） and the bracketed text is 层, so this header does not
    // count as a match.
    QTest::newRow("only a part of the name") << "楼层" << sheet << -1;
    QTest::newRow("not there") << "单价" << sheet << -1;
    QTest::newRow("first of two") << "名称" << QStringList{"名称", "名称"} << 0;
    QTest::newRow("no brackets, only contained") << "名称" << QStringList{"客户名称"} << -1;
}

void TestImporter::autoMatchColumn()
{
    QFETCH(QString, field);
    QFETCH(QStringList, columns);
    QFETCH(int, expected);
    QCOMPARE(AutoMatchColumn(field, columns), expected);
}

// A mapping has one entry per field of the kind, holding the sheet column index or -1. Rooms comes
// out complete with only the room number matched, so the other Rooms fields are not required. The
// customer cases show a mapping without 名称 is incomplete and one with 名称 and 编号 is complete.
void TestImporter::requiredFieldsMustBeMatched()
{
    const QList<int> rooms = AutoMatch(ImportKind::Rooms, {"房间号(房号)", "备注"});
    QCOMPARE(rooms, QList<int>({0, -1, -1, -1, -1, -1, 1}));
    QVERIFY(MappingComplete(ImportKind::Rooms, rooms));
    QVERIFY(!MappingComplete(ImportKind::Customers, AutoMatch(ImportKind::Customers, {"编号", "联系人"})));
    QVERIFY(MappingComplete(ImportKind::Customers, AutoMatch(ImportKind::Customers, {"名称", "编号"})));
}

// Five rows, each tripping one rule: row 1 is valid, row 2 has an unknown category, row 3 repeats
// row 1's code after trimming, row 4 has a negative price and row 5 a 101-character name. Only row
// 1 is stored. Duplicate errors use the round-bracket row form 行(3), while value errors use 行【n】.
void TestImporter::roomRowsFollowTheDialogRules()
{
    test::DataFolderFixture data;
    TShareDM1 &dm = data.dm();
    qint64 category = 0;
    // NewCategoryLevelCode returns an empty string on success and writes the new key through its
    // last argument. That key is what row 1's goodstypeid must equal.
    QVERIFY(NewCategoryLevelCode(dm, "aa_goodstype", "goodstypeid", -1, "标准间", {}, &category).isEmpty());
    // Units may already exist in the fixture, so the unit check below is made against this
    // starting count, not against an absolute number.
    const qint64 unitsBefore = data.scalarOrThrow("select count(*) from aa_unit").toLongLong();

    const SheetRows sheet = sheetOf(kRoomColumns,
                                    {
                                        {" 101 ", "豪华间", "标准间", "1楼", "晚", "188.5", "O'Brien 100%_x"},
                                        {"102", "普通间", "无此类别", "1楼", "晚", "不是数字", ""},
                                        {"101", "重复", "", "", "", "", ""},
                                        {"103", "", "", "", "", "-5", ""},
                                        {"104", QString(101, QChar(u'长')), "", "", "", "", ""},
                                    });
    SheetImporter importer(dm, ImportKind::Rooms);
    // A batch size of 2 spreads the five rows over three batches, {1,2}, {3,4} and {5}. Progress
    // and results are therefore checked across batch boundaries.
    importer.setBatchSize(2);
    QList<int> progress;
    const ImportResult r = importer.run(sheet, AutoMatch(ImportKind::Rooms, sheet.columns), [&](int done, int total) {
        QCOMPARE(total, 5);
        progress << done;
    });
    // One progress call per row, failed rows included, always with total 5.
    QCOMPARE(progress, QList<int>({1, 2, 3, 4, 5}));
    QCOMPARE(r.successes, QStringList({"导入成功！行(1)"}));
    QCOMPARE(r.errors.size(), 4);
    QCOMPARE(r.errors.at(0), QStringLiteral("导入失败！行【2】类别“无此类别”不存在！"));
    QCOMPARE(r.errors.at(1), QStringLiteral("导入失败！行(3)房号重复！"));
    QCOMPARE(r.errors.at(2), QStringLiteral("导入失败！行【4】单价不能为负数！"));
    // Only the prefix is checked for row 5, because the wording of the over-long name message is
    // not pinned here.
    QVERIFY2(r.errors.at(3).startsWith(QStringLiteral("导入失败！行【5】")), qPrintable(r.errors.at(3)));

    // The unit is created once, for the first row that names it.
    QCOMPARE(data.scalarOrThrow("select count(*) from aa_unit").toLongLong(), unitsBefore + 1);
    // Both rows 1 and 2 name the unit 晚, but it exists once, and its namecode is the
    // PinyinInitials of its name.
    QCOMPARE(data.scalarOrThrow("select namecode from aa_unit where name='晚'").toString(), PinyinInitials("晚"));

    QCOMPARE(data.scalarOrThrow("select count(*) from aa_goods").toInt(), 1);
    QCOMPARE(data.scalarOrThrow("select goodstypeid from aa_goods where tablecode='101'").toLongLong(), category);
    QCOMPARE(data.scalarOrThrow("select price from aa_goods where tablecode='101'").toDouble(), 188.5);
    // The quote, percent and underscore are kept verbatim. These characters have meaning in SQL
    // literals and LIKE patterns.
    QCOMPARE(data.scalarOrThrow("select remark from aa_goods where tablecode='101'").toString(),
             QStringLiteral("O'Brien 100%_x"));
    QCOMPARE(data.scalarOrThrow("select namecode from aa_goods where tablecode='101'").toString(),
             PinyinInitials("豪华间"));
    // Keys come from xt_tablekey, and the counter stands at the last one handed out.
    QCOMPARE(data.scalarOrThrow("select max(goodsid) from aa_goods").toLongLong(),
             data.scalarOrThrow("select maxkey from xt_tablekey where tablename='aa_goods'").toLongLong());
    QCOMPARE(data.scalarOrThrow("select count(distinct goodsid) from aa_goods").toInt(), 1);
}

// Each row builds a one-row sheet. The importer trims " 168.5 " before reading it, and an empty
// price is stored as 0. "1e999" overflows a double and is reported as not a number rather than
// stored.
void TestImporter::wrongValuesAreRowErrors_data()
{
    QTest::addColumn<QString>("category");
    QTest::addColumn<QString>("price");
    QTest::addColumn<QString>("error"); // empty: the row is stored
    QTest::addColumn<double>("stored");
    QTest::newRow("known category, price") << "标准间"
                                           << " 168.5 "
                                           << "" << 168.5;
    QTest::newRow("no category, no price") << ""
                                           << ""
                                           << "" << 0.0;
    QTest::newRow("zero price") << ""
                                << "0"
                                << "" << 0.0;
    QTest::newRow("unknown category") << "无此类别"
                                      << "10"
                                      << "导入失败！行【1】类别“无此类别”不存在！" << 0.0;
    QTest::newRow("price not a number") << ""
                                        << "abc"
                                        << "导入失败！行【1】单价“abc”不是有效的数字！" << 0.0;
    QTest::newRow("negative price") << "标准间"
                                    << "-0.5"
                                    << "导入失败！行【1】单价不能为负数！" << 0.0;
    QTest::newRow("price out of range") << ""
                                        << "1e999"
                                        << "导入失败！行【1】单价“1e999”不是有效的数字！" << 0.0;
}

// When the row fails, neither the goods row nor the unit 间夜 it names may remain. The row's unit
// insert is undone together with its own failure.
void TestImporter::wrongValuesAreRowErrors()
{
    QFETCH(QString, category);
    QFETCH(QString, price);
    QFETCH(QString, error);
    QFETCH(double, stored);
    test::DataFolderFixture data;
    TShareDM1 &dm = data.dm();
    qint64 key = 0;
    QVERIFY(NewCategoryLevelCode(dm, "aa_goodstype", "goodstypeid", -1, "标准间", {}, &key).isEmpty());
    const SheetRows sheet = sheetOf(kRoomColumns, {{"501", "甲", category, "", "间夜", price, ""}});
    const ImportResult r = SheetImporter(dm, ImportKind::Rooms).run(sheet, AutoMatch(ImportKind::Rooms, kRoomColumns));
    if (error.isEmpty()) {
        QCOMPARE(r.errors, QStringList());
        QCOMPARE(data.scalarOrThrow("select price from aa_goods where tablecode='501'").toDouble(), stored);
        // An empty category cell stores goodstypeid 0; otherwise it stores the key from
        // NewCategoryLevelCode.
        QCOMPARE(data.scalarOrThrow("select goodstypeid from aa_goods where tablecode='501'").toLongLong(),
                 category.isEmpty() ? 0 : key);
    } else {
        QCOMPARE(r.errors, QStringList{error});
        QCOMPARE(r.successes, QStringList());
        QCOMPARE(data.scalarOrThrow("select count(*) from aa_goods").toInt(), 0);
        QCOMPARE(data.scalarOrThrow("select count(*) from aa_unit where name='间夜'").toInt(), 0);
    }
}

// The trigger aborts only the goods insert of the row named 坏. By then that row has already
// created its unit 间夜, so this test shows whether that earlier write is undone with the row.
void TestImporter::failingRowLeavesNothingBehind()
{
    test::DataFolderFixture data;
    TShareDM1 &dm = data.dm();
    // A fault in the last statement of a row: whatever the row wrote before must go too.
    test::CreateTrigger(dm,
                        "create trigger refuse before insert on aa_goods when new.name='坏' "
                        "begin select raise(abort,'磁盘已满'); end");
    const SheetRows sheet = sheetOf(kRoomColumns,
                                    {
                                        {"201", "好", "", "", "新单位", "", ""},
                                        {"202", "坏", "", "", "间夜", "", ""},
                                        {"203", "好", "", "", "间夜", "", ""},
                                    });
    SheetImporter importer(dm, ImportKind::Rooms);
    int unitsAfterFailedRow = -1;
    const ImportResult r = importer.run(sheet, AutoMatch(ImportKind::Rooms, sheet.columns), [&](int done, int) {
        // With the default batch size the second progress call comes while the batch transaction
        // is still open. A count of 0 here shows the failed row's unit was removed at once, not
        // only when the batch ended.
        if (done == 2) // inside the batch, before its commit
            unitsAfterFailedRow = data.scalarOrThrow("select count(*) from aa_unit where name='间夜'").toInt();
    });
    QCOMPARE(unitsAfterFailedRow, 0);
    QCOMPARE(r.successes, QStringList({"导入成功！行(1)", "导入成功！行(3)"}));
    QCOMPARE(r.errors.size(), 1);
    QVERIFY2(r.errors.at(0).startsWith("导入失败！行【2】") && r.errors.at(0).contains("磁盘已满"),
             qPrintable(r.errors.at(0)));
    QCOMPARE(test::TextColumn(dm, "select tablecode from aa_goods order by goodsid").join(u','),
             QStringLiteral("201,203"));
    // The unit the failed row created went with it; the next row made it again, once.
    QCOMPARE(data.scalarOrThrow("select count(*) from aa_unit where name='间夜'").toInt(), 1);
    QCOMPARE(data.scalarOrThrow("select count(*) from aa_unit where name='新单位'").toInt(), 1);
    // run() leaves no transaction open behind it, even after a failed row.
    QVERIFY(!dm.inTransaction());
}

// With the triggers only 302 fails, because they test tablecode. With the unique index 302 goes in
// and 303 fails, since it repeats the name 坏.
void TestImporter::rowWithOneWriteFailsAlone_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("reason");
    // Faults before, during and after the row's insert reaches the table's many indexes.
    QTest::newRow("before the insert") << "create trigger refuse before insert on aa_goods when new.tablecode='302' "
                                          "begin select raise(abort,'磁盘已满'); end"
                                       << "磁盘已满";
    QTest::newRow("after the row and its indexes")
        << "create trigger refuse after insert on aa_goods when new.tablecode='302' "
           "begin select raise(abort,'磁盘已满'); end"
        << "磁盘已满";
    QTest::newRow("a unique index") << "create unique index ix_test_unique_name on aa_goods(name)"
                                    << "UNIQUE";
}

// Unit 间夜 is inserted beforehand with key 900, so a room row that names it needs no unit insert.
void TestImporter::rowWithOneWriteFailsAlone()
{
    QFETCH(QString, fault);
    QFETCH(QString, reason);
    test::DataFolderFixture data;
    TShareDM1 &dm = data.dm();
    // The server words a duplicate with the index's name.
    const bool server = test::TestsRunOnServer();
    if (server && reason == QLatin1String("UNIQUE"))
        reason = QStringLiteral("ix_test_unique_name");
    dm.writeOrThrow("insert into aa_unit(name,namecode,unitid)values('间夜','JY',900)");
    test::CreateTrigger(dm, fault);
    // On SQLite the page cache is set to a known value so the end of the test can check that the
    // import puts it back.
    if (!server)
        dm.writeOrThrow("PRAGMA cache_size=-1000");
    // The unit is known, so the failing row writes nothing but its insert.
    const SheetRows sheet = sheetOf(kRoomColumns,
                                    {
                                        {"301", "好", "", "", "间夜", "", ""},
                                        {"302", "坏", "", "", "间夜", "", "x"},
                                        {"303", "坏", "", "", "间夜", "", "y"},
                                        {"304", "中", "", "", "间夜", "", ""},
                                    });
    QList<int> mapping = AutoMatch(ImportKind::Rooms, sheet.columns);
    const ImportResult r = SheetImporter(dm, ImportKind::Rooms).run(sheet, mapping);
    QCOMPARE(r.errors.size(), 1);
    // The failing row is 302 under the triggers and 303 under the unique index, so both the row
    // number and the kept codes depend on the fault.
    QVERIFY2(r.errors.at(0).startsWith(fault.contains("unique") ? "导入失败！行【3】" : "导入失败！行【2】")
                 && r.errors.at(0).contains(reason),
             qPrintable(r.errors.at(0)));
    const QString kept = fault.contains("unique") ? "301,302,304" : "301,303,304";
    QCOMPARE(test::TextColumn(dm, "select tablecode from aa_goods order by goodsid").join(u','), kept);
    // Nothing of the failed row stays in any index: each finds exactly the table's rows.
    if (server) {
        // Turning off sequential scans makes the count go through an index. A stale entry left by
        // the failed row would then change the result.
        dm.writeOrThrow("set enable_seqscan=off");
        QCOMPARE(data.scalarOrThrow("select count(*) from aa_goods where namecode>''").toInt(), 3);
        dm.writeOrThrow("reset enable_seqscan");
    } else {
        QCOMPARE(data.scalarOrThrow("PRAGMA integrity_check").toString(), QStringLiteral("ok"));
        QCOMPARE(data.scalarOrThrow("select count(*) from aa_goods indexed by ix_aa_goods_namecode where namecode>''")
                     .toInt(),
                 3);
    }
    // Keys stay gapless and the counter matches them.
    QCOMPARE(data.scalarOrThrow("select max(goodsid)-min(goodsid) from aa_goods").toInt(), 2);
    QCOMPARE(data.scalarOrThrow("select max(goodsid) from aa_goods").toLongLong(),
             data.scalarOrThrow("select maxkey from xt_tablekey where tablename='aa_goods'").toLongLong());
    // An empty cell is stored as empty text, an unmatched column as nothing.
    const QString typeOfRemark = server ? "select case when remark is null then 'null' else pg_typeof(remark)::text "
                                          "end from aa_goods where tablecode=?"
                                        : "select typeof(remark) from aa_goods where tablecode=?";
    QCOMPARE(data.scalarOrThrow(typeOfRemark, {"301"}).toString(), QStringLiteral("text"));
    // Unmatching field 6 (备注) means the cell "z" is ignored, and the remark must then be NULL
    // instead of text.
    mapping[6] = -1;
    QCOMPARE(SheetImporter(dm, ImportKind::Rooms)
                 .run(sheetOf(kRoomColumns, {{"305", "新", "", "", "", "", "z"}}), mapping)
                 .errors,
             QStringList());
    QCOMPARE(data.scalarOrThrow(typeOfRemark, {"305"}).toString(), QStringLiteral("null"));
    // The import's larger page cache is handed back.
    if (!server)
        QCOMPARE(data.scalarOrThrow("PRAGMA cache_size").toInt(), -1000);
    QVERIFY(!dm.inTransaction());
}

// Importing "0007" first leaves a room code for the rule to count from. NextCode then tells what
// an empty code cell should receive.
void TestImporter::emptyCodeTakesTheNextNumber()
{
    test::DataFolderFixture data;
    TShareDM1 &dm = data.dm();
    SheetImporter importer(dm, ImportKind::Rooms);
    const QList<int> mapping = AutoMatch(ImportKind::Rooms, kRoomColumns);
    QCOMPARE(importer.run(sheetOf(kRoomColumns, {{"0007", "", "", "", "", "", ""}}), mapping).errors, QStringList());
    const QString first = NextCode(dm, RuleRooms);
    QVERIFY(!first.isEmpty());

    const ImportResult r = importer.run(
        sheetOf(kRoomColumns, {{"", "甲", "", "", "", "", ""}, {"  ", "乙", "", "", "", "", ""}}), mapping);
    QCOMPARE(r.errors, QStringList());
    // A whitespace-only code is treated like an empty one. Both rows of one run get codes, and the
    // second differs from the first, so the rule moves on between rows of the same run.
    QCOMPARE(data.scalarOrThrow("select tablecode from aa_goods where name='甲'").toString(), first);
    const QString second = data.scalarOrThrow("select tablecode from aa_goods where name='乙'").toString();
    QVERIFY(!second.isEmpty());
    QVERIFY(second != first);
}

void TestImporter::generatedCodeUnlikeCodesInUse()
{
    // "ZHANG" makes the greatest code unreadable, so the rule counts on from the greatest
    // four-digit serial, 0302 — whose successor 0303 reads as the room "303" already there.
    test::DataFolderFixture data;
    TShareDM1 &dm = data.dm();
    const QList<int> mapping = AutoMatch(ImportKind::Rooms, kRoomColumns);
    SheetImporter importer(dm, ImportKind::Rooms);
    QCOMPARE(importer
                 .run(sheetOf(kRoomColumns,
                              {{"0302", "", "", "", "", "", ""},
                               {"303", "", "", "", "", "", ""},
                               {"00304", "", "", "", "", "", ""},
                               {"zhang", "", "", "", "", "", ""}}),
                      mapping)
                 .errors,
             QStringList());
    const ImportResult r = importer.run(sheetOf(kRoomColumns, {{"", "甲", "", "", "", "", ""}}), mapping);
    QCOMPARE(r.errors, QStringList());
    // Going past 0302, 0303 clashes with 303 and 0304 clashes with 00304, since the rule compares
    // codes by their digits without leading zeros. That leaves 0305.
    QCOMPARE(data.scalarOrThrow("select tablecode from aa_goods where name='甲'").toString(), QStringLiteral("0305"));
}

// The headers carry their field names in brackets, as AutoMatch expects. Row 2 fails for its empty
// name, and row 3 fails as a repeat of C01 with the 行(3) form. Row 4's empty code is filled with a
// generated one.
void TestImporter::customerRules()
{
    test::DataFolderFixture data;
    TShareDM1 &dm = data.dm();
    qint64 category = 0;
    QVERIFY(NewCategoryLevelCode(dm, "aa_companytype", "companytypeid", -1, "协议客户", {}, &category).isEmpty());
    const QStringList columns{"客户编号(编号)", "客户名称(名称)", "类别",     "联系人",
                              "联系电话",       "地址",           "证件号码", "备注"};
    const SheetRows sheet
        = sheetOf(columns,
                  {
                      {"C01", "甲公司", "协议客户", "张三", "13800000000", "路1号", "110101199001011234", ""},
                      {"C02", "", "", "", "", "", "", ""},
                      {"C01", "乙公司", "", "", "", "", "", ""},
                      {"", "丙公司", "", "", "", "", "", ""},
                  });
    const QList<int> mapping = AutoMatch(ImportKind::Customers, columns);
    QVERIFY(MappingComplete(ImportKind::Customers, mapping));
    const ImportResult r = SheetImporter(dm, ImportKind::Customers).run(sheet, mapping);
    QCOMPARE(r.successes, QStringList({"导入成功！行(1)", "导入成功！行(4)"}));
    QCOMPARE(r.errors, QStringList({"导入失败！行【2】名称不能为空！", "导入失败！行(3)客户编号重复！"}));
    QCOMPARE(data.scalarOrThrow("select companytypeid from aa_company where tablecode='C01'").toLongLong(), category);
    QCOMPARE(
        data.scalarOrThrow("select phone||'|'||linkman||'|'||idcard from aa_company where tablecode='C01'").toString(),
        QStringLiteral("13800000000|张三|110101199001011234"));
    QVERIFY(!data.scalarOrThrow("select tablecode from aa_company where name='丙公司'").toString().isEmpty());
}

// 现金 is refused as a duplicate although no earlier sheet row names it, so it already exists in the
// fixture's aa_chargetype. An empty 助记码 becomes the name's PinyinInitials, while a given one is
// kept as typed.
void TestImporter::paymentMethods()
{
    test::DataFolderFixture data;
    TShareDM1 &dm = data.dm();
    const QStringList columns{"方式", "助记码"};
    const SheetRows sheet = sheetOf(columns, {{"云闪付", ""}, {"现金", ""}, {"挂账", "GZ1"}, {"", "x"}});
    const ImportResult r
        = SheetImporter(dm, ImportKind::PaymentMethods).run(sheet, AutoMatch(ImportKind::PaymentMethods, columns));
    QCOMPARE(r.successes, QStringList({"导入成功！行(1)", "导入成功！行(3)"}));
    QCOMPARE(r.errors.size(), 2);
    QCOMPARE(r.errors.at(0), QStringLiteral("导入失败！行(2)收款方式重复！"));
    // Row 4 has no payment name, and only the row prefix of its error is checked.
    QVERIFY(r.errors.at(1).startsWith(QStringLiteral("导入失败！行【4】")));
    QCOMPARE(data.scalarOrThrow("select namecode from aa_chargetype where name='云闪付'").toString(),
             PinyinInitials("云闪付"));
    QCOMPARE(data.scalarOrThrow("select namecode from aa_chargetype where name='挂账'").toString(),
             QStringLiteral("GZ1"));
}

void TestImporter::duplicatesFoundLetterCaseAside()
{
    // Codes are trimmed, names taken as typed; neither tells letter case apart.
    test::DataFolderFixture data;
    TShareDM1 &dm = data.dm();
    dm.writeOrThrow("insert into aa_goods(goodsid,tablecode,name)values(90,'A101','A101')");
    dm.writeOrThrow("insert into aa_unit(unitid,name,namecode)values(90,'Night','N')");
    dm.writeOrThrow("insert into aa_chargetype(chargetypeid,name,namecode)values(90,'Cash','C')");
    // The upsert sets the key counters to 90, matching the rows inserted above. New units and
    // rooms therefore get keys 91 and 92.
    dm.writeOrThrow("insert into xt_tablekey(tablename,maxkey)values('aa_goods',90),('aa_unit',90) "
                    "on conflict(tablename) do update set maxkey=excluded.maxkey");
    const ImportResult rooms = SheetImporter(dm, ImportKind::Rooms)
                                   .run(sheetOf(kRoomColumns,
                                                {{" a101", "", "", "", "", "", ""},
                                                 {"B1", "", "", "", "NIGHT", "", ""},
                                                 {"B2", "", "", "", "Night ", "", ""}}),
                                        AutoMatch(ImportKind::Rooms, kRoomColumns));
    // " a101" is trimmed and then matches the stored A101 regardless of case, so row 1 is refused.
    QCOMPARE(rooms.errors, QStringList({"导入失败！行(1)房号重复！"}));
    // "NIGHT" finds the existing unit Night, so no unit is added. "Night " keeps its trailing
    // space, so it is a different name and becomes unit 91.
    QCOMPARE(test::TextColumn(dm, "select unitid||':'||name from aa_unit where unitid>=90 order by unitid").join(u','),
             QStringLiteral("90:Night,91:Night "));
    // Each room keeps the unit name exactly as its cell gave it, even when that name matched an
    // existing unit of another case.
    QCOMPARE(test::TextColumn(dm, "select goodsid||':'||unit_name from aa_goods where goodsid>90 order by goodsid")
                 .join(u','),
             QStringLiteral("91:NIGHT,92:Night "));

    const QStringList columns{"方式", "助记码"};
    const ImportResult methods
        = SheetImporter(dm, ImportKind::PaymentMethods)
              .run(sheetOf(columns, {{"CASH", ""}, {" Cash", ""}}), AutoMatch(ImportKind::PaymentMethods, columns));
    // CASH matches the stored Cash regardless of case, while " Cash" is not trimmed and is stored
    // as a new method.
    QCOMPARE(methods.errors, QStringList({"导入失败！行(1)收款方式重复！"}));
    QCOMPARE(data.scalarOrThrow("select count(*) from aa_chargetype where name=' Cash'").toInt(), 1);
}

// Two failures, one from the database trigger on row 2 and one a duplicate code on row 3. Both
// must reach the folder's error log together with a one-line summary of the run.
void TestImporter::failuresReachTheErrorLog()
{
    test::DataFolderFixture data;
    TShareDM1 &dm = data.dm();
    test::CreateTrigger(dm,
                        "create trigger refuse before insert on aa_goods when new.name='坏' "
                        "begin select raise(abort,'磁盘已满'); end");
    const SheetRows sheet = sheetOf(
        kRoomColumns,
        {{"601", "好", "", "", "", "", ""}, {"602", "坏", "", "", "", "", ""}, {"601", "重复", "", "", "", "", ""}});
    const ImportResult r = SheetImporter(dm, ImportKind::Rooms).run(sheet, AutoMatch(ImportKind::Rooms, kRoomColumns));
    QCOMPARE(r.errors.size(), 2);

    const QString log = test::ErrorLogText(data.folder());
    // The database's own words with the statement, then what the import left out.
    QVERIFY2(log.contains("磁盘已满") && log.contains("insert into aa_goods"), qPrintable(log));
    QVERIFY2(log.contains("数据导入（房间资料）：成功1行，失败2行"), qPrintable(log));
    QVERIFY2(log.contains(r.errors.at(1)), qPrintable(log));
}

// WriteImportLines returns an empty string on success. It writes UTF-8 with no BOM and ends every
// line, the last one included, with CRLF.
void TestImporter::resultLinesWritten()
{
    test::DataFolderFixture data;
    const QString path = data.folder() + "/InDataError.txt";
    QCOMPARE(WriteImportLines(path, {"导入失败！行(3)房号重复！", "导入失败！行【5】x"}), QString());
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(QString::fromUtf8(f.readAll()), QStringLiteral("导入失败！行(3)房号重复！\r\n导入失败！行【5】x\r\n"));
}

// QTEST_MAIN builds the application object and runs every private slot of TestImporter.
QTEST_MAIN(TestImporter)
#include "tst_Importer.moc"
