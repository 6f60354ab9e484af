/*
 * Exercises the print-style functions and their two windows against a temporary data folder:
 * loading styles with defaults first, the checks and file copying behind new, imported and edited
 * styles, deleting, restoring from the sample, exporting, the design check, and installing shipped
 * templates. StyleFolder cuts pr_printcfg down to the one seeded row and writes the sample and
 * that row's file. Its addStyle adds rows together with a file holding the style's name, so later
 * reads can tell which file a call touched. Each case builds its own folder. The dialog and window
 * cases drive real widgets, answer message boxes through test::MessageBoxAnswerer, and then read
 * back rows and files.
 */
#include "TestSupport.h"

#include "printing/PrintStyles.h"
#include "printing/report/ReportTemplate.h"
#include "printing/report/ui/ReportDesigner.h"
#include "printing/ui/PrintStyleDialog.h"
#include "printing/ui/PrintStyleWindow.h"
#include "store/ProgramFolder.h"
#include "store/SqlCondition.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTableView>
#include <QtTest>

using namespace qelvo;

namespace {

// Bytes of the sample template. Comparing a style's file against them shows that it was copied
// from the sample rather than left as it was.
const QByteArray kSampleBytes = "<report version=\"1\"><!-- sample --></report>\n";

// Creates any missing parent folders first, then truncates, so rewriting an existing path leaves
// only the new bytes. QVERIFY inside this void helper returns from it and marks the running test
// failed when the file cannot be opened.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// Returns the text "<missing>" for a file that cannot be opened, so a comparison against expected
// bytes fails with a readable value.
QByteArray readFile(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return "<missing>";
    return f.readAll();
}

// A data folder with the sample in Print_bak and the seeded style's file in Print.
struct StyleFolder : test::DataFolderFixture
{
    // Starts from the first shipped style only, so each case adds exactly the styles it needs.
    StyleFolder()
    {
        // The delete runs before the files are written. The seeded row keeps its file name
        // ss_sale1.qrt, which the writes below and restoreAndExport assume.
        dm().writeOrThrow(QStringLiteral("delete from pr_printcfg where RecID<>1"));
        // Overwriting the sample here makes every later copy of it recognisable as kSampleBytes.
        writeFile(SampleTemplatePath(), kSampleBytes);
        writeFile(StyleFilePath(QStringLiteral("ss_sale1.qrt")), "style one");
    }
    // Values are bound, so names holding quotes are stored as given. PrintFile comes from
    // StyleFileName(curno), so the row names the same file the code under test derives for that
    // number.
    void addStyle(qint64 recId, const QString &name, bool isDefault, int curno)
    {
        dm().writeOrThrow(QStringLiteral("insert into pr_printcfg(RecID,stylename,PrintFile,MydefineName,DefaultName,"
                                         "defaultstyle,curno)values(?,?,?,?,?,?,?)"),
                          {recId, name, StyleFileName(curno), QStringLiteral("收据"), QStringLiteral("收据"),
                           isDefault ? 1 : 0, curno});
        // Raises xt_tablekey's maxkey to at least recId through SqlDialect::greaterOf, which
        // builds the larger-of expression for the current backend. Keys the code under test
        // allocates later therefore come after the rows added here, which
        // newStylesTakeConsecutiveNumbers relies on when it expects keys above 2.
        dm().writeOrThrow(
            QStringLiteral("update xt_tablekey set maxkey=%1 where tablename='pr_printcfg'")
                .arg(SqlDialect::greaterOf(dm().backend(), QStringLiteral("maxkey"), QStringLiteral("?"))),
            {recId});
        // The file holds the style's own name, so editChecks can read it back and see that an edit
        // never rewrites the template.
        writeFile(StyleFilePath(StyleFileName(curno)), name.toUtf8());
    }
    int styleCount() { return scalarOrThrow(QStringLiteral("select count(*) from pr_printcfg")).toInt(); }
    // Lists plain and hidden files sorted by name. A stray temporary or hidden file left by a
    // refused save then shows up when two listings are compared.
    QStringList printFiles() { return QDir(PrintFolder()).entryList(QDir::Files | QDir::Hidden, QDir::Name); }
};

// Turns choices into "id:name" text, for example {3, "三"} becomes "3:三", so one list comparison
// checks both order and keys.
QStringList names(const QList<QPair<qint64, QString>> &choices)
{
    QStringList out;
    for (const auto &c : choices)
        out << QString::number(c.first) + QLatin1Char(':') + c.second;
    return out;
}

} // namespace

