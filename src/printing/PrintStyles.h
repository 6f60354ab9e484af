#pragma once

#include <QList>
#include <QPair>
#include <QString>

#include <optional>

namespace qelvo {

class TShareDM1;

// One pr_printcfg row.
struct PrintStyle
{
    qint64 recId = 0;
    QString stylename;
    QString printFile; // template file name inside Print/
    QString mydefineName; // custom title, printed after the company name
    QString defaultName; // style type, "收据"
    bool defaultstyle = false;
    int curno = 0;
};

// Default styles first, then by RecID (defaultstyle is stored as 1/0).
inline constexpr const char *kStyleOrder = "defaultstyle desc,RecID asc";
inline constexpr const char *kStyleType = "收据";
inline constexpr const char *kTemplateSuffix = ".qrt";
inline constexpr const char *kTemplateFilter = "报表文件 (*.qrt *.QRT)";

// Folders and files of the styles.
QString PrintFolder(); // <data>/Print
QString PrintBakFolder(); // <data>/Print_bak
QString SampleTemplatePath(); // <data>/Print_bak/Sample.qrt
// Print/ + the file name of printFile; folder parts of a stored name are dropped so a
// row can never point outside the Print folder. Empty for an empty name.
QString StyleFilePath(const QString &printFile);

// The entries of every style drop-down: RecID and stylename in list order. Throws DbError.
QList<QPair<qint64, QString>> LoadStyleChoices(TShareDM1 &dm);
// Every row in list order. Throws DbError.
QList<PrintStyle> LoadPrintStyles(TShareDM1 &dm);
// The row of one style, or nothing. Throws DbError.
std::optional<PrintStyle> LoadPrintStyle(TShareDM1 &dm, qint64 recId);

// max(curno) + 1 (1 for an empty table). Throws DbError.
int NextStyleNumber(TShareDM1 &dm);
// "ss_sale" + n + ".qrt"
QString StyleFileName(int curno);

// The style name an imported file proposes: its name without folder and extension.
QString ImportStyleName(const QString &path);

// Copies source over target (an existing target is replaced); false when it fails.
bool CopyFileOverwriting(const QString &source, const QString &target);

// What the style dialog holds when it is saved.
struct StyleInput
{
    QString name;
    QString title;
    bool defaultstyle = false;
};

// Outcome of a style command. message is what the screen shows ("" when nothing);
// focusName asks the dialog to put the focus back on the name; error carries a database
// failure the screen shows as an error.
struct StyleResult
{
    bool ok = false;
    QString message;
    QString error;
    bool focusName = false;
    qint64 recId = 0; // the row written
    QString printFile; // the template file of a new style
};

// "保存(&S)" in new mode (source = SampleTemplatePath()) or import mode (source = the
// chosen file): the name check, numbering, source check, duplicate check, the copy and
// the new row, in that order.
StyleResult SaveNewStyle(TShareDM1 &dm, const StyleInput &input, const QString &sourceFile);
// "保存(&S)" in edit mode: name, title and default flag of the row; the file stays.
StyleResult SaveEditedStyle(TShareDM1 &dm, const PrintStyle &current, const StyleInput &input);

// "编辑样式": empty when the designer may be opened on the style's file, otherwise the
// message to show.
QString CheckStyleForDesign(const PrintStyle &style);

// "删除样式" after the question: removes the template file when it exists, then the row.
// False (and error set) when the row could not be deleted.
bool DeleteStyle(TShareDM1 &dm, const PrintStyle &style, QString *error = nullptr);

// "恢复默认样式" after the question: the style's file replaced by the sample. Returns
// the message to show.
QString RestoreStyle(const PrintStyle &style);

// "导出样式": the proposed file name, and the copy to the chosen path. Returns the
// message to show.
QString ExportFileName(const PrintStyle &style);
QString ExportStyle(const PrintStyle &style, const QString &targetPath);

// Copies the shipped templates from sourceFolder (the program's resources by default)
// into Print/ and Print_bak/ where a file of that name is missing; user files are never
// replaced. Creates both folders. Returns false when a missing file could not be copied.
bool EnsurePrintFolders(const QString &sourceFolder = QStringLiteral(":/qelvo/print"));

} // namespace qelvo
