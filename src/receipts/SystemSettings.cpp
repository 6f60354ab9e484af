/*
 * Loads the settings screen's two row sets, the typeflag 0 rows of xt_accountset and the numbering
 * rules of xt_billconfig, into two table models that stage edits in memory beside a copy of the
 * rows as loaded. Each edit is normalised as it is posted: a setting value through
 * NormalizedSettingValue, a rule through NormalizeBillRule, which also recomputes its example.
 * save() compares each model with its copy, writes only the rows that differ inside one
 * transaction, and refreshes the code tail indexes when a rule changed. Both copies are replaced
 * only after the commit, so a failed save leaves every edit still staged.
 */
#include "receipts/SystemSettings.h"

#include "codes/BillNumbers.h"
#include "codes/BillRuleExample.h"
#include "store/ShareDM.h"

#include <QSqlRecord>

namespace qelvo {

namespace {

const QString kCheckMark = QStringLiteral("√");

// Compares only the fields that save() writes back. Id, billtype and tablename cannot be changed
// through the model.
bool sameStoredValues(const BillConfigRow &a, const BillConfigRow &b)
{
    return a.billmark == b.billmark && a.codetype == b.codetype && a.separator == b.separator && a.startno == b.startno
        && a.example == b.example && a.dateseparator == b.dateseparator && a.notype == b.notype;
}

} // namespace

// Carries every numbering field plus tablename. The id and the example are not part of a rule.
BillNumberRule BillConfigRow::rule() const
{
    BillNumberRule r;
    r.billmark = billmark;
    r.codetype = codetype;
    r.separator = separator;
    r.startno = startno;
    r.tablename = tablename;
    r.dateseparator = dateseparator;
    r.notype = notype;
    return r;
}

const QStringList &CodeTypeChoices()
{
    // The last entry is the fallback that NormalizeBillRule gives any codetype not in this list.
    static const QStringList choices{QStringLiteral("年"),     QStringLiteral("年月"),   QStringLiteral("月年"),
                                     QStringLiteral("年月日"), QStringLiteral("月日年"), QStringLiteral("自定义")};
    return choices;
}

const QStringList &SeparatorChoices()
{
    static const QStringList choices{QString(), QStringLiteral("-"), QStringLiteral(".")};
    return choices;
}

const QStringList &StartNoChoices()
{
    // Widths from 2 to 8 digits. A start number outside this list falls back to "0001".
    static const QStringList choices{QStringLiteral("01"),      QStringLiteral("001"),    QStringLiteral("0001"),
                                     QStringLiteral("00001"),   QStringLiteral("000001"), QStringLiteral("0000001"),
                                     QStringLiteral("00000001")};
    return choices;
}

QString NormalizedSettingValue(const AccountSetRow &row)
{
    QString value = row.cfgvalues;
    // Yes/no check: e.g. "2" or "" becomes "1", while "0" and "1" stay as they are.
    if (row.isYesNo() && value != QStringLiteral("0") && value != QStringLiteral("1"))
        value = QStringLiteral("1");
    // Both checks run in turn, so a row matched by both ends with the count rule. Examples: "abc"
    // fails toInt and becomes "4"; " 12 " trims to "12"; "0" and "2001" are out of range and
    // become "4".
    if (row.accountsetid == kRowCountSettingId) {
        bool ok = false;
        int count = value.trimmed().toInt(&ok);
        if (!ok || count < 1 || count > 2000)
            count = 4;
        value = QString::number(count);
    }
    return value;
}

// Runs after every rule edit, so the stored example always matches the rule as it is now for the
// given day.
void NormalizeBillRule(BillConfigRow &row, const QDate &today)
{
    if (!CodeTypeChoices().contains(row.codetype))
        row.codetype = QStringLiteral("自定义");
    if (!StartNoChoices().contains(row.startno))
        row.startno = QStringLiteral("0001");
    row.example = BillNumberExample(row.rule(), today);
}

// ---------------------------------------------------------------------------------------

AccountSetModel::AccountSetModel(QObject *parent)
    : QAbstractTableModel(parent)
{ }

void AccountSetModel::setRows(const QVector<AccountSetRow> &rows)
{
    // The reset makes views drop the old rows. Setting m_saved to the same rows leaves
    // changedRows() empty right after a load.
    beginResetModel();
    m_rows = rows;
    m_saved = rows;
    endResetModel();
}

bool AccountSetModel::isYesNo(int row) const
{
    return row >= 0 && row < m_rows.size() && m_rows.at(row).isYesNo();
}

bool AccountSetModel::toggle(int row)
{
    if (!isYesNo(row))
        return false;
    // "0" becomes "1" and any other value becomes "0". setValue then normalises the result.
    return setValue(row, m_rows.at(row).cfgvalues == QStringLiteral("0") ? QStringLiteral("1") : QStringLiteral("0"));
}

bool AccountSetModel::setValue(int row, const QString &value)
{
    if (row < 0 || row >= m_rows.size())
        return false;
    AccountSetRow &r = m_rows[row];
    // The raw value is stored first so that NormalizedSettingValue sees it together with the row's
    // remark and id. For example, entering "0" in the rowcnt row stores "4".
    r.cfgvalues = value;
    r.cfgvalues = NormalizedSettingValue(r);
    // Only the value column can change, so only that cell is signalled.
    const QModelIndex cell = index(row, ColValue);
    Q_EMIT dataChanged(cell, cell);
    return true;
}

// Rows are matched by index, which relies on m_rows and m_saved having the same size. setRows sets
// both together, and rows can never be inserted or removed. Only cfgvalues is compared because it
// is the only editable field.
QVector<int> AccountSetModel::changedRows() const
{
    QVector<int> rows;
    for (int i = 0; i < m_rows.size(); ++i) {
        if (m_rows.at(i).cfgvalues != m_saved.at(i).cfgvalues)
            rows << i;
    }
    return rows;
}

// SystemSettings::save calls this only after its commit, so the rows just written stop counting as
// changed.
void AccountSetModel::markSaved()
{
    m_saved = m_rows;
}

int AccountSetModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

int AccountSetModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant AccountSetModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const AccountSetRow &r = m_rows.at(index.row());
    // The name and remark columns report read-only; the value column does not.
    if (role == ReadOnlyColumnRole)
        return index.column() != ColValue;
    if (role != Qt::DisplayRole && role != Qt::EditRole)
        return {};
    switch (index.column()) {
    case ColName: return r.name;
    case ColValue: return r.cfgvalues;
    case ColRemark: return r.remark;
    default: return {};
    }
}

