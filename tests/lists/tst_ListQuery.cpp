/*
 * Checks the SQL text that ListQuery builds from fields, source, condition, order and key, with no
 * database involved. It covers how an order string splits into terms, how the key is appended so
 * the order is total, and how a header sort goes first. It also covers the exact text of every
 * statement derived from one select: count, pages in both directions, plan, key walks and the rank
 * table. Each _data slot lists cases as rows, which QtTest feeds one by one to the matching slot.
 * That slot fills a ListQuery and compares strings, so any change in spacing or term order in the
 * builder fails here.
 */
#include "lists/ListQuery.h"

#include <QtTest>

using namespace qelvo;

// The SQL text of lists, checked without a database: the order a list is read in decides
// which rows a page holds, so a wrong term here shows as rows repeated or skipped.
class tst_ListQuery : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void orderTermsSplitAtTopLevelCommas_data();
    void orderTermsSplitAtTopLevelCommas();
    void selectStatementOrder_data();
    void selectStatementOrder();
    void derivedStatements_data();
    void derivedStatements();
    // Has no _data slot: one ListQuery is changed step by step and checked after each step.
    void keptKeysJoinEveryStatementWithTheCondition();
};

void tst_ListQuery::orderTermsSplitAtTopLevelCommas_data()
{
    // order is the input text; exprs and desc are the expected terms, in the same order, as
    // expression and direction.
    QTest::addColumn<QString>("order");
    QTest::addColumn<QStringList>("exprs");
    QTest::addColumn<QList<bool>>("desc");
    // An empty order gives no terms at all, not one empty term.
    QTest::newRow("empty") << QString() << QStringList{} << QList<bool>{};
    // Splitting " , a ," gives blanks around a; blank terms are dropped and the rest trimmed, so
    // only a remains, ascending.
    QTest::newRow("blank terms dropped") << QStringLiteral(" , a ,") << QStringList{"a"} << QList<bool>{false};
    // The direction word is matched without case and taken off the expression: "name Desc" gives
    // expr name, desc true, and qty with no word is ascending.
    QTest::newRow("directions, any case") << QStringLiteral("a.code ASC, name Desc,qty")
                                          << QStringList{"a.code", "name", "qty"} << QList<bool>{false, true, false};
    // A comma inside parentheses does not split, so coalesce(a,b) stays one term.
    QTest::newRow("comma inside a call") << QStringLiteral("coalesce(a,b) desc, c") << QStringList{"coalesce(a,b)", "c"}
                                         << QList<bool>{true, false};
    // Commas inside single-quoted literals and double-quoted names do not split either.
    QTest::newRow("comma inside quotes") << QStringLiteral("instr(name, ',') asc, \"x,y\" desc")
                                         << QStringList{"instr(name, ',')", "\"x,y\""} << QList<bool>{false, true};
    // The doubled quote keeps the literal open, so the comma after "it''s" is still quoted and
    // does not end the term.
    QTest::newRow("doubled quote inside quotes")
        << QStringLiteral("replace(a, 'it''s,', '') desc, b") << QStringList{"replace(a, 'it''s,', '')", "b"}
        << QList<bool>{true, false};
    // desc counts only as a separate trailing word: "description" begins with those letters but
    // keeps desc false and its full text.
    QTest::newRow("desc only as a word") << QStringLiteral("description") << QStringList{"description"}
                                         << QList<bool>{false};
}

void tst_ListQuery::orderTermsSplitAtTopLevelCommas()
{
    QFETCH(QString, order);
    QFETCH(QStringList, exprs);
    QFETCH(QList<bool>, desc);
    const QList<OrderTerm> terms = ListQuery::parseOrder(order);
    // The terms are split into two lists so that expressions and directions can each be compared
    // with QCOMPARE in order.
    QStringList gotExprs;
    QList<bool> gotDesc;
    for (const OrderTerm &t : terms) {
        gotExprs << t.expr;
        gotDesc << t.desc;
    }
    QCOMPARE(gotExprs, exprs);
    QCOMPARE(gotDesc, desc);
}

