/*
 * Checks that backups are inspected and restored only when every entry and the data copy pass, and
 * that any refusal leaves the live data file, its styles and the staging folder as they were.
 * InspectBackup unpacks an archive, or takes a bare data copy, into a staging folder and returns
 * the items or an error. RestoreFiles then swaps the ticked items in while the connection is
 * closed and returns an empty string or the reason it refused. Helpers build archives by hand with
 * libzip, damage one page of a data copy, and rewrite zip headers to declare smaller sizes than
 * the content. Each test gets a fresh fixture with an administrator logged in and default backup
 * settings.
 */
#include "MaintenanceTestHelpers.h"
#include "TestSupport.h"

#include "maintenance/Archive.h"
#include "maintenance/Backup.h"
#include "maintenance/Restore.h"
#include "store/ProgramFolder.h"

#include <QCryptographicHash>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QtTest>

#include <sys/stat.h>
#include <zip.h>

using namespace qelvo;
using namespace qelvo::test;

namespace {

// SHA-256 of the whole file, or an empty array when it cannot be opened; used to show that a data
// file was not changed.
QByteArray fileHash(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
}

// An entry for writeZip: its name inside the archive, its content and optional mode bits.
struct Entry
{
    QString name;
    QByteArray data;
    quint32 mode = 0; // unix mode for the external attributes, 0: none
};

void writeZip(const QString &path, const QList<Entry> &entries)
{
    int code = 0;
    // ZIP_TRUNCATE replaces any existing file at path.
    zip_t *z = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    QVERIFY(z);
    for (const Entry &e : entries) {
        // The source is given freeing flag 0, so its bytes must stay valid until zip_close writes
        // the archive; each entry gets its own heap copy for that.
        QByteArray *copy = new QByteArray(e.data);
        zip_source_t *s = zip_source_buffer(z, copy->constData(), zip_uint64_t(copy->size()), 0);
        // Names are stored as UTF-8 and flagged as such.
        const zip_int64_t i = zip_file_add(z, e.name.toUtf8().constData(), s, ZIP_FL_ENC_UTF_8);
        QVERIFY(i >= 0);
        // A mode goes into the upper 16 bits of the external attributes, where unix zip entries
        // keep it; with mode 0 no attributes are set.
        if (e.mode)
            zip_file_set_external_attributes(z, zip_uint64_t(i), 0, ZIP_OPSYS_UNIX, e.mode << 16);
    }
    // zip_close writes the archive, and 0 means success.
    QCOMPARE(zip_close(z), 0);
}

// A copy of dataFile whose middle receipt page is overwritten: the tables are still listed,
// only a full check finds the damage.
QByteArray damagedCopy(const QString &dataFile)
{
    QTemporaryDir dir;
    const QString copy = dir.filePath(QStringLiteral("copy.db"));
    // Works on a snapshot in a temporary folder, so the live file is only read; every failure
    // gives an empty array, which the caller checks.
    if (!SnapshotDataFile(dataFile, copy).isEmpty())
        return {};
    QFile f(copy);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QByteArray bytes = f.readAll();
    const int pageSize = 4096;
    QList<qint64> leaves;
    // Page 0 is skipped and only whole 4096-byte pages are scanned; a candidate starts with the
    // byte 0x0D and contains the UTF-8 text 备注.
    for (qint64 page = 1; (page + 1) * pageSize <= bytes.size(); ++page) {
        const QByteArray content = bytes.mid(page * pageSize, pageSize);
        if (content.at(0) == 0x0D && content.contains(QStringLiteral("备注").toUtf8()))
            leaves << page;
    }
    // Fewer than three candidates leave no page between the first and last to damage; the caller
    // adds 400 receipts to have enough.
    if (leaves.size() < 3)
        return {};
    // For example, with five candidates the one at index 2 is chosen.
    const qint64 victim = leaves.at(leaves.size() / 2);
    // Byte 0 of the page is kept and bytes 1 to 4095 are overwritten with one fixed value, so the
    // page keeps its first byte while its content is lost.
    for (int i = 1; i < pageSize; ++i)
        bytes[victim * pageSize + i] = char(0xA5);
    return bytes;
}

// Rewrites the uncompressed size of every entry, in the local headers and the central
// directory, to claimed: the archive then declares far less than it inflates to.
QByteArray claimSize(QByteArray zip, quint32 claimed)
{
    // Writes value little-endian into the four bytes starting at at.
    const auto put = [&zip](qsizetype at, quint32 value) {
        for (int i = 0; i < 4; ++i)
            zip[at + i] = char((value >> (8 * i)) & 0xff);
    };
    // In the zip format the uncompressed size sits 22 bytes after each local file header signature
    // and 24 bytes after each central directory signature; searching again from at + 4 moves past
    // the signature just found.
    for (qsizetype at = zip.indexOf("PK\x03\x04"); at >= 0; at = zip.indexOf("PK\x03\x04", at + 4))
        put(at + 22, claimed);
    for (qsizetype at = zip.indexOf("PK\x01\x02"); at >= 0; at = zip.indexOf("PK\x01\x02", at + 4))
        put(at + 24, claimed);
    return zip;
}

} // namespace

