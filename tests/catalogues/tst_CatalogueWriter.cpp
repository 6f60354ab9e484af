/*
 * Checks the catalogue writers on a fresh DataFolderFixture database. NamedRowWriter covers the
 * catalogues that hold only a name, and RecordRowWriter covers the coded records. Each writer is
 * given a road's options (dialog, import or receipt), and the road decides when a row counts as
 * already there, whether an empty mnemonic is filled, and how an empty code is numbered. Keys come
 * from the maxkey counter in xt_tablekey, which the tests read back through counter().
 * Receipt-road ensure and import-road insert run inside a Transaction that is committed, while the
 * dialog's add and save run without one.
 */
#include "TestSupport.h"

#include "catalogues/CatalogueWriter.h"
#include "codes/BillNumbers.h"
#include "codes/PinyinInitials.h"
#include "store/ShareDM.h"

#include <QtTest>

using namespace qelvo;

namespace {

using Options = RecordRowWriter::Options;

// Any road name other than "import" or "receipt" gets the dialog's options, and the kind matters
// only to the receipt road.
Options roadOptions(const QString &road, RecordCatalogueKind kind)
{
    if (road == QLatin1String("import"))
        return RecordRowWriter::importOptions();
    if (road == QLatin1String("receipt"))
        return RecordRowWriter::receiptOptions(kind);
    return RecordRowWriter::dialogOptions();
}

// Only the code and the name are set, and every other column stays unheld;
// recordRowMnemonicAndNullColumns relies on that to tell null from empty.
CatalogueRecord record(const QString &code, const QString &name)
{
    CatalogueRecord r;
    r.setText("tablecode", code);
    r.setText("name", name);
    return r;
}

// The highest key handed out for the table. Right after a first add it equals the new row's key,
// as the stored.key comparison shows.
qint64 counter(test::DataFolderFixture &data, const QString &table)
{
    return data.scalarOrThrow("select maxkey from xt_tablekey where tablename=?", {table}).toLongLong();
}

} // namespace

class TestCatalogueWriter : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void namedRowsAlreadyThere_data();
    void namedRowsAlreadyThere();
    void namedRowMnemonic();
    void recordRowsAlreadyThere_data();
    void recordRowsAlreadyThere();
    void recordRowMnemonicAndNullColumns();
    void emptyCodeNumberedByRoad();
    void keyBlockHandsOutTheCounterKeys();
};

// The names match across letter case but not across leading or trailing spaces, and this holds in
// each of the three named catalogues.
void TestCatalogueWriter::namedRowsAlreadyThere_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("candidate");
    QTest::addColumn<bool>("there");
    // The stored row is "WeChat 支付" in each catalogue.
    QTest::newRow("unit, same name") << int(CatalogueKind::Units) << "WeChat 支付" << true;
    QTest::newRow("unit, other letter case") << int(CatalogueKind::Units) << "WECHAT 支付" << true;
    QTest::newRow("payment method, other letter case") << int(CatalogueKind::PaymentMethods) << "wechat 支付" << true;
    QTest::newRow("remark, other letter case") << int(CatalogueKind::Remarks) << "wEcHaT 支付" << true;
    QTest::newRow("leading space is a new name") << int(CatalogueKind::PaymentMethods) << " WeChat 支付" << false;
    QTest::newRow("trailing space is a new name") << int(CatalogueKind::Units) << "WeChat 支付 " << false;
    QTest::newRow("other name") << int(CatalogueKind::Remarks) << "WeChat" << false;
}

