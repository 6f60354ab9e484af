#include "imports/Importer.h"

#include "catalogues/RoomsCustomers.h"
#include "catalogues/SimpleCatalogue.h"
#include "codes/BillNumbers.h"
#include "codes/PinyinInitials.h"
#include "store/ErrorLog.h"
#include "store/ShareDM.h"
#include "store/SqliteHandle.h"

#include <QDate>
#include <QFile>
#include <QHash>
#include <QSaveFile>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

#include <sqlite3.h>

#include <cmath>
#include <memory>

namespace qelvo {

namespace {

const QString kCategory = QStringLiteral("category");
const QString kPrice = QStringLiteral("price");

int maxLengthOf(RecordCatalogueKind kind, const QString &column)
{
    const RecordCatalogueField *f = DescriptorOf(kind).field(column);
    return f ? f->maxLength : 0;
}

QList<ImportField> makeFields(ImportKind kind)
{
    switch (kind) {
    case ImportKind::Rooms: {
        const auto k = RecordCatalogueKind::Rooms;
        return {
            {QStringLiteral("*房号"), QStringLiteral("tablecode"), maxLengthOf(k, QStringLiteral("tablecode"))},
            {QStringLiteral("名称"), QStringLiteral("name"), maxLengthOf(k, QStringLiteral("name"))},
            {QStringLiteral("类别"), kCategory, 0},
            {QStringLiteral("楼层"), QStringLiteral("floors"), maxLengthOf(k, QStringLiteral("floors"))},
            {QStringLiteral("单位"), QStringLiteral("unit_name"), maxLengthOf(k, QStringLiteral("unit_name"))},
            {QStringLiteral("单价"), kPrice, 0},
            {QStringLiteral("备注"), QStringLiteral("remark"), maxLengthOf(k, QStringLiteral("remark"))},
        };
    }
    case ImportKind::Customers: {
        const auto k = RecordCatalogueKind::Customers;
        return {
            {QStringLiteral("*编号"), QStringLiteral("tablecode"), maxLengthOf(k, QStringLiteral("tablecode"))},
            {QStringLiteral("*名称"), QStringLiteral("name"), maxLengthOf(k, QStringLiteral("name"))},
            {QStringLiteral("类别"), kCategory, 0},
            {QStringLiteral("联系人"), QStringLiteral("linkman"), maxLengthOf(k, QStringLiteral("linkman"))},
            {QStringLiteral("联系电话"), QStringLiteral("phone"), maxLengthOf(k, QStringLiteral("phone"))},
            {QStringLiteral("地址"), QStringLiteral("adr"), maxLengthOf(k, QStringLiteral("adr"))},
            {QStringLiteral("证件号码"), QStringLiteral("idcard"), maxLengthOf(k, QStringLiteral("idcard"))},
            {QStringLiteral("备注"), QStringLiteral("remark"), maxLengthOf(k, QStringLiteral("remark"))},
        };
    }
    case ImportKind::PaymentMethods:
        return {
            {QStringLiteral("*方式"), QStringLiteral("name"), 50},
            {QStringLiteral("助记码"), QStringLiteral("namecode"), 50},
        };
    }
    return {};
}

// A row that breaks a rule; text is the whole line for the error list.
struct RowRejected
{
    QString text;
};

QString failedLine(int line, const QString &reason)
{
    return QStringLiteral("导入失败！行【%1】").arg(line) + reason;
}

// The price of a row: empty is 0; anything but a number of at least 0 is refused, for a
// price stored as 0 would be a wrong price nobody was told about.
double priceOf(const QString &text, int line)
{
    const QString t = text.trimmed();
    if (t.isEmpty())
        return 0.0;
    bool ok = false;
    const double value = t.toDouble(&ok);
    if (!ok || !std::isfinite(value))
        throw RowRejected{failedLine(line, QStringLiteral("单价“%1”不是有效的数字！").arg(t))};
    if (value < 0)
        throw RowRejected{failedLine(line, QStringLiteral("单价不能为负数！"))};
    return value;
}

QString successLine(int line)
{
    // Once per row: cheaper than QString::arg.
    return QStringLiteral("导入成功！行(") + QString::number(line) + QLatin1Char(')');
}

QString ruleLine(int line, const QString &reason)
{
    return QStringLiteral("导入失败！行(%1)").arg(line) + reason;
}

// Prepared once per import; every value is bound. On an SQLite connection the statement
// runs through the library itself: binding through QSqlQuery builds a placeholder name per
// value, which costs more than the look-up it feeds.
class Statement
{
public:
    Statement(const QSqlDatabase &db, const QString &sql)
        : m_sql(sql)
    {
        m_db = SqliteHandle(db);
        if (m_db) {
            const QByteArray text = sql.toUtf8();
            if (sqlite3_prepare_v2(m_db, text.constData(), int(text.size()), &m_stmt, nullptr) != SQLITE_OK)
                throw error();
            m_texts.resize(sqlite3_bind_parameter_count(m_stmt));
            return;
        }
        m_query = std::make_unique<QSqlQuery>(db);
        if (!m_query->prepare(sql))
            throw DbError(m_query->lastError(), sql);
    }
    ~Statement()
    {
        if (m_stmt)
            sqlite3_finalize(m_stmt);
    }
    Statement(const Statement &) = delete;
    Statement &operator=(const Statement &) = delete;