class TestRestore : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void restoreRealBackup();
    void bareDataCopyAndUpperCaseZip();
    void refusedBackupsLeaveTheFileUntouched_data();
    void refusedBackupsLeaveTheFileUntouched();
    void damagedDataCopyIsRefusedBeforeAnythingIsReplaced();
    void archiveThatHoldsMoreThanItDeclares_data();
    void archiveThatHoldsMoreThanItDeclares();
    void permissionBitsAloneAreRegularFiles();
    void emptyArchives_data();
    void emptyArchives();
    void dataFileTheProgramCannotUse_data();
    void dataFileTheProgramCannotUse();

private:
    // Writes a known Print/Style1.qrt, makes a manual backup to backup.zip in m_out and returns
    // its path.
    QString makeBackup();
    std::unique_ptr<DataFolderFixture> m_fx;
    // Shared by all tests of this object, so files in it are removed before being written again.
    QTemporaryDir m_out;
};

void TestRestore::initTestCase()
{
    // Every test here works on the local data file, so the whole class is skipped when the tests
    // run against a server.
    if (test::TestsRunOnServer())
        QSKIP("local data file only; the server's maintenance is tested in tst_ServerMaintenance");
}

void TestRestore::init()
{
    m_fx = std::make_unique<DataFolderFixture>();
    m_fx->loginAdministrator();
    // BackupConfig() is program-wide; resetting it keeps settings from another test out of the
    // backups made here.
    BackupConfig() = BackupSettings();
}

void TestRestore::cleanup()
{
    m_fx.reset();
}

QString TestRestore::makeBackup()
{
    // The style written here is the one restoreRealBackup later expects back.
    QDir().mkpath(ProgramPath(QStringLiteral("Print")));
    QFile style(ProgramPath(QStringLiteral("Print/Style1.qrt")));
    style.open(QIODevice::WriteOnly);
    style.write("<report version=\"backup\"/>");
    style.close();
    const QString archive = m_out.filePath(QStringLiteral("backup.zip"));
    // Removes an earlier backup.zip, so the returned file is this backup.
    QFile::remove(archive);
    // QCOMPARE returns from the function it is in, which must return void; the lambda gives it
    // one, and on failure makeBackup still returns the path.
    [&] {
        QCOMPARE(RunBackup(MakeBackupJob(kManualBackup, QDateTime::currentDateTime(), archive)),
                 QStringLiteral("备份成功！"));
    }();
    return archive;
}

