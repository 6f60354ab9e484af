/*
 * Tests SMS queueing against a fixture data folder. It covers mobile normalisation, filling
 * template placeholders from ss_sale and ss_saledetail rows, and when QueueReceiptSms,
 * QueueReceiptSmsAfterPrint, QueueManualSms and SaveReceipt write rows into sm_sms. The helpers
 * insert a receipt with fixed values and read a queue row back as strings, so expectations can be
 * written as literal text. Tests that assign the global Settings() reset it to AppSettings()
 * before they end.
 */
#include "TestSupport.h"

#include "operators/CurrentOperator.h"
#include "receipts/Receipt.h"
#include "schema/Schema.h"
#include "sms/SmsQueue.h"
#include "store/Settings.h"

#include <QSqlQuery>
#include <QSqlRecord>
#include <QtTest>

using namespace qelvo;

namespace {

struct SaleValues
{
    // The default phone contains blanks and normalises to 13800138000.
    QString phone = QStringLiteral("138 0013 8000");
    QString linkman = QStringLiteral("林先生");
};

qint64 insertSale(TShareDM1 &dm, qint64 saleid, const SaleValues &v = {})
{
    // Every header column gets a fixed value that fillsEveryPlaceholder expects back. billcode is
    // "SJ" followed by the saleid, and billtype is 0.
    dm.writeOrThrow(QStringLiteral("insert into ss_sale(saleid,billtype,billdate,billcode,opname,companyname,linkman,"
                                   "phone,adr,idcard,zgname,kjname,skrname,skfsname,remark,amt,otheramt,yjamt,"
                                   "discamt,totalamt,factamt,cnamt)values(?,0,'2026-12-01',?,'admin','海风公司',?,?,"
                                   "'海滨路1号','350100','张主管','李会计','王收款','现金','含早',300,20,100,10,310,"
                                   "300,'叁佰元整')"),
                    {saleid, QStringLiteral("SJ%1").arg(saleid), v.linkman, v.phone});
    // Returns saleid unchanged so callers can pass it on.
    return saleid;
}

void insertLine(TShareDM1 &dm, qint64 id, qint64 saleid, const QString &room, const QString &indate,
                const QString &outdate)
{
    // qty 2, price 150, amt 300 and the remark are fixed; only the room and the two times vary,
    // and the times may be empty.
    dm.writeOrThrow(QStringLiteral("insert into ss_saledetail(saledetailid,saleid,tablecode,indate,outdate,qty,"
                                   "unit_name,price,amt,remark)values(?,?,?,?,?,2,'天',150,300,'无烟')"),
                    {id, saleid, room, indate, outdate});
}

// Builds settings that queue SMS: switched on, an account set, template 1 as the default, and a
// signature appended to each message. sendtype selects when to queue: 0 none, 1 after save, 2
// after print, as the test rows show.
AppSettings smsOn(int sendtype)
{
    AppSettings s;
    s.smstate = true;
    s.sms.sendtype = sendtype;
    s.sms.defaulttemplet = 1;
    s.sms.webname = QStringLiteral("acct");
    s.sms.webpwd = QStringLiteral("enc1:sealed");
    s.sms.templet[1] = QStringLiteral("<客户名称>您好，单据<单据编号>实收<实收金额>元");
    s.sms.signature = QStringLiteral("【海风宾馆】");
    return s;
}

QStringList queueRow(TShareDM1 &dm, qint64 smsid)
{
    QStringList out;
    // Columns come back in the order of this select. An empty list means no row has that smsid.
    QSqlQuery &q = dm.readOrThrow(QStringLiteral("select opname,billstate,sendtimes,billtype,content,mobile,linkman,"
                                                 "billcode,referbilltype,referbillid from sm_sms where smsid=?"),
                                  {smsid});
    if (q.next()) {
        for (int i = 0; i < q.record().count(); ++i)
            out << q.value(i).toString();
    }
    // Ends the active result of the query held by dm before the next statement runs on it.
    q.finish();
    return out;
}

} // namespace

