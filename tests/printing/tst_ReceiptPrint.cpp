/*
 * Checks receipt printing end to end against a temporary data folder. It covers the SQL and field
 * lists of the header and line datasets, binding them to a report, the log entry and print counter
 * written after a print, the repeat-print rule, the capital-amount report functions, and printing
 * through each shipped style to a PDF whose text, pages and word positions are read back.
 * saveReceipt and saveLongReceipt store receipts of known content. PrintingFolder installs the
 * shipped styles, logs in, sends every print to one PDF and restores the print targets when it
 * goes away. init resets the shared amount and repeat-print settings before each case.
 */
#include "PdfTools.h"
#include "TestSupport.h"

#include "operators/CurrentOperator.h"
#include "printing/PrintStyles.h"
#include "printing/ReceiptPrintData.h"
#include "printing/report/Report.h"
#include "printing/report/ReportExpression.h"
#include "printing/ui/BlankReceiptDialog.h"
#include "printing/ui/PrintReceipt.h"
#include "receipts/Amounts.h"
#include "receipts/Receipt.h"
#include "sms/SmsQueue.h"
#include "store/CompanyInfo.h"
#include "store/ProgramFolder.h"
#include "store/Settings.h"

#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QtTest>

using namespace qelvo;

namespace {

// amt is qty × price formatted to two places, for example 2 and 150 give 300.00. The unit is 天,
// and the stay times default to empty text.
ReceiptLine line(const QString &room, const QString &qty, const QString &price, const QString &indate = {},
                 const QString &outdate = {})
{
    ReceiptLine l;
    l.room = room;
    l.qty = qty;
    l.price = price;
    l.amt = FormatAmount(qty.toDouble() * price.toDouble(), 2);
    l.unit = QStringLiteral("天");
    l.indate = indate;
    l.outdate = outdate;
    return l;
}

// A saved receipt with three rooms; the middle one has no stay times.
qint64 saveReceipt(TShareDM1 &dm, const QString &billcode, const QString &customer, const QDate &date, double factamt)
{
    // Three lines worth 2×150 + 1×80 + 1×100 = 480, which is the header amt. Other fees of 20 are
    // stored as given, and total and paid amount both take factamt, whatever it is.
    Receipt r;
    ReceiptHeader &h = r.header;
    h.billtype = BillWithLines;
    h.billdate = date;
    h.billcode = billcode;
    h.companyname = customer;
    h.linkman = QStringLiteral("王五");
    h.phone = QStringLiteral("13900000000");
    h.zgname = QStringLiteral("主管甲");
    h.kjname = QStringLiteral("会计乙");
    h.skrname = QStringLiteral("收款丙");
    h.skfsname = QStringLiteral("现金");
    r.lines << line(QStringLiteral("B201"), QStringLiteral("2"), QStringLiteral("150"),
                    QStringLiteral("2026-03-06 14:00"), QStringLiteral("2026-03-08 12:00"))
            << line(QStringLiteral("B202"), QStringLiteral("1"), QStringLiteral("80"))
            << line(QStringLiteral("A101"), QStringLiteral("1"), QStringLiteral("100"),
                    QStringLiteral("2026-03-07 09:30"));
    h.amt = 480;
    h.otheramt = QStringLiteral("20");
    h.totalamt = FormatAmount(factamt, 2);
    h.factamt = FormatAmount(factamt, 2);
    // On failure the message and error are only logged; callers check that the returned id is
    // above zero.
    const SaveResult s = SaveReceipt(dm, r);
    if (!s.ok)
        qWarning() << s.message << s.error;
    return s.saleid;
}

// Column names and rows of one query, copied out so the shared query can be finished before any
// check runs.
struct Rows
{
    QStringList fields;
    QList<QVariantList> rows;
};

Rows run(TShareDM1 &dm, const QString &sql)
{
    Rows out;
    // readOrThrow hands back a query owned by dm. Field names are read from its record before
    // walking, so an empty result still yields the column list, which
    // unknownReceiptGivesEmptyDatasets relies on.
    QSqlQuery &q = dm.readOrThrow(sql);
    const QSqlRecord rec = q.record();
    for (int i = 0; i < rec.count(); ++i)
        out.fields << rec.fieldName(i);
    while (q.next()) {
        QVariantList row;
        for (int i = 0; i < rec.count(); ++i)
            row << q.value(i);
        out.rows << row;
    }
    // Finishing releases the shared query for the next statement.
    q.finish();
    return out;
}

// Looks a value up by column name; the name must be one of the query's fields.
QVariant field(const Rows &r, int row, const QString &name)
{
    return r.rows.at(row).at(r.fields.indexOf(name));
}

// The templates shipped with the program, as in the source tree.
// The shipped styles: the source tree when this file's path leads there (it is relative to
// the build folder, not to the folder a test runs in), else the copies built into the program.
QString shippedPrintFolder()
{
    const QString source
        = QFileInfo(QStringLiteral(__FILE__)).absolutePath() + QStringLiteral("/../../resources/print");
    // The sample's presence stands for the whole source folder. Otherwise the resource path
    // registered by Q_INIT_RESOURCE(print) in main is used.
    return QFileInfo::exists(source + QStringLiteral("/Print_bak/Sample.qrt")) ? source
                                                                               : QStringLiteral(":/qelvo/print");
}

QString squeeze(QString text)
{
    // Drops all whitespace, because text taken from a PDF is broken and spaced by layout;
    // comparisons then match across line breaks.
    text.remove(QRegularExpression(QStringLiteral("\\s")));
    return text;
}

// A receipt as guests produce them: a customer name of 32 characters, long room names,
// twelve lines (four forms of three lines), other fees, a discount, a long remark and an
// amount above one hundred million.
const double kBigAmount = 123456789.05;

QString longCustomer()
{
    return QStringLiteral("北京远方国际商务旅行服务有限责任公司驻华东地区第三分公司会务组");
}

QString longRemark()
{
    return QStringLiteral(
        "含早餐两份，延迟退房至十四点，发票抬头与交款单位一致，押金已于入住时以现金收取并当面点清无误");
}

qint64 saveLongReceipt(TShareDM1 &dm, const QString &billcode)
{
    // Twelve lines at 2 × 876 = 1752 each sum to 21024 for amt. Other fees 52 and discount 104 are
    // stored as text, and total and paid amount are set to kBigAmount independently of the line
    // sum.
    Receipt r;
    ReceiptHeader &h = r.header;
    h.billtype = BillWithLines;
    h.billdate = QDate(2026, 5, 1);
    h.billcode = billcode;
    h.companyname = longCustomer();
    h.zgname = QStringLiteral("主管甲");
    h.kjname = QStringLiteral("会计乙");
    h.skrname = QStringLiteral("收款丙");
    h.skfsname = QStringLiteral("银行转账");
    h.remark = longRemark();
    double sum = 0;
    for (int i = 1; i <= 12; ++i) {
        // Room names 豪华商务套房8101 to 豪华商务套房8112, because arg pads i to two digits with zeros.
        ReceiptLine l
            = line(QStringLiteral("豪华商务套房81%1").arg(i, 2, 10, QLatin1Char('0')), QStringLiteral("2"),
                   QStringLiteral("876"), QStringLiteral("2026-04-29 14:00"), QStringLiteral("2026-05-01 12:00"));
        sum += 1752;
        r.lines << l;
    }
    h.amt = sum;
    h.otheramt = QStringLiteral("52");
    h.discamt = QStringLiteral("104");
    h.totalamt = FormatAmount(kBigAmount, 2);
    h.factamt = FormatAmount(kBigAmount, 2);
    const SaveResult s = SaveReceipt(dm, r);
    if (!s.ok)
        qWarning() << s.message << s.error;
    return s.saleid;
}

// Where an object's cell lies across the page, in mm from the paper's left edge.
QPair<double, double> cellColumn(const QString &templateFile, const QString &object)
{
    report::ReportTemplate t;
    // Returns {0, 0} when the template cannot be loaded or lacks the object, so the caller's right
    // > left check fails.
    if (!t.loadFile(templateFile) || !t.findObject(object))
        return {0, 0};
    // The object's x is relative to the page margin, so the left margin is added to measure from
    // the paper edge; the right end adds the object's width.
    const double left = t.pages[0].marginsMm.left() + t.findObject(object)->geometry.x();
    return {left, left + t.findObject(object)->geometry.width()};
}

// A data folder with the shipped styles installed (style 2 is the pre-printed form), and
// every print going to a PDF file.
struct PrintingFolder : test::DataFolderFixture
{
    // Turns off the preview so prints go straight out. It loads company info for the title,
    // registers the functions templates call, installs the shipped styles into the data folder and
    // routes printing into out.pdf.
    PrintingFolder()
    {
        loginAdministrator();
        CurrentOperator().printPreview = false;
        LoadCompanyInfo(dm());
        RegisterReceiptReportFunctions();
        EnsurePrintFolders(shippedPrintFolder());
        pdf = folder() + QStringLiteral("/out.pdf");
        SetPrintOutputFile(pdf);
    }
    // Clears the output file and puts back the print targets captured when the fixture was built,
    // so a case that replaced them leaves nothing behind.
    ~PrintingFolder()
    {
        SetPrintOutputFile(QString());
        SetReceiptPrintTargets(targets);
    }
    const ReceiptPrintTargets targets = CurrentReceiptPrintTargets();
    // Counts only log entries whose content starts with 【打印】, the prefix of print records,
    // ignoring every other kind.
    int logCount()
    {
        return scalarOrThrow(QStringLiteral("select count(*) from xt_log where opcontent like '【打印】%'")).toInt();
    }
    int printqty(qint64 id)
    {
        return scalarOrThrow(QStringLiteral("select printqty from ss_sale where saleid=?"), {id}).toInt();
    }
    QString pdf;
};

} // namespace