    // A null text binds NULL, as QSqlQuery does.
    void bind(int i, const QString &v)
    {
        if (!m_stmt)
            m_query->bindValue(i, v);
        else if (v.isNull())
            sqlite3_bind_null(m_stmt, i + 1);
        else {
            // The file holds UTF-8: converting here is cheaper than letting SQLite translate,
            // and the bytes stay until the next bind of the same value.
            m_texts[i] = v.toUtf8();
            sqlite3_bind_text(m_stmt, i + 1, m_texts.at(i).constData(), int(m_texts.at(i).size()), SQLITE_STATIC);
        }
    }
    void bind(int i, qint64 v)
    {
        if (m_stmt)
            sqlite3_bind_int64(m_stmt, i + 1, v);
        else
            m_query->bindValue(i, v);
    }
    void bind(int i, double v)
    {
        if (m_stmt)
            sqlite3_bind_double(m_stmt, i + 1, v);
        else
            m_query->bindValue(i, v);
    }

    // True when the statement runs through SQLite itself.
    bool direct() const { return m_stmt != nullptr; }

    // Runs the statement to its end.
    void exec()
    {
        if (!m_stmt) {
            if (!m_query->exec())
                throw DbError(m_query->lastError(), m_sql);
            m_query->finish();
            return;
        }
        int rc;
        while ((rc = sqlite3_step(m_stmt)) == SQLITE_ROW) { }
        finish(rc);
    }
    // The first column of the first row; 0 when there is no row or it is NULL.
    qint64 scalar()
    {
        if (!m_stmt) {
            if (!m_query->exec())
                throw DbError(m_query->lastError(), m_sql);
            const qint64 v = m_query->next() ? m_query->value(0).toLongLong() : 0;
            m_query->finish();
            return v;
        }
        const int rc = sqlite3_step(m_stmt);
        const qint64 v = rc == SQLITE_ROW ? sqlite3_column_int64(m_stmt, 0) : 0;
        finish(rc == SQLITE_ROW ? SQLITE_DONE : rc);
        return v;
    }

private:
    DbError error() const
    {
        return DbError(QString::fromUtf8(sqlite3_errmsg(m_db)) + QStringLiteral(" [") + m_sql + QLatin1Char(']'));
    }
    void finish(int rc)
    {
        if (rc == SQLITE_DONE) {
            sqlite3_reset(m_stmt);
            return;
        }
        const DbError e = error();
        sqlite3_reset(m_stmt);
        throw e;
    }

