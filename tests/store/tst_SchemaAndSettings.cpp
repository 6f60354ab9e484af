/*
 * Qt tests for the data file schema, its upgrade steps, loading settings from xt_accountset, and
 * the INI file reader. Almost every test starts from a fresh DataFolderFixture and reads results
 * through its scalarOrThrow and TextColumn helpers. HasObject picks its catalogue query by
 * TestsRunOnServer, so the same table and index checks work against a local SQLite file and a
 * PostgreSQL server. The tests pin down the seed rows, the refusal of files that are not ours
 * without touching them, upgrade steps that add missing pieces only once, and the conversions
 * LoadSettings applies to stored values.
 */
#include "TestSupport.h"

#include "schema/Schema.h"
#include "store/IniFile.h"
#include "store/ProgramFolder.h"
#include "store/Settings.h"

#include <QtTest>

using namespace qelvo;

class TestSchemaAndSettings : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void newDataFileHoldsSeedRows();
    void damagedOrForeignFileIsRefusedAndLeftAlone_data();
    void damagedOrForeignFileIsRefusedAndLeftAlone();
    void existingFileIsNeverRecreated();
    void newDataFileComesWithCommonNames_data();
    void newDataFileComesWithCommonNames();
    void upgradeStepsAddMissingRowsOnceAndKeepValues();
    void loadSettingsConversions_data();
    void loadSettingsConversions();
    void loadSettingsLowerIdWinsAndFlagMustBeNumber();
    void iniDefaultsAndCaseInsensitiveKeys();
};

namespace {

// Whether the data holds a table or an index of this name.
bool HasObject(TShareDM1 &dm, const QString &kind, const QString &name)
{
    // Locally the SQLite catalogue lists tables and indexes together with their type, so one query
    // with the kind and the name serves both; a count of exactly one means present.
    if (!test::TestsRunOnServer())
        return test::TextColumn(dm, "select count(*) from sqlite_master where type=? and name=?", {kind, name})
                   .value(0)
                   .toInt()
            == 1;
    // On the server, tables come from information_schema and indexes from pg_indexes, both limited
    // to the current schema so objects elsewhere on the shared server are not counted.
    const QString sql = kind == QLatin1String("table")
        ? "select count(*) from information_schema.tables where table_schema=current_schema()"
          " and table_name=?"
        : "select count(*) from pg_indexes where schemaname=current_schema() and indexname=?";
    return test::TextColumn(dm, sql, {name}).value(0).toInt() == 1;
}

} // namespace