class TestPrintStyles : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void defaultStylesComeFirst();
    void newStyleChecks_data();
    void newStyleChecks();
    void newStylesTakeConsecutiveNumbers();
    void importCopiesTheChosenFile();
    void importProposesNameWithoutExtension_data();
    void importProposesNameWithoutExtension();
    void editChecks_data();
    void editChecks();
    void deleteRemovesFileAndRow();
    void restoreAndExport();
    void designCheck();
    void storedFileNamesStayInPrintFolder();
    void ensurePrintFoldersNeverOverwrites();
    void dialogEnterOrderAndMessages();
    void windowCommands();
};

// Four added styles, two of them default, come back with every default before every non-default
// and each group in RecID order: 1, 3, 5, then 2, 4. Both LoadStyleChoices and LoadPrintStyles are
// checked.
void TestPrintStyles::defaultStylesComeFirst()
{
    StyleFolder f;
    f.addStyle(2, QStringLiteral("二"), false, 2);
    f.addStyle(3, QStringLiteral("三"), true, 3);
    f.addStyle(4, QStringLiteral("四"), false, 4);
    f.addStyle(5, QStringLiteral("五"), true, 5);
    QCOMPARE(names(LoadStyleChoices(f.dm())), QStringList({"1:收款收据(带明细)", "3:三", "5:五", "2:二", "4:四"}));

    const QList<PrintStyle> styles = LoadPrintStyles(f.dm());
    QStringList order;
    for (const PrintStyle &s : styles)
        order << s.stylename;
    QCOMPARE(order, QStringList({"收款收据(带明细)", "三", "五", "二", "四"}));

    // Marking another style as default through the dialog keeps the first one default too.
    const PrintStyle four = styles.at(4);
    // styles.at(4) is 四, the last entry of the order above. Once it is default it moves into the
    // default group between 3 and 5, and 5 stays default as well.
    QVERIFY(SaveEditedStyle(f.dm(), four, {four.stylename, four.mydefineName, true}).ok);
    QCOMPARE(names(LoadStyleChoices(f.dm())), QStringList({"1:收款收据(带明细)", "3:三", "4:四", "5:五", "2:二"}));
}

// Each row pairs an input with the one expected message, so the rows also fix the order of the
// checks: an empty name comes before a missing sample, a missing sample before a duplicate, and
// duplicates match regardless of letter case.
void TestPrintStyles::newStyleChecks_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("sampleExists");
    QTest::addColumn<QString>("message");
    // Whether focus should go back to the name field; false only for the missing-sample message.
    QTest::addColumn<bool>("focusName");

    QTest::newRow("empty name") << "" << true << "样式名称不能为空！" << true;
    QTest::newRow("empty name before missing sample") << "" << false << "样式名称不能为空！" << true;
    QTest::newRow("duplicate") << "收款收据(带明细)" << true << "样式名称重复！" << true;
    // ABC收据 differs from the added abc收据 only in letter case.
    QTest::newRow("duplicate in other letter case") << "ABC收据" << true << "样式名称重复！" << true;
    QTest::newRow("missing sample before duplicate")
        << "收款收据(带明细)" << false << "模板报表文件不存在或丢失！" << false;
    QTest::newRow("missing sample") << "新样式" << false << "模板报表文件不存在或丢失！" << false;
}

void TestPrintStyles::newStyleChecks()
{
    QFETCH(QString, name);
    QFETCH(bool, sampleExists);
    QFETCH(QString, message);
    QFETCH(bool, focusName);

    // The folder then holds the seeded style and abc收据, hence the count of two expected after
    // every refused save.
    StyleFolder f;
    f.addStyle(2, QStringLiteral("abc收据"), false, 2);
    if (!sampleExists)
        QVERIFY(QFile::remove(SampleTemplatePath()));
    // Taken after the sample may have been removed, so the comparison below only catches files
    // that a refused save created or deleted.
    const QStringList filesBefore = f.printFiles();

    const StyleResult r = SaveNewStyle(f.dm(), {name, QStringLiteral("收据"), false}, SampleTemplatePath());
    QVERIFY(!r.ok);
    QCOMPARE(r.message, message);
    QCOMPARE(r.focusName, focusName);
    // An empty error means the refusal came from the checks, not from a failed database or file
    // step.
    QVERIFY(r.error.isEmpty());
    QCOMPARE(f.styleCount(), 2);
    QCOMPARE(f.printFiles(), filesBefore);
}

