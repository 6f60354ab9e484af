#pragma once

#include "store/AppError.h"
#include "store/DatabaseConfig.h"

#include <QDate>
#include <QString>

class QSqlDatabase;
class QSqlRecord;

namespace qelvo {

class TShareDM1;

// Rule ids of xt_billconfig.
enum BillRule { RuleRooms = 1, RuleCustomers = 2, RuleStaff = 3, RuleReceipts = 4 };

// A number in use ends in something that is not a serial.
class BillNumberError : public AppError
{
public:
    using AppError::AppError;
};

struct BillNumberRule
{
    QString billmark;
    QString codetype;
    QString separator;
    QString startno;
    QString tablename;
    bool dateseparator = false;
    bool notype = false;
};

// A rule as a row of xt_billconfig holds it (read by column name).
BillNumberRule BillNumberRuleFromRecord(const QSqlRecord &record);

// The leading part of a number made by the rule on the given day.
QString BillNumberPrefix(const BillNumberRule &rule, const QDate &today);
// Serial that follows the greatest number in use ("" when none), formatted to the width.
QString NextSerial(const QString &maxInUse, int width);

// Widths of the serial a rule can have. A rule that keeps one serial over its whole table
// reads the greatest of the last width characters: an index on that expression (one per table
// and width in use) finds it without a scan.
inline constexpr int kMinSerialWidth = 2;
inline constexpr int kMaxSerialWidth = 8;
// The last width characters of the column, compared as the column compares (the indexed form).
QString CodeTailExpression(Backend backend, const QString &column, int width);
// The code column of a numbered table ("" for a table that has no numbering rule).
QString NumberedColumn(const QString &table);
// Whether the rule's next number comes from the greatest tail over the whole table (a prefix,
// "notype" off), the one form that needs a tail index.
bool ReadsGreatestTail(const BillNumberRule &rule);

// The next number of a rule, as the table holds it now (uncommitted rows of the caller's
// transaction included). Reserves nothing. When the rule's number cannot be read from the
// greatest one in use, or is already held, the next free number of the rule instead: never
// a number the table holds. Never at or below the highest number the rule has issued for the
// same prefix (NoteCodeIssued), so a deleted number is not handed out again. Throws DbError.
// With the serial counted per prefix, the numbers that start with the prefix count (an index
// range); a hand-typed number that holds the prefix further in ("X-SK-20261213-0050") does not.
QString NextCode(TShareDM1 &dm, int ruleId, const QDate &today = QDate::currentDate());

// Keeps the serial of a saved number as the highest one the rule has issued for its prefix
// (its date, when the serial restarts with it; the whole table otherwise), in the caller's
// transaction. A number that is not of the rule's form counts for nothing. Throws DbError.
void NoteCodeIssued(TShareDM1 &dm, int ruleId, const QString &code, const QDate &today = QDate::currentDate());
// True when no row holds the number and the rule has not issued it before (nor a later one
// of its prefix): a number proposed earlier may still be saved. Throws DbError.
bool CodeIsFresh(TShareDM1 &dm, int ruleId, const QString &code, const QDate &today = QDate::currentDate());
// Keeps the highest numbers of the rule's table as issued (a file from before they were kept).
void NoteCodesInUse(TShareDM1 &dm, int ruleId);

// Tail indexes of the numbered tables as the numbering rules read them: one per table and
// serial width of a rule that keeps one serial over its table, the others dropped (every
// insert pays for them). Runs in the caller's transaction when there is one; throws DbError.
void SyncCodeTailIndexes(QSqlDatabase db);

} // namespace qelvo
