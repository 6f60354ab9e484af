/*
 * Builds the filter panel shared by the receipt summary and listing screens. It holds the three
 * guarded date ranges, one check box and input per text field, and the search, check-all and
 * clear-all buttons, all in a single grid. filter() reads the widgets into a SummaryFilter and
 * setFilter() writes one back. The constructor ends by showing the defaults. Pressing Enter in any
 * text input emits searchRequested, just as the search button does.
 */
#include "reports/ui/SummaryFilterPanel.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QLineEdit>
#include <QPushButton>

namespace qelvo {

namespace {

const char *const kDateCaptions[ReceiptDateRows::RangeCount] = {"开单日期：", "入住日期：", "退房日期："};

struct TextFilter
{
    SummaryFilter::TextField field;
    TextFilterSource source;
};

// Each entry's field indexes the three member arrays. filter() and setFilter() walk all
// TextFieldCount slots, so every field needs exactly one entry here. An entry with a null table
// gets a plain text box. The list order fixes each filter's place in the grid.
const TextFilter kTextFilters[] = {
    {SummaryFilter::BillCode, {nullptr, nullptr, nullptr, nullptr}},
    {SummaryFilter::OpName, {"aa_staff", "name", "", "name asc"}},
    {SummaryFilter::CompanyName, {"aa_company", "name", "", "tablecode asc"}},
    {SummaryFilter::ZgName, {"aa_staff", "name", " and type like '%主管%'", "name asc"}},
    {SummaryFilter::KjName, {"aa_staff", "name", " and type like '%会计%'", "name asc"}},
    {SummaryFilter::SkrName, {"aa_staff", "name", " and type like '%收款人%'", "name asc"}},
    {SummaryFilter::SkfsName, {"aa_chargetype", "name", "", "name asc"}},
    {SummaryFilter::Room, {"aa_goods", "tablecode", "", "tablecode asc"}},
};

} // namespace

SummaryFilterPanel::SummaryFilterPanel(TShareDM1 &dm, QWidget *parent)
    : QWidget(parent)
    , m_dates(kDateCaptions, this)
{
    const SummaryFilter defaults = SummaryFilter::withDefaults();
    m_grid = new QGridLayout(this);
    m_grid->setContentsMargins(4, 4, 4, 4);
    m_grid->setVerticalSpacing(2);

    // Dates and three text filters in the first column, the other five in the second.
    m_dates.addTo(m_grid, 0, 0);
    int k = 0;
    for (const TextFilter &f : kTextFilters) {
        // The caption comes from SummaryFilter itself, so the panel and whatever else uses
        // captionOf show the same field name.
        m_textCheck[f.field] = new QCheckBox(SummaryFilter::captionOf(f.field), this);
        const TextFilterInput input = MakeTextFilterInput(dm, f.source, this);
        m_textEdit[f.field] = input.edit;
        m_textBox[f.field] = input.box;
        // From here on, typing in the input ticks this box, so an entered condition takes part in
        // the next search.
        TickWhenEdited(input, m_textCheck[f.field]);
        input.widget->setMinimumWidth(110);
        // The first three text filters go under the three date rows in columns 0–1 (rows 3, 4 and
        // 5). The other five fill rows 0–4 of columns 2–3. For example, k = 4 gives row 1, column
        // 2.
        const int row = k < 3 ? ReceiptDateRows::RangeCount + k : k - 3;
        const int col = k < 3 ? 0 : 2;
        m_grid->addWidget(m_textCheck[f.field], row, col);
        m_grid->addWidget(input.widget, row, col + 1);
        ++k;
    }

    m_search = new QPushButton(QStringLiteral("查询"), this);
    m_all = new QPushButton(QStringLiteral("全选"), this);
    m_none = new QPushButton(QStringLiteral("全清"), this);
    m_search->setDefault(true);
    connect(m_search, &QPushButton::clicked, this, &SummaryFilterPanel::searchRequested);
    connect(m_all, &QPushButton::clicked, this, [this] { checkAll(true); });
    connect(m_none, &QPushButton::clicked, this, [this] { checkAll(false); });
    // The buttons sit in column 6, which leaves columns 4 and 5 free for a screen's own widgets.
    m_grid->addWidget(m_search, 0, 6);
    m_grid->addWidget(m_all, 1, 6);
    m_grid->addWidget(m_none, 2, 6);
    // m_textEdit also holds the line edit inside each drop-down, so Enter starts a search from
    // drop-downs and plain boxes alike.
    for (QLineEdit *e : m_textEdit)
        connect(e, &QLineEdit::returnPressed, this, &SummaryFilterPanel::searchRequested);

    // Shown last, once every widget and connection exists.
    setFilter(defaults);
}

void SummaryFilterPanel::checkAll(bool on)
{
    m_dates.checkAll(on);
    for (QCheckBox *c : m_textCheck)
        c->setChecked(on);
}

SummaryFilter SummaryFilterPanel::filter() const
{
    SummaryFilter f;
    m_dates.read(f);
    for (int i = 0; i < SummaryFilter::TextFieldCount; ++i) {
        // The text is read whether or not the box is ticked, so an unticked filter keeps its text
        // in the result. Only textOn decides whether the filter takes part.
        f.textOn[i] = m_textCheck[i]->isChecked();
        f.text[i] = m_textEdit[i]->text();
    }
    return f;
}

void SummaryFilterPanel::setFilter(const SummaryFilter &f)
{
    m_dates.show(f);
    for (int i = 0; i < SummaryFilter::TextFieldCount; ++i) {
        m_textCheck[i]->setChecked(f.textOn[i]);
        m_textEdit[i]->setText(f.text[i]);
    }
}

} // namespace qelvo