void TestRestore::restoreRealBackup()
{
    // These 40 receipts go into the backup.
    AddReceipts(m_fx->dm(), 40);
    const QString archive = makeBackup();
    // Work goes on after the backup: more receipts, a changed style.
    AddReceipts(m_fx->dm(), 5, QStringLiteral("LATE"));
    QFile style(ProgramPath(QStringLiteral("Print/Style1.qrt")));
    style.open(QIODevice::WriteOnly);
    style.write("<report version=\"later\"/>");
    style.close();

    // The archive yields two items: the data copy first with type 0, then the style with type 1.
    const RestoreInspection inspection = InspectBackup(archive);
    QCOMPARE(inspection.error, QString());
    QCOMPARE(inspection.items.size(), 2);
    QCOMPARE(inspection.items[0].type, 0);
    QCOMPARE(inspection.items[0].description(), QStringLiteral("数据文件"));
    QVERIFY(inspection.items[0].name.endsWith(QStringLiteral("_data.bak")));
    QCOMPARE(inspection.items[1].type, 1);
    QCOMPARE(inspection.items[1].name, QStringLiteral("Style1.qrt"));

    const QString dataFile = m_fx->dataFile();
    // The data file is closed before RestoreFiles replaces it.
    m_fx->dm().close();
    QCOMPARE(RestoreFiles(inspection.items, dataFile), QString());

    // The restored file has the backup's 40 receipts; the replaced one, with 45, is kept at
    // BeforeRestorePath, and no .restoring file is left behind.
    QCOMPARE(BillCodesIn(dataFile).size(), 40);
    QCOMPARE(BillCodesIn(BeforeRestorePath(dataFile)).size(), 45); // the replaced file is kept
    QVERIFY(!QFileInfo::exists(dataFile + QStringLiteral(".restoring")));
    // The style is reopened for reading: the backup's text replaced the later one.
    QVERIFY(style.open(QIODevice::ReadOnly));
    QCOMPARE(style.readAll(), QByteArray("<report version=\"backup\"/>"));
    m_fx->dm().connectDatabase(dataFile); // the program opens it again after the restart
    QCOMPARE(m_fx->scalarOrThrow(QStringLiteral("select count(*) from ss_sale")).toInt(), 40);

    // Unticking the data row restores the styles alone.
    AddReceipts(m_fx->dm(), 2, QStringLiteral("AFTER"));
    RestoreInspection again = InspectBackup(archive);
    // With the data item unticked only the style is restored, so the data file keeps 40 + 2 = 42
    // receipts.
    again.items[0].checked = false;
    m_fx->dm().close();
    QCOMPARE(RestoreFiles(again.items, dataFile), QString());
    QCOMPARE(BillCodesIn(dataFile).size(), 42);
    m_fx->dm().connectDatabase(dataFile);
}

void TestRestore::bareDataCopyAndUpperCaseZip()
{
    AddReceipts(m_fx->dm(), 3);
    const QString archive = makeBackup();
    // An archive with an upper-case .ZIP extension is inspected like a lower-case one.
    const QString upper = m_out.filePath(QStringLiteral("COPY.ZIP"));
    QVERIFY(QFile::copy(archive, upper));
    RestoreInspection inspection = InspectBackup(upper);
    QCOMPARE(inspection.error, QString());
    QCOMPARE(inspection.items.size(), 2);

    const QString bare = m_out.filePath(QStringLiteral("copy.BAK"));
    // The staged data copy from that inspection, copied under an upper-case .BAK name, is a bare
    // data file and gives one item of type 0.
    QVERIFY(QFile::copy(inspection.items[0].stagedPath, bare));
    inspection = InspectBackup(bare);
    QCOMPARE(inspection.error, QString());
    QCOMPARE(inspection.items.size(), 1);
    QCOMPARE(inspection.items[0].type, 0);
    // ClearStaging removes the staging folder itself, not only its contents.
    ClearStaging(inspection.stagingFolder);
    QVERIFY(!QFileInfo::exists(inspection.stagingFolder));
}

void TestRestore::refusedBackupsLeaveTheFileUntouched_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("expected");
    // Most refusals share this prefix followed by a detail; the checks compare only the start, so
    // the damaged row matches on the prefix alone and the foreign row on the prefix and the entry
    // name.
    const QString failed = QStringLiteral("验证备份文件失败！详细信息：");
    QTest::newRow("zip-slip") << "slip" << failed + QStringLiteral("压缩文件中的文件名不安全：../evil.bak");
    QTest::newRow("absolute") << "absolute" << failed + QStringLiteral("压缩文件中的文件名不安全：/tmp/evil.bak");
    QTest::newRow("link") << "link" << failed + QStringLiteral("压缩文件中含有链接或特殊文件：Print/x.qrt");
    // The large row uses a cap of 1000 bytes: two entries of 600 bytes each inflate to 1200,
    // though each alone is below the cap.
    QTest::newRow("too large") << "large" << failed + QStringLiteral("压缩文件解压后过大（超过 1000 字节）");
    QTest::newRow("not a zip") << "garbage" << QStringLiteral("备份文件不是有效的zip压缩文件！");
    QTest::newRow("damaged archive") << "damaged" << failed;
    QTest::newRow("foreign data file") << "foreign" << failed + QStringLiteral("x_data.bak：");
    QTest::newRow("data copy cut short") << "cut"
                                         << failed + QStringLiteral("x_data.bak：database disk image is malformed");
    // A file that is neither a zip nor a .bak is refused by its extension.
    QTest::newRow("other extension") << "txt" << QStringLiteral("无效的备份文件！");
}