class TestReceiptPrint : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void headerDataset();
    void lineDataset();
    void unknownReceiptGivesEmptyDatasets();
    void bindingLeavesTheSharedQueryAlone();
    void printedReceiptIsLoggedAndCounted_data();
    void printedReceiptIsLoggedAndCounted();
    void failedCounterUpdateRollsBack();
    void repeatPrintRule();
    void copiesField_data();
    void copiesField();
    void reportFunctions_data();
    void reportFunctions();
    void titleText();
    void shippedTemplatesLoadCleanly_data();
    void shippedTemplatesLoadCleanly();
    void printsThroughEachShippedStyle_data();
    void printsThroughEachShippedStyle();
    void longReceiptGoesOnToMoreForms();
    void blankFormsWithCopies();
    void combinedPrintingMakesOneDocument();
    void previewPrintAndDesignTargets();
    void directPrintingThroughTheEngine();
    void missingTemplateIsReported();
    void lowerCaseFunctionNameInTemplate();
    void combinedPrintingCountsOnlyWhatWasPrinted_data();
    void combinedPrintingCountsOnlyWhatWasPrinted();
    void shippedStylesPrintLongReceiptsWhole_data();
    void shippedStylesPrintLongReceiptsWhole();
    void blankPlainFormHasRuledRows();
    void receiptNoLongerThereIsNotPrinted();
    void printingQueuesTheSmsWithoutAnInstalledHook();
};

// QtTest runs init before every test function. It puts back the settings some cases change: two
// decimal places, no amount unit and repeat printing allowed.
void TestReceiptPrint::init()
{
    AppSettings &s = Settings();
    s.amtpoint = 2;
    s.amtunit.clear();
    s.repeatprint = true;
}

// Checks the header SQL text, its column names and the values read for one saved receipt,
// including the place-value boxes of the paid amount.
void TestReceiptPrint::headerDataset()
{
    test::DataFolderFixture f;
    f.loginAdministrator();
    const qint64 id
        = saveReceipt(f.dm(), QStringLiteral("SK-001"), QStringLiteral("远方公司"), QDate(2026, 3, 9), 1234567.89);
    QVERIFY(id > 0);

    const QString sql = HeaderDatasetSql(id);
    // The SQL starts with the aliased date, code, operator and customer columns and ends with a
    // filter on one saleid.
    QVERIFY(
        sql.startsWith("select billdate as 收款日期,billcode as 单据编号,opname as 开单人,companyname as 客户名称,"));
    QVERIFY(sql.endsWith(QStringLiteral(" from ss_sale where saleid=%1 order by saleid asc").arg(id)));
    // Columns are joined by bare commas, with no space after any of them.
    QVERIFY(!sql.contains(", "));

    const QStringList expected{"收款日期", "单据编号", "开单人",   "客户名称",   "年",       "月",       "日",
                               "主管",     "会计",     "收款人",   "收款方式",   "房费",     "其它费用", "押金",
                               "优惠金额", "应收金额", "实收金额", "大写人民币", "打印次数", "千亿",     "百亿",
                               "十亿",     "亿",       "千万",     "百万",       "十万",     "万",       "千",
                               "百",       "十",       "元",       "角",         "分",       "联系人",   "联系电话",
                               "地址",     "备注",     "证件号码"};
    // HeaderDatasetFields lists the aliases in the order the SQL yields them; templates refer to
    // fields by these names.
    QCOMPARE(HeaderDatasetFields(), expected);

    const Rows r = run(f.dm(), sql);
    QCOMPARE(r.fields, expected);
    QCOMPARE(r.rows.size(), 1);
    QCOMPARE(field(r, 0, "收款日期").toString(), QString("2026-03-09"));
    QCOMPARE(field(r, 0, "年").toString(), QString("2026"));
    QCOMPARE(field(r, 0, "月").toString(), QString("03"));
    QCOMPARE(field(r, 0, "日").toString(), QString("09"));
    QCOMPARE(field(r, 0, "单据编号").toString(), QString("SK-001"));
    // opname is the logged-in operator, admin.
    QCOMPARE(field(r, 0, "开单人").toString(), QString("admin"));
    QCOMPARE(field(r, 0, "客户名称").toString(), QString("远方公司"));
    QCOMPARE(field(r, 0, "主管").toString(), QString("主管甲"));
    QCOMPARE(field(r, 0, "会计").toString(), QString("会计乙"));
    QCOMPARE(field(r, 0, "收款人").toString(), QString("收款丙"));
    QCOMPARE(field(r, 0, "收款方式").toString(), QString("现金"));
    QCOMPARE(field(r, 0, "联系人").toString(), QString("王五"));
    QCOMPARE(field(r, 0, "联系电话").toString(), QString("13900000000"));
    QCOMPARE(field(r, 0, "实收金额").toDouble(), 1234567.89);
    QCOMPARE(field(r, 0, "大写人民币").toString(), AmtToCN(1234567.89));
    QCOMPARE(field(r, 0, "打印次数").toInt(), 0);
    // 1234567.89 in the boxes from 百万 down to 分; the higher boxes stay empty.
    QStringList digits;
    // Reads the fourteen boxes from 千亿 down to 分.
    for (const char *box :
         {"千亿", "百亿", "十亿", "亿", "千万", "百万", "十万", "万", "千", "百", "十", "元", "角", "分"})
        digits << field(r, 0, QString::fromUtf8(box)).toString();
    QStringList expectedDigits;
    // AmountDigit counts places from 分 at 0 up to 千亿 at 13, so i runs from 13 down to 0 to line up
    // with the boxes.
    for (int i = 13; i >= 0; --i)
        expectedDigits << AmountDigit(i, 1234567.89, QString());
    QCOMPARE(digits, expectedDigits);
    // mid(5) skips 千亿, 百亿, 十亿, 亿 and 千万, leaving nine boxes that read 123456789.
    QCOMPARE(digits.mid(5).join(QString()), QString("123456789"));
}

// Checks the line SQL, its columns, the order of lines and how stay times become text.
void TestReceiptPrint::lineDataset()
{
    test::DataFolderFixture f;
    f.loginAdministrator();
    const qint64 id = saveReceipt(f.dm(), QStringLiteral("SK-002"), QStringLiteral("客户"), QDate(2026, 3, 9), 500);
    // Another receipt's lines must not show up.
    saveReceipt(f.dm(), QStringLiteral("SK-003"), QStringLiteral("别人"), QDate(2026, 3, 9), 1);
    // A line stored with seconds prints to the minute.
    f.dm().writeOrThrow(QStringLiteral("update ss_saledetail set outdate='2026-03-09 11:45:30' where saleid=? and "
                                       "tablecode='A101'"),
                        {id});

    const QString sql = LineDatasetSql(id);
    QVERIFY(sql.startsWith("select tablecode as 房号,unit_name as 单位,price as 单价,"));
    // Lines are filtered by saleid and sorted by saledetailid, which is the order they were saved
    // in.
    QVERIFY(sql.endsWith(QStringLiteral(" from ss_saledetail where saleid=%1 order by saledetailid asc").arg(id)));

    const QStringList expected{"房号",     "单位", "单价",     "入住时间", "入住日期", "退房时间", "退房日期", "房费",
                               "备注",     "千亿", "百亿",     "十亿",     "亿",       "千万",     "百万",     "十万",
                               "万",       "千",   "百",       "十",       "元",       "角",       "分",       "数量",
                               "其它费用", "押金", "优惠金额", "应收金额", "实收金额"};
    QCOMPARE(LineDatasetFields(), expected);
    const Rows r = run(f.dm(), sql);
    QCOMPARE(r.fields, expected);
    // Three rows: the other receipt's lines are excluded.
    QCOMPARE(r.rows.size(), 3);

    QStringList rooms, in, inDay, out, outDay;
    for (int i = 0; i < 3; ++i) {
        rooms << field(r, i, "房号").toString();
        in << field(r, i, "入住时间").toString();
        inDay << field(r, i, "入住日期").toString();
        out << field(r, i, "退房时间").toString();
        outDay << field(r, i, "退房日期").toString();
        // B202 has no stay times, yet its fields come back as empty text, never null.
        QVERIFY(!field(r, i, "入住时间").isNull());
        QVERIFY(!field(r, i, "退房日期").isNull());
    }
    // The order follows saledetailid, not room number, so A101 comes last.
    QCOMPARE(rooms, QStringList({"B201", "B202", "A101"}));
    QCOMPARE(in, QStringList({"2026-03-06 14:00", "", "2026-03-07 09:30"}));
    QCOMPARE(inDay, QStringList({"2026-03-06", "", "2026-03-07"}));
    // A101's stored out time has seconds; the time field cuts them off and the date field keeps
    // only the day.
    QCOMPARE(out, QStringList({"2026-03-08 12:00", "", "2026-03-09 11:45"}));
    QCOMPARE(outDay, QStringList({"2026-03-08", "", "2026-03-09"}));
    QCOMPARE(field(r, 0, "数量").toDouble(), 2.0);
    QCOMPARE(field(r, 0, "单价").toDouble(), 150.0);
    QCOMPARE(field(r, 0, "房费").toDouble(), 300.0);
    QCOMPARE(field(r, 0, "单位").toString(), QString("天"));
    // Line one's amount of 300 puts 3 in 百 and 0 in 元.
    QCOMPARE(field(r, 0, "百").toString(), QString("3"));
    QCOMPARE(field(r, 0, "元").toString(), QString("0"));
}