QVariant AccountSetModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    switch (section) {
    case ColName: return QStringLiteral("功能名称");
    case ColValue: return QStringLiteral("值");
    case ColRemark: return QStringLiteral("说明");
    default: return {};
    }
}

Qt::ItemFlags AccountSetModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (index.column() == ColValue)
        f |= Qt::ItemIsEditable;
    return f;
}

bool AccountSetModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (!index.isValid() || role != Qt::EditRole || index.column() != ColValue)
        return false;
    return setValue(index.row(), value.toString());
}

// Refusing row inserts and removals keeps m_rows and m_saved aligned for changedRows().
bool AccountSetModel::insertRows(int, int, const QModelIndex &)
{
    return false;
}

bool AccountSetModel::removeRows(int, int, const QModelIndex &)
{
    return false;
}

// ---------------------------------------------------------------------------------------

BillConfigModel::BillConfigModel(QObject *parent)
    : QAbstractTableModel(parent)
{ }

void BillConfigModel::setRows(const QVector<BillConfigRow> &rows)
{
    beginResetModel();
    m_rows = rows;
    m_saved = rows;
    endResetModel();
}

// Examples are computed for the date given to setToday when it is valid, and for the system date
// otherwise.
QDate BillConfigModel::today() const
{
    return m_today.isValid() ? m_today : QDate::currentDate();
}

