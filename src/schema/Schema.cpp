/*
 * Defines the store's tables, indexes and first-day rows, and applies them in three ways. A new
 * SQLite file is built under a temporary name and renamed into place. A PostgreSQL schema is built
 * inside one transaction or savepoint. Upgrade steps are run against an existing store. Table DDL
 * is written in SQLite's dialect and rewritten by ServerDdl for the server. kDataVersion is kept
 * as the file's user_version or the server's xt_schemaversion row and gates one-off rewrites of
 * stored data, while the probes for tables, columns and indexes query each back end's own
 * catalogue.
 */
#include "schema/Schema.h"

#include "codes/BillNumbers.h"
#include "codes/BillRuleExample.h"
#include "codes/PinyinInitials.h"
#include "receipts/Receipt.h"
#include "store/DatabaseConfig.h"
#include "store/DbError.h"
#include "store/ShareDM.h"

#include <QDate>
#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QUuid>

namespace qelvo::Schema {

namespace {

// Runs sql directly when no values are given; otherwise it prepares the statement and binds the
// values in order. If prepare fails, exec is skipped. Any failure throws DbError carrying the
// statement text.
void run(QSqlQuery &q, const QString &sql, const QVariantList &binds = {})
{
    bool ok;
    if (binds.isEmpty()) {
        ok = q.exec(sql);
    } else {
        ok = q.prepare(sql);
        for (const QVariant &v : binds)
            q.addBindValue(v);
        ok = ok && q.exec();
    }
    if (!ok)
        throw DbError(q.lastError(), sql);
}

// 1: stay times stored as "yyyy-mm-dd hh:mm:ss". A new file starts at the latest.
constexpr int kDataVersion = 1;

// The highest serial each numbering rule has issued per prefix ("" for the whole table).
const char *const kBillMaxTable = "create table xt_billmax(billconfigid integer not null,"
                                  " codeprefix text collate nocase not null, maxserial integer not null,"
                                  " primary key(billconfigid,codeprefix))";

// Names, codes and logins compare without regard to letter case, as the duplicate
// checks and lookups expect.
const char *const kTables[] = {
    // Receipts
    "create table ss_sale(saleid integer primary key, billtype integer default 0, billdate text,"
    " billcode text collate nocase, opname text collate nocase, companyname text collate nocase,"
    " linkman text, phone text, adr text, idcard text,"
    " zgname text collate nocase, kjname text collate nocase, skrname text collate nocase,"
    " skfsname text collate nocase, remark text,"
    " amt real default 0, otheramt real default 0, yjamt real default 0, discamt real default 0,"
    " totalamt real default 0, factamt real default 0, cnamt text,"
    " f1 text, j1 text, y1 text, s1 text, b1 text, q1 text, w1 text, sw1 text, bw1 text, qw1 text,"
    " yy1 text, sy1 text, by1 text, qy1 text,"
    " printqty integer default 0, smsqty integer default 0)",
    "create table ss_saledetail(saledetailid integer primary key, saleid integer,"
    " tablecode text collate nocase, indate text, outdate text, qty real default 0,"
    " unit_name text collate nocase, price real default 0,"
    " amt real default 0, otheramt real default 0, yjamt real default 0, discamt real default 0,"
    " totalamt real default 0, factamt real default 0, remark text,"
    " f1 text, j1 text, y1 text, s1 text, b1 text, q1 text, w1 text, sw1 text, bw1 text, qw1 text,"
    " yy1 text, sy1 text, by1 text, qy1 text)",
    // Catalogues
    "create table aa_unit(unitid integer primary key, name text collate nocase, namecode text collate nocase)",
    "create table aa_chargetype(chargetypeid integer primary key, name text collate nocase,"
    " namecode text collate nocase)",
    "create table aa_remark(remarkid integer primary key, name text collate nocase, namecode text collate nocase)",
    "create table aa_goodstype(goodstypeid integer primary key, name text collate nocase,"
    " namecode text collate nocase, parentid integer default -1, tablecode text collate nocase, levelcode text)",
    "create table aa_companytype(companytypeid integer primary key, name text collate nocase,"
    " namecode text collate nocase, parentid integer default -1, tablecode text collate nocase, levelcode text)",
    "create table aa_goods(goodsid integer primary key, tablecode text collate nocase, name text collate nocase,"
    " namecode text collate nocase, goodstypeid integer default 0, floors text, unit_name text collate nocase,"
    " price real default 0, remark text)",
    "create table aa_company(companyid integer primary key, tablecode text collate nocase,"
    " name text collate nocase, namecode text collate nocase, companytypeid integer default 0,"
    " linkman text, phone text, adr text, idcard text, remark text)",
    "create table aa_staff(staffid integer primary key, tablecode text collate nocase, name text collate nocase,"
    " namecode text collate nocase, type text, loginflag integer default 1, printpreview integer default 1,"
    " defaultprint integer default 1, loginpwd text, idlemin integer default 0)",
    // System
    "create table xt_tablekey(tablename text collate nocase primary key, maxkey integer)",
    "create table xt_accountset(accountsetid integer primary key, cfgkey text, cfgvalues text, name text,"
    " remark text, typeflag integer default 0)",
    "create table xt_billconfig(billconfigid integer primary key, billtype text, billmark text, codetype text,"
    " separator text, startno text, example text, tablename text, dateseparator integer default 0,"
    " notype integer default 0)",
    kBillMaxTable,
    "create table xt_log(logid integer primary key, opname text collate nocase, opdate text, opcontent text,"
    " billcode text collate nocase, billid integer, logflag integer)",
    "create table xt_baklog(baklogid integer default 0, accountname varchar(50), bakdate datetime,"
    " bakfile varchar(255), operator varchar(50), constraint xt_baklog primary key(baklogid))",
    "create table xt_userinfo(userinfoid integer primary key, username text, linkman text, phone text, fax text,"
    " zip text, adr text, remark text)",
    "create table xt_userloginpwd(name text, pwd text)",
    "create table g_config(recid integer primary key, gridname text, colname text, colcaption text,"
    " defaultcaption text, colwidth integer, defaultwidth integer, colno integer, defaultcolno integer,"
    " alignment integer default 0)",
    "create table pr_printcfg(RecID integer primary key, stylename text collate nocase, PrintFile text,"
    " MydefineName text, DefaultName text, defaultstyle integer default 0, curno integer default 0)",
    "create table sm_sms(smsid integer primary key, opname text, createdate text, billstate integer default 0,"
    " sendtimes integer default 0, billtype integer default 0, content text, mobile text, linkman text,"
    " billcode text, referbilltype integer, referbillid integer, senddate text, nexttry text, failreason text)",
    "create table sm_smsconfig(smsconfigid integer primary key, sendtype integer default 0,"
    " defaulttemplet integer default 1, webname text, webpwd text, templet1 text, templet2 text, templet3 text,"
    " templet4 text, templet5 text, templet6 text, companyname text, signature text)",
};

// RunUpgradeSteps finds each index's name with the pattern "create index <name> ", so every
// statement must keep that lower-case form with single spaces. A newly added entry is created
// there on existing stores.
const char *const kIndexes[] = {
    "create index ix_ss_sale_billdate on ss_sale(billdate)",
    "create index ix_ss_sale_billcode on ss_sale(billcode)",
    "create index ix_ss_saledetail_saleid on ss_saledetail(saleid)",
    // Covers "房号汇总": rooms in order with their amounts, no visit of the table. A plain
    // index on the room alone makes that summary slower than a full scan.
    "create index ix_ss_saledetail_room_sums on ss_saledetail(tablecode,qty,amt,otheramt,yjamt,discamt,totalamt,"
    "factamt)",
    "create index ix_aa_unit_name on aa_unit(name)",
    "create index ix_aa_chargetype_name on aa_chargetype(name)",
    "create index ix_aa_remark_name on aa_remark(name)",
    "create index ix_aa_goodstype_levelcode on aa_goodstype(levelcode)",
    "create index ix_aa_companytype_levelcode on aa_companytype(levelcode)",
    "create index ix_aa_goods_tablecode on aa_goods(tablecode)",
    "create index ix_aa_goods_name on aa_goods(name)",
    "create index ix_aa_goods_namecode on aa_goods(namecode)",
    "create index ix_aa_company_tablecode on aa_company(tablecode)",
    "create index ix_aa_company_name on aa_company(name)",
    "create index ix_aa_company_namecode on aa_company(namecode)",
    "create index ix_aa_staff_tablecode on aa_staff(tablecode)",
    "create index ix_aa_staff_name on aa_staff(name)",
    "create index ix_xt_log_billid on xt_log(billid)",
    "create index ix_xt_log_opdate on xt_log(opdate)",
    "create index ix_g_config_gridname on g_config(gridname)",
    "create index ix_sm_sms_billstate on sm_sms(billstate)",
};

// One row of xt_accountset: the id, the setting's key, its default value, and the name, remark and
// typeflag columns.
struct AccountSetRow
{
    int id;
    const char *key;
    const char *value;
    const char *name;
    const char *remark;
    int typeflag;
};

// The remark shown with yes/no settings: 1 means yes, 0 means no.
const char *const kYesNo = "1---是   0---否";

// Ids 16 and 17 are also written by RunUpgradeSteps for stores that lack them, with the same
// values.
const AccountSetRow kAccountSet[] = {
    {1, "softname", "", "软件标题", "为空时显示默认标题", 0},
    {2, "rowcnt", "5", "单据录入明细行数", "1-2000", 0},
    {3, "editminus", "0", "明细数量允许输入负数", kYesNo, 0},
    {4, "receiptsample", "0", "单据录入不带明细", kYesNo, 1},
    {5, "amtpoint", "2", "金额小数位数", "0-6", 0},
    {6, "editbillcode", "0", "单据编号允许手工修改", kYesNo, 0},
    {7, "repeatprint", "1", "单据允许重复打印", kYesNo, 0},
    {8, "amtunit", "¥", "金额框前的货币符号", "如：¥", 0},
    {9, "printfixed", "0", "单据查询中批量打印合并为一张报表", kYesNo, 0},
    {10, "smstate", "0", "开启短信功能", kYesNo, 0},
    {11, "splitword", "", "收款方式拆分分隔符", "单据明细中按此符号拆分收款方式", 0},
    {12, "splitcnt", "0", "收款方式拆分列数", "0-6", 0},
    {13, "selectphone", "0", "客户联系电话必填", kYesNo, 0},
    {14, "calchours", "0", "同一天入住退房按小时计算数量", kYesNo, 0},
    {15, "curtimeto12", "1", "退房时间默认为当天12:00:00", kYesNo, 0},
    {16, "printedit", "0", "单据打印后不允许修改(管理员除外)", kYesNo, 0},
    {17, "sync_ys2ss", "1", "应收金额自动输入到实收金额中", kYesNo, 0},
};

// One row of xt_billconfig. table fills the tablename column, and the two flags are stored as 1 or
// 0.
struct BillRule
{
    int id;
    const char *billtype;
    const char *mark;
    const char *codetype;
    const char *separator;
    const char *startno;
    const char *table;
    bool dateseparator;
    bool notype;
};

// Ids 1–4 are fixed. The example column is not listed here; ruleExample computes it when the row
// is inserted.
const BillRule kBillRules[] = {
    {1, "房间目录", "", "自定义", "", "0001", "aa_goods", false, false},
    {2, "客户目录", "KH", "自定义", "", "00001", "aa_company", false, false},
    {3, "员工目录", "", "自定义", "", "001", "aa_staff", false, false},
    {4, "收款收据", "SK", "年月日", "-", "0001", "ss_sale", false, true},
};

// The names an operator needs on the first day, so that a room can be given its unit
// and a receipt its payment method without opening the catalogues first.
struct NamedSeed
{
    // The table name and key column are placed into the insert statement by arg(), not bound,
    // since names cannot be bound.
    const char *table;
    const char *keyColumn;
    const char *names[5]; // up to the first null
};

// Keys run from 1 in list order within each table. For example, 银行卡 gets chargetypeid 4, and the
// maxkey for aa_chargetype is left at 4.
const NamedSeed kNamedSeeds[] = {
    {"aa_unit", "unitid", {"天", "小时", "间"}},
    {"aa_chargetype", "chargetypeid", {"现金", "微信支付", "支付宝", "银行卡"}},
    {"aa_remark", "remarkid", {"含早餐"}},
};

// Builds the example code shown for a rule from today's date, so stores made on different days
// hold different examples. The table and notype fields play no part.
QString ruleExample(const BillRule &r)
{
    BillNumberRule rule;
    rule.billmark = QString::fromUtf8(r.mark);
    rule.codetype = QString::fromUtf8(r.codetype);
    rule.separator = QString::fromUtf8(r.separator);
    rule.startno = QString::fromUtf8(r.startno);
    rule.dateseparator = r.dateseparator;
    return BillNumberExample(rule, QDate::currentDate());
}

} // namespace

QString ServerDdl(const QString &statement)
{
    // Each pattern is word-bounded and, except namedKey, matches lower case only, so the DDL above
    // is written in lower case.
    static const QRegularExpression caseBlind(QStringLiteral("\\btext collate nocase\\b"));
    static const QRegularExpression amount(QStringLiteral("\\breal\\b"));
    static const QRegularExpression rowKey(QStringLiteral("\\binteger primary key\\b"));
    static const QRegularExpression dateTime(QStringLiteral("\\bdatetime\\b"));
    // A constraint may not share its table's name there.
    static const QRegularExpression namedKey(QStringLiteral("\\bconstraint (\\w+) primary key"),
                                             QRegularExpression::CaseInsensitiveOption);
    QString ddl = statement;
    // "text collate nocase" becomes citext, which keeps comparisons case-blind on the server. The
    // extension must exist before these tables are made.
    ddl.replace(caseBlind, QStringLiteral("citext"));
    ddl.replace(amount, QStringLiteral("double precision"));
    // "integer primary key" becomes "bigint primary key"; other integer columns, such as "integer
    // default 0", stay as they are.
    ddl.replace(rowKey, QStringLiteral("bigint primary key"));
    ddl.replace(dateTime, QStringLiteral("text"));
    // \1 keeps the original name: "constraint xt_baklog primary key" becomes "constraint
    // pk_xt_baklog primary key". The case-insensitive match also catches the upper-case form
    // RunUpgradeSteps uses.
    ddl.replace(namedKey, QStringLiteral("constraint pk_\\1 primary key"));
    return ddl;
}

void createTables(QSqlDatabase &db)
{
    // Index statements are not rewritten: they name no types, so they run on both back ends as
    // written.
    const bool server = BackendOf(db) == Backend::Postgresql;
    QSqlQuery q(db);
    for (const char *sql : kTables)
        run(q, server ? ServerDdl(QString::fromUtf8(sql)) : QString::fromUtf8(sql));
    for (const char *sql : kIndexes)
        run(q, QString::fromUtf8(sql));
}

// Creates everything on an empty server database as one unit. Inside an open transaction it uses a
// savepoint, otherwise its own begin and commit. On any DbError all of it is rolled back and the
// error rethrown. The rollback's own result is ignored, so the original error is the one that
// propagates.
void createServerSchema(QSqlDatabase &db, bool inOpenTransaction)
{
    QSqlQuery q(db);
    run(q, inOpenTransaction ? QStringLiteral("savepoint server_schema") : QStringLiteral("begin"));
    try {
        run(q, QStringLiteral("create extension if not exists citext"));
        // The server's counterpart of the file's user_version: which upgrade steps are done.
        run(q, QStringLiteral("create table xt_schemaversion(version integer not null)"));
        // A new store starts at the latest data version, so RunUpgradeSteps makes no data rewrites
        // on it.
        run(q, QStringLiteral("insert into xt_schemaversion(version)values(?)"), {kDataVersion});
        createTables(db);
        insertSeedRows(db);
        // Runs after the numbering rules are inserted, since the upgrade steps describe these
        // indexes as the ones the rules read.
        SyncCodeTailIndexes(db);
        run(q, inOpenTransaction ? QStringLiteral("release server_schema") : QStringLiteral("commit"));
    } catch (const DbError &) {
        q.exec(inOpenTransaction ? QStringLiteral("rollback to server_schema") : QStringLiteral("rollback"));
        throw;
    }
}

// Fills the new tables with first-day rows. Every explicitly keyed row is mirrored in xt_tablekey:
// aa_staff at 1, each named seed table at its last key, and pr_printcfg at 2.
void insertSeedRows(QSqlDatabase &db)
{
    QSqlQuery q(db);
    for (const AccountSetRow &r : kAccountSet) {
        run(q,
            QStringLiteral("insert into xt_accountset(accountsetid,cfgkey,cfgvalues,name,remark,typeflag)"
                           "values(?,?,?,?,?,?)"),
            {r.id, QString::fromUtf8(r.key), QString::fromUtf8(r.value), QString::fromUtf8(r.name),
             QString::fromUtf8(r.remark), r.typeflag});
    }
    for (const BillRule &r : kBillRules) {
        run(q,
            QStringLiteral("insert into xt_billconfig(billconfigid,billtype,billmark,codetype,separator,startno,"
                           "example,tablename,dateseparator,notype)values(?,?,?,?,?,?,?,?,?,?)"),
            {r.id, QString::fromUtf8(r.billtype), QString::fromUtf8(r.mark), QString::fromUtf8(r.codetype),
             QString::fromUtf8(r.separator), QString::fromUtf8(r.startno), ruleExample(r), QString::fromUtf8(r.table),
             r.dateseparator ? 1 : 0, r.notype ? 1 : 0});
    }
    // The shipped grid layouts; their captions and widths also serve as the stored defaults.
    insertGridLayoutSeed(db);

    run(q,
        QStringLiteral("insert into pr_printcfg(RecID,stylename,PrintFile,MydefineName,DefaultName,defaultstyle,curno)"
                       "values(1,?,?,?,?,1,1)"),
        {QStringLiteral("收款收据(带明细)"), QStringLiteral("ss_sale1.qrt"), QStringLiteral("收款收据"),
         QStringLiteral("收款收据")});
    // The form of the three-part receipt carries its printed heading; the title adds the company.
    run(q,
        QStringLiteral("insert into pr_printcfg(RecID,stylename,PrintFile,MydefineName,DefaultName,defaultstyle,curno)"
                       "values(2,?,?,'',?,0,2)"),
        {QStringLiteral("三联收据(241x93)"), QStringLiteral("ss_sale2.qrt"), QStringLiteral("收据")});

    run(q,
        QStringLiteral("insert into xt_userinfo(userinfoid,username,linkman,phone,fax,zip,adr,remark)"
                       "values(1,?,'','','','','','')"),
        {QStringLiteral("Qelvo示例宾馆")});
    // One login row with an empty name and password.
    run(q, QStringLiteral("insert into xt_userloginpwd(name,pwd)values('','')"));
    run(q,
        QStringLiteral("insert into sm_smsconfig(smsconfigid,sendtype,defaulttemplet,webname,webpwd,templet1,"
                       "templet2,templet3,templet4,templet5,templet6,companyname,signature)"
                       "values(1,0,0,'','',?,'','','','','','','')"),
        {QStringLiteral("尊敬的客户，您的收款单据已生成，感谢您的光临！")});

    // The first administrator; no password set yet (an empty password, not "any").
    run(q,
        QStringLiteral("insert into aa_staff(staffid,tablecode,name,namecode,type,loginflag,printpreview,"
                       "defaultprint,loginpwd,idlemin)values(1,'001','admin','admin',?,1,1,1,'',0)"),
        {QStringLiteral("管理员/主管/会计/收款人")});
    // Records staffid 1, the admin's, as the last key used for aa_staff.
    run(q, QStringLiteral("insert into xt_tablekey(tablename,maxkey)values('aa_staff',1)"));

    // Keys in order from 1, the counter left at the last one, as the catalogue screens
    // would have allocated them; mnemonic codes as the screens fill them in.
    for (const NamedSeed &seed : kNamedSeeds) {
        const QString table = QString::fromLatin1(seed.table);
        qint64 key = 0;
        // The loop stops at the first null. A seed that fills all five names has none, and the
        // loop then ends with the array.
        for (const char *name : seed.names) {
            if (!name)
                break;
            const QString text = QString::fromUtf8(name);
            // The mnemonic code is filled the way the catalogue screens fill it, from
            // PinyinInitials of the name.
            run(q,
                QStringLiteral("insert into %1(name,namecode,%2)values(?,?,?)")
                    .arg(table, QLatin1String(seed.keyColumn)),
                {text, PinyinInitials(text), ++key});
        }
        // maxkey is the last key issued: 4 for aa_chargetype, 3 for aa_unit and 1 for aa_remark.
        run(q, QStringLiteral("insert into xt_tablekey(tablename,maxkey)values(?,?)"), {table, key});
    }
    // Matches the two print styles above, RecID 1 and 2.
    run(q, QStringLiteral("insert into xt_tablekey(tablename,maxkey)values('pr_printcfg',2)"));
}

// Builds the whole file under a unique temporary name, such as "a.db.new-<uuid>" for "a.db", and
// moves it into place only when complete, so a failure never leaves a partial file at path. If
// path appears meanwhile, the temporary file is discarded and "file exists" is reported instead of
// anything being overwritten.
void createDataFile(const QString &path)
{
    const QString temp = path + QStringLiteral(".new-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    // A unique connection name, so this build never collides with an open connection of the same
    // process.
    const QString connection = QStringLiteral("schema_create_") + QUuid::createUuid().toString(QUuid::Id128);
    QString failure;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
        db.setDatabaseName(temp);
        if (!db.open()) {
            failure = db.lastError().text();
        } else {
            try {
                QSqlQuery q(db);
                // In DELETE mode the journal is removed when each transaction ends, so no side
                // files travel with the renamed file. A leftover "-journal" is deleted on failure
                // below.
                run(q, QStringLiteral("PRAGMA journal_mode=DELETE"));
                run(q, QStringLiteral("PRAGMA user_version=%1").arg(kDataVersion));
                // One transaction for every table, index and seed row, so the build is
                // all-or-nothing.
                run(q, QStringLiteral("BEGIN"));
                createTables(db);
                insertSeedRows(db);
                SyncCodeTailIndexes(db);
                run(q, QStringLiteral("COMMIT"));
            } catch (const DbError &e) {
                failure = e.message();
            }
            // The connection is closed and removed before the rename, so the file is no longer
            // held open.
            db.close();
        }
    }
    QSqlDatabase::removeDatabase(connection);
    // Checked only after a successful build: the rename does not replace an existing file, and
    // this gives a clear reason when one is there.
    if (failure.isEmpty() && QFile::exists(path))
        failure = QStringLiteral("文件已存在");
    if (failure.isEmpty() && !QFile::rename(temp, path))
        failure = QStringLiteral("无法写入 ") + path;
    // Both the temporary file and a possible journal are deleted before throwing, whichever step
    // failed.
    if (!failure.isEmpty()) {
        QFile::remove(temp);
        QFile::remove(temp + QStringLiteral("-journal"));
        throw DbError(QStringLiteral("无法创建数据文件：") + path + QStringLiteral("（") + failure
                      + QStringLiteral("）"));
    }
}

namespace {

// The catalogue probes of each back end: a table, a column, and the indexes already there.
bool tableExists(TShareDM1 &dm, const QString &table)
{
    // A table exists when the probe returns a value; with no matching row the scalar is invalid.
    return dm
        .preparedScalarOrThrow(dm.backend() == Backend::Postgresql
                                   ? QStringLiteral("select 1 from information_schema.tables "
                                                    "where table_schema=current_schema() and table_name=?")
                                   : QStringLiteral("select 1 from sqlite_master where type='table' and name=?"),
                               {table})
        .isValid();
}

bool columnExists(TShareDM1 &dm, const QString &table, const QString &column)
{
    if (dm.backend() == Backend::Postgresql) {
        return dm
            .preparedScalarOrThrow(QStringLiteral("select 1 from information_schema.columns "
                                                  "where table_schema=current_schema() and table_name=? "
                                                  "and column_name=?"),
                                   {table, column})
            .isValid();
    }
    return dm.preparedScalarOrThrow(QStringLiteral("select 1 from pragma_table_info(?) where name=?"), {table, column})
        .isValid();
}

QSet<QString> indexNames(TShareDM1 &dm)
{
    QSet<QString> names;
    QSqlQuery &q
        = dm.readOrThrow(dm.backend() == Backend::Postgresql
                             ? QStringLiteral("select indexname from pg_indexes where schemaname=current_schema()")
                             : QStringLiteral("select name from sqlite_master where type='index'"));
    while (q.next())
        names.insert(q.value(0).toString().toLower());
    // Releases the result of the query the store lends out, ready for its next use.
    q.finish();
    return names;
}

// Which rewrites of stored data are done: the file's user_version, the server's
// xt_schemaversion row.
int dataVersion(TShareDM1 &dm)
{
    if (dm.backend() != Backend::Postgresql)
        return dm.scalarOrThrow(QStringLiteral("pragma user_version")).toInt();
    // A server store made before xt_schemaversion existed gets the table at version 0, so every
    // data rewrite runs on it.
    if (!tableExists(dm, QStringLiteral("xt_schemaversion"))) {
        dm.writeOrThrow(QStringLiteral("create table xt_schemaversion(version integer not null)"));
        dm.writeOrThrow(QStringLiteral("insert into xt_schemaversion(version)values(0)"));
    }
    // coalesce and max give one number whether the table has no row or several.
    return dm.scalarOrThrow(QStringLiteral("select coalesce(max(version),0) from xt_schemaversion")).toInt();
}

void setDataVersion(TShareDM1 &dm, int version)
{
    // The update changes every row, and dataVersion reads the highest.
    if (dm.backend() == Backend::Postgresql)
        dm.writeOrThrow(QStringLiteral("update xt_schemaversion set version=?"), {version});
    else
        dm.writeOrThrow(QStringLiteral("pragma user_version=%1").arg(version));
}

QString ddlFor(TShareDM1 &dm, const QString &statement)
{
    return dm.backend() == Backend::Postgresql ? ServerDdl(statement) : statement;
}

} // namespace

// Brings an existing store up to the current layout. Each step checks first and does nothing when
// it is already applied, so a second run changes nothing. The order is: settings rows 16 and 17,
// the backup log table, the SMS retry columns, the version-gated data rewrites, the xt_billmax
// table filled from codes in use, any missing kIndexes entry, and finally the code tail indexes.
void RunUpgradeSteps(TShareDM1 &dm)
{
    // An invalid scalar means there is no row with id 16.
    if (!dm.scalarOrThrow(QStringLiteral("select accountsetid from xt_accountset where accountsetid=16")).isValid()) {
        dm.writeOrThrow(
            QStringLiteral("insert into xt_accountset(accountsetid,cfgkey,cfgvalues,name,remark,typeflag)"
                           "values(16,'printedit','0','单据打印后不允许修改(管理员除外)','1---是   0---否',0)"));
    }
    if (!tableExists(dm, QStringLiteral("xt_baklog"))) {
        // The statement is written in SQLite form. ddlFor rewrites it for a server, including the
        // constraint name that would otherwise equal the table name.
        dm.writeOrThrow(ddlFor(dm,
                               QStringLiteral("create table xt_baklog(baklogid integer default 0,"
                                              "accountname varchar(50),bakdate datetime,bakfile varchar(255),"
                                              "operator varchar(50),CONSTRAINT xt_baklog PRIMARY KEY(baklogid))")));
    }
    if (!dm.scalarOrThrow(QStringLiteral("select accountsetid from xt_accountset where accountsetid=17")).isValid()) {
        dm.writeOrThrow(
            QStringLiteral("insert into xt_accountset(accountsetid,cfgkey,cfgvalues,name,remark,typeflag)"
                           "values(17,'sync_ys2ss','1','应收金额自动输入到实收金额中','1---是   0---否',0)"));
    }
    // When a failed message is tried again, and why it failed.
    for (const char *column : {"nexttry", "failreason"}) {
        // Added as plain text columns; existing rows get null in both.
        if (!columnExists(dm, QStringLiteral("sm_sms"), QLatin1String(column)))
            dm.writeOrThrow(QStringLiteral("alter table sm_sms add column %1 text").arg(QLatin1String(column)));
    }
    // Rewrites of stored data, each done once per data version.
    if (dataVersion(dm) < kDataVersion) {
        // The version is raised in the same transaction as the rewrite and only after it, so it is
        // never committed ahead of the rewritten data.
        Transaction tx(dm);
        NormalizeStoredStayTimes(dm);
        setDataVersion(dm, kDataVersion);
        tx.commit();
    }
    if (!tableExists(dm, QStringLiteral("xt_billmax"))) {
        Transaction tx(dm);
        dm.writeOrThrow(ddlFor(dm, QString::fromLatin1(kBillMaxTable)));
        // The new table is filled from codes already stored, inside the same transaction that
        // creates it.
        NoteCodesInUse(dm, RuleReceipts);
        tx.commit();
    }
    // Files made before, or with a tail index per width on every table, get the ones their
    // rules read (creating one takes a few seconds on a large file, once); the same for the
    // indexes of later versions, such as the one that covers the room summary. Only missing
    // ones are made: on a server even an existing index waits for the table's lock.
    // Nothing is written when all are there, so a login does not wait for another desk's save.
    const QSet<QString> existing = indexNames(dm);
    // Takes the name from each statement, for example "ix_ss_sale_billdate" from "create index
    // ix_ss_sale_billdate on ss_sale(billdate)". It is lower-cased to match indexNames.
    static const QRegularExpression indexName(QStringLiteral("^create index (\\w+) "));
    QStringList missing;
    for (const char *sql : kIndexes) {
        const QString statement = QString::fromLatin1(sql);
        if (!existing.contains(indexName.match(statement).captured(1).toLower()))
            missing << statement;
    }
    if (!missing.isEmpty()) {
        // All missing indexes are created in one transaction.
        Transaction tx(dm);
        for (const QString &statement : std::as_const(missing))
            dm.writeOrThrow(statement);
        tx.commit();
    }
    // Runs on the store's shared connection once the other steps have finished.
    SyncCodeTailIndexes(dm.ShareConn());
}

} // namespace qelvo::Schema