// saleid -1 matches no row, yet both queries still return their full column lists, which blank
// forms print from.
void TestReceiptPrint::unknownReceiptGivesEmptyDatasets()
{
    test::DataFolderFixture f;
    const Rows head = run(f.dm(), HeaderDatasetSql(-1));
    const Rows lines = run(f.dm(), LineDatasetSql(-1));
    QCOMPARE(head.rows.size(), 0);
    QCOMPARE(lines.rows.size(), 0);
    QCOMPARE(head.fields, HeaderDatasetFields());
    QCOMPARE(lines.fields, LineDatasetFields());
}

// BindReceiptDatasets must read through queries of its own: the shared query opened here walks
// ss_sale and must stay on its current row.
void TestReceiptPrint::bindingLeavesTheSharedQueryAlone()
{
    test::DataFolderFixture f;
    f.loginAdministrator();
    const qint64 first = saveReceipt(f.dm(), QStringLiteral("SK-011"), QStringLiteral("甲"), QDate(2026, 3, 9), 10);
    const qint64 second = saveReceipt(f.dm(), QStringLiteral("SK-012"), QStringLiteral("乙"), QDate(2026, 3, 9), 20);
    f.dm().OpenSelect(QStringLiteral("ss_sale "), QStringLiteral("saleid"), QStringLiteral("saleid asc"), QString());
    QSqlQuery &walk = f.dm().ShareQuery1();
    QVERIFY(walk.next());
    QCOMPARE(walk.value(0).toLongLong(), first);

    report::Report r;
    // Binds both datasets for the second receipt while the walk stands on the first.
    BindReceiptDatasets(f.dm(), r, second);
    const report::ReportDataset head = r.dataset(QLatin1String(kHeaderDataset));
    QCOMPARE(head.rowCount(), 1);
    QCOMPARE(head.fieldNames(), HeaderDatasetFields());
    QCOMPARE(head.value(0, QStringLiteral("单据编号")).toString(), QStringLiteral("SK-012"));
    // The second receipt has the three lines saveReceipt writes.
    QCOMPARE(r.dataset(QLatin1String(kLineDataset)).rowCount(), 3);
    // The walk goes on where it was.
    QVERIFY(walk.next());
    QCOMPARE(walk.value(0).toLongLong(), second);
    walk.finish();

    // Blank forms: both datasets bound, empty.
    BindReceiptDatasets(f.dm(), r, -1);
    QCOMPARE(r.dataset(QLatin1String(kHeaderDataset)).rowCount(), 0);
    QCOMPARE(r.dataset(QLatin1String(kLineDataset)).fieldNames(), LineDatasetFields());
}

void TestReceiptPrint::printedReceiptIsLoggedAndCounted_data()
{
    QTest::addColumn<bool>("blank");
    QTest::newRow("receipt") << false;
    QTest::newRow("blank form") << true;
}

// Each call adds one log entry. For a receipt it also raises printqty by one, while a blank form
// (id -1, no bill code) adds the entry only.
void TestReceiptPrint::printedReceiptIsLoggedAndCounted()
{
    QFETCH(bool, blank);
    test::DataFolderFixture f;
    f.loginAdministrator();
    const qint64 id = saveReceipt(f.dm(), QStringLiteral("SK-010"), QStringLiteral("客户"), QDate(2026, 3, 9), 10);
    const qint64 other = saveReceipt(f.dm(), QStringLiteral("SK-011"), QStringLiteral("客户"), QDate(2026, 3, 9), 10);
    const qint64 logsBefore = f.scalarOrThrow("select count(*) from xt_log").toLongLong();
    const qint64 printId = blank ? -1 : id;
    const QString billcode = blank ? QString() : QStringLiteral("SK-010");

    // The quote in the style name must reach the log text unchanged.
    RecordReceiptPrinted(f.dm(), printId, billcode, QStringLiteral("样式'一"));
    RecordReceiptPrinted(f.dm(), printId, billcode, QStringLiteral("样式'一"));

    QCOMPARE(f.scalarOrThrow("select count(*) from xt_log").toLongLong(), logsBefore + 2);
    // Newest entry first, so this reads the second call's entry.
    QSqlQuery &q = f.dm().readOrThrow(
        QStringLiteral("select opcontent,billcode,billid,logflag,opname from xt_log order by logid desc limit 1"));
    QVERIFY(q.next());
    QCOMPARE(q.value(0).toString(),
             blank ? QString("【打印】空白单据【样式'一】") : QString("【打印】单据【样式'一】"));
    QCOMPARE(q.value(1).toString(), billcode);
    QCOMPARE(q.value(2).toLongLong(), printId);
    // logflag is 1 for print entries.
    QCOMPARE(q.value(3).toInt(), 1);
    QCOMPARE(q.value(4).toString(), QString("admin"));
    q.finish();
    QCOMPARE(f.scalarOrThrow("select printqty from ss_sale where saleid=?", {id}).toInt(), blank ? 0 : 2);
    // The other receipt's counter stays at zero.
    QCOMPARE(f.scalarOrThrow("select printqty from ss_sale where saleid=?", {other}).toInt(), 0);
    // No transaction may stay open after the calls.
    QVERIFY(!f.dm().inTransaction());
}

// A trigger makes every update of ss_sale fail, so the counter update fails. The log row and the
// xt_log key counter must be rolled back with it, and the error must be written to the error log.
void TestReceiptPrint::failedCounterUpdateRollsBack()
{
    test::DataFolderFixture f;
    f.loginAdministrator();
    const qint64 id = saveReceipt(f.dm(), QStringLiteral("SK-020"), QStringLiteral("客户"), QDate(2026, 3, 9), 10);
    test::CreateTrigger(f.dm(),
                        QStringLiteral("create trigger no_print before update on ss_sale begin "
                                       "select raise(abort,'ss_sale is read-only'); end"));
    const qint64 logsBefore = f.scalarOrThrow("select count(*) from xt_log").toLongLong();
    const qint64 keyBefore = f.scalarOrThrow("select maxkey from xt_tablekey where tablename='xt_log'").toLongLong();

    // The failure is not passed to the caller; it only shows in the error log checked below.
    RecordReceiptPrinted(f.dm(), id, QStringLiteral("SK-020"), QStringLiteral("样式"));

    QVERIFY(!f.dm().inTransaction());
    QCOMPARE(f.scalarOrThrow("select count(*) from xt_log").toLongLong(), logsBefore);
    QCOMPARE(f.scalarOrThrow("select maxkey from xt_tablekey where tablename='xt_log'").toLongLong(), keyBefore);
    QCOMPARE(f.scalarOrThrow("select printqty from ss_sale where saleid=?", {id}).toInt(), 0);
    QVERIFY2(test::ErrorLogText().contains("ss_sale is read-only"), qPrintable(test::ErrorLogText()));

    // The connection is usable again afterwards.
    test::DropTrigger(f.dm(), QStringLiteral("no_print"), QStringLiteral("ss_sale"));
    RecordReceiptPrinted(f.dm(), id, QStringLiteral("SK-020"), QStringLiteral("样式"));
    // Counter 1 and one more entry: only the call after the trigger was dropped counted.
    QCOMPARE(f.scalarOrThrow("select printqty from ss_sale where saleid=?", {id}).toInt(), 1);
    QCOMPARE(f.scalarOrThrow("select count(*) from xt_log").toLongLong(), logsBefore + 1);
}

// RepeatPrintBlocked's third argument says whether repeat printing is allowed, and
// Settings().repeatprint is used when it is left out. A receipt is blocked only once it has been
// printed and only when repeat printing is not allowed.
void TestReceiptPrint::repeatPrintRule()
{
    test::DataFolderFixture f;
    f.loginAdministrator();
    const qint64 id = saveReceipt(f.dm(), QStringLiteral("SK-030"), QStringLiteral("客户"), QDate(2026, 3, 9), 10);
    // Not printed yet, so never blocked.
    QVERIFY(!RepeatPrintBlocked(f.dm(), id, false));
    QVERIFY(!RepeatPrintBlocked(f.dm(), id, true));
    RecordReceiptPrinted(f.dm(), id, QStringLiteral("SK-030"), QStringLiteral("样式"));
    QVERIFY(RepeatPrintBlocked(f.dm(), id, false));
    QVERIFY(!RepeatPrintBlocked(f.dm(), id, true));
    Settings().repeatprint = false;
    QVERIFY(RepeatPrintBlocked(f.dm(), id));
    Settings().repeatprint = true;
    QVERIFY(!RepeatPrintBlocked(f.dm(), id));
    // No such receipt: nothing to block.
    QVERIFY(!RepeatPrintBlocked(f.dm(), id + 100, false));
}