// Style numbers continue from the highest curno in use, not from the row count: with curno 6
// taken, the next two new styles get 7 and 8, and NextStyleNumber then reports 9.
void TestPrintStyles::newStylesTakeConsecutiveNumbers()
{
    StyleFolder f;
    // A gap in the numbers and a stale file where the next style's file goes.
    f.addStyle(2, QStringLiteral("旧"), false, 6);
    // ss_sale7.qrt is where style number 7 will go. The later comparison with kSampleBytes shows
    // that SaveNewStyle replaces such a file instead of keeping its old bytes.
    writeFile(StyleFilePath(QStringLiteral("ss_sale7.qrt")), "stale");

    // The apostrophe checks that a name with a quote is saved and read back unchanged.
    const StyleResult a
        = SaveNewStyle(f.dm(), {QStringLiteral("甲'乙"), QStringLiteral("收据A"), true}, SampleTemplatePath());
    QVERIFY2(a.ok, qPrintable(a.message + a.error));
    const StyleResult b
        = SaveNewStyle(f.dm(), {QStringLiteral("zz"), QStringLiteral("收据B"), false}, SampleTemplatePath());
    QVERIFY2(b.ok, qPrintable(b.message + b.error));
    QCOMPARE(a.printFile, QString("ss_sale7.qrt"));
    QCOMPARE(b.printFile, QString("ss_sale8.qrt"));
    QCOMPARE(readFile(StyleFilePath(a.printFile)), kSampleBytes);
    QCOMPARE(readFile(StyleFilePath(b.printFile)), kSampleBytes);
    // The copy is expected to be writable even though it came from the sample.
    QVERIFY(QFileInfo(StyleFilePath(a.printFile)).isWritable());

    const std::optional<PrintStyle> sa = LoadPrintStyle(f.dm(), a.recId);
    QVERIFY(sa);
    QCOMPARE(sa->stylename, QString("甲'乙"));
    QCOMPARE(sa->mydefineName, QString("收据A"));
    // defaultName was not part of the input; SaveNewStyle sets it to 收据 itself.
    QCOMPARE(sa->defaultName, QString("收据"));
    QCOMPARE(sa->printFile, QString("ss_sale7.qrt"));
    QCOMPARE(sa->curno, 7);
    QVERIFY(sa->defaultstyle);
    const std::optional<PrintStyle> sb = LoadPrintStyle(f.dm(), b.recId);
    QVERIFY(sb);
    QCOMPARE(sb->curno, 8);
    QVERIFY(!sb->defaultstyle);
    // addStyle raised the key counter to 2, so both new keys must be above it and different from
    // each other.
    QVERIFY(a.recId != b.recId && a.recId > 2 && b.recId > 2);
    QCOMPARE(NextStyleNumber(f.dm()), 9);
}

// Importing is SaveNewStyle with the chosen file as source instead of the sample. The copy gets
// the next number (2, since the seeded style holds 1), the chosen bytes, and the name
// ImportStyleName derives from the path.
void TestPrintStyles::importCopiesTheChosenFile()
{
    StyleFolder f;
    const QString chosen = f.folder() + QStringLiteral("/外部/我的收据.QRT");
    writeFile(chosen, "imported bytes");
    QFile::setPermissions(chosen, QFileDevice::ReadOwner); // a read-only source stays usable

    const StyleResult r = SaveNewStyle(f.dm(), {ImportStyleName(chosen), QStringLiteral("收据"), false}, chosen);
    QVERIFY2(r.ok, qPrintable(r.message + r.error));
    QCOMPARE(r.printFile, QString("ss_sale2.qrt"));
    QCOMPARE(readFile(StyleFilePath(r.printFile)), QByteArray("imported bytes"));
    // Write permission is expected on the copy even though the source allowed only reading by its
    // owner.
    QVERIFY(QFileInfo(StyleFilePath(r.printFile)).isWritable());
    QCOMPARE(LoadPrintStyle(f.dm(), r.recId)->stylename, QString("我的收据"));

    // The chosen file vanished before saving.
    const StyleResult gone = SaveNewStyle(f.dm(), {QStringLiteral("另一个"), QStringLiteral("收据"), false},
                                          f.folder() + QStringLiteral("/外部/none.qrt"));
    QCOMPARE(gone.message, QString("模板报表文件不存在或丢失！"));
}