    QString m_sql;
    sqlite3 *m_db = nullptr;
    sqlite3_stmt *m_stmt = nullptr;
    QList<QByteArray> m_texts; // bound texts, per value
    std::unique_ptr<QSqlQuery> m_query;
};

// The savepoint of one row, opened only before a row's second write. A row whose only write
// is its insert needs none: a single statement is all or nothing by itself, and with the
// catalogue's many indexes a savepoint copies a dozen pages per row.
class RowSavepoint
{
public:
    explicit RowSavepoint(const QSqlDatabase &db)
        : m_open(db, QStringLiteral("SAVEPOINT import_row"))
        , m_release(db, QStringLiteral("RELEASE import_row"))
        , m_rollback(db, QStringLiteral("ROLLBACK TO import_row"))
    { }
    // Other servers end the whole transaction at a failed statement unless it runs inside
    // a savepoint: there every row opens one.
    void beginRow()
    {
        if (!m_open.direct())
            open();
    }
    void open()
    {
        if (m_isOpen)
            return;
        m_open.exec();
        m_isOpen = true;
    }
    void release()
    {
        if (!m_isOpen)
            return;
        m_isOpen = false;
        m_release.exec();
    }
    void rollback()
    {
        if (!m_isOpen)
            return;
        m_isOpen = false;
        m_rollback.exec();
        m_release.exec();
    }

private:
    Statement m_open;
    Statement m_release;
    Statement m_rollback;
    bool m_isOpen = false;
};

// The rooms and customers rules: duplicate code, category by name, the unit created on
// first use (rooms), an empty code numbered by the catalogue's rule, mnemonic of the name.
class RecordRows
{
public:
    RecordRows(TShareDM1 &dm, ImportKind kind)
        : m_dm(dm)
        , m_desc(DescriptorOf(kind == ImportKind::Rooms ? RecordCatalogueKind::Rooms : RecordCatalogueKind::Customers))
        , m_fields(ImportFields(kind))
        , m_codeInUse(dm.ShareConn(),
                      QStringLiteral("select count(") + m_desc.keyColumn + QStringLiteral(") as iCnt from ")
                          + m_desc.table + QStringLiteral(" where tablecode=?"))
        , m_category(dm.ShareConn(),
                     QStringLiteral("select ") + m_desc.categoryKeyColumn + QStringLiteral(" from ")
                         + m_desc.categoryTable + QStringLiteral(" where name=?"))
        , m_unitExists(dm.ShareConn(), QStringLiteral("select count(unitid) as iCnt from aa_unit where name=?"))
        , m_insert(dm.ShareConn(), insertSql())
    {
        m_duplicateText = m_desc.kind == RecordCatalogueKind::Rooms ? QStringLiteral("房号重复！")
                                                                    : QStringLiteral("客户编号重复！");
        m_nameField = fieldOf(QStringLiteral("name"));
        m_categoryField = fieldOf(kCategory);
        m_unitField = fieldOf(QStringLiteral("unit_name"));
        for (const QString &column : restColumns())
            m_restFields << fieldOf(column);
        m_priceField = fieldOf(kPrice);
    }

    // Opens the row's savepoint before any write but the last; throws RowRejected, DbError
    // or BillNumberError.
    void insert(const QStringList &values, int line, qint64 key, RowSavepoint &savepoint)
    {
        QString code = values.at(0).trimmed();
        if (!code.isEmpty()) {
            m_codeInUse.bind(0, code);
            if (m_codeInUse.scalar() > 0)
                throw RowRejected{ruleLine(line, m_duplicateText)};
        }
        const QString name = valueOf(values, m_nameField);
        if (m_desc.nameRequired && name.isEmpty())
            throw RowRejected{failedLine(line, RecordCatalogue::messageFor(RecordCatalogue::SaveResult::EmptyName))};
        const QString categoryName = valueOf(values, m_categoryField).trimmed();
        const qint64 categoryKey = categoryName.isEmpty() ? 0 : categoryOf(categoryName);
        if (!categoryName.isEmpty() && categoryKey == 0)
            throw RowRejected{failedLine(line, QStringLiteral("类别“%1”不存在！").arg(categoryName))};
        const double price = m_priceField >= 0 ? priceOf(values.at(m_priceField), line) : 0.0;
        if (m_desc.kind == RecordCatalogueKind::Rooms)
            ensureUnit(valueOf(values, m_unitField), savepoint);
        if (code.isEmpty())
            code = unlikeAnyInUse(NextCode(m_dm, m_desc.codeRule));

        m_insert.bind(0, code);
        m_insert.bind(1, name);
        m_insert.bind(2, PinyinInitials(name));
        m_insert.bind(3, categoryKey);
        int i = 4;
        for (int field : std::as_const(m_restFields)) {
            if (field >= 0 && field == m_priceField)
                m_insert.bind(i++, price);
            else
                m_insert.bind(i++, valueOf(values, field));
        }
        m_insert.bind(i, key);
        m_insert.exec();
    }