void TestCatalogueWriter::namedRowsAlreadyThere()
{
    QFETCH(int, kind);
    QFETCH(QString, candidate);
    QFETCH(bool, there);
    test::DataFolderFixture data;
    TShareDM1 &dm = data.dm();
    const CatalogueKind k = CatalogueKind(kind);
    NamedRowWriter writer(dm, k);
    const QString table = writer.descriptor().table;
    const QString keyColumn = writer.descriptor().keyColumn;
    CatalogueRow stored{0, "WeChat 支付", "W"};
    // With AsGiven the mnemonic "W" is stored as typed, and the key the writer fills in becomes
    // the counter's value.
    QCOMPARE(writer.add(stored, MnemonicRule::AsGiven), CatalogueSaveResult::Saved);
    const qint64 keyBefore = counter(data, table);
    QCOMPARE(stored.key, keyBefore);
    const QString countSql = QStringLiteral("select count(*) from ") + table;
    // Rows and counter are recorded here so that ensure's effect can be checked as a difference of
    // zero or one.
    const qint64 rowsBefore = data.scalarOrThrow(countSql).toLongLong();

    QCOMPARE(writer.exists(candidate), there);

    // A receipt's road: nothing when there, otherwise a row with the next key.
    {
        Transaction tx(dm);
        writer.ensure(candidate);
        tx.commit();
    }
    // For a new name both numbers move by one (for example a counter of 1 becomes 2); for a name
    // that is already there neither moves.
    QCOMPARE(data.scalarOrThrow(countSql).toLongLong(), rowsBefore + (there ? 0 : 1));
    QCOMPARE(counter(data, table), keyBefore + (there ? 0 : 1));
    if (!there) {
        // Finds the row ensure wrote by its exact name while excluding the stored row, and expects
        // it to hold the key right after keyBefore.
        QCOMPARE(data.scalarOrThrow(QStringLiteral("select %1 from %2 where name=? and name<>?").arg(keyColumn, table),
                                    {candidate, stored.name})
                     .toLongLong(),
                 keyBefore + 1);
    }

    // The dialog's and the import's road: refused once it is there, whichever road wrote it.
    CatalogueRow again{0, candidate, QString()};
    // The mnemonic is empty and the rule would fill it, yet Duplicate wins and no key is drawn, as
    // the unchanged counter shows.
    QCOMPARE(writer.add(again, MnemonicRule::InitialsWhenEmpty), CatalogueSaveResult::Duplicate);
    QCOMPARE(counter(data, table), keyBefore + (there ? 0 : 1));
}

void TestCatalogueWriter::namedRowMnemonic()
{
    test::DataFolderFixture data;
    TShareDM1 &dm = data.dm();
    NamedRowWriter writer(dm, CatalogueKind::Units);
    // AsGiven keeps an empty mnemonic empty. InitialsWhenEmpty fills an empty one from
    // PinyinInitials of the name but keeps a typed "BY1", and ensure fills as InitialsWhenEmpty
    // does.
    CatalogueRow typed{0, "间夜", ""};
    QCOMPARE(writer.add(typed, MnemonicRule::AsGiven), CatalogueSaveResult::Saved);
    CatalogueRow filled{0, "钟点", ""};
    QCOMPARE(writer.add(filled, MnemonicRule::InitialsWhenEmpty), CatalogueSaveResult::Saved);
    CatalogueRow given{0, "包月", "BY1"};
    QCOMPARE(writer.add(given, MnemonicRule::InitialsWhenEmpty), CatalogueSaveResult::Saved);
    {
        Transaction tx(dm);
        writer.ensure("半天");
        tx.commit();
    }
    const auto code = [&](const QString &name) {
        return data.scalarOrThrow("select namecode from aa_unit where name=?", {name}).toString();
    };
    QCOMPARE(code("间夜"), QString(""));
    QCOMPARE(code("钟点"), PinyinInitials("钟点"));
    QCOMPARE(code("包月"), QString("BY1"));
    QCOMPARE(code("半天"), PinyinInitials("半天"));
    CatalogueRow empty{0, "", ""};
    // An empty name is refused as EmptyName even under the rule that fills mnemonics.
    QCOMPARE(writer.add(empty, MnemonicRule::InitialsWhenEmpty), CatalogueSaveResult::EmptyName);
}

void TestCatalogueWriter::recordRowsAlreadyThere_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("road");
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("there");
    // Stored: room "A101" named "Alpha", customer "KH01" named "Acme Ltd", and a room whose
    // code is empty (left so by an older version).
    const int rooms = int(RecordCatalogueKind::Rooms);
    const int customers = int(RecordCatalogueKind::Customers);
    // The dialog and import roads match on the code, trimmed and case-blind, and ignore the name,
    // so "Acme Ltd" with KH02 is new. The receipt road matches a room by its untrimmed code and a
    // customer by its untrimmed name alone.
    QTest::newRow("dialog: code, other case") << rooms << "dialog"
                                              << "a101"
                                              << "x" << true;
    QTest::newRow("dialog: code trimmed") << rooms << "dialog"
                                          << " A101 "
                                          << "x" << true;
    QTest::newRow("dialog: empty code is looked up") << rooms << "dialog"
                                                     << ""
                                                     << "x" << true;
    QTest::newRow("dialog: same name, other code") << customers << "dialog"
                                                   << "KH02"
                                                   << "Acme Ltd" << false;
    QTest::newRow("import: code trimmed, other case") << customers << "import"
                                                      << " kh01"
                                                      << "x" << true;
    // The import road trims a blank code to nothing and never finds it, even though room 2 holds
    // an empty code that the dialog road does find.
    QTest::newRow("import: empty code is never there") << rooms << "import"
                                                       << "  "
                                                       << "x" << false;
    QTest::newRow("receipt room: number, other case") << rooms << "receipt"
                                                      << "a101"
                                                      << "a101" << true;
    QTest::newRow("receipt room: number as typed") << rooms << "receipt"
                                                   << "A101 "
                                                   << "A101 " << false;
    QTest::newRow("receipt customer: name, other case") << customers << "receipt"
                                                        << ""
                                                        << "ACME LTD" << true;
    QTest::newRow("receipt customer: name as typed") << customers << "receipt"
                                                     << ""
                                                     << "Acme Ltd " << false;
    QTest::newRow("receipt customer: code does not count") << customers << "receipt"
                                                           << "KH01"
                                                           << "Other" << false;
}