// The rows cover both folder separators and both letter cases of the extension. Only the suffix
// after the last dot is dropped, so v1.2.qrt yields v1.2, and a name with no dot is kept whole.
void TestPrintStyles::importProposesNameWithoutExtension_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("name");
    QTest::newRow("upper-case extension") << "/home/u/X.QRT"
                                          << "X";
    QTest::newRow("lower-case extension") << "/home/u/收款收据.qrt"
                                          << "收款收据";
    QTest::newRow("dots in the name") << "/a/b/v1.2.qrt"
                                      << "v1.2";
    QTest::newRow("backslash folders") << "C:\\模板\\Y.qrt"
                                       << "Y";
    QTest::newRow("no extension") << "/a/plain"
                                  << "plain";
}

void TestPrintStyles::importProposesNameWithoutExtension()
{
    QFETCH(QString, path);
    QFETCH(QString, name);
    QCOMPARE(ImportStyleName(path), name);
}

void TestPrintStyles::editChecks_data()
{
    // An empty message marks rows where the edit must succeed.
    QTest::addColumn<QString>("newName");
    QTest::addColumn<QString>("message");
    QTest::newRow("own name") << "样式乙"
                              << "";
    QTest::newRow("own name in other letter case") << "样式乙X"
                                                   << "";
    QTest::newRow("another style's name") << "收款收据(带明细)"
                                          << "样式名称重复！";
    QTest::newRow("empty") << ""
                           << "样式名称不能为空！";
    QTest::newRow("new name") << "样式丙"
                              << "";
}

// Each row edits style 2 to newName with a new title and the default flag set. The row is then
// read back to see that a refused edit changed nothing, the default flag included.
void TestPrintStyles::editChecks()
{
    QFETCH(QString, newName);
    QFETCH(QString, message);

    StyleFolder f;
    // For the letter-case row the stored name is 样式乙x. Renaming it to 样式乙X only changes the case
    // of the style's own name, which must not count as a duplicate of itself.
    f.addStyle(2, newName == QLatin1String("样式乙X") ? QStringLiteral("样式乙x") : QStringLiteral("样式乙"), false, 2);
    // Copied before the edit so the later comparisons have the old values.
    const PrintStyle before = *LoadPrintStyle(f.dm(), 2);

    const StyleResult r = SaveEditedStyle(f.dm(), before, {newName, QStringLiteral("新抬头"), true});
    QCOMPARE(r.message, message);
    const PrintStyle after = *LoadPrintStyle(f.dm(), 2);
    if (message.isEmpty()) {
        QVERIFY(r.ok);
        QCOMPARE(after.stylename, newName);
        QCOMPARE(after.mydefineName, QString("新抬头"));
        QVERIFY(after.defaultstyle);
    } else {
        QVERIFY(!r.ok);
        QVERIFY(r.focusName);
        QCOMPARE(after.stylename, before.stylename);
        QCOMPARE(after.mydefineName, before.mydefineName);
        QVERIFY(!after.defaultstyle);
    }
    // The template and its file name never change here.
    QCOMPARE(after.printFile, before.printFile);
    QCOMPARE(after.curno, before.curno);
    // addStyle wrote the old name into the file, so finding it there shows the edit left the file
    // untouched.
    QCOMPARE(readFile(StyleFilePath(after.printFile)), before.stylename.toUtf8());
}

// Deleting a style removes its row and its own file only; the other style's file must remain.
void TestPrintStyles::deleteRemovesFileAndRow()
{
    StyleFolder f;
    f.addStyle(2, QStringLiteral("二"), false, 2);
    f.addStyle(3, QStringLiteral("三"), false, 3);
    QVERIFY(DeleteStyle(f.dm(), *LoadPrintStyle(f.dm(), 2)));
    QVERIFY(!LoadPrintStyle(f.dm(), 2));
    QVERIFY(!QFile::exists(StyleFilePath(QStringLiteral("ss_sale2.qrt"))));
    QVERIFY(QFile::exists(StyleFilePath(QStringLiteral("ss_sale3.qrt"))));

    // File already gone: the row goes all the same.
    QVERIFY(QFile::remove(StyleFilePath(QStringLiteral("ss_sale3.qrt"))));
    // DeleteStyle still reports success when the file is already gone, and the row is removed.
    QVERIFY(DeleteStyle(f.dm(), *LoadPrintStyle(f.dm(), 3)));
    QVERIFY(!LoadPrintStyle(f.dm(), 3));
    // Only the seeded style remains.
    QCOMPARE(f.styleCount(), 1);
}