    // Units created by the row just committed are known from now on.
    void rowDone(bool kept)
    {
        if (kept)
            m_knownUnits.unite(m_newUnits);
        m_newUnits.clear();
    }

    const QString &table() const { return m_desc.table; }

private:
    int fieldOf(const QString &column) const
    {
        for (int i = 0; i < m_fields.size(); ++i) {
            if (m_fields.at(i).column == column)
                return i;
        }
        return -1;
    }
    static QString valueOf(const QStringList &values, int field) { return field >= 0 ? values.at(field) : QString(); }

    // Columns after tablecode, name, namecode and the category, in insert order.
    QStringList restColumns() const
    {
        if (m_desc.kind == RecordCatalogueKind::Rooms)
            return {QStringLiteral("floors"), QStringLiteral("unit_name"), kPrice, QStringLiteral("remark")};
        return {QStringLiteral("linkman"), QStringLiteral("phone"), QStringLiteral("adr"), QStringLiteral("idcard"),
                QStringLiteral("remark")};
    }

    QString insertSql() const
    {
        QStringList columns{QStringLiteral("tablecode"), QStringLiteral("name"), QStringLiteral("namecode"),
                            m_desc.categoryKeyColumn};
        columns << restColumns() << m_desc.keyColumn;
        QStringList marks;
        for (int i = 0; i < columns.size(); ++i)
            marks << QStringLiteral("?");
        return QStringLiteral("insert into ") + m_desc.table + QLatin1Char('(') + columns.join(QLatin1Char(','))
            + QStringLiteral(")values(") + marks.join(QLatin1Char(',')) + QLatin1Char(')');
    }

    // A generated code that reads as one in use is taken on to the next serial: "0303" is
    // not given beside "303". Codes compare as the code column does (letter case aside), and
    // a serial with or without leading zeros is the same number, as the numbering reads it.
    QString unlikeAnyInUse(const QString &generated)
    {
        BillNumberRule rule;
        {
            QSqlQuery &q = m_dm.preparedOrThrow(QStringLiteral("select * from xt_billconfig where billconfigid=?"),
                                                {m_desc.codeRule});
            if (q.next())
                rule = BillNumberRuleFromRecord(q.record());
            q.finish();
        }
        const QString prefix = BillNumberPrefix(rule, QDate::currentDate());
        if (!generated.startsWith(prefix))
            return generated;
        QString serial = generated.mid(prefix.size());
        bool ok = false;
        qulonglong number = serial.toULongLong(&ok);
        if (!ok || serial.isEmpty() || serial.contains(QLatin1Char('+')) || serial.contains(QLatin1Char('-')))
            return generated;
        const int width = int(rule.startno.size());
        const int longest = qMax(maxLengthOf(m_desc.kind, QStringLiteral("tablecode")), int(generated.size()));
        for (;;) {
            const QString digits = QString::number(number);
            QVariantList spellings;
            QStringList marks;
            for (qsizetype n = digits.size(); prefix.size() + n <= longest; ++n) {
                spellings << prefix + digits.rightJustified(n, QLatin1Char('0'));
                marks << QStringLiteral("?");
            }
            const QVariant used = m_dm.scalarOrThrow(QStringLiteral("select 1 from ") + m_desc.table
                                                         + QStringLiteral(" where tablecode in (")
                                                         + marks.join(QLatin1Char(',')) + QStringLiteral(") limit 1"),
                                                     spellings);
            if (!used.isValid())
                return prefix + (digits.size() >= width ? digits : digits.rightJustified(width, QLatin1Char('0')));
            ++number;
        }
    }