class TestSmsQueue : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void normalizeMobile_data();
    void normalizeMobile();
    void fillsEveryPlaceholder();
    void fillsStayLinesInPlace();
    void recipientOfReceipt_data();
    void recipientOfReceipt();
    void queuesByStateAndSendType_data();
    void queuesByStateAndSendType();
    void noUsableMobileQueuesNothing();
    void printingQueuesOnlyForSendTypeAfterPrint_data();
    void printingQueuesOnlyForSendTypeAfterPrint();
    void saveQueuesInsideItsTransaction();
    void manualSendingSkipsBadLinesInOneTransaction();
    void freeRowsReferToThemselves();
    void olderFileGetsTheRetryColumns();
    void newDataFileNotifiesWithText();
};

void TestSmsQueue::normalizeMobile_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    // The rows pin the rules. Blanks are dropped first, then the first 11 characters must all be
    // digits with an allowed prefix, and text after the eleventh is ignored. Prefixes 12 and 14
    // are refused, as are 162, 193 and 195 even though 16 and 19 pass; "121" already fails the
    // two-digit rule.
    QTest::newRow("plain") << "13800138000"
                           << "13800138000";
    QTest::newRow("blanks between groups") << "138 0013 8000"
                                           << "13800138000";
    // "1590000111122,x" keeps "15900001111", the first 11 characters.
    QTest::newRow("longer text keeps first 11") << "1590000111122,x"
                                                << "15900001111";
    QTest::newRow("ten digits") << "1380013800"
                                << "";
    QTest::newRow("ten digits after blanks removed") << "138 001 3800"
                                                     << "";
    QTest::newRow("starts with 14") << "14700001111"
                                    << "";
    QTest::newRow("starts with 12") << "12700001111"
                                    << "";
    QTest::newRow("blocked 162") << "16200001111"
                                 << "";
    QTest::newRow("blocked 121 never passes 2-digit rule") << "12100001111"
                                                           << "";
    QTest::newRow("blocked 193") << "19300001111"
                                 << "";
    QTest::newRow("blocked 195") << "19500001111"
                                 << "";
    QTest::newRow("other 19x") << "19900001111"
                               << "19900001111";
    QTest::newRow("16 not 162") << "16600001111"
                                << "16600001111";
    QTest::newRow("letter inside") << "1380013800a"
                                   << "";
    QTest::newRow("letter after 11th kept out") << "13800138000abc"
                                                << "13800138000";
    // Only blanks are dropped, so dashes leave a non-digit within the first 11 characters.
    QTest::newRow("dash inside") << "138-0013-8000"
                                 << "";
    QTest::newRow("empty") << ""
                           << "";
}

void TestSmsQueue::normalizeMobile()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QCOMPARE(NormalizeMobile(text), expected);
}

void TestSmsQueue::fillsEveryPlaceholder()
{
    test::DataFolderFixture f;
    insertSale(f.dm(), 7);
    SmsSettings c;
    c.companyname = QStringLiteral("海风");
    const QString templet = QStringLiteral(
        "<客户名称>|<联系人>|<联系电话>|<地址>|<证件号码>|<主管>|<会计>|<收款人>|<收款方式>|<房费>|<其它费用>|"
        "<押金>|<优惠金额>|<应收金额>|<实收金额>|<大写金额>|<备注>|<开单日期>|<单据编号>|【公司简称】|<客户名称>|"
        "<单位>|<客户名>");
    // With 1 as the second argument the template is filled. Each placeholder is filled every time
    // it appears, the bracketed short name comes from c.companyname with its brackets kept, and
    // placeholders that are not recognised stay as literal text.
    QCOMPARE(FillSmsTemplate(f.dm(), 1, 7, templet, c),
             QStringLiteral("海风公司|林先生|138 0013 8000|海滨路1号|350100|张主管|李会计|王收款|现金|300|20|100|10|"
                            "310|300|叁佰元整|含早|2026-12-01|SJ7|【海风】|海风公司|<单位>|<客户名>"));
}

