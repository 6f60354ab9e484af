#include "reports/ui/SummaryFilterPanel.h"

#include "reports/ui/CatalogueCombo.h"

#include <QCheckBox>
#include <QDateEdit>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace qelvo {

namespace {

struct TextFilter
{
    SummaryFilter::TextField field;
    const char *table; // nullptr: a plain text box
    const char *column;
    const char *condition;
    const char *order;
};

const TextFilter kTextFilters[] = {
    {SummaryFilter::BillCode, nullptr, nullptr, nullptr, nullptr},
    {SummaryFilter::OpName, "aa_staff", "name", "", "name asc"},
    {SummaryFilter::CompanyName, "aa_company", "name", "", "tablecode asc"},
    {SummaryFilter::ZgName, "aa_staff", "name", " and type like '%主管%'", "name asc"},
    {SummaryFilter::KjName, "aa_staff", "name", " and type like '%会计%'", "name asc"},
    {SummaryFilter::SkrName, "aa_staff", "name", " and type like '%收款人%'", "name asc"},
    {SummaryFilter::SkfsName, "aa_chargetype", "name", "", "name asc"},
    {SummaryFilter::Room, "aa_goods", "tablecode", "", "tablecode asc"},
};

} // namespace

SummaryFilterPanel::SummaryFilterPanel(TShareDM1 &dm, QWidget *parent)
    : QWidget(parent)
{
    const SummaryFilter defaults = SummaryFilter::withDefaults();
    m_grid = new QGridLayout(this);
    m_grid->setContentsMargins(4, 4, 4, 4);
    m_grid->setVerticalSpacing(2);

    // Dates and three text filters in the first column, the other five in the second.
    const char *dateCaptions[DateRangeCount] = {"开单日期：", "入住日期：", "退房日期："};
    for (int i = 0; i < DateRangeCount; ++i) {
        m_dateCheck[i] = new QCheckBox(QString::fromUtf8(dateCaptions[i]), this);
        m_from[i] = new QDateEdit(this);
        m_to[i] = new QDateEdit(this);
        for (QDateEdit *e : {m_from[i], m_to[i]}) {
            e->setCalendarPopup(true);
            e->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
        }
        auto *range = new QHBoxLayout;
        range->addWidget(m_from[i], 1);
        range->addWidget(new QLabel(QStringLiteral("至"), this));
        range->addWidget(m_to[i], 1);
        m_grid->addWidget(m_dateCheck[i], i, 0);
        m_grid->addLayout(range, i, 1);
    }

    int k = 0;
    for (const TextFilter &f : kTextFilters) {
        auto *check = new QCheckBox(SummaryFilter::captionOf(f.field), this);
        m_textCheck[f.field] = check;
        QWidget *input = nullptr;
        if (f.table) {
            auto *box = new CatalogueCombo(dm, QString::fromLatin1(f.table), QString::fromLatin1(f.column),
                                           QString::fromUtf8(f.condition), QString::fromLatin1(f.order), this);
            m_textBox[f.field] = box;
            m_textEdit[f.field] = box->lineEdit();
            input = box;
        } else {
            auto *edit = new QLineEdit(this);
            m_textEdit[f.field] = edit;
            input = edit;
        }
        input->setMinimumWidth(110);
        const int row = k < 3 ? DateRangeCount + k : k - 3;
        const int col = k < 3 ? 0 : 2;
        m_grid->addWidget(check, row, col);
        m_grid->addWidget(input, row, col + 1);
        ++k;
    }

    m_search = new QPushButton(QStringLiteral("查询"), this);
    m_all = new QPushButton(QStringLiteral("全选"), this);
    m_none = new QPushButton(QStringLiteral("全清"), this);
    m_search->setDefault(true);
    connect(m_search, &QPushButton::clicked, this, &SummaryFilterPanel::searchRequested);
    connect(m_all, &QPushButton::clicked, this, [this] { checkAll(true); });
    connect(m_none, &QPushButton::clicked, this, [this] { checkAll(false); });
    m_grid->addWidget(m_search, 0, 6);
    m_grid->addWidget(m_all, 1, 6);
    m_grid->addWidget(m_none, 2, 6);
    for (QLineEdit *e : m_textEdit)
        connect(e, &QLineEdit::returnPressed, this, &SummaryFilterPanel::searchRequested);

    setFilter(defaults);
}

void SummaryFilterPanel::checkAll(bool on)
{
    for (QCheckBox *c : m_dateCheck)
        c->setChecked(on);
    for (QCheckBox *c : m_textCheck)
        c->setChecked(on);
}

SummaryFilter SummaryFilterPanel::filter() const
{
    SummaryFilter f;
    f.billDateOn = m_dateCheck[BillDate]->isChecked();
    f.billFrom = m_from[BillDate]->date();
    f.billTo = m_to[BillDate]->date();
    f.inDateOn = m_dateCheck[InDate]->isChecked();
    f.inFrom = m_from[InDate]->date();
    f.inTo = m_to[InDate]->date();
    f.outDateOn = m_dateCheck[OutDate]->isChecked();
    f.outFrom = m_from[OutDate]->date();
    f.outTo = m_to[OutDate]->date();
    for (int i = 0; i < SummaryFilter::TextFieldCount; ++i) {
        f.textOn[i] = m_textCheck[i]->isChecked();
        f.text[i] = m_textEdit[i]->text();
    }
    return f;
}

void SummaryFilterPanel::setFilter(const SummaryFilter &f)
{
    const bool on[DateRangeCount] = {f.billDateOn, f.inDateOn, f.outDateOn};
    const QDate froms[DateRangeCount] = {f.billFrom, f.inFrom, f.outFrom};
    const QDate tos[DateRangeCount] = {f.billTo, f.inTo, f.outTo};
    for (int i = 0; i < DateRangeCount; ++i) {
        m_dateCheck[i]->setChecked(on[i]);
        m_from[i]->setDate(froms[i]);
        m_to[i]->setDate(tos[i]);
    }
    for (int i = 0; i < SummaryFilter::TextFieldCount; ++i) {
        m_textCheck[i]->setChecked(f.textOn[i]);
        m_textEdit[i]->setText(f.text[i]);
    }
}

} // namespace qelvo
