#include "imports/Importer.h"

#include "catalogues/CatalogueWriter.h"
#include "catalogues/RoomsCustomers.h"
#include "catalogues/SimpleCatalogue.h"
#include "codes/BillNumbers.h"
#include "codes/PinyinInitials.h"
#include "store/ErrorLog.h"
#include "store/PreparedStatement.h"
#include "store/ShareDM.h"

#include <QFile>
#include <QHash>
#include <QSaveFile>
#include <QSet>
#include <QSqlQuery>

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
    PreparedStatement m_open;
    PreparedStatement m_release;
    PreparedStatement m_rollback;
    bool m_isOpen = false;
};

// The rooms and customers rows of a sheet: the duplicate code, the empty code's number, the
// mnemonic and the keys are the catalogue writer's (its import road); the category by name
// and the unit created on first use (rooms) are looked up here.
class RecordRows
{
public:
    RecordRows(TShareDM1 &dm, ImportKind kind)
        : m_writer(dm, kind == ImportKind::Rooms ? RecordCatalogueKind::Rooms : RecordCatalogueKind::Customers,
                   RecordRowWriter::importOptions())
        , m_desc(m_writer.descriptor())
        , m_units(dm, CatalogueKind::Units, WriterStatements::Own)
        , m_fields(ImportFields(kind))
        , m_category(dm.ShareConn(),
                     QStringLiteral("select ") + m_desc.categoryKeyColumn + QStringLiteral(" from ")
                         + m_desc.categoryTable + QStringLiteral(" where name=?"))
    {
        m_duplicateText = m_desc.kind == RecordCatalogueKind::Rooms ? QStringLiteral("房号重复！")
                                                                    : QStringLiteral("客户编号重复！");
        m_nameField = fieldOf(QStringLiteral("name"));
        m_categoryField = fieldOf(kCategory);
        m_unitField = fieldOf(QStringLiteral("unit_name"));
        m_priceField = fieldOf(kPrice);
        for (int i = 0; i < m_fields.size(); ++i) {
            const QString &column = m_fields.at(i).column;
            if (column != kCategory && column != kPrice)
                m_textFields << qMakePair(column, i);
        }
    }

    // Opens the row's savepoint before any write but the last; throws RowRejected, DbError
    // or BillNumberError.
    void insert(const QStringList &values, int line, RowSavepoint &savepoint)
    {
        CatalogueRecord record;
        for (const auto &[column, field] : std::as_const(m_textFields))
            record.setText(column, values.at(field));
        if (m_writer.exists(record))
            throw RowRejected{ruleLine(line, m_duplicateText)};
        if (m_desc.nameRequired && valueOf(values, m_nameField).isEmpty())
            throw RowRejected{failedLine(line, RecordCatalogue::messageFor(CatalogueSaveResult::EmptyName))};
        const QString categoryName = valueOf(values, m_categoryField).trimmed();
        record.categoryKey = categoryName.isEmpty() ? 0 : categoryOf(categoryName);
        if (!categoryName.isEmpty() && record.categoryKey == 0)
            throw RowRejected{failedLine(line, QStringLiteral("类别“%1”不存在！").arg(categoryName))};
        record.price = m_priceField >= 0 ? priceOf(values.at(m_priceField), line) : 0.0;
        if (m_desc.kind == RecordCatalogueKind::Rooms)
            ensureUnit(valueOf(values, m_unitField), savepoint);
        m_writer.insert(record);
    }

    // Units created by the row just committed are known from now on.
    void rowDone(bool kept)
    {
        if (kept)
            m_knownUnits.unite(m_newUnits);
        m_newUnits.clear();
    }

    // Keys for the rows of one batch.
    void beginBatch() { m_writer.beginKeyBlock(); }
    void endBatch() { m_writer.endKeyBlock(); }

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

    // Each unit is looked up once per import; the savepoint opens before the row's first
    // write, so a failing row takes its new unit with it.
    void ensureUnit(const QString &unit, RowSavepoint &savepoint)
    {
        if (unit.isEmpty() || m_knownUnits.contains(unit) || m_newUnits.contains(unit))
            return;
        if (!m_units.exists(unit)) {
            savepoint.open();
            m_units.insert(unit);
            m_newUnits.insert(unit);
            return;
        }
        m_knownUnits.insert(unit);
    }

    RecordRowWriter m_writer;
    const RecordCatalogueDescriptor &m_desc;
    NamedRowWriter m_units;
    QList<ImportField> m_fields;
    PreparedStatement m_category;
    QString m_duplicateText;
    int m_nameField = -1;
    int m_categoryField = -1;
    int m_unitField = -1;
    int m_priceField = -1;
    QList<QPair<QString, int>> m_textFields; // text column and its field
    QHash<QString, qint64> m_categories;
    QSet<QString> m_knownUnits;
    QSet<QString> m_newUnits;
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
        if (m_kind != ImportKind::PaymentMethods)
            records = std::make_unique<RecordRows>(m_dm, m_kind);
        NamedRowWriter methods(m_dm, CatalogueKind::PaymentMethods);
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
                if (records)
                    records->beginBatch();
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
                                records->insert(values, line, rowSavepoint);
                            } catch (...) {
                                rowSavepoint.rollback();
                                throw;
                            }
                            rowSavepoint.release();
                        } else {
                            CatalogueRow method;
                            method.name = values.at(0);
                            method.namecode = values.at(1);
                            const CatalogueSaveResult r = methods.add(method, MnemonicRule::InitialsWhenEmpty);
                            if (r == CatalogueSaveResult::Duplicate)
                                throw RowRejected{ruleLine(line, QStringLiteral("收款方式重复！"))};
                            if (r != CatalogueSaveResult::Saved)
                                throw RowRejected{
                                    failedLine(line,
                                               r == CatalogueSaveResult::Failed
                                                   ? m_dm.lastError()
                                                   : DescriptorOf(CatalogueKind::PaymentMethods).emptyNameMessage)};
                        }
                        kept = true;
                        result.successes << successLine(line);
                        batchLines << line;
                    } catch (const RowRejected &r) {
                        result.errors << r.text;
                    } catch (const DbError &e) {
                        result.errors << failedLine(line, reasonOf(e));
                    } catch (const BillNumberError &e) {
                        result.errors << failedLine(line, e.message());
                    }
                    if (records)
                        records->rowDone(kept);
                    if (progress)
                        progress(row + 1, total);
                }
                if (records)
                    records->endBatch();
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