// Starts from the seeded style, whose file holds "style one" and whose export name is its style
// name plus .qrt.
void TestPrintStyles::restoreAndExport()
{
    StyleFolder f;
    PrintStyle one = *LoadPrintStyle(f.dm(), 1);

    // Export copies the template, replacing a file already at the chosen place.
    const QString target = f.folder() + QStringLiteral("/导出/") + ExportFileName(one);
    QCOMPARE(ExportFileName(one), QString("收款收据(带明细).qrt"));
    // An older file already at the target checks that export replaces it.
    writeFile(target, "older export");
    QCOMPARE(ExportStyle(one, target), QString("导出成功！"));
    QCOMPARE(readFile(target), QByteArray("style one"));

    // Restore puts the sample in place of the style's file; the row stays as it was.
    QCOMPARE(RestoreStyle(one), QString("恢复成功！"));
    QCOMPARE(readFile(StyleFilePath(one.printFile)), kSampleBytes);
    QCOMPARE(LoadPrintStyle(f.dm(), 1)->printFile, QString("ss_sale1.qrt"));
    // Also when the style's file had gone missing.
    QVERIFY(QFile::remove(StyleFilePath(one.printFile)));
    QCOMPARE(RestoreStyle(one), QString("恢复成功！"));
    QCOMPARE(readFile(StyleFilePath(one.printFile)), kSampleBytes);

    QVERIFY(QFile::remove(StyleFilePath(one.printFile)));
    // With the style's file removed, export fails with the missing-file message and leaves the
    // earlier export at the target as it was.
    QCOMPARE(ExportStyle(one, target), QString("报表文件不存在或丢失！"));
    QCOMPARE(readFile(target), QByteArray("style one"));

    QVERIFY(QFile::remove(SampleTemplatePath()));
    // With the sample removed, restore has nothing to copy and reports the missing file.
    QCOMPARE(RestoreStyle(one), QString("报表文件不存在或丢失！"));
    // With printFile empty, restore gives the selection message even though the sample is also
    // missing, so the empty-name check comes first.
    one.printFile.clear();
    QCOMPARE(RestoreStyle(one), QString("请选择您要恢复的报表！"));
}

void TestPrintStyles::designCheck()
{
    StyleFolder f;
    PrintStyle one = *LoadPrintStyle(f.dm(), 1);
    // An empty string means the style can be designed; otherwise the text is the message to show.
    QCOMPARE(CheckStyleForDesign(one), QString());
    QVERIFY(QFile::remove(StyleFilePath(one.printFile)));
    QCOMPARE(CheckStyleForDesign(one), QString("报表文件不存在或丢失！"));
    one.printFile.clear();
    QCOMPARE(CheckStyleForDesign(one), QString("请选择您要编辑的报表！"));
}

// A stored PrintFile of ../victim.qrt must resolve to a file directly inside the print folder.
// Restore and delete then act there, and the file of the same name one folder up keeps its bytes.
void TestPrintStyles::storedFileNamesStayInPrintFolder()
{
    StyleFolder f;
    writeFile(f.folder() + QStringLiteral("/victim.qrt"), "keep me");
    f.dm().writeOrThrow(QStringLiteral("update pr_printcfg set PrintFile='../victim.qrt' where RecID=1"));
    const PrintStyle one = *LoadPrintStyle(f.dm(), 1);
    QCOMPARE(StyleFilePath(one.printFile), PrintFolder() + QStringLiteral("/victim.qrt"));
    QCOMPARE(RestoreStyle(one), QString("恢复成功！"));
    QVERIFY(DeleteStyle(f.dm(), one));
    QCOMPARE(readFile(f.folder() + QStringLiteral("/victim.qrt")), QByteArray("keep me"));
}

