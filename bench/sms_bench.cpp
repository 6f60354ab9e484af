// The SMS queue's two speed figures:
//  1. what queueing a receipt's notification adds to a save (QueueReceiptSms after SaveReceipt),
//     against the same reads and writes as prepared statements through the sqlite3 C API;
//  2. the sender's look at the queue with many sent rows, against the same statement on an
//     empty queue and through the sqlite3 C API.
//
// Usage: sms_bench [receipts = 2000] [sent rows = 100000] [looks = 20000]
#include "operators/CurrentOperator.h"
#include "receipts/Receipt.h"
#include "schema/Schema.h"
#include "sms/SmsQueue.h"
#include "store/ProgramFolder.h"
#include "store/Settings.h"
#include "store/ShareDM.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSqlDriver>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTextStream>
#include <sqlite3.h>

using namespace qelvo;

namespace {

// Results go straight to standard output.
QTextStream out(stdout);

// Qt's SQLite driver exposes its handle as a QVariant holding a sqlite3 pointer. Any other type
// name returns null.
sqlite3 *handleOf(const QSqlDatabase &db)
{
    const QVariant v = db.driver()->handle();
    return qstrcmp(v.typeName(), "sqlite3*") == 0 ? *static_cast<sqlite3 *const *>(v.data()) : nullptr;
}

// Receipt n has three lines of 376.00, so the amount is 3 × 376 = 1128. The company cycles through
// 500 names, and the phone ends in n % 10000 padded to four digits.
Receipt receipt(int n)
{
    Receipt r;
    r.header.billtype = BillWithLines;
    r.header.billdate = QDate::currentDate();
    r.header.opname = QStringLiteral("admin");
    r.header.companyname = QStringLiteral("客户%1").arg(n % 500);
    r.header.phone = QStringLiteral("1380000%1").arg(n % 10000, 4, 10, QLatin1Char('0'));
    for (int i = 0; i < 3; ++i)
        r.lines << ReceiptLine{QString::number(101 + i),
                               QStringLiteral("2026-12-01 14:00"),
                               QStringLiteral("2026-12-03 12:00"),
                               QStringLiteral("2"),
                               QStringLiteral("间"),
                               QStringLiteral("188"),
                               QStringLiteral("376.00"),
                               QString()};
    r.header.amt = 3 * 376;
    r.header.totalamt = r.header.factamt = QStringLiteral("1128.00");
    r.header.cnamt = QStringLiteral("壹仟壹佰贰拾捌元整");
    return r;
}

// The ratio divides by at least 1e-9, so a zero limit prints a large number instead of dividing by
// zero.
void print(const char *work, double program, double limit, const char *plan)
{
    out << work << ": program " << QString::number(program, 'f', 4) << " ms, limit " << QString::number(limit, 'f', 4)
        << " ms (" << plan << "), ratio " << QString::number(program / std::max(limit, 1e-9), 'f', 2) << "\n";
    out.flush();
}

// Steps once and resets at once, so the statement is ready to run again. A row or done counts as
// success, and any row produced is discarded.
bool step(sqlite3_stmt *s)
{
    const int rc = sqlite3_step(s);
    sqlite3_reset(s);
    return rc == SQLITE_DONE || rc == SQLITE_ROW;
}

// The queueing of one receipt as plain prepared statements: read the receipt (recipient and
// template fields), take the next key, insert the row; one transaction.
double plainQueue(sqlite3 *db, qint64 firstSaleid, int count)
{
    // All four statements are prepared once, before the timer starts, so the loop measures only
    // binding and stepping.
    sqlite3_stmt *read = nullptr, *key = nullptr, *bump = nullptr, *insert = nullptr;
    sqlite3_prepare_v2(db, "select * from ss_sale where saleid=?", -1, &read, nullptr);
    sqlite3_prepare_v2(db, "select maxkey from xt_tablekey where tablename='sm_sms'", -1, &key, nullptr);
    sqlite3_prepare_v2(db, "update xt_tablekey set maxkey=maxkey+1 where tablename='sm_sms'", -1, &bump, nullptr);
    sqlite3_prepare_v2(
        db,
        "insert into sm_sms(opname,createdate,billstate,sendtimes,billtype,content,mobile,linkman,"
        "billcode,referbilltype,referbillid,smsid)values('admin','2026-12-01 10:00:00',0,0,0,?,?,?,?,1,?,?)",
        -1, &insert, nullptr);
    // The program queues inside the save's transaction, so no commit of its own here either.
    sqlite3_exec(db, "begin", nullptr, nullptr, nullptr);
    // The clock starts after "begin", so opening the transaction is outside the time.
    QElapsedTimer t;
    t.start();
    for (int i = 0; i < count; ++i) {
        const qint64 saleid = firstSaleid + i;
        sqlite3_bind_int64(read, 1, saleid);
        sqlite3_step(read);
        // The text is copied into a QByteArray before the reset, because the pointer from
        // sqlite3_column_text stops being valid once the statement is reset.
        const QByteArray phone = reinterpret_cast<const char *>(sqlite3_column_text(read, 7));
        sqlite3_reset(read);
        sqlite3_bind_int64(read, 1, saleid); // the template read
        sqlite3_step(read);
        sqlite3_reset(read);
        // The counter is raised first and then read, so the key used is the new value, as when
        // taking the next key.
        step(bump);
        sqlite3_step(key);
        const qint64 smsid = sqlite3_column_int64(key, 0);
        sqlite3_reset(key);
        const QByteArray content = "客户您好，您的收款单据已生成【宾馆】";
        // SQLITE_TRANSIENT makes SQLite copy the local buffers. The literal strings live for the
        // whole program, so they are bound as static.
        sqlite3_bind_text(insert, 1, content.constData(), int(content.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(insert, 2, phone.constData(), int(phone.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(insert, 3, "林先生", -1, SQLITE_STATIC);
        sqlite3_bind_text(insert, 4, "SK", -1, SQLITE_STATIC);
        sqlite3_bind_int64(insert, 5, saleid);
        sqlite3_bind_int64(insert, 6, smsid);
        step(insert);
    }
    // Taken before the commit, matching the program side, where the queueing happens inside a
    // save's transaction.
    const double ms = t.nsecsElapsed() / 1e6 / count;
    sqlite3_exec(db, "commit", nullptr, nullptr, nullptr);
    for (sqlite3_stmt *s : {read, key, bump, insert})
        sqlite3_finalize(s);
    return ms;
}

// Runs the sender's statement through the program's read path and fetches the first row. finish()
// ends each read before the next look starts.
double programLooks(TShareDM1 &dm, int looks)
{
    QElapsedTimer t;
    t.start();
    for (int i = 0; i < looks; ++i) {
        QSqlQuery &q = dm.readOrThrow(QStringLiteral("select content,mobile,smsid from sm_sms where "
                                                     "billstate=0 and sendtimes<4 order by smsid asc limit 1"));
        q.next();
        q.finish();
    }
    return t.nsecsElapsed() / 1e6 / looks;
}

// The same statement prepared once. Each look steps to the first row and resets.
double plainLooks(sqlite3 *db, int looks)
{
    sqlite3_stmt *s = nullptr;
    sqlite3_prepare_v2(db,
                       "select content,mobile,smsid from sm_sms where billstate=0 and sendtimes<4 order by smsid asc "
                       "limit 1",
                       -1, &s, nullptr);
    QElapsedTimer t;
    t.start();
    for (int i = 0; i < looks; ++i)
        step(s);
    const double ms = t.nsecsElapsed() / 1e6 / looks;
    sqlite3_finalize(s);
    return ms;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // Non-numeric arguments become 0 through toInt.
    const int receipts = argc > 1 ? QByteArray(argv[1]).toInt() : 2000;
    const int sentRows = argc > 2 ? QByteArray(argv[2]).toInt() : 100000;
    const int looks = argc > 3 ? QByteArray(argv[3]).toInt() : 20000;
    QTemporaryDir tmp;
    SetProgramFolder(tmp.path());
    // The data file takes the program's standard file name, inside the temporary program folder.
    const QString file = tmp.path() + QStringLiteral("/") + QLatin1String(kDataFileName);
    Schema::createDataFile(file);

    TShareDM1 dm;
    dm.connectDatabase(file);
    LoadSettings(dm, Settings());
    CurrentOperator().name = QStringLiteral("admin");
    // Queueing on, send type 1, the first template with a few placeholders.
    AppSettings sms = Settings();
    // Switches queueing on and fills the SMS settings with one template containing placeholders.
    sms.smstate = true;
    sms.sms = SmsSettings{SmsAfterSave,
                          0,
                          QStringLiteral("acct"),
                          QStringLiteral("enc1:x"),
                          {QStringLiteral("<客户名称>您好，您的收款单据<单据编号>已生成，实收<实收金额>元")},
                          QString(),
                          QStringLiteral("【宾馆】")};

    // 1. Saves with send type 0 and 1 taken in turn, so the machine's drift falls on both
    //    alike; the difference is what queueing adds to one save.
    QVector<Receipt> batch;
    // Twice as many receipts as the count, built before any timing, so building them is not timed.
    for (int i = 0; i < 2 * receipts; ++i)
        batch << receipt(i);
    double plainSaveMs = 0;
    double queuingSaveMs = 0;
    qint64 firstQueued = 0;
    for (int i = 0; i < 2 * receipts; ++i) {
        // Odd-numbered saves queue an SMS and even-numbered ones do not, so each side gets exactly
        // `receipts` saves.
        const bool queue = i % 2 == 1;
        // Global settings are swapped before each save: the SMS settings for a queueing save,
        // defaults otherwise.
        Settings() = queue ? sms : AppSettings();
        QElapsedTimer t;
        t.start();
        const SaveResult r = SaveReceipt(dm, batch.at(i));
        (queue ? queuingSaveMs : plainSaveMs) += t.nsecsElapsed() / 1e6;
        // A failed save ends the run with exit code 1.
        if (!r.ok) {
            out << "save failed: " << r.error << "\n";
            return 1;
        }
        // Records the key of the first receipt saved with queueing on, which is the start of the
        // plain plan's reads.
        if (queue && !firstQueued)
            firstQueued = r.saleid;
    }
    // Defaults are restored so later steps run without queueing.
    Settings() = AppSettings();
    // Each total is divided by `receipts`, since each side had that many saves: 2000 gives 4000
    // saves, 2000 on each side.
    plainSaveMs /= receipts;
    queuingSaveMs /= receipts;
    // Exactly one queued row per queueing save is expected. Any other count ends the run.
    const qint64 queued = dm.scalarOrThrow(QStringLiteral("select count(*) from sm_sms")).toLongLong();
    if (queued != receipts) {
        out << "queued " << queued << " of " << receipts << "\n";
        return 1;
    }
    out << 2 * receipts << " saves of three-line receipts: " << QString::number(plainSaveMs, 'f', 3)
        << " ms without queueing, " << QString::number(queuingSaveMs, 'f', 3) << " ms with\n";
    // The extra time queueing adds to one save, set against the plain plan's time per receipt.
    const double addedMs = queuingSaveMs - plainSaveMs;
    // The plain plan reads the same receipts again: every second one saved is a queued one.
    double plainMs = 0;
    {
        // The raw handle belongs to the same connection, so the plain plan sees the same file and
        // receipts.
        sqlite3 *db = handleOf(dm.ShareConn());
        plainMs = plainQueue(db, firstQueued, receipts);
    }
    print("queue inside a save (added to one save)", addedMs, plainMs, "same reads and insert, sqlite3 C API prepared");
    // Checks the added time against a 1 ms goal.
    out << "queue inside a save: " << QString::number(addedMs, 'f', 4)
        << " ms < 1 ms: " << (addedMs < 1.0 ? "yes" : "NO") << "\n";

    // 2. The sender's look: first with only queued rows at the end, then behind many sent rows.
    dm.writeOrThrow(QStringLiteral("delete from sm_sms"));
    // The single queued row gets key 9000000. With the default 100000 sent rows keyed 1 to 100000,
    // it comes after all of them in key order, so the look has to pass them.
    dm.writeOrThrow(QStringLiteral("insert into sm_sms(smsid,opname,createdate,billstate,sendtimes,content,mobile)"
                                   "values(9000000,'admin','2026-12-01 10:00:00',0,0,'x','13800138000')"));
    // Both looks first run while the queued row is alone in the table.
    const double emptyMs = programLooks(dm, looks);
    const double plainEmptyMs = plainLooks(handleOf(dm.ShareConn()), looks);
    // All sent rows are inserted in one transaction through a single prepared insert.
    dm.beginTransaction();
    QSqlQuery fill(dm.ShareConn());
    fill.prepare(
        QStringLiteral("insert into sm_sms(smsid,opname,createdate,billstate,sendtimes,content,mobile,senddate)"
                       "values(?,'admin','2026-12-01 10:00:00',1,1,'已发送的短信内容','13800138000',"
                       "'2026-12-01 10:00:05')"));
    // Sent rows have billstate 1 and sendtimes 1, so the look's filter skips each of them.
    for (int i = 1; i <= sentRows; ++i) {
        fill.addBindValue(i);
        fill.exec();
    }
    dm.commit();
    // Refreshes the statistics SQLite's planner uses before the second round of looks.
    QSqlQuery(dm.ShareConn()).exec(QStringLiteral("analyze"));
    const double fullMs = programLooks(dm, looks);
    const double plainFullMs = plainLooks(handleOf(dm.ShareConn()), looks);
    QSqlQuery plan(dm.ShareConn());
    // SQLite's query plan output has the step text in its fourth column, and the loop joins those
    // steps into one line.
    plan.exec(QStringLiteral("explain query plan select content,mobile,smsid from sm_sms where billstate=0 and "
                             "sendtimes<4 order by smsid asc limit 1"));
    QString planText;
    while (plan.next())
        planText += plan.value(3).toString() + QLatin1Char(' ');
    out << "queue look plan: " << planText << "\n";
    print("sender queue look, 1 queued row", emptyMs, plainEmptyMs, "same statement, sqlite3 C API prepared");
    print(QStringLiteral("sender queue look, %1 sent rows + 1 queued").arg(sentRows).toUtf8().constData(), fullMs,
          plainFullMs, "same statement, sqlite3 C API prepared");
    // A ratio near 1 means the look does not slow down as sent rows pile up.
    out << "look with " << sentRows << " sent rows / look with none: " << QString::number(fullMs / emptyMs, 'f', 2)
        << "\n";
    return 0;
}