// NormalizeCopies keeps a whole number of at least one. Anything else becomes 1: zero, negatives,
// letters, decimals, empty text, and 99999999999, which is too large for an int.
void TestReceiptPrint::copiesField_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("kept");
    QTest::newRow("three") << "3"
                           << "3";
    QTest::newRow("one") << "1"
                         << "1";
    QTest::newRow("zero") << "0"
                          << "1";
    QTest::newRow("negative") << "-2"
                              << "1";
    QTest::newRow("letters") << "abc"
                             << "1";
    QTest::newRow("decimal") << "2.5"
                             << "1";
    QTest::newRow("empty") << ""
                           << "1";
    QTest::newRow("too large for an integer") << "99999999999"
                                              << "1";
}

void TestReceiptPrint::copiesField()
{
    QFETCH(QString, typed);
    QFETCH(QString, kept);
    QCOMPARE(NormalizeCopies(typed), kept);
}

// The rows check that function names in template text match in any letter case and that a quoted
// number is accepted as an amount. An unknown function or a missing field must expand to empty
// text without an error.
void TestReceiptPrint::reportFunctions_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    QTest::newRow("as registered") << "[AmtToCN(1234.56)]" << AmtToCN(1234.56);
    QTest::newRow("lower case") << "[amtToCN(1234.56)]" << AmtToCN(1234.56);
    QTest::newRow("upper case") << "[AMTTOCN(0.5)]" << AmtToCN(0.5);
    QTest::newRow("from text") << "[AmtToCN('100')]" << AmtToCN(100);
    QTest::newRow("digit") << "[NumToCN('7')]" << NumToCN(QStringLiteral("7"));
    // NumToCN maps a minus sign to 负.
    QTest::newRow("digit lower case") << "[numtocn('-')]" << QString("负");
    QTest::newRow("unknown function") << "[AmtToCNX(1)]"
                                      << "";
    QTest::newRow("missing amount of a blank form") << "[AmtToCN(<frxDBDataset1.\"实收金额\">)]"
                                                    << "";
    QTest::newRow("zero amount") << "[AmtToCN(0)]" << AmtToCN(0);
}

void TestReceiptPrint::reportFunctions()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    // Registered twice in a row to show that registering again is harmless.
    RegisterReceiptReportFunctions();
    RegisterReceiptReportFunctions();
    QString error;
    // Every field reference resolves to an invalid value, as on a blank form.
    const report::FieldResolver noFields = [](const QString &, const QString &) { return QVariant(); };
    QCOMPARE(report::ReportText::expand(text, noFields, &error), expected);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    // FindFunction matches names regardless of case, so the lower-case lookup finds AmtToCN's
    // entry with its category and description.
    const auto info = report::FindFunction(QStringLiteral("amttocn"));
    QVERIFY(info);
    QCOMPARE(info->category, QString("小写金额转大写"));
    QCOMPARE(info->description, QString("小写金额转大写的函数"));
    QCOMPARE(report::FindFunction(QStringLiteral("NUMTOCN"))->category, QString("数字转大写"));
}

// The title puts the company name loaded by LoadCompanyInfo in front of the given text; with the
// name cleared, the text stands alone.
void TestReceiptPrint::titleText()
{
    test::DataFolderFixture f;
    LoadCompanyInfo(f.dm());
    QCOMPARE(ReceiptTitleText(QStringLiteral("收款收据")), QString("Qelvo示例宾馆收款收据"));
    // CompanyName() gives access to the stored name, so clearing it changes what ReceiptTitleText
    // returns.
    CompanyName().clear();
    QCOMPARE(ReceiptTitleText(QStringLiteral("收据")), QString("收据"));
}

// Each shipped template, and whether its page should carry a background picture; only the
// pre-printed form has one.
void TestReceiptPrint::shippedTemplatesLoadCleanly_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<bool>("background");
    QTest::newRow("sample") << "Print_bak/Sample.qrt" << false;
    QTest::newRow("plain receipt") << "Print/ss_sale1.qrt" << false;
    QTest::newRow("pre-printed form") << "Print/ss_sale2.qrt" << true;
}

// Loads each shipped template directly and binds the datasets under the names the templates use.
// It then prepares the report once for a receipt and once for no receipt (-1), and neither pass
// may produce a warning.
void TestReceiptPrint::shippedTemplatesLoadCleanly()
{
    QFETCH(QString, file);
    QFETCH(bool, background);
    PrintingFolder f;
    const qint64 id = saveReceipt(f.dm(), QStringLiteral("SK-050"), QStringLiteral("客户"), QDate(2026, 3, 9), 10);

    report::Report r;
    QString error;
    QVERIFY2(r.loadFromFile(ProgramPath(file), &error), qPrintable(error));
    QVERIFY2(r.loadWarnings().isEmpty(), qPrintable(r.loadWarnings().join('\n')));
    const report::ReportObject *title = r.findObject(QStringLiteral("Title"));
    QVERIFY(title);
    for (const qint64 saleid : {id, qint64(-1)}) {
        // A separate query on the shared connection for each dataset, so each dataset is copied
        // from its own result.
        QSqlQuery head(f.dm().ShareConn());
        QVERIFY(head.exec(HeaderDatasetSql(saleid)));
        r.setDataset(QStringLiteral("frxDBDataset1"), report::ReportDataset::fromQuery(head));
        QSqlQuery lines(f.dm().ShareConn());
        QVERIFY(lines.exec(LineDatasetSql(saleid)));
        r.setDataset(QStringLiteral("frxDBDataset2"), report::ReportDataset::fromQuery(lines));
        QVERIFY(r.prepare(true));
        // Every expression of the template parses and every picture loads.
        QVERIFY2(r.prepareWarnings().isEmpty(), qPrintable(r.prepareWarnings().join('\n')));
        // One page both for a receipt of three lines and for a blank form.
        QCOMPARE(r.pageCount(), 1);
        QCOMPARE(!r.document().pages.first().background.isNull(), background);
    }
}

void TestReceiptPrint::printsThroughEachShippedStyle_data()
{
    // style is the pr_printcfg row. boxes is the number of place-value boxes the style shows,
    // which decides which captions must appear in the text.
    QTest::addColumn<qint64>("style");
    QTest::addColumn<QString>("title");
    QTest::addColumn<int>("boxes");
    QTest::newRow("plain receipt with details") << qint64(1) << "Qelvo示例宾馆收款收据" << 14;
    QTest::newRow("pre-printed three-part form") << qint64(2) << "Qelvo示例宾馆" << 8;
}

void TestReceiptPrint::printsThroughEachShippedStyle()
{
    QFETCH(qint64, style);
    QFETCH(QString, title);
    QFETCH(int, boxes);
    PrintingFolder f;
    const qint64 id
        = saveReceipt(f.dm(), QStringLiteral("SK-100"), QStringLiteral("远方贸易公司"), QDate(2026, 3, 9), 1234.56);
    QVERIFY(id > 0);

    // After the connection come: false for printing rather than designing, the receipt, its code,
    // the style row and one copy.
    PrintReceipt(f.dm(), false, id, QStringLiteral("SK-100"), style, 1);

    QCOMPARE(qelvo::test::PdfPages(f.pdf), 1);
    const QString text = qelvo::test::PdfText(f.pdf);
    QVERIFY2(text.contains(title), qPrintable(text));
    QVERIFY(text.contains("远方贸易公司"));
    QVERIFY(text.contains("SK-100"));
    QVERIFY(text.contains("2026"));
    QVERIFY(squeeze(text).contains(AmtToCN(1234.56)));
    QVERIFY(text.contains("主管甲") && text.contains("会计乙") && text.contains("收款丙"));
    // The place-value boxes: one text line ending in the digits 1 2 3 4 5 6.
    bool digitRow = false;
    // 1234.56 in the boxes ends in the digits 1 2 3 4 5 6 on one text line; squeeze joins them
    // across the gaps between boxes.
    for (const QString &line : text.split(QLatin1Char('\n')))
        digitRow = digitRow || squeeze(line).endsWith(QLatin1String("123456"));
    QVERIFY2(digitRow, qPrintable(text));
    // Only the 14-box style shows captions such as 千亿 and 分.
    if (boxes == 14)
        QVERIFY(text.contains("千亿") && text.contains("分"));
    else // the captions of the pre-printed form are on the paper, never printed
        QVERIFY(!text.contains("交款单位") && !text.contains("十万") && !text.contains("No."));
    // The lines in their order, stay dates as text, the empty stay of B202 printed empty.
    const qsizetype b201 = text.indexOf("B201");
    const qsizetype b202 = text.indexOf("B202");
    const qsizetype a101 = text.indexOf("A101");
    // B201, B202 and A101 appear in the order they were saved.
    QVERIFY(b201 >= 0 && b202 > b201 && a101 > b202);
    QVERIFY(text.contains("2026-03-06"));
    QVERIFY(!text.contains("1899") && !text.contains("1970"));

    // One print entry naming the style, and the counter at 1.
    QCOMPARE(f.logCount(), 1);
    QCOMPARE(
        f.scalarOrThrow("select opcontent from xt_log where billid=? and opcontent like '【打印】%'", {id}).toString(),
        QStringLiteral("【打印】单据【") + LoadPrintStyle(f.dm(), style)->stylename + QStringLiteral("】"));
    QCOMPARE(f.printqty(id), 1);

    // Printed once: the repeat-print rule now holds it back when repeat printing is off.
    QVERIFY(RepeatPrintBlocked(f.dm(), id, false));
    QVERIFY(!RepeatPrintBlocked(f.dm(), id, true));
}

