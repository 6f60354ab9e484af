#include "imports/Importer.h"

#include "catalogues/PinyinInitials.h"
#include "catalogues/RoomsCustomers.h"
#include "catalogues/SimpleCatalogue.h"
#include "receipts/BillNumbers.h"
#include "store/ShareDM.h"

#include <QFile>
#include <QHash>
#include <QSaveFile>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>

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

QString ruleLine(int line, const QString &reason)
{
    return QStringLiteral("导入失败！行(%1)").arg(line) + reason;
}

// Prepared once per import; every value is bound.
class Statement
{
public:
    Statement(const QSqlDatabase &db, const QString &sql)
        : m_query(db)
        , m_sql(sql)
    {
        if (!m_query.prepare(sql))
            throw DbError(m_query.lastError(), sql);
    }
    QSqlQuery &exec(const QVariantList &binds)
    {
        for (int i = 0; i < binds.size(); ++i)
            m_query.bindValue(i, binds.at(i));
        if (!m_query.exec())
            throw DbError(m_query.lastError(), m_sql);
        return m_query;
    }
    QVariant scalar(const QVariantList &binds)
    {
        QSqlQuery &q = exec(binds);
        QVariant v;
        if (q.next())
            v = q.value(0);
        q.finish();
        return v;
    }

private:
    QSqlQuery m_query;
    QString m_sql;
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
        , m_codeInUse(dm.ShareConn(), QStringLiteral("select count(") + m_desc.keyColumn
                                          + QStringLiteral(") as iCnt from ") + m_desc.table
                                          + QStringLiteral(" where tablecode=?"))
        , m_category(dm.ShareConn(), QStringLiteral("select ") + m_desc.categoryKeyColumn + QStringLiteral(" from ")
                                         + m_desc.categoryTable + QStringLiteral(" where name=?"))
        , m_unitExists(dm.ShareConn(), QStringLiteral("select count(unitid) as iCnt from aa_unit where name=?"))
        , m_insert(dm.ShareConn(), insertSql())
    {
        m_duplicateText = m_desc.kind == RecordCatalogueKind::Rooms ? QStringLiteral("房号重复！")
                                                                      : QStringLiteral("客户编号重复！");
    }