// The two flag columns are not flagged editable, so a view flips them through this method. post()
// then normalises the row.
bool BillConfigModel::toggle(const QModelIndex &index)
{
    if (!index.isValid() || index.row() >= m_rows.size() || !isToggleColumn(index.column()))
        return false;
    BillConfigRow &r = m_rows[index.row()];
    if (index.column() == ColNoType)
        r.notype = !r.notype;
    else
        r.dateseparator = !r.dateseparator;
    post(index.row());
    return true;
}

// The whole row is signalled because normalising can also rewrite codetype, startno and example.
void BillConfigModel::post(int row)
{
    NormalizeBillRule(m_rows[row], today());
    Q_EMIT dataChanged(index(row, 0), index(row, ColumnCount - 1));
}

QVector<int> BillConfigModel::changedRows() const
{
    QVector<int> rows;
    for (int i = 0; i < m_rows.size(); ++i) {
        if (!sameStoredValues(m_rows.at(i), m_saved.at(i)))
            rows << i;
    }
    return rows;
}

void BillConfigModel::markSaved()
{
    m_saved = m_rows;
}

int BillConfigModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

int BillConfigModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant BillConfigModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const BillConfigRow &r = m_rows.at(index.row());
    // Only the bill type column is read-only; the example is read-only in practice because flags()
    // never makes it editable.
    if (role == ReadOnlyColumnRole)
        return index.column() == ColBillType;
    if (role == Qt::TextAlignmentRole && isToggleColumn(index.column()))
        return int(Qt::AlignCenter);
    if (role != Qt::DisplayRole && role != Qt::EditRole)
        return {};
    switch (index.column()) {
    case ColBillType: return r.billtype;
    case ColBillMark: return r.billmark;
    case ColCodeType: return r.codetype;
    case ColSeparator: return r.separator;
    case ColStartNo: return r.startno;
    case ColNoType:
        // EditRole gives the bool for an editor; DisplayRole shows a check mark or blank text.
        if (role == Qt::EditRole)
            return r.notype;
        return r.notype ? kCheckMark : QString();
    case ColDateSeparator:
        if (role == Qt::EditRole)
            return r.dateseparator;
        return r.dateseparator ? kCheckMark : QString();
    case ColExample: return r.example;
    default: return {};
    }
}

QVariant BillConfigModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    switch (section) {
    case ColBillType: return QStringLiteral("单据类型");
    case ColBillMark: return QStringLiteral("单据代号");
    case ColCodeType: return QStringLiteral("编号方式");
    case ColSeparator: return QStringLiteral("分隔符");
    case ColStartNo: return QStringLiteral("起始编号");
    case ColNoType: return QStringLiteral("当日日期连续流水");
    case ColDateSeparator: return QStringLiteral("日期包含分隔符");
    case ColExample: return QStringLiteral("例子");
    default: return {};
    }
}

// The flag columns are not editable here, yet setData still accepts them, which lets toggle-style
// callers post through setData.
Qt::ItemFlags BillConfigModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    switch (index.column()) {
    case ColBillMark:
    case ColCodeType:
    case ColSeparator:
    case ColStartNo: f |= Qt::ItemIsEditable; break;
    default: break;
    }
    return f;
}

bool BillConfigModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (!index.isValid() || role != Qt::EditRole || index.row() >= m_rows.size())
        return false;
    BillConfigRow &r = m_rows[index.row()];
    const QString text = value.toString();
    switch (index.column()) {
    // Bill marks are cut to 8 characters and separators to 1, e.g. "AB-CDEFGHIJ" becomes
    // "AB-CDEFG". Code types and start numbers are not cut; post() maps unknown values to their
    // fallbacks.
    case ColBillMark: r.billmark = text.left(8); break;
    case ColCodeType: r.codetype = text; break;
    case ColSeparator: r.separator = text.left(1); break;
    case ColStartNo: r.startno = text; break;
    case ColNoType: r.notype = value.toBool(); break;
    case ColDateSeparator: r.dateseparator = value.toBool(); break;
    default: return false;
    }
    post(index.row());
    return true;
}

bool BillConfigModel::insertRows(int, int, const QModelIndex &)
{
    return false;
}

bool BillConfigModel::removeRows(int, int, const QModelIndex &)
{
    return false;
}