void tst_ListQuery::selectStatementOrder_data()
{
    // condition, baseOrder, keyField and keySortExpr go straight into the ListQuery. sortExpr with
    // sortDesc becomes the header sort term.
    QTest::addColumn<QString>("condition");
    QTest::addColumn<QString>("baseOrder");
    QTest::addColumn<QString>("keyField");
    QTest::addColumn<QString>("keySortExpr");
    QTest::addColumn<QString>("sortExpr"); // empty: no header sort
    QTest::addColumn<bool>("sortDesc");
    // statement is the full expected text of selectStatement.
    QTest::addColumn<QString>("statement");

    // Every expected statement starts with this text. The where 1=1 is always written, so a
    // condition can begin with " and".
    const QString from = QStringLiteral("select a.id,a.name from items a where 1=1");
    QTest::newRow("no order, no key") << QString() << QString() << QString() << QString() << QString() << false << from;
    // A condition of spaces only counts as empty and adds nothing.
    QTest::newRow("blank condition adds nothing")
        << QStringLiteral("   ") << QString() << QString() << QString() << QString() << false << from;
    // The condition is appended as given after one space, which is why two spaces come before
    // "and".
    QTest::newRow("condition after 1=1") << QStringLiteral(" and a.name like ?") << QString() << QString() << QString()
                                         << QString() << false << from + QStringLiteral("  and a.name like ?");
    // A key added as the last term leaves no two rows tied. A term without a direction is written
    // with an explicit asc.
    QTest::newRow("key makes the order total")
        << QString() << QStringLiteral("a.name") << QStringLiteral("id") << QString() << QString() << false
        << from + QStringLiteral(" order by a.name asc,id asc");
    // The appended key copies the direction of the first term, so a.name desc gives id desc.
    QTest::newRow("key follows the first term's direction")
        << QString() << QStringLiteral("a.name desc") << QStringLiteral("id") << QString() << QString() << false
        << from + QStringLiteral(" order by a.name desc,id desc");
    // A term whose column, taken after its table prefix and compared without case, equals the key
    // field already is the key, so no second id term follows a.ID desc.
    QTest::newRow("qualified key in the base order is the key")
        << QString() << QStringLiteral("a.ID desc") << QStringLiteral("id") << QString() << QString() << false
        << from + QStringLiteral(" order by a.ID desc");
    // keySortExpr names the key term in place of keyField. With no base order, the key term alone
    // makes up the order.
    QTest::newRow("key named as the source names it")
        << QString() << QString() << QStringLiteral("id") << QStringLiteral("a.id") << QString() << false
        << from + QStringLiteral(" order by a.id asc");
    // Expressions are compared with spaces removed: "a . id" matches a.id, so the term stays as
    // written and itemid is not added.
    QTest::newRow("key expression already in the order")
        << QString() << QStringLiteral("a . id asc") << QStringLiteral("itemid") << QStringLiteral("a.id") << QString()
        << false << from + QStringLiteral(" order by a . id asc");
    // The header sort becomes the first term, and the base term equal to it (ignoring case and
    // runs of spaces) is dropped. The key takes the header sort's direction (desc), while a.code
    // keeps asc.
    QTest::newRow("header sort goes first, its term not repeated")
        << QString() << QStringLiteral("A.Name  collate nocase, a.code") << QStringLiteral("id") << QString()
        << QStringLiteral("a.name collate nocase") << true
        << from + QStringLiteral(" order by a.name collate nocase desc,a.code asc,id desc");
    // A header sort on the key field is itself the key term, so nothing is appended after a.code.
    QTest::newRow("header sort on the key")
        << QString() << QStringLiteral("a.code") << QStringLiteral("id") << QString() << QStringLiteral("id") << true
        << from + QStringLiteral(" order by id desc,a.code asc");
}

void tst_ListQuery::selectStatementOrder()
{
    QFETCH(QString, condition);
    QFETCH(QString, baseOrder);
    QFETCH(QString, keyField);
    QFETCH(QString, keySortExpr);
    QFETCH(QString, sortExpr);
    QFETCH(bool, sortDesc);
    QFETCH(QString, statement);
    ListQuery q;
    q.fields = QStringLiteral("a.id,a.name");
    q.source = QStringLiteral("items a");
    q.condition = condition;
    q.baseOrder = baseOrder;
    q.keyField = keyField;
    q.keySortExpr = keySortExpr;
    // sortTerm stays unset when the row has no header sort.
    if (!sortExpr.isEmpty())
        q.sortTerm = OrderTerm{sortExpr, sortDesc};
    QCOMPARE(q.selectStatement(), statement);
    // A totally ordered list is read backwards by flipping every term.
    if (!keyField.isEmpty()) {
        // orderTerms returns the merged terms. hasKeyTerm must find the key among them whenever a
        // key field is set.
        const QList<OrderTerm> terms = q.orderTerms();
        QVERIFY(q.hasKeyTerm(terms));
        // With reverse set to true, orderText writes each term with its direction flipped. The
        // loop looks for each expression followed by the opposite word.
        QString reversed = ListQuery::orderText(q.backend, terms, true);
        for (const OrderTerm &t : terms)
            QVERIFY(reversed.contains(t.expr + (t.desc ? QStringLiteral(" asc") : QStringLiteral(" desc"))));
        // The server puts empty values where the local file does, both ways.
        const QString server = ListQuery::orderText(Backend::Postgresql, terms, false);
        const QString serverReversed = ListQuery::orderText(Backend::Postgresql, terms, true);
        for (const OrderTerm &t : terms) {
            QVERIFY(server.contains(t.expr + (t.desc ? " desc nulls last" : " asc nulls first")));
            QVERIFY(serverReversed.contains(t.expr + (t.desc ? " asc nulls first" : " desc nulls last")));
        }
    }
}

