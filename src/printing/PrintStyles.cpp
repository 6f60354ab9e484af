/*
 * Manages receipt print styles, each a pr_printcfg row tied to a template file in the Print
 * folder, plus the Print_bak sample used to create or restore them. Loaders turn rows into
 * PrintStyle values and let DbError escape. The save, delete, restore and export commands combine
 * database writes with file copies, and every copy goes through CopyFileOverwriting, which writes
 * a temporary file and renames it over the target. File names read from rows reach the disk only
 * through StyleFilePath. The two save functions log database failures and return them in
 * StyleResult.error instead of throwing.
 */
#include "printing/PrintStyles.h"

#include "store/DbError.h"
#include "store/ErrorLog.h"
#include "store/ProgramFolder.h"
#include "store/ShareDM.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QUuid>

namespace qelvo {

namespace {

// Shared by design, restore and export whenever a template file is absent.
const QString kMissingFile = QStringLiteral("报表文件不存在或丢失！");

// Columns are read by name, so this works with the select * queries; any nonzero defaultstyle
// counts as set.
PrintStyle styleFrom(const QSqlQuery &q)
{
    const QSqlRecord rec = q.record();
    PrintStyle s;
    s.recId = rec.value(QStringLiteral("RecID")).toLongLong();
    s.stylename = rec.value(QStringLiteral("stylename")).toString();
    s.printFile = rec.value(QStringLiteral("PrintFile")).toString();
    s.mydefineName = rec.value(QStringLiteral("MydefineName")).toString();
    s.defaultName = rec.value(QStringLiteral("DefaultName")).toString();
    s.defaultstyle = rec.value(QStringLiteral("defaultstyle")).toInt() != 0;
    s.curno = rec.value(QStringLiteral("curno")).toInt();
    return s;
}

// A file copied from the resources or a read-only folder keeps its read-only mode;
// templates in Print/ must stay writable for the designer.
void makeWritable(const QString &path)
{
    // Adds owner read and write to the file's existing permissions and leaves the other bits as
    // they are; the result of setPermissions is not checked.
    QFile::setPermissions(path, QFile::permissions(path) | QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

// Name already taken by another row (names compare without regard to letter case).
bool nameTaken(TShareDM1 &dm, const QString &name, qint64 exceptRecId)
{
    // SaveNewStyle passes 0 as exceptRecId, and SaveEditedStyle passes the row's own RecID so that
    // a row never clashes with itself.
    return dm.scalarOrThrow(
                 QStringLiteral("select count(RecID) as iCnt from pr_printcfg where stylename=? and RecID<>?"),
                 {name, exceptRecId})
               .toLongLong()
        > 0;
}

} // namespace

QString PrintFolder()
{
    return ProgramPath(QStringLiteral("Print"));
}

QString PrintBakFolder()
{
    return ProgramPath(QStringLiteral("Print_bak"));
}

QString SampleTemplatePath()
{
    return PrintBakFolder() + QStringLiteral("/Sample") + QLatin1String(kTemplateSuffix);
}

QString StyleFilePath(const QString &printFile)
{
    QString name = printFile;
    // Backslashes become slashes first, so a stored "sub\a.qrt" also loses its folder part, and
    // fileName then keeps only "a.qrt".
    name.replace(QLatin1Char('\\'), QLatin1Char('/'));
    name = QFileInfo(name).fileName();
    // This rejects names that would point at the Print folder itself or its parent; for example, a
    // stored "..\" becomes "../", whose fileName is empty.
    if (name.isEmpty() || name == QLatin1String("..") || name == QLatin1String("."))
        return QString();
    return PrintFolder() + QLatin1Char('/') + name;
}

QList<QPair<qint64, QString>> LoadStyleChoices(TShareDM1 &dm)
{
    QList<QPair<qint64, QString>> out;
    dm.OpenSelect(QStringLiteral("pr_printcfg"), QStringLiteral("RecID,stylename"), QLatin1String(kStyleOrder),
                  QString());
    // Rows are read from the data module's shared query that OpenSelect filled, and finish
    // releases the result so the query can be reused.
    QSqlQuery &q = dm.ShareQuery1();
    while (q.next())
        out.append({q.value(0).toLongLong(), q.value(1).toString()});
    q.finish();
    return out;
}

QList<PrintStyle> LoadPrintStyles(TShareDM1 &dm)
{
    QList<PrintStyle> out;
    QSqlQuery &q = dm.readOrThrow(QStringLiteral("select * from pr_printcfg order by ") + QLatin1String(kStyleOrder));
    while (q.next())
        out.append(styleFrom(q));
    q.finish();
    return out;
}

std::optional<PrintStyle> LoadPrintStyle(TShareDM1 &dm, qint64 recId)
{
    QSqlQuery &q = dm.readOrThrow(QStringLiteral("select * from pr_printcfg where RecID=?"), {recId});
    std::optional<PrintStyle> out;
    // Only the first matching row is used, and when no row matches the optional stays empty.
    if (q.next())
        out = styleFrom(q);
    q.finish();
    return out;
}

int NextStyleNumber(TShareDM1 &dm)
{
    // An empty table gives a null max, which toInt turns into 0, so the first style gets 1. With
    // curno values 1 and 3 the next is 4, so numbers freed by deletions are not reused.
    return dm.scalarOrThrow(QStringLiteral("select max(curno) as iMax from pr_printcfg")).toInt() + 1;
}

QString StyleFileName(int curno)
{
    // Example: curno 4 gives "ss_sale4.qrt".
    return QStringLiteral("ss_sale") + QString::number(curno) + QLatin1String(kTemplateSuffix);
}

QString ImportStyleName(const QString &path)
{
    QString p = path;
    p.replace(QLatin1Char('\\'), QLatin1Char('/'));
    const QFileInfo info(p);
    const QString name = info.fileName();
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // A leading dot is not treated as an extension because dot must be above 0, so ".qrt" stays
    // ".qrt" while "a.b.qrt" becomes "a.b".
    return dot > 0 ? name.left(dot) : name;
}

bool CopyFileOverwriting(const QString &source, const QString &target)
{
    // A missing path or a directory as source fails before anything is created.
    if (!QFileInfo(source).isFile())
        return false;
    const QFileInfo targetInfo(target);
    if (!QDir().mkpath(targetInfo.absolutePath()))
        return false;
    // Copy beside the target first, so a failed copy leaves the old file in place and
    // copying a file onto itself works.
    const QString temp = targetInfo.absolutePath() + QStringLiteral("/.copy-")
        + QUuid::createUuid().toString(QUuid::Id128) + QStringLiteral(".tmp");
    // The UUID makes each temporary name unique, so copies into the same folder do not collide.
    if (!QFile::copy(source, temp))
        return false;
    makeWritable(temp);
    // QFile::rename does not replace an existing file, so the old target is removed first. On
    // either failure the temporary copy is deleted, which leaves no stray file behind.
    if (targetInfo.exists() && !QFile::remove(target)) {
        QFile::remove(temp);
        return false;
    }
    if (!QFile::rename(temp, target)) {
        QFile::remove(temp);
        return false;
    }
    return true;
}

StyleResult SaveNewStyle(TShareDM1 &dm, const StyleInput &input, const QString &sourceFile)
{
    StyleResult r;
    if (input.name.isEmpty()) {
        r.message = QStringLiteral("样式名称不能为空！");
        r.focusName = true;
        return r;
    }
    try {
        // The number and file name are only computed here; nothing is written until the checks
        // below have passed.
        const int n = NextStyleNumber(dm);
        const QString fileName = StyleFileName(n);
        const QString target = PrintFolder() + QLatin1Char('/') + fileName;
        if (!QFileInfo(sourceFile).isFile()) {
            r.message = QStringLiteral("模板报表文件不存在或丢失！");
            return r;
        }
        if (nameTaken(dm, input.name, 0)) {
            r.message = QStringLiteral("样式名称重复！");
            r.focusName = true;
            return r;
        }
        // The file is copied before the row is inserted. If the insert throws, the inner handler
        // deletes the copied file and rethrows to the outer handler.
        if (!CopyFileOverwriting(sourceFile, target)) {
            r.message = QStringLiteral("保存失败！");
            return r;
        }
        try {
            // The key fetch and the insert share one transaction, which is committed only after
            // the insert succeeds.
            Transaction tx(dm);
            const qint64 key = dm.NextTableKey(QStringLiteral("pr_printcfg"));
            dm.writeOrThrow(
                QStringLiteral("insert into pr_printcfg(stylename,defaultstyle,DefaultName,MydefineName,"
                               "PrintFile,curno,RecID)values(?,?,?,?,?,?,?)"),
                {input.name, input.defaultstyle ? 1 : 0, QString::fromUtf8(kStyleType), input.title, fileName, n, key});
            tx.commit();
            r.recId = key;
        } catch (const DbError &) {
            QFile::remove(target);
            throw;
        }
        r.ok = true;
        r.printFile = fileName;
        return r;
    } catch (const DbError &e) {
        LogError(QStringLiteral("SQL"), e.message());
        r.error = e.message();
        return r;
    }
}

StyleResult SaveEditedStyle(TShareDM1 &dm, const PrintStyle &current, const StyleInput &input)
{
    StyleResult r;
    r.recId = current.recId;
    if (input.name.isEmpty()) {
        r.message = QStringLiteral("样式名称不能为空！");
        r.focusName = true;
        return r;
    }
    try {
        // The duplicate query runs only when the name has changed.
        if (input.name != current.stylename && nameTaken(dm, input.name, current.recId)) {
            r.message = QStringLiteral("样式名称重复！");
            r.focusName = true;
            return r;
        }
        // PrintFile and curno are left out of the update, so the row keeps its template file.
        dm.writeOrThrow(
            QStringLiteral("update pr_printcfg set stylename=?,defaultstyle=?,MydefineName=? where RecID=?"),
            {input.name, input.defaultstyle ? 1 : 0, input.title, current.recId});
        r.ok = true;
        r.printFile = current.printFile;
        return r;
    } catch (const DbError &e) {
        LogError(QStringLiteral("SQL"), e.message());
        r.error = e.message();
        return r;
    }
}

QString CheckStyleForDesign(const PrintStyle &style)
{
    if (style.printFile.isEmpty())
        return QStringLiteral("请选择您要编辑的报表！");
    const QString path = StyleFilePath(style.printFile);
    if (path.isEmpty() || !QFileInfo(path).isFile())
        return kMissingFile;
    return QString();
}

bool DeleteStyle(TShareDM1 &dm, const PrintStyle &style, QString *error)
{
    const QString path = StyleFilePath(style.printFile);
    // The result of the file removal is not checked, and the row delete runs whether or not a file
    // was there.
    if (!path.isEmpty() && QFileInfo(path).isFile())
        QFile::remove(path);
    if (!dm.ExecDelete(QStringLiteral("pr_printcfg"), QStringLiteral("RecID=?"), {style.recId})) {
        // The database error text is passed on only when the caller gave a pointer.
        if (error)
            *error = dm.lastError();
        return false;
    }
    return true;
}

QString RestoreStyle(const PrintStyle &style)
{
    if (style.printFile.isEmpty())
        return QStringLiteral("请选择您要恢复的报表！");
    const QString sample = SampleTemplatePath();
    // The sample must exist before the style's path is even resolved.
    if (!QFileInfo(sample).isFile())
        return kMissingFile;
    const QString path = StyleFilePath(style.printFile);
    if (path.isEmpty())
        return QStringLiteral("恢复失败！");
    // The copy replaces the old file only once it has succeeded.
    return CopyFileOverwriting(sample, path) ? QStringLiteral("恢复成功！") : QStringLiteral("恢复失败！");
}

QString ExportFileName(const PrintStyle &style)
{
    // Example: stylename "A" gives "A.qrt"; the name is used as it is.
    return style.stylename + QLatin1String(kTemplateSuffix);
}

QString ExportStyle(const PrintStyle &style, const QString &targetPath)
{
    const QString path = StyleFilePath(style.printFile);
    if (path.isEmpty() || !QFileInfo(path).isFile())
        return kMissingFile;
    return CopyFileOverwriting(path, targetPath) ? QStringLiteral("导出成功！") : QStringLiteral("导出失败！");
}

bool EnsurePrintFolders(const QString &sourceFolder)
{
    bool ok = true;
    // The two subfolders are handled independently: one that cannot be created is logged and
    // skipped, and the other is still processed.
    for (const QString &sub : {QStringLiteral("Print"), QStringLiteral("Print_bak")}) {
        const QString target = ProgramPath(sub);
        if (!QDir().mkpath(target)) {
            LogError(QStringLiteral("FILE"), QStringLiteral("无法创建文件夹：") + target);
            ok = false;
            continue;
        }
        // Only files directly inside the source subfolder are copied, because the iterator is not
        // asked to descend into subfolders. The default source is a Qt resource path.
        QDirIterator it(sourceFolder + QLatin1Char('/') + sub, QDir::Files);
        while (it.hasNext()) {
            it.next();
            const QString dest = target + QLatin1Char('/') + it.fileName();
            // An existing destination is skipped whatever its contents, so only missing files are
            // copied.
            if (QFileInfo::exists(dest))
                continue;
            if (!CopyFileOverwriting(it.filePath(), dest)) {
                LogError(QStringLiteral("FILE"), QStringLiteral("无法复制文件：") + dest);
                ok = false;
            }
        }
    }
    return ok;
}

} // namespace qelvo