void TestReceiptPrint::longReceiptGoesOnToMoreForms()
{
    PrintingFolder f;
    Receipt r;
    r.header.billtype = BillWithLines;
    r.header.billdate = QDate(2026, 4, 1);
    r.header.billcode = QStringLiteral("SK-200");
    r.header.companyname = QStringLiteral("长客");
    for (int i = 1; i <= 5; ++i)
        r.lines << line(QStringLiteral("R%1").arg(i), QStringLiteral("1"), QStringLiteral("10"));
    r.header.amt = 50;
    r.header.totalamt = QStringLiteral("50");
    r.header.factamt = QStringLiteral("50");
    // Saved directly with SaveReceipt, since these lines differ from saveReceipt's.
    const qint64 id = SaveReceipt(f.dm(), r).saleid;
    QVERIFY(id > 0);

    // The form has three item rows: five lines take two forms, both with the customer.
    PrintReceipt(f.dm(), false, id, QStringLiteral("SK-200"), 2, 1);
    QCOMPARE(qelvo::test::PdfPages(f.pdf), 2);
    const QString text = qelvo::test::PdfText(f.pdf);
    // The PDF text separates pages with a form feed.
    const QStringList pages = text.split(QLatin1Char('\f'), Qt::SkipEmptyParts);
    QVERIFY(pages.size() >= 2);
    QVERIFY(pages.at(0).contains("R1") && pages.at(0).contains("R3") && !pages.at(0).contains("R4"));
    QVERIFY(pages.at(1).contains("R4") && pages.at(1).contains("R5"));
    QVERIFY(pages.at(1).contains("长客"));
    // One print counts once, however many forms it took.
    QCOMPARE(f.printqty(id), 1);
}

// The blank-receipt dialog lists the styles, starts at one copy and resets a bad copy count when
// the field loses focus. Printing sends id -1, so no receipt is counted and the log entry carries
// no code.
void TestReceiptPrint::blankFormsWithCopies()
{
    PrintingFolder f;
    const qint64 id = saveReceipt(f.dm(), QStringLiteral("SK-300"), QStringLiteral("某客户"), QDate(2026, 3, 9), 10);

    BlankReceiptDialog dialog(f.dm());
    dialog.show();
    QVERIFY(QTest::qWaitForWindowActive(&dialog));
    QCOMPARE(dialog.windowTitle(), QString("打印空白单据"));
    QCOMPARE(dialog.styleBox()->count(), 2);
    QCOMPARE(dialog.styleBox()->currentText(), QString("收款收据(带明细)"));
    QCOMPARE(dialog.copiesEdit()->text(), QString("1"));
    QCOMPARE(dialog.copiesEdit()->maxLength(), 50);
    QCOMPARE(dialog.focusWidget(), dialog.copiesEdit());

    // Leaving the field with a bad count puts "1" back.
    for (const char *bad : {"0", "-2", "abc"}) {
        dialog.copiesEdit()->setFocus();
        dialog.copiesEdit()->setText(QString::fromLatin1(bad));
        // Moving focus away from the copies field is what puts 1 back in place of the bad value.
        dialog.styleBox()->setFocus();
        QCOMPARE(dialog.copiesEdit()->text(), QString("1"));
    }
    // Enter walks style -> copies -> the print button.
    QTest::keyClick(dialog.styleBox(), Qt::Key_Return);
    QCOMPARE(dialog.focusWidget(), dialog.copiesEdit());
    dialog.copiesEdit()->setText(QStringLiteral("3"));
    QTest::keyClick(dialog.copiesEdit(), Qt::Key_Return);
    QCOMPARE(dialog.focusWidget(), dialog.printButton());
    QCOMPARE(f.logCount(), 0);

    // Three copies of the one-page plain receipt give three pages.
    dialog.printButton()->click();
    QCOMPARE(qelvo::test::PdfPages(f.pdf), 3);
    const QString text = qelvo::test::PdfText(f.pdf);
    QVERIFY(text.contains("Qelvo示例宾馆收款收据"));
    // Nothing from the saved receipt appears: neither its code nor a zero amount.
    QVERIFY(!text.contains("SK-300") && !text.contains("零元整") && !text.contains("0.00"));
    // One log entry for the whole print, whatever the number of copies.
    QCOMPARE(f.logCount(), 1);
    QSqlQuery &q = f.dm().readOrThrow(
        QStringLiteral("select opcontent,billcode,billid from xt_log order by logid desc limit 1"));
    QVERIFY(q.next());
    QCOMPARE(q.value(0).toString(), QString("【打印】空白单据【收款收据(带明细)】"));
    QCOMPARE(q.value(1).toString(), QString());
    QCOMPARE(q.value(2).toLongLong(), qint64(-1));
    q.finish();
    QCOMPARE(f.printqty(id), 0);
    QVERIFY(dialog.isVisible()); // stays open for further prints

    // The pre-printed form: three copies of its one page.
    dialog.styleBox()->setCurrentIndex(1);
    // Index 1 is the pre-printed form; three copies again give three pages and a second log entry.
    dialog.copiesEdit()->setText(QStringLiteral("3"));
    dialog.printButton()->click();
    QCOMPARE(qelvo::test::PdfPages(f.pdf), 3);
    QCOMPARE(f.logCount(), 2);
}

// Three receipts printed together land in one PDF, one page each, in list order. Combined printing
// ignores the repeat-print rule, counts and logs every receipt, and passes each printed index to
// the callback.
void TestReceiptPrint::combinedPrintingMakesOneDocument()
{
    PrintingFolder f;
    // With repeat printing off, the already-printed second receipt would be held back by the
    // single-receipt rule; here it must still print.
    Settings().repeatprint = false;
    QVector<QPair<qint64, QString>> receipts;
    const char *const customers[] = {"甲公司", "乙公司", "丙公司"};
    for (int i = 0; i < 3; ++i) {
        const QString code = QStringLiteral("SK-40%1").arg(i + 1);
        // Paid amounts of 100, 200 and 300, one receipt per day.
        receipts.append(
            {saveReceipt(f.dm(), code, QString::fromUtf8(customers[i]), QDate(2026, 3, 10 + i), 100 * (i + 1)), code});
    }
    // Already printed once: combined printing prints it all the same.
    RecordReceiptPrinted(f.dm(), receipts[1].first, receipts[1].second, QStringLiteral("样式"));
    // The list order, not the key order.
    std::swap(receipts[0], receipts[2]);

    QList<int> marked;
    // Arguments: the receipts with their codes, one copy, no parent widget, and a callback given
    // each printed index.
    PrintReceiptsCombined(f.dm(), receipts, 1, nullptr, [&](int i) { marked << i; });

    // The indexes are positions in the swapped list, 0 to 2.
    QCOMPARE(marked, QList<int>({0, 1, 2}));
    QCOMPARE(qelvo::test::PdfPages(f.pdf), 3);
    const QString text = qelvo::test::PdfText(f.pdf);
    const QStringList pages = text.split(QLatin1Char('\f'), Qt::SkipEmptyParts);
    QVERIFY(pages.size() >= 3);
    // The first page is SK-403, at the front of the list after the swap.
    QVERIFY(pages.at(0).contains("SK-403") && pages.at(0).contains("丙公司") && pages.at(0).contains(AmtToCN(300)));
    QVERIFY(pages.at(1).contains("SK-402") && pages.at(1).contains("乙公司"));
    QVERIFY(pages.at(2).contains("SK-401") && pages.at(2).contains("甲公司") && pages.at(2).contains(AmtToCN(100)));
    QVERIFY(!pages.at(0).contains("甲公司"));
    // Four entries: the manual record plus one for each receipt.
    QCOMPARE(f.logCount(), 4);
    QCOMPARE(f.printqty(receipts[0].first), 1);
    // SK-402 was already at 1 from the manual record.
    QCOMPARE(f.printqty(receipts[1].first), 2);
    QCOMPARE(f.printqty(receipts[2].first), 1);
    // Three entries name the style used; the manual one named the text 样式 instead.
    QCOMPARE(f.scalarOrThrow("select count(*) from xt_log where opcontent='【打印】单据【收款收据(带明细)】'").toInt(),
             3);
    Settings().repeatprint = true;
}