void tst_ListQuery::derivedStatements_data()
{
    // kind picks one statement from the map built in derivedStatements; statement is its exact
    // expected text.
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("statement");
    // The select with aliased fields, the join and the condition, without an order. Most derived
    // statements wrap or extend this text.
    const QString inner = QStringLiteral("select a.itemid as id,a.name as title from items a left join kinds k on "
                                         "k.kid=a.kid where 1=1  and a.name<>?");
    // The merged order for the setup below: the numeric header sort descending first, then base
    // a.name asc, then the key a.itemid taking the first term's direction.
    const QString order = QStringLiteral("order by cast(a.qty as real) desc,a.name asc,a.itemid desc");
    // Counting wraps the unordered select in a subquery aliased list.
    QTest::newRow("count") << "count" << QStringLiteral("select count(*) from (") + inner + QStringLiteral(") as list");
    // pageStatement(512, 256, false) writes the page size as the limit and the first row as the
    // offset.
    QTest::newRow("page forwards") << "page"
                                   << inner + QStringLiteral(" ") + order + QStringLiteral(" limit 256 offset 512");
    // Reading backwards flips every term, the key included, and takes its offset in the reversed
    // order.
    QTest::newRow("page backwards") << "reversed page"
                                    << inner
            + QStringLiteral(" order by cast(a.qty as real) asc,a.name desc,a.itemid asc limit 256 offset 0");
    // The plan statement explains the fully ordered select limited to one row.
    QTest::newRow("plan") << "plan"
                          << QStringLiteral("explain query plan ") + inner + QStringLiteral(" ") + order
            + QStringLiteral(" limit 1");
    // With no range, limit -1 means no limit in SQLite. The outer select keeps only the id alias,
    // in the inner order.
    QTest::newRow("keys in order") << "keys"
                                   << QStringLiteral("select id from (") + inner + QStringLiteral(" ") + order
            + QStringLiteral(" limit -1) as list");
    // orderedKeysStatement(100, 300) writes offset 100 and limit 300: the first argument is the
    // start row and the second the count.
    QTest::newRow("keys of a range") << "key range"
                                     << QStringLiteral("select id from (") + inner + QStringLiteral(" ") + order
            + QStringLiteral(" limit 300 offset 100) as list");
    // presentKeysStatement(3) writes one placeholder per key, filtering the listed rows to those
    // keys.
    QTest::newRow("which marked keys are present")
        << "present" << QStringLiteral("select id from (") + inner + QStringLiteral(") as list where id in (?,?,?)");
    // Ranking sorts only the key; the key is named as the source names it.
    QTest::newRow("rank keys") << "rank"
                               << QStringLiteral(
                                      "insert into temp.r7(k) select a.itemid from items a left join kinds k on "
                                      "k.kid=a.kid where 1=1  and a.name<>? ")
            + order;
    // rankKeysByFullSelect takes the alias id from the whole ordered select, unlimited, instead of
    // the bare key expression.
    QTest::newRow("rank keys from the full select") << "rank full"
                                                    << QStringLiteral("insert into temp.r7(k) select id from (") + inner
            + QStringLiteral(" ") + order + QStringLiteral(" limit -1) as list");
    // Ranked rows read the select without where, condition or order, keeping the keys whose rowid
    // in the rank table lies in a bound range. The rank table's rowid is each key's place in the
    // order.
    QTest::newRow("ranked rows") << "ranked rows"
                                 << QStringLiteral(
                                        "select * from (select a.itemid as id,a.name as title from items a "
                                        "left join kinds k on k.kid=a.kid) as list where id in (select k from "
                                        "temp.r7 where rowid between ? and ?)");
    // The keys of one rowid range, in rank order.
    QTest::newRow("ranked keys") << "ranked keys"
                                 << QStringLiteral("select k from temp.r7 where rowid between ? and ? order by rowid");
    // The rank table lives in the temp schema and has the one column k.
    QTest::newRow("create rank table") << "create" << QStringLiteral("create temp table r7(k)");
    QTest::newRow("drop rank table") << "drop" << QStringLiteral("drop table if exists temp.r7");
}