void TestRestore::refusedBackupsLeaveTheFileUntouched()
{
    QFETCH(QString, kind);
    QFETCH(QString, expected);
    AddReceipts(m_fx->dm(), 30);
    const QString dataFile = m_fx->dataFile();
    QString archive = m_out.filePath(QStringLiteral("bad.zip"));
    QFile::remove(archive);
    const QByteArray data(600, 'x');
    if (kind == QLatin1String("slip")) {
        writeZip(archive, {{QStringLiteral("../evil.bak"), data}});
    } else if (kind == QLatin1String("absolute")) {
        writeZip(archive, {{QStringLiteral("/tmp/evil.bak"), data}});
    } else if (kind == QLatin1String("link")) {
        // A symbolic link: S_IFLNK in the mode and the link target as the content.
        writeZip(archive, {{QStringLiteral("Print/x.qrt"), QByteArray("/etc/passwd"), S_IFLNK | 0777}});
    } else if (kind == QLatin1String("large")) {
        writeZip(archive, {{QStringLiteral("a.bak"), data}, {QStringLiteral("b.bak"), data}});
    } else if (kind == QLatin1String("garbage")) {
        QFile f(archive);
        f.open(QIODevice::WriteOnly);
        // 4096 bytes with no zip signature.
        f.write(QByteArray(4096, '\x42'));
    } else if (kind == QLatin1String("damaged")) {
        // A genuine backup with 400 bytes around its middle flipped by XOR, so the file still
        // opens as a zip but its content no longer reads back.
        const QString good = makeBackup();
        QFile f(good);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QByteArray bytes = f.readAll();
        const int middle = int(bytes.size() / 2);
        for (int i = middle - 200; i < middle + 200; ++i)
            bytes[i] = char(bytes[i] ^ 0x5A);
        QFile out(archive);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(bytes);
    } else if (kind == QLatin1String("cut")) {
        AddReceipts(m_fx->dm(), 600, QStringLiteral("CUT")); // the last pages hold receipts, not the schema
        const QString copy = m_out.filePath(QStringLiteral("whole.db"));
        QCOMPARE(SnapshotDataFile(dataFile, copy), QString());
        QFile f(copy);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray whole = f.readAll();
        QVERIFY(whole.size() > 5 * 4096);
        // Dropping the last 4096 bytes cuts receipt pages while the schema at the start stays
        // readable.
        writeZip(archive, {{QStringLiteral("x_data.bak"), whole.left(whole.size() - 4096)}});
    } else if (kind == QLatin1String("foreign")) {
        // Starts with the SQLite header text, but the rest is not a database.
        writeZip(archive, {{QStringLiteral("x_data.bak"), QByteArray("SQLite format 3") + data}});
    } else {
        // Any other kind writes an empty file named backup.txt.
        archive = m_out.filePath(QStringLiteral("backup.txt"));
        QFile f(archive);
        f.open(QIODevice::WriteOnly);
    }
    // Hash and receipt count are taken after the archive is built, so they hold the state
    // InspectBackup meets.
    const QByteArray before = fileHash(dataFile);
    const int receipts = m_fx->scalarOrThrow(QStringLiteral("select count(*) from ss_sale")).toInt();

    const RestoreInspection inspection
        = InspectBackup(archive, kind == QLatin1String("large") ? 1000 : kRestoreSizeLimit);
    QVERIFY2(inspection.error.startsWith(expected), qPrintable(inspection.error));
    QVERIFY(inspection.items.isEmpty());
    // A refusal leaves no items, an empty staging folder, no evil.bak next to the program or in
    // /tmp, and the data file unchanged byte for byte.
    QCOMPARE(FilesIn(StagingFolder()), QStringList());
    QVERIFY(!QFileInfo::exists(ProgramPath(QStringLiteral("evil.bak"))));
    QVERIFY(!QFileInfo::exists(QStringLiteral("/tmp/evil.bak")));
    QCOMPARE(fileHash(dataFile), before);
    QCOMPARE(m_fx->scalarOrThrow(QStringLiteral("select count(*) from ss_sale")).toInt(), receipts);
}