// Replaces preview, print and design with counting functions to see which one is chosen, how many
// pages each receives and when the counter is raised.
void TestReceiptPrint::previewPrintAndDesignTargets()
{
    PrintingFolder f;
    // With the output file cleared, the installed targets are used instead of writing the PDF.
    SetPrintOutputFile(QString());
    const qint64 id = saveReceipt(f.dm(), QStringLiteral("SK-500"), QStringLiteral("客户"), QDate(2026, 3, 9), 10);

    int previews = 0, prints = 0, designs = 0;
    bool printerAccepts = true;
    QString designedFile;
    int pagesSeen = 0;
    // Stays -1 until the preview runs; the preview then records printqty while it is still open.
    int countWhilePreviewing = -1;
    ReceiptPrintTargets t;
    t.preview = [&](report::Report &r, QWidget *) {
        ++previews;
        pagesSeen = r.pageCount();
        countWhilePreviewing = f.printqty(id);
    };
    t.print = [&](report::Report &r, QWidget *) {
        ++prints;
        pagesSeen = r.pageCount();
        return printerAccepts;
    };
    t.design = [&](report::Report &r, QWidget *) {
        ++designs;
        designedFile = r.fileName();
    };
    SetReceiptPrintTargets(t);

    CurrentOperator().printPreview = true;
    PrintReceipt(f.dm(), false, id, QStringLiteral("SK-500"), 1, 1);
    QCOMPARE(previews, 1);
    QCOMPARE(prints, 0);
    QCOMPARE(pagesSeen, 1);
    // The counter was still 0 during the preview and became 1 only afterwards.
    QCOMPARE(countWhilePreviewing, 0);
    QCOMPARE(f.printqty(id), 1); // closing the preview counts as printing
    QCOMPARE(f.logCount(), 1);

    CurrentOperator().printPreview = false;
    PrintReceipt(f.dm(), false, id, QStringLiteral("SK-500"), 1, 2);
    // With the preview off, the print target is used.
    QCOMPARE(prints, 1);
    QCOMPARE(pagesSeen, 2); // prepared before it reaches the printer, two copies
    QCOMPARE(f.printqty(id), 2);
    // The print target now returns false, as for a declined print, so nothing is counted or
    // logged.
    printerAccepts = false;
    PrintReceipt(f.dm(), false, id, QStringLiteral("SK-500"), 1, 1);
    QCOMPARE(prints, 2);
    QCOMPARE(f.printqty(id), 2); // nothing was sent
    QCOMPARE(f.logCount(), 2);

    // Combined printing hands the accumulated pages to the preview as they are.
    CurrentOperator().printPreview = true;
    const qint64 second = saveReceipt(f.dm(), QStringLiteral("SK-501"), QStringLiteral("客户"), QDate(2026, 3, 9), 20);
    // Two one-page receipts reach the preview as one two-page report, and each is counted and
    // logged.
    PrintReceiptsCombined(f.dm(), {{id, QStringLiteral("SK-500")}, {second, QStringLiteral("SK-501")}}, 1);
    QCOMPARE(previews, 2);
    QCOMPARE(pagesSeen, 2);
    QCOMPARE(f.printqty(id), 3);
    QCOMPARE(f.printqty(second), 1);
    QCOMPARE(f.logCount(), 4);

    // Designing opens the designer on the style's file and counts nothing.
    PrintReceipt(f.dm(), true, 0, QString(), 2, 1);
    // Design mode (second argument true) passes id 0 with no code and opens style 2's file.
    QCOMPARE(designs, 1);
    QCOMPARE(QFileInfo(designedFile).fileName(), QString("ss_sale2.qrt"));
    QCOMPARE(f.logCount(), 4);
    // Designing went to neither preview nor print.
    QCOMPARE(previews + prints, 4);
}

void TestReceiptPrint::directPrintingThroughTheEngine()
{
    PrintingFolder f;
    // Clearing the output file, with no targets replaced, leaves the engine's own printing in use.
    SetPrintOutputFile(QString());
    const qint64 id = saveReceipt(f.dm(), QStringLiteral("SK-550"), QStringLiteral("直印客户"), QDate(2026, 3, 9), 10);
    // The engine's printing writes this file in place of a printer.
    const QString printed = f.folder() + QStringLiteral("/printer.pdf");
    // Set only around this call and removed right after, so later cases do not print into this
    // file.
    qputenv("QELVO_PRINT_TO_PDF", printed.toLocal8Bit());
    PrintReceipt(f.dm(), false, id, QStringLiteral("SK-550"), 1, 2);
    qunsetenv("QELVO_PRINT_TO_PDF");
    QCOMPARE(qelvo::test::PdfPages(printed), 2);
    QVERIFY(qelvo::test::PdfText(printed).contains("直印客户"));
    // Two copies, still counted once.
    QCOMPARE(f.printqty(id), 1);
    QCOMPARE(f.logCount(), 1);
}

// A style whose file is gone shows the missing-file message for both a single and a combined
// print, writes no PDF and counts nothing. A style row that does not exist shows nothing at all.
void TestReceiptPrint::missingTemplateIsReported()
{
    PrintingFolder f;
    const qint64 id = saveReceipt(f.dm(), QStringLiteral("SK-600"), QStringLiteral("客户"), QDate(2026, 3, 9), 10);
    QVERIFY(QFile::remove(StyleFilePath(QStringLiteral("ss_sale1.qrt"))));
    test::MessageBoxAnswerer answers;
    PrintReceipt(f.dm(), false, id, QStringLiteral("SK-600"), 1, 1);
    QTRY_COMPARE(answers.texts, QStringList({"报表文件不存在或丢失！"}));
    PrintReceiptsCombined(f.dm(), {{id, QStringLiteral("SK-600")}}, 1);
    QTRY_COMPARE(answers.texts.size(), 2);
    QCOMPARE(answers.texts.last(), QString("报表文件不存在或丢失！"));
    QVERIFY(!QFile::exists(f.pdf));
    QCOMPARE(f.logCount(), 0);
    QCOMPARE(f.printqty(id), 0);

    // No such style: nothing at all.
    PrintReceipt(f.dm(), false, id, QStringLiteral("SK-600"), 99, 1);
    // Waits briefly, so a message shown late would still be recorded before the count is checked.
    QTest::qWait(100);
    QCOMPARE(answers.texts.size(), 2);
    QCOMPARE(f.logCount(), 0);
}

// A template calling amttocn in lower case must print the same capital amount as the shipped one
// calling AmtToCN.
void TestReceiptPrint::lowerCaseFunctionNameInTemplate()
{
    PrintingFolder f;
    const qint64 id = saveReceipt(f.dm(), QStringLiteral("SK-700"), QStringLiteral("客户"), QDate(2026, 3, 9), 2005.3);

    // A copy of the sample whose capital amount calls the function in lower case.
    report::ReportTemplate t;
    // Starts from the sample, whose CapitalAmount object holds the AmtToCN call.
    QVERIFY(t.loadFile(SampleTemplatePath()));
    report::ReportObject *capital = t.findObject(QStringLiteral("CapitalAmount"));
    QVERIFY(capital);
    QVERIFY(capital->text.contains("AmtToCN("));
    capital->text.replace(QStringLiteral("AmtToCN("), QStringLiteral("amttocn("));
    QVERIFY(t.saveFile(StyleFilePath(QStringLiteral("ss_sale3.qrt"))));
    // A third style row pointing at the changed copy.
    f.dm().writeOrThrow(QStringLiteral("insert into pr_printcfg(RecID,stylename,PrintFile,MydefineName,DefaultName,"
                                       "defaultstyle,curno)values(3,'lower','ss_sale3.qrt','收据','收据',0,3)"));

    PrintReceipt(f.dm(), false, id, QStringLiteral("SK-700"), 3, 1);
    const QString lower = squeeze(qelvo::test::PdfText(f.pdf));
    PrintReceipt(f.dm(), false, id, QStringLiteral("SK-700"), 1, 1);
    const QString registered = squeeze(qelvo::test::PdfText(f.pdf));
    // Guards the two checks below against an empty expected text, which any text would contain.
    QVERIFY(!AmtToCN(2005.3).isEmpty());
    QVERIFY(lower.contains(AmtToCN(2005.3)));
    QVERIFY(registered.contains(AmtToCN(2005.3)));
}

void TestReceiptPrint::combinedPrintingCountsOnlyWhatWasPrinted_data()
{
    QTest::addColumn<bool>("databaseFails");
    QTest::newRow("database error at the second receipt") << true;
    QTest::newRow("printer refuses the document") << false;
}

