#pragma once

#include "reports/BillQuery.h"
#include "reports/ui/ReceiptFilterRows.h"

#include <QDialog>

#include <optional>

class QCheckBox;
class QComboBox;
class QDateEdit;
class QLineEdit;
class QPushButton;
class QWidget;

namespace qelvo {

class TShareDM1;

// "高级查询": check-box-guarded filters over the receipts and their lines; "确定(&O)" gives
// the condition the bill query lists by.
class AdvancedQueryDialog : public QDialog
{
    Q_OBJECT

public:
    explicit AdvancedQueryDialog(TShareDM1 &dm, QWidget *parent = nullptr);

    // Modal; the condition after "确定(&O)", nothing after "取消(&C)" or Esc. With last, the
    // dialog opens with the conditions last confirmed (when there are any) and keeps the new ones.
    static std::optional<SqlCondition> ask(TShareDM1 &dm, QWidget *parent = nullptr,
                                           std::optional<AdvancedQuery> *last = nullptr);

    AdvancedQuery query() const;
    void setQuery(const AdvancedQuery &q);

    using DateRange = ReceiptDateRows::Range;
    QCheckBox *dateCheck(DateRange range) const { return m_dates.check(range); }
    QDateEdit *fromEdit(DateRange range) const { return m_dates.from(range); }
    QDateEdit *toEdit(DateRange range) const { return m_dates.to(range); }
    QCheckBox *textCheck(AdvancedQuery::TextField field) const { return m_textCheck[field]; }
    // The line edit of a text filter (the editable part of a drop-down).
    QLineEdit *textEdit(AdvancedQuery::TextField field) const { return m_textEdit[field]; }
    QComboBox *textBox(AdvancedQuery::TextField field) const { return m_textBox[field]; }
    QPushButton *okButton() const { return m_ok; }

public Q_SLOTS:
    void checkAll(bool on);

private:
    TShareDM1 &m_dm;
    ReceiptDateRows m_dates;
    QCheckBox *m_textCheck[AdvancedQuery::TextFieldCount] = {};
    QLineEdit *m_textEdit[AdvancedQuery::TextFieldCount] = {};
    QComboBox *m_textBox[AdvancedQuery::TextFieldCount] = {};
    QPushButton *m_ok = nullptr;
};

} // namespace qelvo