void TestPrintStyles::ensurePrintFoldersNeverOverwrites()
{
    // Uses the plain fixture without StyleFolder's rows and files, plus a separate folder standing
    // for the shipped copy.
    test::DataFolderFixture f;
    QTemporaryDir shipped;
    writeFile(shipped.path() + QStringLiteral("/Print/ss_sale1.qrt"), "shipped one");
    writeFile(shipped.path() + QStringLiteral("/Print/form.png"), "png");
    writeFile(shipped.path() + QStringLiteral("/Print_bak/Sample.qrt"), "shipped sample");
    // The shipped template is readable by its owner only; the installed copy must be writable
    // anyway.
    QFile::setPermissions(shipped.path() + QStringLiteral("/Print/ss_sale1.qrt"), QFileDevice::ReadOwner);
    // A file the user already has in Print, which installing must not overwrite.
    writeFile(f.folder() + QStringLiteral("/Print/form.png"), "user picture");

    // Copies shipped files only where the data folder lacks them: ss_sale1.qrt and the sample
    // arrive, and the user's form.png stays.
    QVERIFY(EnsurePrintFolders(shipped.path()));
    QCOMPARE(readFile(StyleFilePath(QStringLiteral("ss_sale1.qrt"))), QByteArray("shipped one"));
    QVERIFY(QFileInfo(StyleFilePath(QStringLiteral("ss_sale1.qrt"))).isWritable());
    QCOMPARE(readFile(StyleFilePath(QStringLiteral("form.png"))), QByteArray("user picture"));
    QCOMPARE(readFile(SampleTemplatePath()), QByteArray("shipped sample"));

    // A user's changes survive the next start.
    writeFile(StyleFilePath(QStringLiteral("ss_sale1.qrt")), "designed by user");
    // Removing the sample checks that a second run restores a missing file while keeping the
    // user's edited style file.
    QVERIFY(QFile::remove(SampleTemplatePath()));
    QVERIFY(EnsurePrintFolders(shipped.path()));
    QCOMPARE(readFile(StyleFilePath(QStringLiteral("ss_sale1.qrt"))), QByteArray("designed by user"));
    QCOMPARE(readFile(SampleTemplatePath()), QByteArray("shipped sample"));
    // Print ends with exactly ss_sale1.qrt and form.png; the sample sits in its own folder, so
    // nothing else may appear.
    QCOMPARE(QDir(PrintFolder()).entryList(QDir::Files | QDir::Hidden).size(), 2);
}