void TestCatalogueWriter::recordRowsAlreadyThere()
{
    QFETCH(int, kind);
    QFETCH(QString, road);
    QFETCH(QString, code);
    QFETCH(QString, name);
    QFETCH(bool, there);
    test::DataFolderFixture data;
    TShareDM1 &dm = data.dm();
    // The counter is set to the highest stored key, 2 for rooms and 1 for customers, so keys drawn
    // later do not collide; the upsert overwrites whatever counter row is already there.
    dm.writeOrThrow("insert into aa_goods(goodsid,tablecode,name)values(1,'A101','Alpha'),(2,'','Old')");
    dm.writeOrThrow("insert into aa_company(companyid,tablecode,name)values(1,'KH01','Acme Ltd')");
    dm.writeOrThrow("insert into xt_tablekey(tablename,maxkey)values('aa_goods',2),('aa_company',1)"
                    " on conflict(tablename) do update set maxkey=excluded.maxkey");
    const RecordCatalogueKind k = RecordCatalogueKind(kind);
    RecordRowWriter writer(dm, k, roadOptions(road, k));
    const QString table = writer.descriptor().table;
    CatalogueRecord candidate = record(code, name);
    // exists is checked before anything is written, with the road's options choosing what is
    // compared.
    QCOMPARE(writer.exists(candidate), there);

    if (road == QLatin1String("receipt")) {
        const qint64 rows = data.scalarOrThrow("select count(*) from " + table).toLongLong();
        Transaction tx(dm);
        // ensure returns whether it wrote a row, so it is true exactly when the candidate was not
        // found.
        QCOMPARE(writer.ensure(candidate), !there);
        tx.commit();
        QCOMPARE(data.scalarOrThrow("select count(*) from " + table).toLongLong(), rows + (there ? 0 : 1));
        return;
    }
    if (road == QLatin1String("dialog")) {
        // On Saved, save fills candidate.key; the row found by that key holds the trimmed code,
        // which here is "KH02".
        const CatalogueSaveResult r = writer.save(candidate, CatalogueRecord{});
        if (there) {
            QCOMPARE(r, CatalogueSaveResult::Duplicate);
        } else {
            QCOMPARE(r, CatalogueSaveResult::Saved);
            QCOMPARE(
                data.scalarOrThrow("select tablecode from " + table + " where " + writer.descriptor().keyColumn + "=?",
                                   {candidate.key})
                    .toString(),
                code.trimmed());
        }
    }
}

void TestCatalogueWriter::recordRowMnemonicAndNullColumns()
{
    test::DataFolderFixture data;
    TShareDM1 &dm = data.dm();
    // The dialog stores the mnemonic box as it is; the other roads fill an empty one.
    CatalogueRecord dialog = record("R1", "豪华间");
    dialog.setText("namecode", "");
    dialog.setText("floors", "");
    // A writer built without options takes the dialog road. "floors" is held as empty text, while
    // "remark" is never set.
    QCOMPARE(RecordRowWriter(dm, RecordCatalogueKind::Rooms).save(dialog, {}), CatalogueSaveResult::Saved);
    CatalogueRecord imported = record("R2", "标准间");
    {
        Transaction tx(dm);
        RecordRowWriter(dm, RecordCatalogueKind::Rooms, RecordRowWriter::importOptions()).insert(imported);
        tx.commit();
    }
    QCOMPARE(data.scalarOrThrow("select namecode from aa_goods where tablecode='R1'").toString(), QString(""));
    QCOMPARE(data.scalarOrThrow("select namecode from aa_goods where tablecode='R2'").toString(),
             PinyinInitials("标准间"));
    // A text the record holds as empty is stored empty; one it does not hold stays null.
    // The server's columns have one type each, so only null is left to tell apart there.
    const QString kinds = test::TestsRunOnServer()
        ? "select case when floors is null then 'null' else 'text' end||','||"
          "case when remark is null then 'null' else 'text' end from aa_goods where tablecode='R1'"
        : "select typeof(floors)||','||typeof(remark) from aa_goods where tablecode='R1'";
    QCOMPARE(data.scalarOrThrow(kinds).toString(), QString("text,null"));
    // The import row took the key right after the dialog's, because both draw from the same
    // counter.
    QCOMPARE(imported.key, dialog.key + 1);
}