// ---------------------------------------------------------------------------------------

SystemSettings::SystemSettings(TShareDM1 &dm)
    : m_dm(dm)
{ }

// Both sets are read into local vectors first. The models are replaced only when both reads
// succeed, so a throwing read leaves the screen's staged rows untouched.
void SystemSettings::load()
{
    QVector<AccountSetRow> settings;
    {
        QSqlQuery &q = m_dm.readOrThrow(
            QStringLiteral("select * from xt_accountset where typeflag=0 order by remark asc,cfgkey asc"));
        while (q.next()) {
            const QSqlRecord rec = q.record();
            AccountSetRow r;
            r.accountsetid = rec.value(QStringLiteral("accountsetid")).toLongLong();
            r.cfgkey = rec.value(QStringLiteral("cfgkey")).toString();
            r.cfgvalues = rec.value(QStringLiteral("cfgvalues")).toString();
            r.name = rec.value(QStringLiteral("name")).toString();
            r.remark = rec.value(QStringLiteral("remark")).toString();
            settings << r;
        }
        // Ends this result set before the next read is issued through the data module.
        q.finish();
    }
    QVector<BillConfigRow> rules;
    {
        QSqlQuery &q = m_dm.readOrThrow(QStringLiteral("select * from xt_billconfig"));
        while (q.next()) {
            const QSqlRecord rec = q.record();
            BillConfigRow r;
            r.billconfigid = rec.value(QStringLiteral("billconfigid")).toLongLong();
            r.billtype = rec.value(QStringLiteral("billtype")).toString();
            r.billmark = rec.value(QStringLiteral("billmark")).toString();
            r.codetype = rec.value(QStringLiteral("codetype")).toString();
            r.separator = rec.value(QStringLiteral("separator")).toString();
            r.startno = rec.value(QStringLiteral("startno")).toString();
            r.example = rec.value(QStringLiteral("example")).toString();
            r.tablename = rec.value(QStringLiteral("tablename")).toString();
            // The flags are stored as integers, and any nonzero value reads as true.
            r.dateseparator = rec.value(QStringLiteral("dateseparator")).toInt() != 0;
            r.notype = rec.value(QStringLiteral("notype")).toInt() != 0;
            rules << r;
        }
        q.finish();
    }
    m_settings.setRows(settings);
    m_rules.setRows(rules);
}

void SystemSettings::save()
{
    const QVector<int> settingRows = m_settings.changedRows();
    const QVector<int> ruleRows = m_rules.changedRows();
    // With nothing changed, no transaction is opened at all.
    if (settingRows.isEmpty() && ruleRows.isEmpty())
        return;
    Transaction tx(m_dm);
    for (int i : settingRows) {
        const AccountSetRow &r = m_settings.rowAt(i);
        // Each update is keyed by the row's id. If a write throws, markSaved is never reached and
        // the edit stays staged.
        m_dm.writeOrThrow(QStringLiteral("update xt_accountset set cfgvalues=? where accountsetid=?"),
                          {r.cfgvalues, r.accountsetid});
    }
    for (int i : ruleRows) {
        const BillConfigRow &r = m_rules.rowAt(i);
        m_dm.writeOrThrow(QStringLiteral("update xt_billconfig set billmark=?,codetype=?,separator=?,startno=?,"
                                         "example=?,dateseparator=?,notype=? where billconfigid=?"),
                          {r.billmark, r.codetype, r.separator, r.startno, r.example, r.dateseparator ? 1 : 0,
                           r.notype ? 1 : 0, r.billconfigid});
    }
    // The tail indexes are refreshed inside the same transaction, so they change only if the rule
    // updates commit.
    if (!ruleRows.isEmpty())
        SyncCodeTailIndexes(m_dm.ShareConn());
    tx.commit();
    // The saved copies are taken only after the commit succeeds.
    m_settings.markSaved();
    m_rules.markSaved();
}

bool SystemSettings::hasChanges() const
{
    // True while either model holds a value that differs from its last load or save.
    return !m_settings.changedRows().isEmpty() || !m_rules.changedRows().isEmpty();
}

} // namespace qelvo