// Drives the dialog in New mode with real key clicks: the fixed fields it starts with, Enter
// moving focus down the form, and the messages a refused save shows before a valid save is
// accepted. Edit and Import mode follow.
void TestPrintStyles::dialogEnterOrderAndMessages()
{
    StyleFolder f;
    PrintStyleDialog dialog(f.dm(), PrintStyleDialog::Mode::New);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowActive(&dialog));
    QCOMPARE(dialog.windowTitle(), QString("编辑样式"));
    // The type box is disabled and holds only 收据, which is also the default of the title field.
    QVERIFY(!dialog.typeBox()->isEnabled());
    QCOMPARE(dialog.typeBox()->count(), 1);
    QCOMPARE(dialog.typeBox()->currentText(), QString("收据"));
    QCOMPARE(dialog.titleEdit()->text(), QString("收据"));
    QVERIFY(dialog.nameEdit()->text().isEmpty());
    QCOMPARE(dialog.nameEdit()->maxLength(), 50);
    QCOMPARE(dialog.titleEdit()->maxLength(), 50);
    QVERIFY(dialog.fileEdit()->isReadOnly());

    // Enter walks name -> title -> file -> save; Enter on save saves.
    QTRY_COMPARE(QApplication::focusWidget(), dialog.nameEdit());
    QTest::keyClick(dialog.nameEdit(), Qt::Key_Return);
    QCOMPARE(QApplication::focusWidget(), dialog.titleEdit());
    QTest::keyClick(dialog.titleEdit(), Qt::Key_Return);
    QCOMPARE(QApplication::focusWidget(), dialog.fileEdit());
    QTest::keyClick(dialog.fileEdit(), Qt::Key_Return);
    QCOMPARE(QApplication::focusWidget(), dialog.saveButton());
    QVERIFY(dialog.isVisible());

    // From here on, message boxes are answered by test::MessageBoxAnswerer, which records their
    // texts and titles.
    test::MessageBoxAnswerer answers;
    // Enter on the save button saves with an empty name; the dialog stays open and puts focus back
    // on the name field.
    QTest::keyClick(dialog.saveButton(), Qt::Key_Return);
    QTRY_COMPARE(answers.texts, QStringList({"样式名称不能为空！"}));
    QCOMPARE(answers.titles, QStringList({"提示"}));
    QCOMPARE(dialog.focusWidget(), dialog.nameEdit());
    QVERIFY(dialog.isVisible());

    // The seeded style's name, so the save is refused as a duplicate.
    test::TypeText(dialog.nameEdit(), QStringLiteral("收款收据(带明细)"));
    dialog.saveButton()->click();
    QTRY_COMPARE(answers.texts.size(), 2);
    QCOMPARE(answers.texts.last(), QString("样式名称重复！"));
    QCOMPARE(answers.titles.last(), QString("提示"));
    QVERIFY(dialog.isVisible());

    // A new name plus the default flag makes the save succeed. The style takes number 2 and the
    // file ss_sale2.qrt, because the folder holds only the seeded style.
    dialog.nameEdit()->setText(QStringLiteral("第二样式"));
    dialog.defaultBox()->setChecked(true);
    dialog.saveButton()->click();
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    const PrintStyle saved = *LoadPrintStyle(f.dm(), dialog.savedRecId());
    QCOMPARE(saved.stylename, QString("第二样式"));
    QCOMPARE(saved.printFile, QString("ss_sale2.qrt"));
    QVERIFY(saved.defaultstyle);

    // Edit mode starts from the row and leaves the file alone.
    PrintStyleDialog edit(f.dm(), PrintStyleDialog::Mode::Edit, saved);
    QCOMPARE(edit.nameEdit()->text(), QString("第二样式"));
    QCOMPARE(edit.fileEdit()->text(), QString("ss_sale2.qrt"));
    QVERIFY(edit.defaultBox()->isChecked());
    edit.saveButton()->click();
    QCOMPARE(edit.result(), int(QDialog::Accepted));

    // Import mode proposes the file's name.
    PrintStyleDialog import(f.dm(), PrintStyleDialog::Mode::Import, {}, QStringLiteral("/x/外来.QRT"));
    QCOMPARE(import.nameEdit()->text(), QString("外来"));
    QCOMPARE(import.titleEdit()->text(), QString("收据"));
    import.saveButton()->click();
    QTRY_COMPARE(answers.texts.size(), 3);
    QCOMPARE(answers.texts.last(), QString("模板报表文件不存在或丢失！"));
    QVERIFY(import.result() != QDialog::Accepted);
}