    // Inside the row's savepoint; throws RowRejected, DbError or BillNumberError.
    void insert(const QStringList &values, int line, qint64 key)
    {
        QString code = values.at(0).trimmed();
        if (!code.isEmpty() && m_codeInUse.scalar({code}).toInt() > 0)
            throw RowRejected{ruleLine(line, m_duplicateText)};
        const QString name = valueOf(values, QStringLiteral("name"));
        if (m_desc.nameRequired && name.isEmpty())
            throw RowRejected{failedLine(line, RecordCatalogue::messageFor(RecordCatalogue::SaveResult::EmptyName))};
        const qint64 categoryKey = categoryOf(valueOf(values, kCategory));
        if (m_desc.kind == RecordCatalogueKind::Rooms)
            ensureUnit(valueOf(values, QStringLiteral("unit_name")));
        if (code.isEmpty())
            code = NextCode(m_dm, m_desc.codeRule);

        QVariantList binds{code, name, PinyinInitials(name), categoryKey};
        for (const QString &column : restColumns())
            binds << (column == kPrice ? QVariant(NormalizePrice(valueOf(values, kPrice)).trimmed().toDouble())
                                       : QVariant(valueOf(values, column)));
        binds << key;
        m_insert.exec(binds);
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
    QString valueOf(const QStringList &values, const QString &column) const
    {
        for (int i = 0; i < m_fields.size(); ++i) {
            if (m_fields.at(i).column == column)
                return values.at(i);
        }
        return {};
    }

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

    qint64 categoryOf(const QString &name)
    {
        // Categories do not change during an import, so each name is looked up once.
        const auto it = m_categories.constFind(name);
        if (it != m_categories.constEnd())
            return it.value();
        const qint64 key = m_category.scalar({name}).toLongLong();
        m_categories.insert(name, key);
        return key;
    }

    void ensureUnit(const QString &unit)
    {
        if (unit.isEmpty() || m_knownUnits.contains(unit) || m_newUnits.contains(unit))
            return;
        if (m_unitExists.scalar({unit}).toInt() == 0) {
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
    {
    }
    void begin()
    {
        const QVariant v =
            m_dm.scalarOrThrow(QStringLiteral("select maxkey from xt_tablekey where tablename=?"), {m_table});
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

QString reasonOf(const DbError &e)
{
    return e.message();
}

} // namespace

QString ImportKindText(ImportKind kind)
{
    switch (kind) {
    case ImportKind::Rooms:
        return QStringLiteral("房间资料");
    case ImportKind::Customers:
        return QStringLiteral("客户资料");
    case ImportKind::PaymentMethods:
        return QStringLiteral("收款方式");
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
    case ImportKind::Rooms:
        return QStringLiteral("房间资料导入模板.xlsx");
    case ImportKind::Customers:
        return QStringLiteral("客户资料导入模板.xlsx");
    case ImportKind::PaymentMethods:
        return QStringLiteral("收款方式资料导入模板.xlsx");
    }
    return {};
}

int AutoMatchColumn(const QString &fieldCaption, const QStringList &columns)
{
    const QString bare = fieldCaption.startsWith(QLatin1Char('*')) ? fieldCaption.mid(1) : fieldCaption;
    const QStringList enclosed{QStringLiteral("(") + bare + QStringLiteral(")"),
                               QStringLiteral("（") + bare + QStringLiteral("）"),
                               QStringLiteral("[") + bare + QStringLiteral("]"),
                               QStringLiteral("【") + bare + QStringLiteral("】")};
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
{
}

ImportResult SheetImporter::run(const SheetRows &sheet, const QList<int> &mapping, const Progress &progress)
{
    ImportResult result;
    const QList<ImportField> fields = ImportFields(m_kind);
    const int total = int(sheet.rows.size());
    try {
        std::unique_ptr<RecordRows> records;
        std::unique_ptr<KeyBlock> keys;
        if (m_kind != ImportKind::PaymentMethods) {
            records = std::make_unique<RecordRows>(m_dm, m_kind);
            keys = std::make_unique<KeyBlock>(m_dm, records->table());
        }
        SimpleCatalogue methods(m_dm, CatalogueKind::PaymentMethods);
        // The row's savepoint, prepared once: rooms and customers run many rows, and nothing
        // inside a row opens a transaction of its own.
        Statement rowSavepoint(m_dm.ShareConn(), QStringLiteral("SAVEPOINT import_row"));
        Statement releaseRow(m_dm.ShareConn(), QStringLiteral("RELEASE import_row"));
        Statement rollbackRow(m_dm.ShareConn(), QStringLiteral("ROLLBACK TO import_row"));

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
                    QString tooLong;
                    for (int f = 0; f < fields.size(); ++f) {
                        const QString v = mapping.value(f, -1) >= 0 ? sheet.cell(row, mapping.at(f)) : QString();
                        if (fields.at(f).maxLength > 0 && v.trimmed().size() > fields.at(f).maxLength && tooLong.isEmpty())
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
                            rowSavepoint.exec({});
                            try {
                                records->insert(values, line, keys->next());
                            } catch (...) {
                                rollbackRow.exec({});
                                releaseRow.exec({});
                                throw;
                            }
                            releaseRow.exec({});
                            keys->taken();
                        } else {
                            CatalogueRow method;
                            method.name = values.at(0);
                            method.namecode = values.at(1).isEmpty() ? PinyinInitials(method.name) : values.at(1);
                            const SimpleCatalogue::SaveResult r = methods.insert(method);
                            if (r == SimpleCatalogue::SaveResult::Duplicate)
                                throw RowRejected{ruleLine(line, QStringLiteral("收款方式重复！"))};
                            if (r != SimpleCatalogue::SaveResult::Saved)
                                throw RowRejected{failedLine(line, r == SimpleCatalogue::SaveResult::Failed
                                                                       ? m_dm.lastError()
                                                                       : methods.messageFor(r))};
                        }
                        kept = true;
                        result.successes << QStringLiteral("导入成功！行(%1)").arg(line);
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
                for (int line : std::as_const(batchLines))
                    result.errors << failedLine(line, reasonOf(e));
                return result;
            }
        }
    } catch (const DbError &e) {
        result.errors << QStringLiteral("导入失败！") + reasonOf(e);
    }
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