void TestRestore::damagedDataCopyIsRefusedBeforeAnythingIsReplaced()
{
    // 400 receipts span enough pages for damagedCopy to find at least three.
    AddReceipts(m_fx->dm(), 400);
    const QByteArray damaged = damagedCopy(m_fx->dataFile());
    QVERIFY(!damaged.isEmpty());
    QDir().mkpath(ProgramPath(QStringLiteral("Print")));
    // The live style differs from the one in the archive, which shows whether it was replaced.
    QFile style(ProgramPath(QStringLiteral("Print/Style1.qrt")));
    QVERIFY(style.open(QIODevice::WriteOnly));
    style.write("<report version=\"live\"/>");
    style.close();
    const QString archive = m_out.filePath(QStringLiteral("damaged-inside.zip"));
    writeZip(archive,
             {{QStringLiteral("x_data.bak"), damaged},
              {QStringLiteral("Print/Style1.qrt"), QByteArray("<report version=\"backup\"/>")}});
    const QString dataFile = m_fx->dataFile();

    // The full check runs once, on the file about to be swapped in.
    const RestoreInspection inspection = InspectBackup(archive);
    // Inspection passes: only the full check finds the damage.
    QCOMPARE(inspection.error, QString());
    QCOMPARE(inspection.items.size(), 2);
    m_fx->dm().close();
    // The hash is taken after closing, so it covers what is on disk.
    const QByteArray before = fileHash(dataFile);
    const QString error = RestoreFiles(inspection.items, dataFile);
    // RestoreFiles runs the full check and refuses before any item, data or style, is replaced.
    QVERIFY2(error.startsWith(QStringLiteral("数据文件已损坏：")), qPrintable(error));

    QCOMPARE(fileHash(dataFile), before);
    // No .restoring file and no before-restore copy are left.
    QVERIFY(!QFileInfo::exists(dataFile + QStringLiteral(".restoring")));
    QVERIFY(!QFileInfo::exists(BeforeRestorePath(dataFile)));
    QVERIFY(style.open(QIODevice::ReadOnly));
    QCOMPARE(style.readAll(), QByteArray("<report version=\"live\"/>")); // nothing replaced
    style.close();
    // The staged copy is still there: the list of the dialog stays usable.
    QCOMPARE(inspection.items[1].type, 0);
    QCOMPARE(fileHash(inspection.items[1].stagedPath), QCryptographicHash::hash(damaged, QCryptographicHash::Sha256));
    m_fx->dm().connectDatabase(dataFile);
    QCOMPARE(m_fx->scalarOrThrow(QStringLiteral("select count(*) from ss_sale")).toInt(), 400);
}

void TestRestore::archiveThatHoldsMoreThanItDeclares_data()
{
    QTest::addColumn<int>("entries");
    QTest::addColumn<int>("mebibytesEach");
    QTest::addColumn<int>("capMebibytes");
    // 24 MiB inflated against an 8 MiB cap.
    QTest::newRow("one entry past the cap") << 1 << 24 << 8;
    // 3 × 6 = 18 MiB against a 16 MiB cap, so only the running total for the whole archive exceeds
    // it.
    QTest::newRow("three entries, each below the cap, together past it") << 3 << 6 << 16;
}

