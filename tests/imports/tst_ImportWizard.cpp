/*
 * Exercises ImportWizard through its steps: 0 picks the file, 1 maps sheet columns to fields, and
 * 2 shows the success and error lists. Input files are built with libxlsxwriter or written as raw
 * bytes or CSV text, and the imported rows are then checked in the fixture's database. OpenedFiles
 * catches files the wizard hands to the desktop. ZipEntryText reads one member out of an xlsx
 * archive with libzip. MessageBoxAnswerer and FileNameAnswerer answer the message boxes and file
 * dialogs, so no window waits on a person.
 */
#include "TestSupport.h"

#include "imports/Importer.h"
#include "imports/Workbook.h"
#include "imports/ui/ImportWizard.h"

#include <QComboBox>
#include <QDesktopServices>
#include <QFileInfo>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QProgressDialog>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

#include <xlsxwriter.h>
#include <zip.h>

using namespace qelvo;

namespace {

// Records the files the program hands to the desktop instead of opening them.
class OpenedFiles : public QObject
{
    Q_OBJECT

public:
    // Registering a handler for the "file" scheme routes QDesktopServices::openUrl on local files
    // to open(). The destructor removes it, so the handler never outlives the object.
    OpenedFiles() { QDesktopServices::setUrlHandler(QStringLiteral("file"), this, "open"); }
    ~OpenedFiles() override { QDesktopServices::unsetUrlHandler(QStringLiteral("file")); }
    QStringList paths;

public Q_SLOTS:
    void open(const QUrl &url) { paths << url.toLocalFile(); }
};

void writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    // On failure QVERIFY only returns from this helper, so the calling test goes on; the file
    // closes when f leaves scope.
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// Returns an empty string when the archive cannot be opened or the entry is absent. The entry is
// read in 4096-byte chunks until zip_fread returns 0 or an error.
QString ZipEntryText(const QString &path, const char *entry)
{
    int error = 0;
    zip_t *z = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY, &error);
    if (!z)
        return {};
    QByteArray bytes;
    if (zip_file_t *f = zip_fopen(z, entry, 0)) {
        char buffer[4096];
        zip_int64_t got;
        while ((got = zip_fread(f, buffer, sizeof buffer)) > 0)
            bytes.append(buffer, qsizetype(got));
        zip_fclose(f);
    }
    // The archive was opened read-only, so it is closed by discarding, with nothing written.
    zip_discard(z);
    return QString::fromUtf8(bytes);
}

// The header goes in row 0 and data rows start at row 1 of a sheet named "房间". Every cell is
// written as a string.
void writeRoomsXlsx(const QString &path, const QStringList &header, const QList<QStringList> &rows)
{
    lxw_workbook *wb = workbook_new(QFile::encodeName(path).constData());
    lxw_worksheet *ws = workbook_add_worksheet(wb, "房间");
    for (int c = 0; c < header.size(); ++c)
        worksheet_write_string(ws, 0, lxw_col_t(c), header.at(c).toUtf8().constData(), nullptr);
    for (int r = 0; r < rows.size(); ++r) {
        for (int c = 0; c < rows.at(r).size(); ++c)
            worksheet_write_string(ws, lxw_row_t(r + 1), lxw_col_t(c), rows.at(r).at(c).toUtf8().constData(), nullptr);
    }
    // workbook_close writes the file, and its result is compared as an int so a failure prints the
    // error number.
    QCOMPARE(int(workbook_close(wb)), int(LXW_NO_ERROR));
}

} // namespace

class TestImportWizard : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void importsRoomsByKeyboard();
    void firstStepRefusals_data();
    void firstStepRefusals();
    void readingCanBeCancelled();
    void requiredFieldChosenByHand();
    void resultListsExported();
    void templatesMatchTheFields_data();
    void templatesMatchTheFields();
};