void TestSchemaAndSettings::newDataFileHoldsSeedRows()
{
    test::DataFolderFixture f;
    const QStringList tables{"ss_sale",      "ss_saledetail",   "aa_unit",       "aa_chargetype", "aa_remark",
                             "aa_goodstype", "aa_companytype",  "aa_goods",      "aa_company",    "aa_staff",
                             "xt_tablekey",  "xt_accountset",   "xt_billconfig", "xt_log",        "xt_baklog",
                             "xt_userinfo",  "xt_userloginpwd", "g_config",      "pr_printcfg",   "sm_sms",
                             "sm_smsconfig"};
    // The table name is the failure message, so a missing table is named in the output.
    for (const QString &t : tables)
        QVERIFY2(HasObject(f.dm(), "table", t), qPrintable(t));
    // Every settings key with its fixed ids.
    QCOMPARE(f.scalarOrThrow("select count(*) from xt_accountset").toInt(), 17);
    QCOMPARE(f.scalarOrThrow("select cfgkey from xt_accountset where accountsetid=2").toString(), QString("rowcnt"));
    QCOMPARE(f.scalarOrThrow("select cfgkey from xt_accountset where accountsetid=4").toString(),
             QString("receiptsample"));
    QCOMPARE(f.scalarOrThrow("select cfgvalues from xt_accountset where accountsetid=16").toString(), QString("0"));
    QCOMPARE(f.scalarOrThrow("select cfgvalues from xt_accountset where accountsetid=17").toString(), QString("1"));
    // Ordered by id, so the order of the bill configuration rows is part of what is checked.
    QCOMPARE(test::TextColumn(f.dm(), "select tablename from xt_billconfig order by billconfigid").join(','),
             QString("aa_goods,aa_company,aa_staff,ss_sale"));
    QVERIFY(f.scalarOrThrow("select username from xt_userinfo").toString().contains("Qelvo"));
    QCOMPARE(f.scalarOrThrow("select count(*) from xt_userloginpwd").toInt(), 1);
    QCOMPARE(f.scalarOrThrow("select count(*) from sm_smsconfig").toInt(), 1);
    QCOMPARE(test::TextColumn(f.dm(), "select PrintFile from pr_printcfg order by RecID").join(','),
             QString("ss_sale1.qrt,ss_sale2.qrt"));
    // The key counter for pr_printcfg equals the two seeded print rows, so the next row it hands
    // out would be 3.
    QCOMPARE(f.scalarOrThrow("select maxkey from xt_tablekey where tablename='pr_printcfg'").toInt(), 2);
    // Exactly one seeded staff member has the administrator type.
    QCOMPARE(f.scalarOrThrow("select count(*) from aa_staff where type like '%管理员%'").toInt(), 1);
    QVERIFY(f.scalarOrThrow("select count(*) from g_config where gridname='单据录入明细'").toInt() > 0);
    // No half-written temporary file is left beside the data file.
    QCOMPARE(QDir(f.folder()).entryList({"*.new-*"}).size(), 0);
}

void TestSchemaAndSettings::damagedOrForeignFileIsRefusedAndLeftAlone_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("sqliteOfOtherProgram");
    QTest::newRow("text file") << QByteArray("this is not a database at all\n") << false;
    QTest::newRow("empty file") << QByteArray() << false;
    // Content is unused here: the test builds a real SQLite file holding only a table of another
    // program.
    QTest::newRow("other sqlite db") << QByteArray() << true;
}

void TestSchemaAndSettings::damagedOrForeignFileIsRefusedAndLeftAlone()
{
    QFETCH(QByteArray, content);
    QFETCH(bool, sqliteOfOtherProgram);
    // Built with false, and the test writes the file at dataFile() itself before trying to
    // connect.
    test::DataFolderFixture f(false);
    const QString path = f.dataFile();
    if (sqliteOfOtherProgram) {
        // Its own named connection is closed, the handle released, and only then is the connection
        // removed, since Qt warns when a connection is removed while a handle still refers to it.
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "foreign");
        db.setDatabaseName(path);
        QVERIFY(db.open());
        QSqlQuery(db).exec("create table notes(x text)");
        db.close();
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase("foreign");
    } else {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
    }
    // The bytes are read before the connect attempt so the comparison afterwards proves the
    // refusal changed nothing in the file.
    QFile before(path);
    QVERIFY(before.open(QIODevice::ReadOnly));
    const QByteArray bytes = before.readAll();
    before.close();

    try {
        f.dm().connectDatabase(path);
        QFAIL("a foreign file was accepted");
    } catch (const DbError &e) {
        // The error must name the path so the operator can tell which file was refused.
        QVERIFY2(e.message().contains(path), qPrintable(e.message()));
    }
    QFile after(path);
    QVERIFY(after.open(QIODevice::ReadOnly));
    QCOMPARE(after.readAll(), bytes);
    // No write-ahead log file may appear beside the refused file either.
    QVERIFY(!QFile::exists(path + "-wal"));
}

void TestSchemaAndSettings::existingFileIsNeverRecreated()
{
    test::DataFolderFixture f;
    // createDataFile works on a local file only, so the server run skips this test.
    if (test::TestsRunOnServer())
        QSKIP("local data file only");
    // Creating over an existing data file throws, and the single seeded staff row still being
    // there shows the file was not rebuilt.
    QVERIFY_THROWS_EXCEPTION(DbError, Schema::createDataFile(f.dataFile()));
    QCOMPARE(f.scalarOrThrow("select count(*) from aa_staff").toInt(), 1);
}