// Zeros compress a thousandfold; each entry claims 1 KiB. The bytes actually inflated count,
// for the whole archive: the unpacking stops at the cap and leaves nothing behind.
void TestRestore::archiveThatHoldsMoreThanItDeclares()
{
    QFETCH(int, entries);
    QFETCH(int, mebibytesEach);
    QFETCH(int, capMebibytes);
    const QString honest = m_out.filePath(QStringLiteral("zeros.zip"));
    QFile::remove(honest);
    QList<Entry> list;
    for (int i = 0; i < entries; ++i)
        list.append({QStringLiteral("x%1_data.bak").arg(i), QByteArray(mebibytesEach << 20, '\0')});
    writeZip(honest, list);
    QFile in(honest);
    QVERIFY(in.open(QIODevice::ReadOnly));
    // Every entry now declares 1024 bytes, so a check on declared sizes alone would pass.
    const QByteArray lying = claimSize(in.readAll(), 1024);
    in.close();
    const QString archive = m_out.filePath(QStringLiteral("lying.zip"));
    QFile out(archive);
    QVERIFY(out.open(QIODevice::WriteOnly));
    out.write(lying);
    out.close();
    QList<ArchiveEntry> declared;
    QString error;
    // ListArchive reports the declared sizes, confirming that the rewrite took effect.
    QVERIFY(ListArchive(archive, declared, error));
    QCOMPARE(declared.size(), entries);
    QCOMPARE(declared.first().size, 1024);
    const QByteArray before = fileHash(m_fx->dataFile());

    // The cap in bytes, for example 8 << 20 = 8388608, which the error text repeats.
    const RestoreInspection inspection = InspectBackup(archive, qint64(capMebibytes) << 20);
    QCOMPARE(inspection.error,
             QStringLiteral("验证备份文件失败！详细信息：压缩文件解压后过大（超过 %1 字节）")
                 .arg(qint64(capMebibytes) << 20));
    QVERIFY(inspection.items.isEmpty());
    QCOMPARE(FilesIn(StagingFolder()), QStringList());
    QCOMPARE(fileHash(m_fx->dataFile()), before);

    // Straight into a folder: what was written goes again.
    QTemporaryDir folder;
    // ExtractArchive returns a non-empty error and removes the files it had already written.
    QVERIFY(!ExtractArchive(archive, folder.path(), qint64(capMebibytes) << 20).isEmpty());
    QCOMPARE(FilesIn(folder.path()), QStringList());
}

// Many zip writers store the permission bits alone, without a file type.
void TestRestore::permissionBitsAloneAreRegularFiles()
{
    AddReceipts(m_fx->dm(), 6);
    const QString copy = m_out.filePath(QStringLiteral("copy.db"));
    QFile::remove(copy);
    // Snapshot of the live file with its 6 receipts.
    QCOMPARE(SnapshotDataFile(m_fx->dataFile(), copy), QString());
    QFile f(copy);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QString archive = m_out.filePath(QStringLiteral("bits.zip"));
    QFile::remove(archive);
    // Modes 0644 and 0600 carry no file-type bits and must still be taken as regular files.
    writeZip(archive,
             {{QStringLiteral("x_data.bak"), f.readAll(), 0644},
              {QStringLiteral("Print/Style1.qrt"), QByteArray("<report/>"), 0600}});
    const RestoreInspection inspection = InspectBackup(archive);
    QCOMPARE(inspection.error, QString());
    QCOMPARE(inspection.items.size(), 2);
    // The data item is looked up at either index, so the order of items is not relied on.
    const RestoreItem &data = inspection.items[0].type == 0 ? inspection.items[0] : inspection.items[1];
    QCOMPARE(data.type, 0);
    QCOMPARE(BillCodesIn(data.stagedPath).size(), 6);
    ClearStaging(inspection.stagingFolder);
}

void TestRestore::emptyArchives_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("expected");
    QTest::newRow("no entries") << "empty" << QStringLiteral("备份文件是空的，其中没有任何文件！");
    QTest::newRow("a folder only") << "folder" << QStringLiteral("备份文件是空的，其中没有任何文件！");
    QTest::newRow("nothing to restore") << "other"
                                        << QStringLiteral(
                                               "备份文件中没有数据文件（.bak）或打印样式（.qrt），没有可恢复的内容！");
}

void TestRestore::emptyArchives()
{
    QFETCH(QString, kind);
    QFETCH(QString, expected);
    const QString archive = m_out.filePath(QStringLiteral("empty.zip"));
    QFile::remove(archive);
    if (kind == QLatin1String("empty")) {
        // End of central directory and nothing else (a zip library writes no file for no entries).
        QFile f(archive);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // 22 bytes, the end-of-central-directory signature followed by 18 zero bytes, make an
        // archive with no entries.
        f.write(QByteArray("PK\x05\x06", 4) + QByteArray(18, '\0'));
    } else if (kind == QLatin1String("folder")) {
        int code = 0;
        zip_t *z = zip_open(QFile::encodeName(archive).constData(), ZIP_CREATE | ZIP_TRUNCATE, &code);
        QVERIFY(z);
        // Only a directory entry, which does not count as a file.
        QVERIFY(zip_dir_add(z, "Print", ZIP_FL_ENC_UTF_8) >= 0);
        QCOMPARE(zip_close(z), 0);
    } else {
        // A file, but neither a .bak nor a .qrt.
        writeZip(archive, {{QStringLiteral("readme.txt"), QByteArray("hello")}});
    }
    const RestoreInspection inspection = InspectBackup(archive);
    QCOMPARE(inspection.error, expected);
    QVERIFY(inspection.items.isEmpty());
    // No refusal here leaves anything in the staging folder.
    QCOMPARE(FilesIn(StagingFolder()), QStringList());
}