void TestImportWizard::importsRoomsByKeyboard()
{
    test::DataFolderFixture data;
    const QString file = data.folder() + "/rooms.xlsx";
    // The third data row repeats room 301, so it should be refused as a duplicate while the first
    // two import.
    writeRoomsXlsx(file, {"房间号(房号)", "名称", "单位", "备注"},
                   {{"301", "大床房", "间", "A"}, {"302", "双床房", "间", "B"}, {"301", "重复", "", ""}});
    test::MessageBoxAnswerer boxes;
    ImportWizard wizard(data.dm(), ImportKind::Rooms);
    wizard.show();
    QVERIFY(QTest::qWaitForWindowExposed(&wizard));
    QCOMPARE(wizard.kindBox()->currentText(), QStringLiteral("房间资料"));
    QVERIFY(!wizard.backButton()->isEnabled());

    wizard.fileEdit()->setFocus();
    test::TypeText(wizard.fileEdit(), file);
    // Enter in the file field opens the workbook and advances to step 1 without pressing Next.
    QTest::keyClick(wizard.fileEdit(), Qt::Key_Return);
    QCOMPARE(boxes.texts, QStringList());
    QCOMPARE(wizard.step(), 1);
    QCOMPARE(wizard.sheetBox()->currentText(), QStringLiteral("房间"));
    // Columns were matched to fields by header text; field 2 found no column and stays blank.
    QCOMPARE(wizard.fieldBox(0)->currentText(), QStringLiteral("房间号(房号)"));
    QCOMPARE(wizard.fieldBox(6)->currentText(), QStringLiteral("备注"));
    QCOMPARE(wizard.fieldBox(2)->currentText(), QString());

    // Enter in a field box runs the import and lands on the results.
    QTest::keyClick(wizard.fieldBox(0), Qt::Key_Return);
    QCOMPARE(wizard.step(), 2);
    QVERIFY(!wizard.nextButton()->isEnabled());
    QCOMPARE(wizard.successList()->count(), 2);
    QCOMPARE(wizard.errorList()->count(), 1);
    // Rows are numbered from the first data row, so the repeated 301 is row 3.
    QCOMPARE(wizard.errorList()->item(0)->text(), QStringLiteral("导入失败！行(3)房号重复！"));
    QCOMPARE(wizard.progressBar()->value(), wizard.progressBar()->maximum());
    QCOMPARE(test::TextColumn(data.dm(), "select tablecode||':'||name||':'||remark from aa_goods order by goodsid")
                 .join(u','),
             QStringLiteral("301:大床房:A,302:双床房:B"));
    // The unit "间" is used by two rooms but created only once.
    QCOMPARE(data.scalarOrThrow("select count(*) from aa_unit where name='间'").toInt(), 1);

    // Escape closes the wizard from the results step.
    QTest::keyClick(&wizard, Qt::Key_Escape);
    QVERIFY(!wizard.isVisible());
}

void TestImportWizard::firstStepRefusals_data()
{
    // Each row gives a file name, the bytes to write to it, and the start of the expected message.
    QTest::addColumn<QString>("fileName"); // below the data folder; "" types nothing
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("message");
    QTest::newRow("no file") << "" << QByteArray() << "请选择您要导入的文件！";
    QTest::newRow("missing file") << "nowhere.xls" << QByteArray() << "您要导入的文件不存在，请重新选择！";
    // These 16 bytes are written as the file's whole content, and opening them must fail with the
    // error message.
    QTest::newRow("not a workbook") << "bad.xls" << QByteArray("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1 broken", 16)
                                    << "您要导入的文件错误，请重新选择！\r\n原因：";
    // The only line is a single comma, so the sheet has no usable headers.
    QTest::newRow("empty csv") << "empty.csv" << QByteArray(",\r\n") << "您要导入的文件错误，请重新选择！\r\n原因：";
}

void TestImportWizard::firstStepRefusals()
{
    QFETCH(QString, fileName);
    QFETCH(QByteArray, content);
    QFETCH(QString, message);
    test::DataFolderFixture data;
    QString path;
    // An empty name leaves the path empty; a name with empty content gives a path to a file that
    // is never written.
    if (!fileName.isEmpty()) {
        path = data.folder() + '/' + fileName;
        if (!content.isEmpty())
            writeBytes(path, content);
    }
    test::MessageBoxAnswerer boxes;
    ImportWizard wizard(data.dm(), ImportKind::Customers);
    wizard.show();
    wizard.fileEdit()->setText(path);
    QTest::mouseClick(wizard.nextButton(), Qt::LeftButton);
    // A file that fails is reported once, whether it failed on opening or on reading.
    QVERIFY(!boxes.texts.isEmpty());
    QVERIFY2(boxes.texts.constLast().startsWith(message), qPrintable(boxes.texts.join('|')));
    QCOMPARE(boxes.titles.constLast(), QStringLiteral("提示"));
    QCOMPARE(wizard.step(), 0);
    // Nothing is imported into aa_company when the first step refuses the file.
    QCOMPARE(data.scalarOrThrow("select count(*) from aa_company").toInt(), 0);
    // A file that cannot be read leaves its name and the reason in the error log.
    if (!content.isEmpty())
        QVERIFY2(test::ErrorLogText(data.folder()).contains(fileName), qPrintable(test::ErrorLogText(data.folder())));
}