    qint64 categoryOf(const QString &name)
    {
        // Categories do not change during an import, so each name is looked up once.
        const auto it = m_categories.constFind(name);
        if (it != m_categories.constEnd())
            return it.value();
        m_category.bind(0, name);
        const qint64 key = m_category.scalar();
        m_categories.insert(name, key);
        return key;
    }

    void ensureUnit(const QString &unit, RowSavepoint &savepoint)
    {
        if (unit.isEmpty() || m_knownUnits.contains(unit) || m_newUnits.contains(unit))
            return;
        m_unitExists.bind(0, unit);
        if (m_unitExists.scalar() == 0) {
            savepoint.open();
            const qint64 key = m_dm.NextTableKey(QStringLiteral("aa_unit"));
            m_dm.writeOrThrow(QStringLiteral("insert into aa_unit(name,namecode,unitid)values(?,?,?)"),
                              {unit, PinyinInitials(unit), key});
            m_newUnits.insert(unit);
            return;
        }
        m_knownUnits.insert(unit);
    }

    TShareDM1 &m_dm;
    const RecordCatalogueDescriptor &m_desc;
    QList<ImportField> m_fields;
    Statement m_codeInUse;
    Statement m_category;
    Statement m_unitExists;
    Statement m_insert;
    QString m_duplicateText;
    int m_nameField = -1;
    int m_categoryField = -1;
    int m_unitField = -1;
    int m_priceField = -1;
    QList<int> m_restFields; // per column after the category, its field or -1
    QHash<QString, qint64> m_categories;
    QSet<QString> m_knownUnits;
    QSet<QString> m_newUnits;
};

// Keys of one table handed out inside a batch: the same numbers NextTableKey gives row by
// row, with one write of xt_tablekey per batch instead of one per row.
class KeyBlock
{
public:
    KeyBlock(TShareDM1 &dm, const QString &table)
        : m_dm(dm)
        , m_table(table)
    { }
    void begin()
    {
        const QVariant v
            = m_dm.scalarOrThrow(QStringLiteral("select maxkey from xt_tablekey where tablename=?"), {m_table});
        if (!v.isValid())
            m_dm.writeOrThrow(QStringLiteral("insert into xt_tablekey(tablename,maxkey)values(?,0)"), {m_table});
        m_start = m_last = v.toLongLong();
    }
    qint64 next() const { return m_last + 1; }
    void taken() { ++m_last; }
    void end()
    {
        if (m_last != m_start)
            m_dm.writeOrThrow(QStringLiteral("update xt_tablekey set maxkey=? where tablename=?"), {m_last, m_table});
    }

private:
    TShareDM1 &m_dm;
    QString m_table;
    qint64 m_start = 0;
    qint64 m_last = 0;
};

// A larger page cache for the length of an import: a catalogue's many indexes take each
// batch all over their pages, and a cache smaller than them writes and reads pages again.
class LargerPageCache
{
public:
    explicit LargerPageCache(const QSqlDatabase &db)
        : m_db(db)
    {
        QSqlQuery q(m_db);
        if (!q.exec(QStringLiteral("PRAGMA cache_size")) || !q.next())
            return;
        m_before = q.value(0).toLongLong();
        if (pagesOrKib(m_before) >= kImportCacheKib)
            return;
        q.finish();
        m_changed = q.exec(QStringLiteral("PRAGMA cache_size=-%1").arg(kImportCacheKib));
    }
    ~LargerPageCache()
    {
        if (m_changed)
            QSqlQuery(m_db).exec(QStringLiteral("PRAGMA cache_size=%1").arg(m_before));
    }
    LargerPageCache(const LargerPageCache &) = delete;
    LargerPageCache &operator=(const LargerPageCache &) = delete;

private:
    static constexpr qint64 kImportCacheKib = 65536;
    // A negative cache size is in KiB, a positive one in pages (taken as 4 KiB here).
    static qint64 pagesOrKib(qint64 size) { return size < 0 ? -size : size * 4; }