void TestRestore::dataFileTheProgramCannotUse_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("a column missing") << "column" << false;
    QTest::newRow("four table names and nothing else") << "names" << false;
    QTest::newRow("older file the upgrade brings up to date") << "older" << true;
}

// Only a file that every screen can read is swapped in; what the upgrade steps add may be missing.
void TestRestore::dataFileTheProgramCannotUse()
{
    QFETCH(QString, kind);
    QFETCH(bool, accepted);
    AddReceipts(m_fx->dm(), 9);
    // The candidate is a bare .bak file, inspected directly.
    const QString copy = m_out.filePath(QStringLiteral("candidate.bak"));
    QFile::remove(copy);
    if (kind == QLatin1String("names")) {
        // Tables under the four required names, each with only id and note columns.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("names"));
        db.setDatabaseName(copy);
        QVERIFY(db.open());
        QSqlQuery q(db);
        for (const char *table : {"xt_accountset", "aa_staff", "xt_tablekey", "ss_sale"})
            QVERIFY(
                q.exec(QStringLiteral("create table %1(id integer primary key, note text)").arg(QLatin1String(table))));
        q.finish();
        db.close();
    } else {
        // A real copy with the 9 receipts, altered below.
        QCOMPARE(SnapshotDataFile(m_fx->dataFile(), copy), QString());
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("names"));
        db.setDatabaseName(copy);
        QVERIFY(db.open());
        QSqlQuery q(db);
        if (kind == QLatin1String("column")) {
            // SQLite refuses to drop an indexed column, so the index is dropped first.
            QVERIFY(q.exec(QStringLiteral("drop index ix_aa_staff_name")));
            QVERIFY(q.exec(QStringLiteral("alter table aa_staff drop column name")));
        } else {
            // xt_baklog is left for the upgrade steps to create again.
            QVERIFY(q.exec(QStringLiteral("drop table xt_baklog")));
        }
        q.finish();
        db.close();
    }
    // The connection is removed only after the db handles have gone out of scope, since Qt warns
    // when a QSqlDatabase still uses it.
    QSqlDatabase::removeDatabase(QStringLiteral("names"));

    const RestoreInspection inspection = InspectBackup(copy);
    // Inspection passes all three kinds because it checks only the four table names.
    QCOMPARE(inspection.error, QString()); // the four names are there
    const QString dataFile = m_fx->dataFile();
    m_fx->dm().close();
    const QByteArray before = fileHash(dataFile);
    const QString error = RestoreFiles(inspection.items, dataFile);
    // An older file is upgraded and swapped in, keeping its 9 receipts and gaining an empty
    // xt_baklog.
    if (accepted) {
        QCOMPARE(error, QString());
        m_fx->dm().connectDatabase(dataFile);
        QCOMPARE(m_fx->scalarOrThrow(QStringLiteral("select count(*) from ss_sale")).toInt(), 9);
        QCOMPARE(m_fx->scalarOrThrow(QStringLiteral("select count(*) from xt_baklog")).toInt(), 0);
    } else {
        // A refusal names what is missing, such as the dropped name column, or says the upgrade
        // failed; the file is unchanged and no before-restore copy is made.
        QVERIFY2(error.startsWith(QStringLiteral("不是本版本可以使用的数据文件，缺少："))
                     || error.startsWith(QStringLiteral("数据文件无法升级到本版本")),
                 qPrintable(error));
        if (kind == QLatin1String("column"))
            QVERIFY2(error.contains(QStringLiteral("name")), qPrintable(error));
        QCOMPARE(fileHash(dataFile), before);
        QVERIFY(!QFileInfo::exists(BeforeRestorePath(dataFile)));
        m_fx->dm().connectDatabase(dataFile);
        QCOMPARE(m_fx->scalarOrThrow(QStringLiteral("select count(*) from ss_sale")).toInt(), 9);
    }
    // Staging is cleared whether the file was accepted or refused.
    ClearStaging(inspection.stagingFolder);
}

QTEST_GUILESS_MAIN(TestRestore)
#include "tst_Restore.moc"