void TestSchemaAndSettings::newDataFileComesWithCommonNames_data()
{
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("keyColumn");
    QTest::addColumn<QStringList>("rows"); // key:name:mnemonic, in key order
    QTest::newRow("units") << "aa_unit"
                           << "unitid" << QStringList{"1:天:T", "2:小时:XS", "3:间:J"};
    QTest::newRow("payment methods") << "aa_chargetype"
                                     << "chargetypeid"
                                     << QStringList{"1:现金:XJ", "2:微信支付:WXZF", "3:支付宝:ZFB", "4:银行卡:YXK"};
    QTest::newRow("remarks") << "aa_remark"
                             << "remarkid" << QStringList{"1:含早餐:HZC"};
}

void TestSchemaAndSettings::newDataFileComesWithCommonNames()
{
    QFETCH(QString, table);
    QFETCH(QString, keyColumn);
    QFETCH(QStringList, rows);
    test::DataFolderFixture f;
    auto &dm = f.dm();
    // Builds key:name:mnemonic per row with ||, which both SQLite and PostgreSQL accept, so it can
    // be compared with the data column joined by commas.
    const QString listSql
        = QString("select %1||':'||name||':'||namecode as r from %2 order by %1").arg(keyColumn, table);
    QCOMPARE(test::TextColumn(f.dm(), listSql).join(','), rows.join(","));
    // The counter stands at the last key, so the next row gets the next key.
    QCOMPARE(f.scalarOrThrow("select maxkey from xt_tablekey where tablename=?", {table}).toInt(), rows.size());
    // The values give only name and mnemonic, and the key column is filled with a new key from the
    // counter: with three seeded units the counter stands at 3 and the new row gets key 4.
    QCOMPARE(dm.InsertWithNewKey(table, "name,namecode," + keyColumn, "'新','X'"), qint64(rows.size() + 1));

    // An existing data file whose operator emptied the catalogue keeps it empty.
    dm.writeOrThrow("delete from " + table);
    // The upgrade steps do not re-seed these catalogues, so the emptied table stays empty.
    Schema::RunUpgradeSteps(dm);
    QCOMPARE(f.scalarOrThrow("select count(*) from " + table).toInt(), 0);
}

void TestSchemaAndSettings::upgradeStepsAddMissingRowsOnceAndKeepValues()
{
    test::DataFolderFixture f;
    auto &dm = f.dm();
    // Removing settings rows 16 and 17, the backup log table and the room summary index imitates a
    // data file made before they existed.
    dm.writeOrThrow("delete from xt_accountset where accountsetid in (16,17)");
    dm.writeOrThrow("drop table xt_baklog");
    dm.writeOrThrow("drop index ix_ss_saledetail_room_sums"); // a file from before the room summary
    Schema::RunUpgradeSteps(dm);
    QVERIFY(HasObject(dm, "index", "ix_ss_saledetail_room_sums"));
    // Row 16 comes back with every column, not just its key and value.
    QCOMPARE(f.scalarOrThrow("select cfgkey||'='||cfgvalues||'|'||name||'|'||remark||'|'||typeflag from xt_accountset "
                             "where accountsetid=16")
                 .toString(),
             QString("printedit=0|单据打印后不允许修改(管理员除外)|1---是   0---否|0"));
    QCOMPARE(f.scalarOrThrow("select cfgkey||'='||cfgvalues from xt_accountset where accountsetid=17").toString(),
             QString("sync_ys2ss=1"));
    QVERIFY(HasObject(dm, "table", "xt_baklog"));

    // A changed value survives later runs; nothing is added twice.
    dm.writeOrThrow("update xt_accountset set cfgvalues='1' where accountsetid=16");
    dm.writeOrThrow("insert into xt_baklog(baklogid,accountname) values(5,'keep')");
    Schema::RunUpgradeSteps(dm);
    Schema::RunUpgradeSteps(dm);
    QCOMPARE(f.scalarOrThrow("select cfgvalues from xt_accountset where accountsetid=16").toString(), QString("1"));
    QCOMPARE(f.scalarOrThrow("select count(*) from xt_accountset where accountsetid in (16,17)").toInt(), 2);
    QCOMPARE(f.scalarOrThrow("select accountname from xt_baklog").toString(), QString("keep"));
}