void TestSmsQueue::fillsStayLinesInPlace()
{
    test::DataFolderFixture f;
    insertSale(f.dm(), 3);
    insertLine(f.dm(), 1, 3, QStringLiteral("801"), QStringLiteral("2026-12-01 14:05:00"),
               QStringLiteral("2026-12-03 12:00:00"));
    insertLine(f.dm(), 2, 3, QStringLiteral("802"), QString(), QString());
    insertLine(f.dm(), 3, 4, QStringLiteral("999"), QString(), QString()); // another receipt
    SmsSettings c;
    c.templet[5]
        = QStringLiteral("<房号>:<入住时间>/<入住日期>-<退房时间>/<退房日期> <数量><单位>x<单价>=<房费>(<备注>)");
    // The stay-detail placeholder expands each line of this sale with templet[5], joining lines
    // with "、". Times lose their seconds, the date placeholders take the date part, and empty
    // times give empty fields.
    QCOMPARE(FillSmsTemplate(f.dm(), 1, 3, QStringLiteral("明细[<入住明细>]完"), c),
             QStringLiteral("明细[801:2026-12-01 14:05/2026-12-01-2026-12-03 12:00/2026-12-03 2天x150=300(无烟)、"
                            "802:/-/ 2天x150=300(无烟)]完"));
}

void TestSmsQueue::recipientOfReceipt_data()
{
    QTest::addColumn<QString>("phone");
    QTest::addColumn<QString>("linkman");
    QTest::addColumn<QString>("expected");
    QTest::newRow("with contact") << "13800138000"
                                  << "林先生"
                                  << "13800138000,林先生";
    QTest::newRow("without contact") << "138 0013 8000"
                                     << ""
                                     << "13800138000";
    // A landline does not normalise to a mobile, so no recipient is returned even though a contact
    // is given.
    QTest::newRow("landline") << "0591-8888888"
                              << "林先生"
                              << "";
}

void TestSmsQueue::recipientOfReceipt()
{
    QFETCH(QString, phone);
    QFETCH(QString, linkman);
    QFETCH(QString, expected);
    test::DataFolderFixture f;
    insertSale(f.dm(), 1, {phone, linkman});
    // With 0 as the second argument the normalised mobile comes back, followed by ",linkman" when
    // a contact is set. An unknown saleid such as 99 gives an empty string.
    QCOMPARE(FillSmsTemplate(f.dm(), 0, 1, QString(), SmsSettings()), expected);
    QCOMPARE(FillSmsTemplate(f.dm(), 0, 99, QString(), SmsSettings()), QString());
}

void TestSmsQueue::queuesByStateAndSendType_data()
{
    QTest::addColumn<bool>("smstate");
    QTest::addColumn<int>("sendtype");
    QTest::addColumn<QString>("webname");
    QTest::addColumn<bool>("queued");
    QTest::newRow("after save") << true << 1 << "acct" << true;
    QTest::newRow("after print") << true << 2 << "acct" << true;
    QTest::newRow("send type none") << true << 0 << "acct" << false;
    QTest::newRow("sms off") << false << 1 << "acct" << false;
    // Only SMS switched on, a non-zero send type and an account name together queue a row.
    // QueueReceiptSms queues for both send types 1 and 2.
    QTest::newRow("no account") << true << 1 << "" << false;
}

void TestSmsQueue::queuesByStateAndSendType()
{
    QFETCH(bool, smstate);
    QFETCH(int, sendtype);
    QFETCH(QString, webname);
    QFETCH(bool, queued);
    test::DataFolderFixture f;
    f.loginAdministrator();
    insertSale(f.dm(), 5);
    AppSettings s = smsOn(sendtype);
    s.smstate = smstate;
    s.sms.webname = webname;
    const qint64 smsid = QueueReceiptSms(f.dm(), 5, QStringLiteral("SJ5"), s);
    // The result is the new smsid, or 0 when nothing was queued.
    QCOMPARE(smsid != 0, queued);
    QCOMPARE(f.scalarOrThrow(QStringLiteral("select count(*) from sm_sms")).toInt(), queued ? 1 : 0);
    if (!queued)
        return;
    // Expected row: opname from the logged-in admin, billstate, sendtimes and billtype all 0, the
    // filled template with the signature appended, the normalised mobile, linkman, billcode,
    // referbilltype equal to sendtype, and referbillid equal to the saleid.
    QCOMPARE(
        queueRow(f.dm(), smsid),
        QStringList({QStringLiteral("admin"), QStringLiteral("0"), QStringLiteral("0"), QStringLiteral("0"),
                     QStringLiteral("海风公司您好，单据SJ5实收300元【海风宾馆】"), QStringLiteral("13800138000"),
                     QStringLiteral("林先生"), QStringLiteral("SJ5"), QString::number(sendtype), QStringLiteral("5")}));
    // The key comes from the key table.
    QCOMPARE(f.scalarOrThrow(QStringLiteral("select maxkey from xt_tablekey where tablename='sm_sms'")).toLongLong(),
             smsid);
}