// Either failure must leave nothing recorded: no index marked, no log entry, and every counter at
// zero, even for the first receipt, whose own data is fine.
void TestReceiptPrint::combinedPrintingCountsOnlyWhatWasPrinted()
{
    QFETCH(bool, databaseFails);
    PrintingFolder f;
    QVector<QPair<qint64, QString>> receipts;
    for (int i = 0; i < 3; ++i) {
        const QString code = QStringLiteral("SK-80%1").arg(i);
        receipts.append({saveReceipt(f.dm(), code, QStringLiteral("客户%1").arg(i), QDate(2026, 3, 9), 10), code});
    }
    int prints = 0;
    if (databaseFails) {
        // Reading the lines of the second receipt fails (a malformed JSON text is an error
        // the database raises while it walks that receipt's rows only).
        const bool server = f.dm().backend() == Backend::Postgresql;
        // Every column of ss_saledetail, read from the server's catalogue or from SQLite's table
        // info.
        QStringList columns
            = test::TextColumn(f.dm(),
                               server ? QStringLiteral("select column_name from information_schema.columns where "
                                                       "table_schema=current_schema() and table_name='ss_saledetail' "
                                                       "order by ordinal_position")
                                      : QStringLiteral("select name from pragma_table_info('ss_saledetail')"));
        // tablecode is taken out here and added back at the end as a computed column.
        QVERIFY(columns.removeOne(QStringLiteral("tablecode")));
        // The real table is renamed and a view of the same name takes its place, so the printing
        // code reads through the view.
        f.dm().writeOrThrow(QStringLiteral("alter table ss_saledetail rename to ss_saledetail_kept"));
        // For the second receipt's rows, tablecode becomes tablecode with a { appended, parsed as
        // JSON. That text is not valid JSON, so the database raises an error only when it reaches
        // those rows.
        f.dm().writeOrThrow(QStringLiteral("create view ss_saledetail as select ") + columns.join(u',')
                            + QStringLiteral(",case when saleid=") + QString::number(receipts[1].first)
                            + (server ? QStringLiteral(" then cast(cast(tablecode||'{' as json) as text)")
                                      : QStringLiteral(" then json(tablecode||'{')"))
                            + QStringLiteral(" else tablecode end as tablecode from ss_saledetail_kept"));
    } else {
        // Printer case: the output file is cleared and the print target counts its calls and
        // returns false.
        SetPrintOutputFile(QString());
        ReceiptPrintTargets t;
        t.print = [&](report::Report &, QWidget *) {
            ++prints;
            return false;
        };
        SetReceiptPrintTargets(t);
    }
    test::MessageBoxAnswerer answers;
    QList<int> marked;
    PrintReceiptsCombined(f.dm(), receipts, 1, nullptr, [&](int i) { marked << i; });

    if (databaseFails) {
        // One message for the database failure, and no PDF.
        QTRY_COMPARE(answers.texts.size(), 1);
        QVERIFY(!QFile::exists(f.pdf));
    } else {
        // One call to the printer: the three receipts go out as one document.
        QCOMPARE(prints, 1);
    }
    // Nothing was printed: no row marked, no log entry, no counter raised.
    QCOMPARE(marked, QList<int>());
    QCOMPARE(f.logCount(), 0);
    for (const auto &r : receipts)
        QCOMPARE(f.printqty(r.first), 0);
}

void TestReceiptPrint::shippedStylesPrintLongReceiptsWhole_data()
{
    // Expected page counts for the long receipt are 2 for the plain receipt and 4 for the
    // pre-printed form (twelve lines, three per form).
    QTest::addColumn<qint64>("style");
    QTest::addColumn<QString>("file");
    QTest::addColumn<int>("pages");
    QTest::addColumn<QStringList>("cells"); // object name = text that must lie inside it
    QTest::newRow("plain receipt with details")
        << qint64(1) << "ss_sale1.qrt" << 2
        << QStringList{"Customer=" + longCustomer(), "Line房号=豪华商务套房8101", "Line房号=豪华商务套房8112",
                       "Remark=" + longRemark()};
    QTest::newRow("pre-printed three-part form")
        << qint64(2) << "ss_sale2.qrt" << 4
        << QStringList{"Customer=" + longCustomer(), "LineItem=豪华商务套房8101", "LineItem=豪华商务套房8112"};
}

// Prints the long receipt through a style, then reads the PDF page by page: nothing lost, totals
// only at the end, no overlapping words, and the listed texts inside their objects' columns.
void TestReceiptPrint::shippedStylesPrintLongReceiptsWhole()
{
    QFETCH(qint64, style);
    QFETCH(QString, file);
    QFETCH(int, pages);
    QFETCH(QStringList, cells);
    PrintingFolder f;
    const qint64 id = saveLongReceipt(f.dm(), QStringLiteral("SK-900"));
    QVERIFY(id > 0);
    PrintReceipt(f.dm(), false, id, QStringLiteral("SK-900"), style, 1);
    QCOMPARE(qelvo::test::PdfPages(f.pdf), pages);

    const QString all = squeeze(qelvo::test::PdfText(f.pdf));
    // Every character given is printed.
    QVERIFY2(all.contains(longCustomer()), qPrintable(all));
    // All twelve room names, on whatever page.
    for (int i = 1; i <= 12; ++i)
        QVERIFY2(all.contains(QStringLiteral("豪华商务套房81%1").arg(i, 2, 10, QLatin1Char('0'))), qPrintable(all));

    QSet<QString> cellsSeen;
    for (int p = 1; p <= pages; ++p) {
        const QString text = squeeze(qelvo::test::PdfText(f.pdf, p));
        const bool last = p == pages;
        // The totals only on the last page; the pages before it say they go on.
        QCOMPARE(text.contains(AmtToCN(kBigAmount)), last);
        // Every page before the last carries a continuation note giving p and the page count; the
        // last page has none.
        QVERIFY2(text.contains(QStringLiteral("续第%1页，共%2页").arg(p).arg(pages)) == !last, qPrintable(text));
        // Other fees and discount explain the total; the deposit is zero and left out.
        QCOMPARE(text.contains(QStringLiteral("其它费用：52.00")), last);
        QCOMPARE(text.contains(QStringLiteral("优惠金额：104.00")), last);
        // On the last page the paid amount appears whole. Style 1's fourteen boxes read
        // 12345678905 once spaces are removed; style 2 prints the figure with its decimal point.
        if (last) {
            // Every digit of the amount: in the boxes (14 of them) or as one figure.
            QVERIFY2(style == 1 ? text.contains(QStringLiteral("12345678905"))
                                : text.contains(QStringLiteral("123456789.05")),
                     qPrintable(text));
        }
        // Never the cut-off figure of boxes that stop at 十万.
        QVERIFY2(!text.contains(QStringLiteral("45678905")) || text.contains(QStringLiteral("12345678905")),
                 qPrintable(text));

        // Nothing drawn over anything else, and nothing beyond its cell.
        const QList<test::PdfWord> words = test::PdfWords(f.pdf, p);
        QVERIFY(!words.isEmpty());
        // Each pair of words is compared after shrinking both rectangles by 0.2 mm on every side,
        // so words that merely touch do not count as overlapping.
        for (int a = 0; a < words.size(); ++a)
            for (int b = a + 1; b < words.size(); ++b)
                QVERIFY2(
                    !words[a]
                         .rectMm.adjusted(0.2, 0.2, -0.2, -0.2)
                         .intersects(words[b].rectMm.adjusted(0.2, 0.2, -0.2, -0.2)),
                    qPrintable(QStringLiteral("page %1: “%2” overlaps “%3”").arg(p).arg(words[a].text, words[b].text)));
        for (const QString &cell : cells) {
            // The text before the first = is the object name; the rest is the text to find.
            const QString object = cell.section(u'=', 0, 0);
            const QString needle = cell.section(u'=', 1);
            // Column bounds are read from the style's installed file.
            const auto [left, right] = cellColumn(StyleFilePath(file), object);
            QVERIFY(right > left);
            for (const test::PdfWord &w : words) {
                // A long text may be split into several PDF words, so a word counts as part of it
                // when it contains the first or last 8 characters.
                if (!w.text.contains(needle.left(8)) && !w.text.contains(needle.right(8)))
                    continue;
                cellsSeen.insert(cell);
                // A 0.01 mm margin allows for rounding in the measured positions.
                QVERIFY2(w.rectMm.left() >= left - 0.01 && w.rectMm.right() <= right + 0.01,
                         qPrintable(QStringLiteral("“%1” drawn at %2-%3 mm, outside %4 (%5-%6 mm)")
                                        .arg(w.text)
                                        .arg(w.rectMm.left())
                                        .arg(w.rectMm.right())
                                        .arg(object)
                                        .arg(left)
                                        .arg(right)));
            }
        }
    }
    // Each listed cell must have been found at least once, so the position check cannot pass by
    // matching nothing.
    QCOMPARE(cellsSeen.size(), cells.size());
    // The remark is printed only by the plain receipt.
    if (style == 1)
        QVERIFY(all.contains(longRemark()));
}