void TestCatalogueWriter::emptyCodeNumberedByRoad()
{
    // "zhang" makes the greatest code unreadable, so the rule counts on from 0302, whose
    // successor 0303 reads as the room "303" already there. The dialog takes the rule's
    // number; the import steps over numbers that read as one in use.
    test::DataFolderFixture data;
    TShareDM1 &dm = data.dm();
    dm.writeOrThrow("insert into aa_goods(goodsid,tablecode)values(1,'0302'),(2,'303'),(3,'00304'),(4,'zhang')");
    dm.writeOrThrow("insert into xt_tablekey(tablename,maxkey)values('aa_goods',4)"
                    " on conflict(tablename) do update set maxkey=excluded.maxkey");
    // NextCode is read before anything is inserted, so it is the number the rule offers for the
    // four stored codes; the dialog's save must give the same.
    const QString next = NextCode(dm, RuleRooms);
    CatalogueRecord dialog = record("", "甲");
    QCOMPARE(RecordRowWriter(dm, RecordCatalogueKind::Rooms).save(dialog, {}), CatalogueSaveResult::Saved);
    QCOMPARE(dialog.text("tablecode"), next);
    // The dialog's row is removed so the import sees the same stored codes that NextCode saw.
    dm.writeOrThrow("delete from aa_goods where name='甲'");
    CatalogueRecord imported = record("", "乙");
    {
        Transaction tx(dm);
        RecordRowWriter(dm, RecordCatalogueKind::Rooms, RecordRowWriter::importOptions()).insert(imported);
        tx.commit();
    }
    // The import steps past 0303 and 0304, which read as the stored 303 and 00304, and so lands on
    // 0305.
    QCOMPARE(imported.text("tablecode"), QString("0305"));
    QVERIFY(next != imported.text("tablecode"));
}

void TestCatalogueWriter::keyBlockHandsOutTheCounterKeys()
{
    test::DataFolderFixture data;
    TShareDM1 &dm = data.dm();
    // The counter starts at 40, so the first key of the block is 41.
    dm.writeOrThrow("insert into xt_tablekey(tablename,maxkey)values('aa_company',40)"
                    " on conflict(tablename) do update set maxkey=excluded.maxkey");
    // Inserting the customer named "坏" fails with DbError, which makes the middle of the three
    // rows fail.
    test::CreateTrigger(dm,
                        "create trigger refuse before insert on aa_company when new.name='坏' "
                        "begin select raise(abort,'refused'); end");
    RecordRowWriter writer(dm, RecordCatalogueKind::Customers, RecordRowWriter::importOptions());
    QList<qint64> keys;
    {
        Transaction tx(dm);
        // The block is opened and closed inside the outer transaction, and endKeyBlock comes
        // before commit, because that is when the counter is written.
        writer.beginKeyBlock();
        for (const QString &name : {"甲", "坏", "乙"}) {
            CatalogueRecord r = record("C-" + name, name);
            try {
                // Each row in a savepoint of its own, as an import writes them: on the server a
                // refused statement spoils the transaction until rolled back.
                Transaction row(dm);
                writer.insert(r);
                row.commit();
                keys << r.key;
            } catch (const DbError &) {
                // 0 marks the failed row in keys, since no key was taken for it.
                keys << 0;
            }
        }
        // Inside the block the counter is written once, at its end.
        QCOMPARE(counter(data, "aa_company"), qint64(40));
        writer.endKeyBlock();
        tx.commit();
    }
    // A refused row takes no key: the keys stay gapless and the counter stands at the last.
    QCOMPARE(keys, QList<qint64>({41, 0, 42}));
    QCOMPARE(counter(data, "aa_company"), qint64(42));

    // Outside a block every row takes its key from the counter itself.
    CatalogueRecord single = record("C-丙", "丙");
    {
        Transaction tx(dm);
        writer.insert(single);
        tx.commit();
    }
    // After the block a single insert continues from 42 to 43, and the counter moves with it at
    // once.
    QCOMPARE(single.key, qint64(43));
    QCOMPARE(counter(data, "aa_company"), qint64(43));
}

QTEST_MAIN(TestCatalogueWriter)
#include "tst_CatalogueWriter.moc"