void TestImportWizard::readingCanBeCancelled()
{
    test::DataFolderFixture data;
    const QString file = data.folder() + "/big.csv";
    // 300000 data rows make the read long enough for the timer below to catch the progress window.
    writeBytes(file, QByteArray("房号\r\n") + QByteArray("101\r\n").repeated(300000));
    test::MessageBoxAnswerer boxes;
    ImportWizard wizard(data.dm(), ImportKind::Rooms);
    wizard.show();
    wizard.fileEdit()->setText(file);

    // The sheet is read while the window keeps handling events: its progress window is up
    // with "取消", and pressing it drops the read.
    QStringList texts;
    QProgressDialog *last = nullptr;
    bool focusLost = false;
    bool cancel = true;
    // A zero-interval timer fires whenever the event loop turns during the read, so it samples the
    // progress window as it changes.
    QTimer watch;
    watch.setInterval(0);
    connect(&watch, &QTimer::timeout, &wizard, [&] {
        QProgressDialog *progress = wizard.readingProgress();
        // Ticks showing the same window with the same label are skipped, so each phase's text is
        // recorded once.
        if (!progress || (progress == last && texts.constLast() == progress->labelText()))
            return;
        last = progress;
        texts << progress->labelText();
        QVERIFY(!wizard.nextButton()->isEnabled());
        // The progress window takes the focus from the file field, which then reports its
        // edit finished again: that must not start a second read.
        if (!focusLost) {
            focusLost = true;
            QTimer::singleShot(0, wizard.fileEdit(), [&wizard] { Q_EMIT wizard.fileEdit()->editingFinished(); });
        }
        // Only the sheet-reading phase is cancelled; opening the file is left to finish.
        if (cancel && progress->labelText().contains(QStringLiteral("工作表"))) {
            QPushButton *button = progress->findChild<QPushButton *>();
            QVERIFY(button);
            QCOMPARE(button->text(), QStringLiteral("取消"));
            button->click();
        }
    });
    watch.start();
    QTest::mouseClick(wizard.nextButton(), Qt::LeftButton);
    // After the click the read has ended: both phases were seen once, the re-emitted
    // editingFinished started no second read, and the wizard is back on step 0 with Next enabled.
    QCOMPARE(texts, QStringList({"正在打开文件，请稍候......", "正在读取工作表，请稍候......"}));
    QCOMPARE(wizard.step(), 0);
    QCOMPARE(boxes.texts, QStringList());
    QVERIFY(wizard.nextButton()->isEnabled());
    QVERIFY(!wizard.readingProgress());

    // Not cancelled, the same read goes on to the fields.
    cancel = false;
    QTest::mouseClick(wizard.nextButton(), Qt::LeftButton);
    QCOMPARE(wizard.step(), 1);
    QCOMPARE(boxes.texts, QStringList());
}

void TestImportWizard::requiredFieldChosenByHand()
{
    test::DataFolderFixture data;
    const QString file = data.folder() + "/客户.csv";
    writeBytes(file, QStringLiteral("代码,名称\r\nK1,甲\r\n").toUtf8());
    test::MessageBoxAnswerer boxes;
    ImportWizard wizard(data.dm(), ImportKind::Customers);
    wizard.show();
    // The file dialog opened by chooseFile is answered with the CSV, whose base name "客户" becomes
    // the sheet name.
    test::FileNameAnswerer names({file});
    wizard.chooseFile();
    QCOMPARE(wizard.sheetBox()->currentText(), QStringLiteral("客户"));
    QTest::keyClick(wizard.nextButton(), Qt::Key_Space);
    QCOMPARE(wizard.step(), 1);
    QCOMPARE(wizard.fieldBox(0)->currentIndex(), 0); // "*编号" found nothing
    // With the required field unmapped, Enter is refused with the required-fields message and the
    // wizard stays on step 1.
    QTest::keyClick(wizard.fieldBox(1), Qt::Key_Return);
    QCOMPARE(boxes.texts, QStringList{QString::fromUtf8(kRequiredFieldsMessage)});
    QCOMPARE(wizard.step(), 1);

    wizard.fieldBox(0)->setFocus();
    // Down moves from the blank first entry to the first column, "代码".
    QTest::keyClick(wizard.fieldBox(0), Qt::Key_Down); // "代码"
    QCOMPARE(wizard.fieldBox(0)->currentText(), QStringLiteral("代码"));
    QTest::keyClick(wizard.fieldBox(0), Qt::Key_Return);
    QCOMPARE(wizard.step(), 2);
    QCOMPARE(data.scalarOrThrow("select name from aa_company where tablecode='K1'").toString(), QStringLiteral("甲"));

    // Back one panel at a time.
    QTest::mouseClick(wizard.backButton(), Qt::LeftButton);
    QCOMPARE(wizard.step(), 1);
}

