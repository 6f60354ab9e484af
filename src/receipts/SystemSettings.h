#pragma once

#include "codes/BillNumbers.h"

#include <QAbstractTableModel>
#include <QDate>
#include <QString>
#include <QStringList>
#include <QVector>

namespace qelvo {

class TShareDM1;

// The remark that marks a yes/no setting.
inline constexpr const char *kYesNoRemark = "1---是   0---否";
// Fixed id of the line-row count (rowcnt).
inline constexpr qint64 kRowCountSettingId = 2;

// Tells the drawing code whether a cell belongs to a column that is never edited.
inline constexpr int ReadOnlyColumnRole = Qt::UserRole + 1;

struct AccountSetRow
{
    qint64 accountsetid = 0;
    QString cfgkey;
    QString cfgvalues;
    QString name;
    QString remark;

    bool isYesNo() const { return remark == QString::fromUtf8(kYesNoRemark); }
};

struct BillConfigRow
{
    qint64 billconfigid = 0;
    QString billtype;
    QString billmark;
    QString codetype;
    QString separator;
    QString startno;
    QString example;
    QString tablename;
    bool dateseparator = false;
    bool notype = false;

    BillNumberRule rule() const;
};

const QStringList &CodeTypeChoices();
const QStringList &SeparatorChoices();
const QStringList &StartNoChoices();

// The value a settings row is stored with: yes/no rows hold "0" or "1" (anything else
// becomes "1"); rowcnt holds a plain integer from 1 to 2000 (anything else becomes "4").
QString NormalizedSettingValue(const AccountSetRow &row);
// Pick-list fallbacks and the example of a numbering rule, as stored.
void NormalizeBillRule(BillConfigRow &row, const QDate &today);

// The "功能配置" rows (typeflag 0) with their staged values.
class AccountSetModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    enum Column { ColName, ColValue, ColRemark, ColumnCount };

    explicit AccountSetModel(QObject *parent = nullptr);

    void setRows(const QVector<AccountSetRow> &rows);
    const AccountSetRow &rowAt(int row) const { return m_rows.at(row); }
    bool isYesNo(int row) const;

    // Flips a yes/no value ("0" → "1", anything else → "0"); false for other rows.
    bool toggle(int row);
    // Posts a new value into the row (normalised).
    bool setValue(int row, const QString &value);

    QVector<int> changedRows() const;
    void markSaved();

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    // The settings rows are fixed: inserting is refused.
    bool insertRows(int row, int count, const QModelIndex &parent = {}) override;
    bool removeRows(int row, int count, const QModelIndex &parent = {}) override;

private:
    QVector<AccountSetRow> m_rows;
    QVector<AccountSetRow> m_saved;
};

// The "编号配置" rules with their staged values.
class BillConfigModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    enum Column {
        ColBillType,
        ColBillMark,
        ColCodeType,
        ColSeparator,
        ColStartNo,
        ColNoType,
        ColDateSeparator,
        ColExample,
        ColumnCount
    };

    explicit BillConfigModel(QObject *parent = nullptr);

    void setRows(const QVector<BillConfigRow> &rows);
    const BillConfigRow &rowAt(int row) const { return m_rows.at(row); }

    // The day examples are computed for; an invalid date means the system date.
    void setToday(const QDate &today) { m_today = today; }
    QDate today() const;

    static bool isToggleColumn(int column) { return column == ColNoType || column == ColDateSeparator; }
    // Inverts notype or dateseparator and posts the row; false for other columns.
    bool toggle(const QModelIndex &index);

    QVector<int> changedRows() const;
    void markSaved();

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    // The rules are fixed: inserting is refused.
    bool insertRows(int row, int count, const QModelIndex &parent = {}) override;
    bool removeRows(int row, int count, const QModelIndex &parent = {}) override;

private:
    void post(int row);

    QVector<BillConfigRow> m_rows;
    QVector<BillConfigRow> m_saved;
    QDate m_today;
};

// Both row sets of the settings screen. Edits stay in memory until save(), which writes
// every changed row in one transaction; nothing is held open in between.
class SystemSettings
{
public:
    explicit SystemSettings(TShareDM1 &dm);

    // Reads both row sets afresh; throws DbError.
    void load();
    // Writes the changed rows in one transaction; throws DbError (nothing is written then).
    void save();
    bool hasChanges() const;

    AccountSetModel &settings() { return m_settings; }
    BillConfigModel &rules() { return m_rules; }

private:
    TShareDM1 &m_dm;
    AccountSetModel m_settings;
    BillConfigModel m_rules;
};

} // namespace qelvo
