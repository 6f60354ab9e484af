#pragma once

#include "reports/Summaries.h"
#include "reports/ui/ReceiptFilterRows.h"

#include <QWidget>

class QCheckBox;
class QComboBox;
class QDateEdit;
class QGridLayout;
class QLineEdit;
class QPushButton;

namespace qelvo {

class TShareDM1;

// The filters of "单据汇总" and "单据明细": a check box before each input, the drop-downs
// filled when first opened, "查询", "全选" and "全清".
class SummaryFilterPanel : public QWidget
{
    Q_OBJECT

public:
    using DateRange = ReceiptDateRows::Range;

    explicit SummaryFilterPanel(TShareDM1 &dm, QWidget *parent = nullptr);

    SummaryFilter filter() const;
    // Shows the dates of f and its check marks and texts.
    void setFilter(const SummaryFilter &f);

    QCheckBox *dateCheck(DateRange range) const { return m_dates.check(range); }
    QDateEdit *fromEdit(DateRange range) const { return m_dates.from(range); }
    QDateEdit *toEdit(DateRange range) const { return m_dates.to(range); }
    QCheckBox *textCheck(SummaryFilter::TextField field) const { return m_textCheck[field]; }
    QLineEdit *textEdit(SummaryFilter::TextField field) const { return m_textEdit[field]; }
    QComboBox *textBox(SummaryFilter::TextField field) const { return m_textBox[field]; }
    QPushButton *searchButton() const { return m_search; }
    QPushButton *checkAllButton() const { return m_all; }
    QPushButton *clearAllButton() const { return m_none; }
    // Columns 4 and 5 (rows 0-5) are free for a screen's own choices (the summary type).
    QGridLayout *grid() const { return m_grid; }

public Q_SLOTS:
    void checkAll(bool on);

Q_SIGNALS:
    void searchRequested();

private:
    QGridLayout *m_grid = nullptr;
    ReceiptDateRows m_dates;
    QCheckBox *m_textCheck[SummaryFilter::TextFieldCount] = {};
    QLineEdit *m_textEdit[SummaryFilter::TextFieldCount] = {};
    QComboBox *m_textBox[SummaryFilter::TextFieldCount] = {};
    QPushButton *m_search = nullptr;
    QPushButton *m_all = nullptr;
    QPushButton *m_none = nullptr;
};

} // namespace qelvo