// The plain receipt and the sample have at least five empty rows in their line band. Printed
// blank, the rule at the room column's right edge must run down through those rows, checked on a
// rendered image.
void TestReceiptPrint::blankPlainFormHasRuledRows()
{
    PrintingFolder f;
    for (const QString &file : {StyleFilePath(QStringLiteral("ss_sale1.qrt")), SampleTemplatePath()}) {
        report::ReportTemplate t;
        QVERIFY(t.loadFile(file));
        // Band 1 is the line band, of type MasterData.
        const report::ReportBand &lines = t.pages[0].bands[1];
        QCOMPARE(lines.type, report::BandType::MasterData);
        QVERIFY2(lines.blankRows >= 5, qPrintable(file));
    }

    // The blank form, as the blank-receipt dialog prints it.
    PrintReceipt(f.dm(), false, -1, QString(), 1, 1);
    QCOMPARE(qelvo::test::PdfPages(f.pdf), 1);
    report::ReportTemplate t;
    QVERIFY(t.loadFile(StyleFilePath(QStringLiteral("ss_sale1.qrt"))));
    const report::ReportPage &page = t.pages[0];
    const report::ReportBand &lines = page.bands[1];
    // The line band starts below the top margin and band 0, and ends after blankRows rows of the
    // band's height.
    const double top = page.marginsMm.top() + page.bands[0].heightMm;
    const double bottom = top + lines.blankRows * lines.heightMm;
    // The rule checked is the right edge of the Line房号 object, measured from the paper edge.
    const double columnEdge = page.marginsMm.left() + t.findObject(QStringLiteral("Line房号"))->geometry.right();

    const QString prefix = f.folder() + QStringLiteral("/blank");
    // Renders page 1 at 100 dpi to PNG; pdftoppm names the file prefix-1.png.
    qelvo::test::RunTool(QStringLiteral("pdftoppm"),
                         {QStringLiteral("-r"), QStringLiteral("100"), QStringLiteral("-png"), f.pdf, prefix});
    QImage image(prefix + QStringLiteral("-1.png"));
    QVERIFY(!image.isNull());
    // Pixels per millimetre at 100 dpi, about 3.94, so 10 mm is about 39 pixels.
    const double px = 100 / 25.4;
    // The rule between the room and check-in columns runs down through every empty row.
    int dark = 0, total = 0;
    // Scans from 1 mm below the top to 1 mm above the bottom, keeping clear of the band edges.
    for (int y = qRound((top + 1) * px); y <= qRound((bottom - 1) * px); ++y, ++total) {
        bool hit = false;
        // Three pixels around the expected x allow for rounding; any one darker than gray 128
        // counts as the rule.
        for (int x = qRound(columnEdge * px) - 1; x <= qRound(columnEdge * px) + 1; ++x)
            hit = hit || qGray(image.pixel(x, y)) < 128;
        dark += hit ? 1 : 0;
    }
    // More than 95% of the scanned rows must be dark.
    QVERIFY2(dark > total * 0.95, qPrintable(QStringLiteral("%1 of %2").arg(dark).arg(total)));
    // And nothing is written in them.
    const QString text = qelvo::test::PdfText(f.pdf);
    // Nothing from a receipt is written in the blank rows: no zero amount and no capital amount.
    QVERIFY(!text.contains("0.00") && !text.contains("零元整"));
}

// The receipt is looked up by id and bill code before printing and again after the preview closes.
// If it is gone, or the id now belongs to another code, nothing is printed, logged or counted.
void TestReceiptPrint::receiptNoLongerThereIsNotPrinted()
{
    PrintingFolder f;
    SetPrintOutputFile(QString());
    int previews = 0;
    // Run inside the preview, to change the data while it is open.
    std::function<void()> whilePreviewing;
    ReceiptPrintTargets t;
    t.preview = [&](report::Report &, QWidget *) {
        ++previews;
        if (whilePreviewing)
            whilePreviewing();
    };
    SetReceiptPrintTargets(t);
    CurrentOperator().printPreview = true;
    test::MessageBoxAnswerer answers;
    // The text in kReceiptGoneForPrint, the message shown when the receipt has disappeared.
    const QString gone = QString::fromUtf8(kReceiptGoneForPrint);

    // Deleted (in the bill query, say) after the screen that prints it saved it.
    const qint64 id = saveReceipt(f.dm(), QStringLiteral("SK-700"), QStringLiteral("客户"), QDate(2026, 3, 9), 10);
    f.dm().writeOrThrow(QStringLiteral("delete from ss_sale where saleid=?"), {id});
    // ReceiptStillThere also sees the deleted receipt as gone.
    QVERIFY(!ReceiptStillThere(f.dm(), id, QStringLiteral("SK-700")));
    PrintReceipt(f.dm(), false, id, QStringLiteral("SK-700"), 1, 1);
    QCOMPARE(answers.texts, QStringList{gone});
    QCOMPARE(previews, 0);
    QCOMPARE(f.logCount(), 0);

    // The data cleared and the key given to another receipt: still not this one.
    const qint64 other = saveReceipt(f.dm(), QStringLiteral("SK-701"), QStringLiteral("别人"), QDate(2026, 3, 9), 5);
    // The other receipt takes over the deleted id, so the id exists again but now carries code
    // SK-701.
    f.dm().writeOrThrow(QStringLiteral("update ss_sale set saleid=? where saleid=?"), {id, other});
    // Asked for SK-700 under that id, printing is refused with the same message.
    PrintReceipt(f.dm(), false, id, QStringLiteral("SK-700"), 1, 1);
    QCOMPARE(answers.texts, (QStringList{gone, gone}));
    QCOMPARE(previews, 0);
    QCOMPARE(f.printqty(id), 0);
    // Asked with the code the id now has, it prints and is counted on id.
    PrintReceipt(f.dm(), false, id, QStringLiteral("SK-701"), 1, 1);
    QCOMPARE(previews, 1);
    QCOMPARE(f.printqty(id), 1);
    QCOMPARE(f.logCount(), 1);

    // Deleted while its preview is open: neither logged nor counted.
    whilePreviewing = [&] { f.dm().writeOrThrow(QStringLiteral("delete from ss_sale where saleid=?"), {id}); };
    // The receipt is deleted while its preview is open: no log entry, and no second message
    // either.
    PrintReceipt(f.dm(), false, id, QStringLiteral("SK-701"), 1, 1);
    QCOMPARE(previews, 2);
    QCOMPARE(f.logCount(), 1);
    QCOMPARE(answers.texts.size(), 2);

    // Blank forms have no receipt to look for.
    whilePreviewing = nullptr;
    // id -1 skips the lookup, so the preview runs and no message is shown.
    PrintReceipt(f.dm(), false, -1, QString(), 1, 1);
    QCOMPARE(previews, 3);
    QCOMPARE(answers.texts.size(), 2);
}

// Printing queues the notification itself: no main window, nothing installed.
void TestReceiptPrint::printingQueuesTheSmsWithoutAnInstalledHook()
{
    // Turns on SMS after printing with one template, prints two receipts together and then calls
    // QueueSmsAfterPrint directly. With sending set to after saving, neither call adds to sm_sms.
    PrintingFolder f;
    // A copy of all settings, put back at the end.
    const AppSettings saved = Settings();
    AppSettings &s = Settings();
    s.smstate = true;
    s.sms.sendtype = SmsAfterPrint;
    s.sms.defaulttemplet = 0;
    s.sms.webname = QStringLiteral("acct");
    s.sms.webpwd = QStringLiteral("enc1:sealed");
    s.sms.templet[0] = QStringLiteral("单据<单据编号>");
    const qint64 a = saveReceipt(f.dm(), QStringLiteral("SK-801"), QStringLiteral("甲"), QDate(2026, 3, 9), 10);
    const qint64 b = saveReceipt(f.dm(), QStringLiteral("SK-802"), QStringLiteral("乙"), QDate(2026, 3, 9), 20);
    // Lists queued messages as referbilltype|billcode in queue order.
    const auto queued = [&f] {
        return test::TextColumn(f.dm(),
                                QStringLiteral("select referbilltype||'|'||billcode from sm_sms order by smsid"))
            .join(u',');
    };
    PrintReceiptsCombined(f.dm(), {{a, QStringLiteral("SK-801")}, {b, QStringLiteral("SK-802")}}, 1);
    // One queued message per printed receipt, in print order, each with type 2.
    QCOMPARE(queued(), QStringLiteral("2|SK-801,2|SK-802"));
    // Called directly, it queues another message even for a receipt that already has one queued.
    QueueSmsAfterPrint(f.dm(), a, QStringLiteral("SK-801"));
    QCOMPARE(queued(), QStringLiteral("2|SK-801,2|SK-802,2|SK-801"));

    s.sms.sendtype = SmsAfterSave;
    PrintReceiptsCombined(f.dm(), {{a, QStringLiteral("SK-801")}}, 1);
    QueueSmsAfterPrint(f.dm(), a, QStringLiteral("SK-801"));
    // Neither the combined print nor the direct call queued anything this time.
    QCOMPARE(queued(), QStringLiteral("2|SK-801,2|SK-802,2|SK-801"));
    Settings() = saved;
}

int main(int argc, char *argv[])
{
    // A QApplication, since the cases create dialogs and windows.
    QApplication app(argc, argv);
    // Registers the resources built from print, the place shippedPrintFolder falls back to at
    // :/qelvo/print.
    Q_INIT_RESOURCE(print);
    TestReceiptPrint test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "tst_ReceiptPrint.moc"
