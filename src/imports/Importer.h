#pragma once

#include "imports/Workbook.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

namespace qelvo {

class TShareDM1;

enum class ImportKind { Rooms = 0, Customers = 1, PaymentMethods = 2 };

// One field the operator matches to a sheet column; a caption with a leading "*" is required.
struct ImportField
{
    QString caption; // "*房号"
    QString column; // "tablecode"; "category" and "price" are looked up or parsed
    int maxLength = 0;

    bool required() const { return caption.startsWith(QLatin1Char('*')); }
    QString bareCaption() const { return required() ? caption.mid(1) : caption; }
};

inline constexpr const char *kRequiredFieldsMessage = "带*号的为必选字段，请重新选择！";

QString ImportKindText(ImportKind kind); // "房间资料"
QList<ImportField> ImportFields(ImportKind kind);
// File name of the kind's template workbook in the Template folder.
QString ImportTemplateName(ImportKind kind); // "房间资料导入模板.xlsx"

// The first column whose name is the field caption with or without its "*", or holds it in
// "()", "（）", "[]" or "【】"; -1 when none.
int AutoMatchColumn(const QString &fieldCaption, const QStringList &columns);
// Per field of the kind, the matched column index or -1.
QList<int> AutoMatch(ImportKind kind, const QStringList &columns);
// True when every required field has a column.
bool MappingComplete(ImportKind kind, const QList<int> &mapping);

struct ImportResult
{
    QStringList successes; // "导入成功！行(n)"
    QStringList errors; // "导入失败！行(n)房号重复！", "导入失败！行【n】" + reason
};

// Inserts the rows of a sheet into one catalogue with the rules of its edit dialog. Each
// row is all or nothing (a savepoint of its own); rows are committed in batches, so rows
// before a failing one stay.
class SheetImporter
{
public:
    SheetImporter(TShareDM1 &dm, ImportKind kind);

    using Progress = std::function<void(int done, int total)>;
    // mapping: per field of ImportFields(kind), the column index in sheet or -1.
    // DbError and the like never leave: they end up in the error list.
    ImportResult run(const SheetRows &sheet, const QList<int> &mapping, const Progress &progress = {});

    void setBatchSize(int rows) { m_batchSize = qMax(1, rows); }

private:
    TShareDM1 &m_dm;
    ImportKind m_kind;
    int m_batchSize = 20000;
};

// Writes lines (joined by "\r\n", UTF-8) to path; an empty text on success, else why not.
QString WriteImportLines(const QString &path, const QStringList &lines);

} // namespace qelvo