void TestSmsQueue::noUsableMobileQueuesNothing()
{
    test::DataFolderFixture f;
    f.loginAdministrator();
    insertSale(f.dm(), 1, {QStringLiteral("0591-88886666"), QStringLiteral("林先生")});
    insertSale(f.dm(), 2, {QStringLiteral("162 0000 1111"), QString()});
    for (int sendtype : {1, 2}) {
        // The landline and the blocked 162 number both give 0 for either send type.
        QCOMPARE(QueueReceiptSms(f.dm(), 1, QStringLiteral("SJ1"), smsOn(sendtype)), 0);
        QCOMPARE(QueueReceiptSms(f.dm(), 2, QStringLiteral("SJ2"), smsOn(sendtype)), 0);
    }
    QCOMPARE(f.scalarOrThrow(QStringLiteral("select count(*) from sm_sms")).toInt(), 0);
}

void TestSmsQueue::printingQueuesOnlyForSendTypeAfterPrint_data()
{
    QTest::addColumn<int>("sendtype");
    QTest::addColumn<bool>("queued");
    QTest::newRow("none") << 0 << false;
    QTest::newRow("after save") << 1 << false;
    QTest::newRow("after print") << 2 << true;
}

void TestSmsQueue::printingQueuesOnlyForSendTypeAfterPrint()
{
    QFETCH(int, sendtype);
    QFETCH(bool, queued);
    test::DataFolderFixture f;
    f.loginAdministrator();
    insertSale(f.dm(), 5);
    // Only send type 2 queues after printing, and its row records referbilltype 2.
    const qint64 smsid = QueueReceiptSmsAfterPrint(f.dm(), 5, QStringLiteral("SJ5"), smsOn(sendtype));
    QCOMPARE(smsid != 0, queued);
    QCOMPARE(test::TextColumn(f.dm(),
                              QStringLiteral("select referbilltype||'|'||referbillid||'|'||billcode "
                                             "from sm_sms order by smsid"))
                 .join(u','),
             queued ? QStringLiteral("2|5|SJ5") : QString());
    // Without settings given, the loaded ones decide.
    Settings() = smsOn(sendtype);
    // The overload without settings reads them from Settings().
    QCOMPARE(QueueReceiptSmsAfterPrint(f.dm(), 5, QStringLiteral("SJ5")) != 0, queued);
    // Reset so later tests start from default settings.
    Settings() = AppSettings();
}

