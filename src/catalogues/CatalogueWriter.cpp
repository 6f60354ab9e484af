/*
 * Writes catalogue rows for two kinds of catalogue: the simple named ones, through NamedRowWriter,
 * and rooms and customers, through RecordRowWriter. Each writer builds its count and insert SQL
 * once, in its constructor, from the catalogue's descriptor. It runs that SQL through a
 * WriterStatementSet, which either hands it to the data module or keeps one PreparedStatement of
 * its own per SQL text. insert and ensure run inside the caller's transaction, while add and save
 * open their own. A key block lets a batch take consecutive keys from xt_tablekey with one counter
 * write in endKeyBlock, which must run before the caller commits.
 */
#include "catalogues/CatalogueWriter.h"

#include "codes/BillNumbers.h"
#include "codes/PinyinInitials.h"
#include "store/PreparedStatement.h"
#include "store/ShareDM.h"

#include <QDate>
#include <QSqlRecord>

#include <cmath>
#include <unordered_map>

namespace qelvo {

// The statements of one writer, run the way its road asked for.
class WriterStatementSet
{
public:
    WriterStatementSet(TShareDM1 &dm, WriterStatements mode)
        : m_dm(dm)
        , m_own(mode == WriterStatements::Own)
    { }

    // The first column of the first row as a number (0 when there is none).
    qint64 number(const QString &sql, const QVariantList &binds)
    {
        // Shared road: the data module prepares and runs the query, and the value is converted
        // with toLongLong.
        if (!m_own)
            return m_dm.preparedScalarOrThrow(sql, binds).toLongLong();
        // Own road: the cached statement, with this call's values bound by position.
        PreparedStatement &s = bound(sql, binds);
        return s.scalar();
    }
    void exec(const QString &sql, const QVariantList &binds)
    {
        if (!m_own) {
            // finish() releases the shared query's result set, so the next call can run the same
            // statement again.
            m_dm.preparedOrThrow(sql, binds).finish();
            return;
        }
        bound(sql, binds).exec();
    }

private:
    PreparedStatement &bound(const QString &sql, const QVariantList &binds)
    {
        // The cache is keyed by the exact SQL text, so each distinct statement is prepared once
        // per writer on ShareConn and only rebound afterwards.
        auto it = m_prepared.find(sql);
        if (it == m_prepared.end())
            it = m_prepared.emplace(sql, std::make_unique<PreparedStatement>(m_dm.ShareConn(), sql)).first;
        PreparedStatement &s = *it->second;
        for (int i = 0; i < binds.size(); ++i)
            s.bind(i, binds.at(i));
        return s;
    }