void TestSchemaAndSettings::loadSettingsConversions_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("splitword");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QVariant>("expected");
    // A stored rowcnt of 10 loads as 11; text that is not a number loads as 5.
    QTest::newRow("rowcnt 10") << "rowcnt"
                               << "10"
                               << ""
                               << "rowcnt" << QVariant(11);
    QTest::newRow("rowcnt text") << "rowcnt"
                                 << "abc"
                                 << ""
                                 << "rowcnt" << QVariant(5);
    // Text that is not a number loads amtpoint as -1, while a number is taken as it is.
    QTest::newRow("amtpoint text") << "amtpoint"
                                   << "x"
                                   << ""
                                   << "amtpoint" << QVariant(-1);
    QTest::newRow("amtpoint 3") << "amtpoint"
                                << "3"
                                << ""
                                << "amtpoint" << QVariant(3);
    // With a comma as the split word, 8 loads as 5 and 6 stays 6; -2 and text load as 0, and with
    // an empty split word even 3 loads as 0.
    QTest::newRow("splitcnt 8") << "splitcnt"
                                << "8"
                                << ","
                                << "splitcnt" << QVariant(5);
    QTest::newRow("splitcnt 6") << "splitcnt"
                                << "6"
                                << ","
                                << "splitcnt" << QVariant(6);
    QTest::newRow("splitcnt -2") << "splitcnt"
                                 << "-2"
                                 << ","
                                 << "splitcnt" << QVariant(0);
    QTest::newRow("splitcnt text") << "splitcnt"
                                   << "?"
                                   << ","
                                   << "splitcnt" << QVariant(0);
    QTest::newRow("splitcnt no word") << "splitcnt"
                                      << "3"
                                      << ""
                                      << "splitcnt" << QVariant(0);
    // A blank software name gives the built-in caption, but a non-blank one is kept with its
    // spaces, unlike amtunit, which is trimmed.
    QTest::newRow("softname spaces") << "softname"
                                     << "   "
                                     << ""
                                     << "caption" << QVariant(QString("Qelvo酒店宾馆收据打印软件24.0"));
    QTest::newRow("softname untrimmed") << "softname"
                                        << " 我的宾馆 "
                                        << ""
                                        << "caption" << QVariant(" 我的宾馆 ");
    QTest::newRow("amtunit trimmed") << "amtunit"
                                     << " ￥ "
                                     << ""
                                     << "amtunit" << QVariant("￥");
    // For flag settings 2 loads as true and 0 as false.
    QTest::newRow("flag 2 is on") << "editminus"
                                  << "2"
                                  << ""
                                  << "editminus" << QVariant(true);
    QTest::newRow("flag 0 is off") << "sync_ys2ss"
                                   << "0"
                                   << ""
                                   << "sync_ys2ss" << QVariant(false);
}

void TestSchemaAndSettings::loadSettingsConversions()
{
    QFETCH(QString, key);
    QFETCH(QString, value);
    QFETCH(QString, splitword);
    QFETCH(QString, field);
    QFETCH(QVariant, expected);
    test::DataFolderFixture f;
    auto &dm = f.dm();
    // The split word is written in its own statement because the splitcnt rows depend on it; the
    // other rows set it to an empty string.
    dm.writeOrThrow("update xt_accountset set cfgvalues=? where cfgkey=?", {value, key});
    dm.writeOrThrow("update xt_accountset set cfgvalues=? where cfgkey='splitword'", {splitword});
    AppSettings s;
    LoadSettings(dm, s);
    // Every field goes into one map, so the field column of the data row chooses which value is
    // compared.
    const QMap<QString, QVariant> got{{"rowcnt", s.rowcnt},        {"amtpoint", s.amtpoint}, {"splitcnt", s.splitcnt},
                                      {"caption", s.caption()},    {"amtunit", s.amtunit},   {"editminus", s.editminus},
                                      {"sync_ys2ss", s.sync_ys2ss}};
    QCOMPARE(got.value(field), expected);
    // Whichever row was changed, the line formula loads as its default.
    QCOMPARE(s.lineFormula, QString("数量*单价"));
}