void TestSmsQueue::saveQueuesInsideItsTransaction()
{
    test::DataFolderFixture f;
    f.loginAdministrator();
    Settings() = smsOn(SmsAfterSave);
    const auto save = [&f](const QString &phone) {
        Receipt r = NewReceipt(f.dm(), BillWithLines, QDate(2026, 12, 1));
        r.header.companyname = QStringLiteral("海风公司");
        r.header.phone = phone;
        r.header.factamt = QStringLiteral("300");
        ReceiptLine line;
        line.room = QStringLiteral("801");
        line.qty = QStringLiteral("1");
        line.price = line.amt = QStringLiteral("300");
        r.lines << line;
        // SaveReceipt generates the saleid and billcode, which the queued row must echo.
        return SaveReceipt(f.dm(), r);
    };
    const SaveResult first = save(QStringLiteral("13800138000"));
    QVERIFY2(first.ok, qPrintable(first.error));
    // A save with send type after-save queues a row with referbilltype 1 and the new receipt's id
    // and code.
    QCOMPARE(f.scalarOrThrow(QStringLiteral("select referbillid||'|'||referbilltype||'|'||billcode||'|'||content "
                                            "from sm_sms"))
                 .toString(),
             QStringLiteral("%1|1|%2|海风公司您好，单据%2实收300元【海风宾馆】").arg(first.saleid).arg(first.billcode));

    // A queueing that fails leaves the receipt saved and no half row behind.
    test::CreateTrigger(
        f.dm(), QStringLiteral("create trigger no_sms before insert on sm_sms begin select raise(abort,'x'); end"));
    // The trigger makes every insert into sm_sms fail, yet the save must still report ok.
    const SaveResult second = save(QStringLiteral("13900139000"));
    QVERIFY2(second.ok, qPrintable(second.error));
    QCOMPARE(f.scalarOrThrow(QStringLiteral("select count(*) from ss_sale")).toInt(), 2);
    QCOMPARE(f.scalarOrThrow(QStringLiteral("select count(*) from sm_sms")).toInt(), 1);
    // maxkey is still 1, so the key taken for the refused row was rolled back as well.
    QCOMPARE(f.scalarOrThrow(QStringLiteral("select maxkey from xt_tablekey where tablename='sm_sms'")).toInt(), 1);
    // No transaction may be left open after the failed queueing.
    QVERIFY(!f.dm().inTransaction());

    // Printing is the other send type: a save alone queues nothing.
    test::DropTrigger(f.dm(), QStringLiteral("no_sms"), QStringLiteral("sm_sms"));
    Settings() = smsOn(SmsAfterPrint);
    QVERIFY(save(QStringLiteral("13700137000")).ok);
    // With send type after-print, this save leaves the count at 1.
    QCOMPARE(f.scalarOrThrow(QStringLiteral("select count(*) from sm_sms")).toInt(), 1);
    Settings() = AppSettings();
}

void TestSmsQueue::manualSendingSkipsBadLinesInOneTransaction()
{
    test::DataFolderFixture f;
    f.loginAdministrator();
    insertSale(f.dm(), 9);
    // Lines are "mobile,linkman" or a bare mobile. The invalid "12345" line is reported, the empty
    // line is dropped without a report, and the blanks in the last mobile are removed.
    const QStringList lines = {QStringLiteral("13800138000,林先生"), QStringLiteral("12345,王先生"), QString(),
                               QStringLiteral("159 0000 1111")};
    QStringList skipped = {QStringLiteral("from before")};
    // The return value counts the rows queued. Line breaks and the leading blank are removed from
    // the content before the signature is appended.
    QCOMPARE(QueueManualSms(f.dm(), lines, QStringLiteral(" 第一行\r\n第二行\n"), QStringLiteral("【签】"), 9,
                            QStringLiteral("SJ9"), &skipped),
             2);
    // skipped is overwritten, not appended to: "from before" is gone.
    QCOMPARE(skipped, QStringList({QStringLiteral("12345,王先生")}));
    QSqlQuery &q = f.dm().readOrThrow(
        QStringLiteral("select mobile,linkman,content,referbilltype,referbillid,billcode from sm_sms order by smsid"));
    QStringList rows;
    while (q.next())
        rows << QStringList({q.value(0).toString(), q.value(1).toString(), q.value(2).toString(), q.value(3).toString(),
                             q.value(4).toString(), q.value(5).toString()})
                    .join(QLatin1Char('|'));
    q.finish();
    QCOMPARE(rows,
             QStringList({QStringLiteral("13800138000|林先生|第一行第二行【签】|3|9|SJ9"),
                          QStringLiteral("15900001111||第一行第二行【签】|3|9|SJ9")}));

    // With no receipt and no skipped list, an invalid line queues nothing and nothing is thrown.
    QCOMPARE(QueueManualSms(f.dm(), {QStringLiteral("1234,林先生")}, QStringLiteral("x"), QString()), 0);
    QCOMPARE(f.scalarOrThrow(QStringLiteral("select count(*) from sm_sms")).toInt(), 2);

    // A failure part-way leaves none of the action's rows behind.
    test::CreateTrigger(f.dm(),
                        QStringLiteral("create trigger no_second before insert on sm_sms when new.mobile='15900002222'"
                                       " begin select raise(abort,'refused'); end"));
    // The trigger refuses only the second mobile. The whole call throws DbError and the first row
    // is rolled back too, so the count stays at 2.
    QVERIFY_THROWS_EXCEPTION(DbError,
                             QueueManualSms(f.dm(), {QStringLiteral("13900001111"), QStringLiteral("15900002222")},
                                            QStringLiteral("x"), QString()));
    QCOMPARE(f.scalarOrThrow(QStringLiteral("select count(*) from sm_sms")).toInt(), 2);
}