void TestImportWizard::resultListsExported()
{
    test::DataFolderFixture data;
    const QString file = data.folder() + "/m.csv";
    writeBytes(file, QStringLiteral("方式\r\n现金\r\n云闪付\r\n").toUtf8());
    test::MessageBoxAnswerer boxes;
    OpenedFiles opened;
    ImportWizard wizard(data.dm(), ImportKind::PaymentMethods);
    wizard.show();
    wizard.fileEdit()->setText(file);
    QTest::mouseClick(wizard.nextButton(), Qt::LeftButton);
    // The second click imports using the automatic mapping.
    QTest::mouseClick(wizard.nextButton(), Qt::LeftButton);
    QCOMPARE(wizard.step(), 2);

    const QString errors = data.folder() + "/chosen/errors.txt";
    QDir().mkpath(QFileInfo(errors).absolutePath());
    // File dialogs are answered in order; the second answer is empty, which cancels the success
    // export.
    test::FileNameAnswerer names({errors, QString()});
    wizard.exportErrors();
    wizard.exportSuccesses(); // cancelled: nothing written, nothing opened
    QCOMPARE(names.captions, QStringList({"导出错误信息(Txt)", "导出成功信息(Txt)"}));
    QFile f(errors);
    QVERIFY(f.open(QIODevice::ReadOnly));
    // The error list is written as UTF-8 with CRLF line ends, and the written file is then handed
    // to the desktop.
    QCOMPARE(QString::fromUtf8(f.readAll()), QStringLiteral("导入失败！行(1)收款方式重复！\r\n"));
    QCOMPARE(opened.paths, QStringList{errors});
    // The cancelled export created no success file in the data folder.
    QVERIFY(!QFileInfo::exists(data.folder() + "/InDataSuccess.txt"));
}

void TestImportWizard::templatesMatchTheFields_data()
{
    QTest::addColumn<int>("kind");
    QTest::newRow("rooms") << int(ImportKind::Rooms);
    QTest::newRow("customers") << int(ImportKind::Customers);
    QTest::newRow("payment methods") << int(ImportKind::PaymentMethods);
}

void TestImportWizard::templatesMatchTheFields()
{
    QFETCH(int, kind);
    test::DataFolderFixture data;
    // The templates shipped beside the test executable are passed to templatePath.
    const QString shipped = QFileInfo(QStringLiteral(QELVO_EXECUTABLE)).absolutePath() + "/Template";
    const QString path = ImportWizard::templatePath(ImportKind(kind), shipped);
    // The data folder gets its own copy of the template made at build time.
    QCOMPARE(path, data.folder() + "/Template/" + ImportTemplateName(ImportKind(kind)));
    auto book = OpenWorkbook(path);
    const SheetRows sheet = book->readSheet(book->sheetNames().constFirst());
    // AutoMatch gives -1 for a field with no matching column, so every field must find its header.
    const QList<int> mapping = AutoMatch(ImportKind(kind), sheet.columns);
    QVERIFY(!mapping.contains(-1));
    // The example is a note on the headers, not a row: a template filled in and imported
    // brings no example data along.
    QCOMPARE(sheet.rows.size(), 0);
    // The example text lives in the sheet's cell comments, which the xlsx stores in
    // xl/comments1.xml.
    QVERIFY(ZipEntryText(path, "xl/comments1.xml").contains("例如："));

    OpenedFiles opened;
    ImportWizard wizard(data.dm(), ImportKind(kind));
    // The template button opens the data folder's copy returned by templatePath.
    QTest::mouseClick(wizard.templateButton(), Qt::LeftButton);
    QCOMPARE(opened.paths, QStringList{path});
}

QTEST_MAIN(TestImportWizard)
#include "tst_ImportWizard.moc"