void TestSchemaAndSettings::loadSettingsLowerIdWinsAndFlagMustBeNumber()
{
    test::DataFolderFixture f;
    auto &dm = f.dm();
    // A second amtpoint row with id 100 and value 5; the seeded row (id 5, value 2) is applied
    // after it, so the lower id wins.
    dm.writeOrThrow("insert into xt_accountset(accountsetid,cfgkey,cfgvalues,typeflag) values(100,'amtpoint','5',0)");
    AppSettings s;
    LoadSettings(dm, s);
    QCOMPARE(s.amtpoint, 2); // id 5 is applied after id 100
    // A missing row leaves the earlier value.
    dm.writeOrThrow("delete from xt_accountset where cfgkey='amtpoint'");
    // Loading into the same AppSettings with no amtpoint row leaves the field as it was, since
    // only rows present overwrite fields.
    LoadSettings(dm, s);
    QCOMPARE(s.amtpoint, 2);

    dm.writeOrThrow("update xt_accountset set cfgvalues='yes' where cfgkey='smstate'");
    // A flag row whose value is not a number makes LoadSettings throw SettingsError.
    QVERIFY_THROWS_EXCEPTION(SettingsError, LoadSettings(dm, s));
}

void TestSchemaAndSettings::iniDefaultsAndCaseInsensitiveKeys()
{
    test::DataFolderFixture f;
    const QString path = ConfigIniPath();
    {
        // With no file at the path, reads return the given defaults.
        IniFile missing(path);
        QCOMPARE(missing.readInt("Bak_Cfg", "B_flag0", 1), 1);
        QCOMPARE(missing.readInt("Bak_Cfg", "B_retentiondays", 30), 30);
    }
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // The file mixes a line without an equals sign, a lower-case section name, spaces around the
    // equals sign and a value that is not a number.
    file.write("garbage line without equals\n[other]\nmoresoft = 7\nSM_WebType=x\n[Bak_Cfg]\nB_path=/tmp/备份\n");
    file.close();
    IniFile ini(path);
    // Section and key are matched without regard to case, and the spaces around the equals sign
    // are dropped.
    QCOMPARE(ini.readInt("Other", "MoreSoft", 0), 7);
    QCOMPARE(ini.readInt("Other", "SM_WebType", 0), 0); // not a number → default
    QCOMPARE(ini.readString("BAK_CFG", "b_path"), QString("/tmp/备份"));
    QVERIFY(ini.writeInt("Other", "MoreSoft", 0));
    QVERIFY(ini.writeString("Email_Cfg", "E_host", "smtp.example.com"));
    // A fresh IniFile rereads the file, so the values were written to disk and the untouched
    // Bak_Cfg entry survived the rewrite.
    IniFile again(path);
    QCOMPARE(again.readInt("Other", "MoreSoft", 5), 0);
    QCOMPARE(again.readString("Email_Cfg", "E_host"), QString("smtp.example.com"));
    QCOMPARE(again.readString("Bak_Cfg", "B_path"), QString("/tmp/备份"));

    AppSettings s;
    LoadSettings(f.dm(), s);
    // With the SM_WebType entry in the file not a number, smWebType loads as 0.
    QCOMPARE(s.smWebType, 0);
}

// No widgets are needed, so the test runs with a core application only.
QTEST_GUILESS_MAIN(TestSchemaAndSettings)
#include "tst_SchemaAndSettings.moc"