// Drives the main style window: its model columns and default check boxes, then import, export,
// delete, restore and design. File choosers and modal dialogs are replaced so nothing waits for a
// user.
void TestPrintStyles::windowCommands()
{
    StyleFolder f;
    f.addStyle(2, QStringLiteral("二"), false, 2);
    PrintStyleWindow w(f.dm());
    w.show();
    QCOMPARE(w.windowTitle(), QString("打印配置"));
    // Two rows: the seeded style and 二.
    QCOMPARE(w.model()->rowCount(), 2);
    QStringList headers;
    for (int c = 0; c < w.model()->columnCount(); ++c)
        headers << w.model()->headerData(c, Qt::Horizontal).toString();
    QCOMPARE(headers, QStringList({"样式名称", "自定义抬头", "打印文件", "默认样式"}));
    QCOMPARE(w.model()->index(0, 2).data().toString(), QString("ss_sale1.qrt"));
    // The default column shows the flag as a check state, not as text.
    QCOMPARE(w.model()->index(0, 3).data(Qt::CheckStateRole).toInt(), int(Qt::Checked));
    QCOMPARE(w.model()->index(1, 3).data(Qt::CheckStateRole).toInt(), int(Qt::Unchecked));
    QCOMPARE(w.currentStyle()->recId, 1);

    // Import through the chosen file: the dialog proposes the name, saving adds the row.
    const QString chosen = f.folder() + QStringLiteral("/Z样式.QRT");
    writeFile(chosen, "z");
    // setOpenFileChooser replaces the open-file dialog with a function that returns the chosen
    // path.
    w.setOpenFileChooser([&](QWidget *) { return chosen; });
    QString proposed;
    // The handler receives each modal widget. It returns false for anything but PrintStyleDialog;
    // for the dialog it records the proposed name and clicks save.
    test::WhenModalShown([&](QWidget *modal) {
        auto *dialog = qobject_cast<PrintStyleDialog *>(modal);
        if (!dialog)
            return false;
        proposed = dialog->nameEdit()->text();
        dialog->saveButton()->click();
        return true;
    });
    w.importStyle();
    QCOMPARE(proposed, QString("Z样式"));
    QCOMPARE(w.model()->rowCount(), 3);
    // After the import the new style is the current one, which the following export and delete act
    // on.
    QCOMPARE(w.currentStyle()->stylename, QString("Z样式"));
    QCOMPARE(readFile(StyleFilePath(w.currentStyle()->printFile)), QByteArray("z"));

    // Export proposes the style's name.
    QString proposedExport;
    const QString exportPath = f.folder() + QStringLiteral("/out.qrt");
    // The save chooser receives the proposed file name, recorded here, and answers with a fixed
    // path.
    w.setSaveFileChooser([&](QWidget *, const QString &name) {
        proposedExport = name;
        return exportPath;
    });
    // Answers No to every question until told otherwise, so the first delete is declined.
    test::MessageBoxAnswerer answers(QMessageBox::No);
    w.exportStyle();
    QCOMPARE(proposedExport, QString("Z样式.qrt"));
    QTRY_COMPARE(answers.texts, QStringList({"导出成功！"}));
    QCOMPARE(readFile(exportPath), QByteArray("z"));

    // Delete answered No keeps everything; Yes removes row and file.
    const QString file = StyleFilePath(w.currentStyle()->printFile);
    // Declined: the question is the only new message, and the row count stays at three.
    w.deleteStyle();
    QTRY_COMPARE(answers.texts.size(), 2);
    QCOMPARE(answers.texts.last(), QString("是否确定删除？"));
    QCOMPARE(answers.titles.last(), QString("询问"));
    QCOMPARE(w.model()->rowCount(), 3);
    answers.setAnswer(QMessageBox::Yes);
    w.deleteStyle();
    // The confirmed delete adds only its question to the recorded texts, with no result message,
    // and removes the row and the file.
    QTRY_COMPARE(answers.texts.size(), 3);
    QCOMPARE(w.model()->rowCount(), 2);
    QVERIFY(!QFile::exists(file));

    // Restore asks first, then reports.
    w.selectRecId(2);
    // Restore asks, is answered Yes, and then reports. Texts 4 and 5 are the question and the
    // result, and ss_sale2.qrt now holds the sample bytes.
    w.restoreStyle();
    QTRY_COMPARE(answers.texts.size(), 5);
    QCOMPARE(answers.texts.mid(3), QStringList({"是否确定恢复默认样式？", "恢复成功！"}));
    QCOMPARE(readFile(StyleFilePath(QStringLiteral("ss_sale2.qrt"))), kSampleBytes);

    // Designing opens the designer on the style's template and prints nothing.
    report::ReportTemplate real;
    // A one-page template saved over ss_sale2.qrt replaces the sample bytes restored above, giving
    // the designer a file written by ReportTemplate itself.
    real.pages.append(report::ReportPage());
    QVERIFY(real.saveFile(StyleFilePath(QStringLiteral("ss_sale2.qrt"))));
    QString designerTitle;
    // Rejects the designer as soon as it is shown, keeping its title to see which file it opened.
    test::WhenModalShown([&](QWidget *modal) {
        auto *designer = qobject_cast<report::ReportDesignerDialog *>(modal);
        if (!designer)
            return false;
        designerTitle = designer->windowTitle();
        designer->reject();
        return true;
    });
    // Designing must add no log entry and show no message, so the log count is taken first.
    const int logsBefore = f.scalarOrThrow("select count(*) from xt_log").toInt();
    w.designStyle();
    QVERIFY2(designerTitle.contains("ss_sale2.qrt"), qPrintable(designerTitle));
    QCOMPARE(answers.texts.size(), 5);
    QCOMPARE(f.scalarOrThrow("select count(*) from xt_log").toInt(), logsBefore);

    // Designing a style whose file is missing reports it.
    QVERIFY(QFile::remove(StyleFilePath(QStringLiteral("ss_sale2.qrt"))));
    // With the file removed, designStyle shows the missing-file message instead of opening the
    // designer.
    w.designStyle();
    QTRY_COMPARE(answers.texts.size(), 6);
    QCOMPARE(answers.texts.last(), QString("报表文件不存在或丢失！"));
}

QTEST_MAIN(TestPrintStyles)
#include "tst_PrintStyles.moc"