    TShareDM1 &m_dm;
    bool m_own;
    std::unordered_map<QString, std::unique_ptr<PreparedStatement>> m_prepared;
};

namespace {

// A mnemonic is derived only under InitialsWhenEmpty with an empty namecode; AsGiven returns
// namecode unchanged, even when it is empty.
QString mnemonicFor(MnemonicRule rule, const QString &namecode, const QString &name)
{
    if (rule == MnemonicRule::InitialsWhenEmpty && namecode.isEmpty())
        return PinyinInitials(name);
    return namecode;
}

// For example, ("unitid", "xt_unit", "name") gives "select count(unitid) as iCnt from xt_unit
// where name=?".
QString countSql(const QString &keyColumn, const QString &table, const QString &column)
{
    return QStringLiteral("select count(") + keyColumn + QStringLiteral(") as iCnt from ") + table
        + QStringLiteral(" where ") + column + QStringLiteral("=?");
}

} // namespace

// ------------------------------------------------------------------ units, payment methods, remarks

NamedRowWriter::NamedRowWriter(TShareDM1 &dm, CatalogueKind kind, WriterStatements statements)
    : m_dm(dm)
    , m_desc(DescriptorOf(kind))
    , m_statements(std::make_unique<WriterStatementSet>(dm, statements))
    , m_existsSql(countSql(m_desc.keyColumn, m_desc.table, QStringLiteral("name")))
    , m_insertSql(QStringLiteral("insert into %1(name,namecode,%2)values(?,?,?)").arg(m_desc.table, m_desc.keyColumn))
{ }

NamedRowWriter::~NamedRowWriter() = default;

bool NamedRowWriter::exists(const QString &name)
{
    return m_statements->number(m_existsSql, {name}) > 0;
}

qint64 NamedRowWriter::insert(const QString &name, const QString &namecode)
{
    // The key is taken before the insert and bound last, matching the column order name, namecode,
    // key of m_insertSql.
    const qint64 key = m_dm.NextTableKey(m_desc.table);
    m_statements->exec(m_insertSql, {name, mnemonicFor(MnemonicRule::InitialsWhenEmpty, namecode, name), key});
    return key;
}

void NamedRowWriter::ensure(const QString &name)
{
    // An empty name is skipped without any error, unlike add, which refuses it.
    if (name.isEmpty() || exists(name))
        return;
    insert(name);
}

CatalogueSaveResult NamedRowWriter::add(CatalogueRow &row, MnemonicRule mnemonic)
{
    if (row.name.isEmpty())
        return CatalogueSaveResult::EmptyName;
    // A failed lookup becomes Failed instead of propagating; a failed insert is reported below by
    // a key of 0.
    try {
        if (exists(row.name))
            return CatalogueSaveResult::Duplicate;
    } catch (const DbError &) {
        return CatalogueSaveResult::Failed;
    }
    // row.namecode is rewritten first, so the caller sees the mnemonic as stored.
    row.namecode = mnemonicFor(mnemonic, row.namecode, row.name);
    // InsertWithNewKey keeps the cause for lastError() and the error log.
    const qint64 key = m_dm.InsertWithNewKey(m_desc.table, QStringLiteral("name,namecode,") + m_desc.keyColumn,
                                             QStringLiteral("?,?"), {row.name, row.namecode});
    if (key == 0)
        return CatalogueSaveResult::Failed;
    row.key = key;
    return CatalogueSaveResult::Saved;
}

CatalogueSaveResult NamedRowWriter::update(CatalogueRow &row, const CatalogueRow &original)
{
    // The key is copied before any return, so Unchanged and refused results also leave row.key
    // equal to original.key.
    row.key = original.key;
    const bool nameChanged = row.name != original.name;
    const bool codeChanged = row.namecode != original.namecode;
    // Unchanged is tested before the empty name, so an unedited row with an empty name returns
    // Unchanged.
    if (!nameChanged && !codeChanged)
        return CatalogueSaveResult::Unchanged;
    if (row.name.isEmpty())
        return CatalogueSaveResult::EmptyName;
    QStringList sets;
    QVariantList binds;
    // The duplicate check runs only when the name changed, so saving a changed mnemonic never
    // finds the row's own name.
    if (nameChanged) {
        try {
            if (exists(row.name))
                return CatalogueSaveResult::Duplicate;
        } catch (const DbError &) {
            return CatalogueSaveResult::Failed;
        }
        sets << QStringLiteral("name=?");
        binds << row.name;
    }
    if (codeChanged) {
        sets << QStringLiteral("namecode=?");
        binds << row.namecode;
    }
    // The key goes into the where clause as text; binds holds only the values of the set columns,
    // in the same order as sets.
    if (!m_dm.ExecUpdate(m_desc.table, sets.join(QLatin1Char(',')),
                         m_desc.keyColumn + QLatin1Char('=') + QString::number(original.key), binds))
        return CatalogueSaveResult::Failed;
    return CatalogueSaveResult::Saved;
}

// ------------------------------------------------------------------ rooms and customers

RecordRowWriter::Options RecordRowWriter::importOptions()
{
    Options o;
    // Import: empty codes are not looked up, so they are numbered by freshCode, which also steps
    // over look-alike serials. The writer keeps its own statements for many rows.
    o.lookUpEmptyCode = false;
    o.mnemonic = MnemonicRule::InitialsWhenEmpty;
    o.numberUnlikeAnyInUse = true;
    o.statements = WriterStatements::Own;
    return o;
}

RecordRowWriter::Options RecordRowWriter::receiptOptions(RecordCatalogueKind kind)
{
    Options o;
    // A receipt matches customers by name and rooms by their code; with trimCode off, the room
    // number is used as typed.
    o.match = kind == RecordCatalogueKind::Customers ? Options::Match::Name : Options::Match::Code;
    o.trimCode = false;
    o.lookUpEmptyCode = false;
    o.mnemonic = MnemonicRule::InitialsWhenEmpty;
    return o;
}

RecordRowWriter::RecordRowWriter(TShareDM1 &dm, RecordCatalogueKind kind, const Options &options)
    : m_dm(dm)
    , m_desc(DescriptorOf(kind))
    , m_options(options)
    , m_statements(std::make_unique<WriterStatementSet>(dm, options.statements))
    , m_codeSql(countSql(m_desc.keyColumn, m_desc.table, QStringLiteral("tablecode")))
    , m_nameSql(countSql(m_desc.keyColumn, m_desc.table, QStringLiteral("name")))
{
    // Columns follow the descriptor's field order, then the key column, with one ? each; insert()
    // must push its values in this same order.
    QStringList columns;
    QStringList marks;
    for (const RecordCatalogueField &f : m_desc.fields)
        columns << f.column;
    columns << m_desc.keyColumn;
    for (qsizetype i = 0; i < columns.size(); ++i)
        marks << QStringLiteral("?");
    m_insertSql = QStringLiteral("insert into ") + m_desc.table + QLatin1Char('(') + columns.join(QLatin1Char(','))
        + QStringLiteral(")values(") + marks.join(QLatin1Char(',')) + QLatin1Char(')');
}

RecordRowWriter::~RecordRowWriter() = default;

QString RecordRowWriter::codeOf(const CatalogueRecord &record) const
{
    const QString code = record.text(QStringLiteral("tablecode"));
    return m_options.trimCode ? code.trimmed() : code;
}

bool RecordRowWriter::codeInUse(const QString &code)
{
    return m_statements->number(m_codeSql, {code}) > 0;
}

bool RecordRowWriter::exists(const CatalogueRecord &record)
{
    if (m_options.match == Options::Match::Name) {
        const QString name = record.text(QStringLiteral("name"));
        // An empty name never counts as already there.
        return !name.isEmpty() && m_statements->number(m_nameSql, {name}) > 0;
    }
    const QString code = codeOf(record);
    // Under the import and receipt options, an empty code returns false here, so the row is
    // inserted and its code numbered.
    if (code.isEmpty() && !m_options.lookUpEmptyCode)
        return false;
    return codeInUse(code);
}

QString RecordRowWriter::freshCode()
{
    const QString code = NextCode(m_dm, m_desc.codeRule);
    return m_options.numberUnlikeAnyInUse ? unlikeAnyInUse(code) : code;
}

// A generated code that reads as one in use is taken on to the next serial: "0303" is not
// given beside "303". Codes compare as the code column does (letter case aside), and a
// serial with or without leading zeros is the same number, as the numbering reads it.
QString RecordRowWriter::unlikeAnyInUse(const QString &generated)
{
    // A default rule is used when xt_billconfig has no row for the catalogue's code rule.
    BillNumberRule rule;
    {
        QSqlQuery &q = m_dm.preparedOrThrow(QStringLiteral("select * from xt_billconfig where billconfigid=?"),
                                            {m_desc.codeRule});
        if (q.next())
            rule = BillNumberRuleFromRecord(q.record());
        q.finish();
    }
    const QString prefix = BillNumberPrefix(rule, QDate::currentDate());
    // A code without the rule's prefix is returned untouched.
    if (!generated.startsWith(prefix))
        return generated;
    QString serial = generated.mid(prefix.size());
    bool ok = false;
    qulonglong number = serial.toULongLong(&ok);
    // Only a plain unsigned decimal serial is stepped; one that is empty, signed or not numeric
    // comes back unchanged.
    if (!ok || serial.isEmpty() || serial.contains(QLatin1Char('+')) || serial.contains(QLatin1Char('-')))
        return generated;
    // The length of startno is the minimum number of digits a returned serial gets.
    const int width = int(rule.startno.size());
    const RecordCatalogueField *codeField = m_desc.field(QStringLiteral("tablecode"));
    // Spellings are generated up to the code column's maximum length, or the generated code's
    // length when that is longer.
    const int longest = qMax(codeField ? codeField->maxLength : 0, int(generated.size()));
    for (;;) {
        const QString digits = QString::number(number);
        QVariantList spellings;
        QStringList marks;
        // Example: prefix "R", number 303 and longest 5 give "R303" and "R0303"; if either is in
        // the table, 304 is tried next.
        for (qsizetype n = digits.size(); prefix.size() + n <= longest; ++n) {
            spellings << prefix + digits.rightJustified(n, QLatin1Char('0'));
            marks << QStringLiteral("?");
        }
        const QVariant used = m_dm.scalarOrThrow(QStringLiteral("select 1 from ") + m_desc.table
                                                     + QStringLiteral(" where tablecode in (")
                                                     + marks.join(QLatin1Char(',')) + QStringLiteral(") limit 1"),
                                                 spellings);
        // A free number is returned zero-padded to width; for example, 304 with width 4 gives
        // prefix + "0304". The loop only ends on a free number.
        if (!used.isValid())
            return prefix + (digits.size() >= width ? digits : digits.rightJustified(width, QLatin1Char('0')));
        ++number;
    }
}

void RecordRowWriter::beginKeyBlock()
{
    // A catalogue with no counter row gets one at 0.
    const QVariant v
        = m_dm.scalarOrThrow(QStringLiteral("select maxkey from xt_tablekey where tablename=?"), {m_desc.table});
    if (!v.isValid())
        m_dm.writeOrThrow(QStringLiteral("insert into xt_tablekey(tablename,maxkey)values(?,0)"), {m_desc.table});
    // Start and last both sit at the current maxkey; each nextKey in the block is last + 1.
    m_blockStart = m_blockLast = v.toLongLong();
    m_keyBlock = true;
}

void RecordRowWriter::endKeyBlock()
{
    if (!m_keyBlock)
        return;
    m_keyBlock = false;
    // The counter is written only when the block took at least one key.
    if (m_blockLast != m_blockStart)
        m_dm.writeOrThrow(QStringLiteral("update xt_tablekey set maxkey=? where tablename=?"),
                          {m_blockLast, m_desc.table});
}

qint64 RecordRowWriter::nextKey()
{
    // Outside a block, every key comes from NextTableKey.
    return m_keyBlock ? m_blockLast + 1 : m_dm.NextTableKey(m_desc.table);
}

void RecordRowWriter::insert(CatalogueRecord &record)
{
    QString code = codeOf(record);
    // An empty code is numbered before the key is taken.
    if (code.isEmpty())
        code = freshCode();
    const QString name = record.text(QStringLiteral("name"));
    const qint64 key = nextKey();
    QVariantList values;
    values.reserve(m_desc.fields.size() + 1);
    for (const RecordCatalogueField &f : m_desc.fields) {
        // Category and Number fields take categoryKey and price, whatever their column is called.
        if (f.kind == RecordCatalogueField::Category)
            values << record.categoryKey;
        else if (f.kind == RecordCatalogueField::Number)
            values << record.price;
        else if (f.column == QLatin1String("tablecode"))
            values << code;
        else if (f.column == QLatin1String("namecode"))
            values << mnemonicFor(m_options.mnemonic, record.text(f.column), name);
        else
            values << record.text(f.column);
    }
    values << key;
    m_statements->exec(m_insertSql, values);
    // The block advances only after the insert ran, so a throwing insert leaves the key free for
    // the next row.
    if (m_keyBlock)
        m_blockLast = key;
    // record gets back the code actually stored, including a generated one.
    record.setText(QStringLiteral("tablecode"), code);
    record.key = key;
}

bool RecordRowWriter::ensure(CatalogueRecord &record)
{
    const bool byName = m_options.match == Options::Match::Name;
    // An empty identifying value, the name or the code depending on the road, means the row is not
    // created and false is returned.
    if ((byName ? record.text(QStringLiteral("name")) : codeOf(record)).isEmpty() || exists(record))
        return false;
    insert(record);
    return true;
}

CatalogueSaveResult RecordRowWriter::save(CatalogueRecord &record, const CatalogueRecord &original)
{
    const QString code = codeOf(record);
    // The normalised code is stored back into record, so the tablecode comparison below uses the
    // form this road stores.
    record.setText(QStringLiteral("tablecode"), code);
    // A negative, NaN or infinite price becomes 0; a negative category key becomes 0.
    if (record.price < 0 || !std::isfinite(record.price))
        record.price = 0;
    if (record.categoryKey < 0)
        record.categoryKey = 0;
    const bool isNew = record.key == 0;
    try {
        // New rows may have an empty code, which is numbered on insert; edited rows may not.
        if (!isNew && code.isEmpty())
            return CatalogueSaveResult::EmptyCode;
        if (m_desc.nameRequired && record.text(QStringLiteral("name")).isEmpty())
            return CatalogueSaveResult::EmptyName;

        if (!isNew) {
            QStringList sets;
            QVariantList values;
            for (const RecordCatalogueField &f : m_desc.fields) {
                switch (f.kind) {
                case RecordCatalogueField::Text:
                    if (record.text(f.column) != original.text(f.column)) {
                        // The code-in-use check runs only when tablecode differs from original's.
                        if (f.column == QLatin1String("tablecode") && codeInUse(code))
                            return CatalogueSaveResult::Duplicate;
                        sets << f.column + QStringLiteral("=?");
                        values << record.text(f.column);
                    }
                    break;
                case RecordCatalogueField::Category:
                    if (record.categoryKey != original.categoryKey) {
                        sets << f.column + QStringLiteral("=?");
                        values << record.categoryKey;
                    }
                    break;
                case RecordCatalogueField::Number:
                    if (record.price != original.price) {
                        sets << f.column + QStringLiteral("=?");
                        values << record.price;
                    }
                    break;
                }
            }
            if (sets.isEmpty())
                return CatalogueSaveResult::Unchanged;
            // The key is bound last, for the trailing keyColumn=? condition.
            values << record.key;
            return m_dm.ExecUpdate(m_desc.table, sets.join(QLatin1Char(',')), m_desc.keyColumn + QStringLiteral("=?"),
                                   values)
                ? CatalogueSaveResult::Saved
                : CatalogueSaveResult::Failed;
        }

        if (exists(record))
            return CatalogueSaveResult::Duplicate;
        Transaction tx(m_dm);
        // The insert writes into a copy, so record changes only after the commit has run.
        CatalogueRecord written = record;
        insert(written);
        tx.commit();
        record = written;
        return CatalogueSaveResult::Saved;
    } catch (const AppError &) { // a database error or no free number
        return CatalogueSaveResult::Failed;
    }
}

} // namespace qelvo