    QSqlDatabase m_db;
    qint64 m_before = 0;
    bool m_changed = false;
};

QString reasonOf(const DbError &e)
{
    // The statement and the database's own words go to the error log as they are.
    LogError(QStringLiteral("导入"), e.message());
    return e.message();
}

// One entry per import that left rows out: what was imported, the counts and the first
// failures (the full list is on the screen and can be exported).
void logFailures(ImportKind kind, const ImportResult &result)
{
    if (result.errors.isEmpty())
        return;
    constexpr int kListed = 20;
    QString text = QStringLiteral("数据导入（%1）：成功%2行，失败%3行")
                       .arg(ImportKindText(kind))
                       .arg(result.successes.size())
                       .arg(result.errors.size());
    for (qsizetype i = 0; i < result.errors.size() && i < kListed; ++i)
        text += QStringLiteral("\r\n") + result.errors.at(i);
    if (result.errors.size() > kListed)
        text += QStringLiteral("\r\n……");
    LogError(QStringLiteral("导入"), text);
}

} // namespace

QString ImportKindText(ImportKind kind)
{
    switch (kind) {
    case ImportKind::Rooms: return QStringLiteral("房间资料");
    case ImportKind::Customers: return QStringLiteral("客户资料");
    case ImportKind::PaymentMethods: return QStringLiteral("收款方式");
    }
    return {};
}

QList<ImportField> ImportFields(ImportKind kind)
{
    return makeFields(kind);
}

QString ImportTemplateName(ImportKind kind)
{
    switch (kind) {
    case ImportKind::Rooms: return QStringLiteral("房间资料导入模板.xlsx");
    case ImportKind::Customers: return QStringLiteral("客户资料导入模板.xlsx");
    case ImportKind::PaymentMethods: return QStringLiteral("收款方式资料导入模板.xlsx");
    }
    return {};
}

int AutoMatchColumn(const QString &fieldCaption, const QStringList &columns)
{
    const QString bare = fieldCaption.startsWith(QLatin1Char('*')) ? fieldCaption.mid(1) : fieldCaption;
    const QStringList enclosed{
        QStringLiteral("(") + bare + QStringLiteral(")"), QStringLiteral("（") + bare + QStringLiteral("）"),
        QStringLiteral("[") + bare + QStringLiteral("]"), QStringLiteral("【") + bare + QStringLiteral("】")};
    for (int i = 0; i < columns.size(); ++i) {
        const QString &c = columns.at(i);
        if (c == fieldCaption || c == bare)
            return i;
        for (const QString &e : enclosed) {
            if (c.contains(e))
                return i;
        }
    }
    return -1;
}

QList<int> AutoMatch(ImportKind kind, const QStringList &columns)
{
    QList<int> mapping;
    for (const ImportField &f : ImportFields(kind))
        mapping << AutoMatchColumn(f.caption, columns);
    return mapping;
}

bool MappingComplete(ImportKind kind, const QList<int> &mapping)
{
    const QList<ImportField> fields = ImportFields(kind);
    for (int i = 0; i < fields.size(); ++i) {
        if (fields.at(i).required() && (i >= mapping.size() || mapping.at(i) < 0))
            return false;
    }
    return true;
}

SheetImporter::SheetImporter(TShareDM1 &dm, ImportKind kind)
    : m_dm(dm)
    , m_kind(kind)
{ }

ImportResult SheetImporter::run(const SheetRows &sheet, const QList<int> &mapping, const Progress &progress)
{
    ImportResult result;
    const QList<ImportField> fields = ImportFields(m_kind);
    const int total = int(sheet.rows.size());
    try {
        const LargerPageCache cache(m_dm.ShareConn());
        std::unique_ptr<RecordRows> records;
        std::unique_ptr<KeyBlock> keys;
        if (m_kind != ImportKind::PaymentMethods) {
            records = std::make_unique<RecordRows>(m_dm, m_kind);
            keys = std::make_unique<KeyBlock>(m_dm, records->table());
        }
        SimpleCatalogue methods(m_dm, CatalogueKind::PaymentMethods);
        // Prepared once: rooms and customers run many rows, and nothing inside a row opens a
        // transaction of its own.
        RowSavepoint rowSavepoint(m_dm.ShareConn());

        int row = 0;
        while (row < total) {
            const int batchEnd = qMin(total, row + m_batchSize);
            const qsizetype successesBefore = result.successes.size();
            QList<int> batchLines;
            try {
                Transaction batch(m_dm);
                if (keys)
                    keys->begin();
                for (; row < batchEnd; ++row) {
                    const int line = sheet.lines.value(row, row + 1);
                    QStringList values;
                    values.reserve(fields.size());
                    QString tooLong;
                    for (int f = 0; f < fields.size(); ++f) {
                        const QString v = mapping.value(f, -1) >= 0 ? sheet.cell(row, mapping.at(f)) : QString();
                        if (fields.at(f).maxLength > 0 && v.trimmed().size() > fields.at(f).maxLength
                            && tooLong.isEmpty())
                            tooLong = QStringLiteral("“%1”超过%2个字符！")
                                          .arg(fields.at(f).bareCaption())
                                          .arg(fields.at(f).maxLength);
                        values << v;
                    }
                    bool kept = false;
                    try {
                        if (!tooLong.isEmpty())
                            throw RowRejected{failedLine(line, tooLong)};
                        if (records) {
                            rowSavepoint.beginRow();
                            try {
                                records->insert(values, line, keys->next(), rowSavepoint);
                            } catch (...) {
                                rowSavepoint.rollback();
                                throw;
                            }
                            rowSavepoint.release();
                            keys->taken();
                        } else {
                            CatalogueRow method;
                            method.name = values.at(0);
                            method.namecode = values.at(1).isEmpty() ? PinyinInitials(method.name) : values.at(1);
                            const SimpleCatalogue::SaveResult r = methods.insert(method);
                            if (r == SimpleCatalogue::SaveResult::Duplicate)
                                throw RowRejected{ruleLine(line, QStringLiteral("收款方式重复！"))};
                            if (r != SimpleCatalogue::SaveResult::Saved)
                                throw RowRejected{failedLine(line,
                                                             r == SimpleCatalogue::SaveResult::Failed
                                                                 ? m_dm.lastError()
                                                                 : methods.messageFor(r))};
                        }
                        kept = true;
                        result.successes << successLine(line);
                        batchLines << line;
                    } catch (const RowRejected &r) {
                        result.errors << r.text;
                    } catch (const DbError &e) {
                        result.errors << failedLine(line, reasonOf(e));
                    } catch (const BillNumberError &e) {
                        result.errors << failedLine(line, e.text);
                    }
                    if (records)
                        records->rowDone(kept);
                    if (progress)
                        progress(row + 1, total);
                }
                if (keys)
                    keys->end();
                batch.commit();
            } catch (const DbError &e) {
                // The batch was rolled back: its rows are not in the file after all.
                result.successes.resize(successesBefore);
                const QString reason = reasonOf(e);
                for (int line : std::as_const(batchLines))
                    result.errors << failedLine(line, reason);
                logFailures(m_kind, result);
                return result;
            }
        }
    } catch (const DbError &e) {
        result.errors << QStringLiteral("导入失败！") + reasonOf(e);
    }
    logFailures(m_kind, result);
    return result;
}

QString WriteImportLines(const QString &path, const QStringList &lines)
{
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return f.errorString();
    QByteArray bytes = lines.join(QStringLiteral("\r\n")).toUtf8();
    if (!lines.isEmpty())
        bytes += "\r\n";
    if (f.write(bytes) != bytes.size() || !f.commit())
        return f.errorString();
    return {};
}

} // namespace qelvo