void tst_ListQuery::derivedStatements()
{
    QFETCH(QString, kind);
    QFETCH(QString, statement);
    ListQuery q;
    q.fields = QStringLiteral("a.itemid as id,a.name as title");
    q.source = QStringLiteral("items a left join kinds k on k.kid=a.kid");
    q.condition = QStringLiteral(" and a.name<>?");
    q.binds = {QStringLiteral("x")};
    q.baseOrder = QStringLiteral("a.name");
    q.keyField = QStringLiteral("id");
    q.keySortExpr = QStringLiteral("a.itemid");
    // sortExpression for SQLite with SortAs::Number produces cast(a.qty as real), as the expected
    // order text shows.
    q.sortTerm = OrderTerm{
        ListQuery::sortExpression(Backend::Sqlite, QStringLiteral("a.qty"), ListQuery::SortAs::Number), true};
    const QString table = QStringLiteral("r7");
    // Every statement is built once and looked up by kind, so each data row checks one entry.
    const QHash<QString, QString> got{
        {QStringLiteral("count"), q.countStatement()},
        {QStringLiteral("page"), q.pageStatement(512, 256, false)},
        {QStringLiteral("reversed page"), q.pageStatement(0, 256, true)},
        {QStringLiteral("plan"), q.orderPlanStatement()},
        {QStringLiteral("keys"), q.orderedKeysStatement()},
        {QStringLiteral("key range"), q.orderedKeysStatement(100, 300)},
        {QStringLiteral("present"), q.presentKeysStatement(3)},
        {QStringLiteral("rank"), q.rankKeysStatement(table)},
        {QStringLiteral("rank full"), q.rankKeysByFullSelect(table)},
        {QStringLiteral("ranked rows"), q.rankedRowsStatement(table)},
        {QStringLiteral("ranked keys"), ListQuery::rankedKeysStatement(table)},
        {QStringLiteral("create"), ListQuery::createRankTableStatement(table)},
        {QStringLiteral("drop"), ListQuery::dropRankTableStatement(table)},
    };
    // A kind missing from the map would otherwise compare against an empty value.
    QVERIFY(got.contains(kind));
    QCOMPARE(got.value(kind), statement);
}

// Rows kept by key stay in the list whatever the condition says, in every statement that reads
// the list: counting, pages, key walks and the rank table, or rows would shift between them.
void tst_ListQuery::keptKeysJoinEveryStatementWithTheCondition()
{
    ListQuery q;
    q.fields = QStringLiteral("a.id,a.name");
    q.source = QStringLiteral("items a");
    q.condition = QStringLiteral(" and a.name like ?");
    q.binds = {QStringLiteral("%x%")};
    q.baseOrder = QStringLiteral("a.id desc");
    q.keyField = QStringLiteral("id");
    q.keySortExpr = QStringLiteral("a.id");
    q.keptKeys = {7, 9};
    // With kept keys, the base where and condition are put in parentheses and ORed with the key
    // expression, with one placeholder per key. Kept rows therefore pass whatever the condition
    // says.
    QCOMPARE(q.whereText(), QStringLiteral("where (1=1  and a.name like ?) or a.id in (?,?)"));
    // The binds follow the text: the condition's binds first, then the kept keys.
    QCOMPARE(q.allBinds(), (QVariantList{QStringLiteral("%x%"), 7, 9}));
    // Every statement that reads the list must carry exactly the same where text.
    for (const QString &sql : {q.countStatement(), q.pageStatement(0, 10, false), q.pageStatement(0, 10, true),
                               q.orderedKeysStatement(), q.orderedKeysStatement(5, 5), q.keysStatement(),
                               q.presentKeysStatement(2), q.rankKeysStatement(QStringLiteral("t"))})
        QVERIFY2(sql.contains(QLatin1String("where (1=1  and a.name like ?) or a.id in (?,?)")), qPrintable(sql));

    // Without a condition, and without a key (nothing can be kept).
    q.condition.clear();
    q.binds.clear();
    // Without a condition, the parentheses hold 1=1 alone.
    QCOMPARE(q.whereText(), QStringLiteral("where (1=1) or a.id in (?,?)"));
    QCOMPARE(q.allBinds(), (QVariantList{7, 9}));
    // Clearing the key drops the kept keys from the where text and the binds, although keptKeys
    // still holds 7 and 9.
    q.keyField.clear();
    q.keySortExpr.clear();
    QCOMPARE(q.whereText(), QStringLiteral("where 1=1"));
    QVERIFY(q.allBinds().isEmpty());
}

// Runs the slots without any application object, as nothing here needs one.
QTEST_APPLESS_MAIN(tst_ListQuery)
#include "tst_ListQuery.moc"