void TestSmsQueue::freeRowsReferToThemselves()
{
    test::DataFolderFixture f;
    f.loginAdministrator();
    QCOMPARE(QueueManualSms(f.dm(), {QStringLiteral("13800138000"), QStringLiteral("13900139000")},
                            QStringLiteral("通知"), QString()),
             2);
    // Rows not tied to a receipt refer to their own smsid, with referbilltype 5 and an empty
    // billcode.
    QCOMPARE(f.scalarOrThrow(QStringLiteral("select count(*) from sm_sms where referbillid=smsid and "
                                            "referbilltype=5 and billcode=''"))
                 .toInt(),
             2);
}

void TestSmsQueue::olderFileGetsTheRetryColumns()
{
    test::DataFolderFixture f;
    TShareDM1 &dm = f.dm();
    // Recreates sm_sms without nexttry and failreason to stand for an older data file.
    dm.writeOrThrow(QStringLiteral("drop table sm_sms"));
    dm.writeOrThrow(
        QStringLiteral("create table sm_sms(smsid integer primary key, opname text, createdate text,"
                       " billstate integer default 0, sendtimes integer default 0, billtype integer default 0,"
                       " content text, mobile text, linkman text, billcode text, referbilltype integer,"
                       " referbillid integer, senddate text)"));
    dm.writeOrThrow(QStringLiteral("insert into sm_sms(smsid,billstate,sendtimes,content,mobile)"
                                   "values(1,2,1,'旧的','13800138000')"));
    Schema::RunUpgradeSteps(dm);
    // The second run must not fail on columns the first run already added.
    Schema::RunUpgradeSteps(dm);
    // The old row keeps its content, and both new columns stay null.
    QCOMPARE(f.scalarOrThrow(QStringLiteral("select content||'|'||coalesce(nexttry,'-')||'|'||coalesce(failreason,'-') "
                                            "from sm_sms where smsid=1"))
                 .toString(),
             QStringLiteral("旧的|-|-"));
    // The failed row (billstate 2, sendtimes 1) is reset to 0/0, and the call returns the count of
    // rows requeued.
    QCOMPARE(RequeueFailedSms(dm, {1}), 1);
    QCOMPARE(f.scalarOrThrow(QStringLiteral("select billstate||'/'||sendtimes from sm_sms")).toString(),
             QStringLiteral("0/0"));
}

void TestSmsQueue::newDataFileNotifiesWithText()
{
    // Only SMS switched on, an account entered and a signature: the delivered template is used.
    test::DataFolderFixture f;
    f.loginAdministrator();
    AppSettings s;
    // Starts from the settings stored in the fresh data file and leaves the template untouched.
    LoadSettings(f.dm(), s);
    s.smstate = true;
    s.sms.sendtype = SmsAfterSave;
    s.sms.webname = QStringLiteral("acct");
    s.sms.webpwd = QStringLiteral("enc1:sealed");
    s.sms.signature = QStringLiteral("【海风宾馆】");
    insertSale(f.dm(), 1);
    const qint64 smsid = QueueReceiptSms(f.dm(), 1, QStringLiteral("SJ1"), s);
    QVERIFY(smsid != 0);
    // value(4) is the content column.
    QCOMPARE(queueRow(f.dm(), smsid).value(4),
             QStringLiteral("尊敬的客户，您的收款单据已生成，感谢您的光临！【海风宾馆】"));
}

QTEST_MAIN(TestSmsQueue)
#include "tst_SmsQueue.moc"
