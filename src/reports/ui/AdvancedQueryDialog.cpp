/*
 * Builds the "高级查询" dialog: the date-range rows of ReceiptDateRows on top, then one row per entry
 * of kTextFilters with a check box and its input, then the select-all, clear-all, OK and cancel
 * buttons. query() and setQuery() move an AdvancedQuery in and out of these widgets, and ask()
 * runs the dialog modally, restores and saves the caller's last query and turns the confirmed one
 * into a SqlCondition for the database's backend.
 */
#include "reports/ui/AdvancedQueryDialog.h"

#include "store/ShareDM.h"
#include "widgets/Messages.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QSqlQuery>
#include <QVBoxLayout>

namespace qelvo {

namespace {

// One caption per ReceiptDateRows range, in the order of its Range values.
const char *const kDateCaptions[ReceiptDateRows::RangeCount] = {"开单日期", "入住时间", "退房时间"};

struct TextFilter
{
    AdvancedQuery::TextField field;
    const char *caption;
    TextFilterSource source;
};

// Each TextField needs an entry here: query(), setQuery() and checkAll() reach every slot of the
// widget arrays, and a field left out keeps null pointers there. The staff entries differ only in
// the extra condition on type.
const TextFilter kTextFilters[] = {
    {AdvancedQuery::BillCode, "单据编号", {nullptr, nullptr, nullptr, nullptr}},
    {AdvancedQuery::OpName, "开单人", {"aa_staff", "name", "", "name asc"}},
    {AdvancedQuery::CompanyName, "客户名称", {"aa_company", "name", "", "tablecode asc"}},
    {AdvancedQuery::Linkman, "联系人", {nullptr, nullptr, nullptr, nullptr}},
    {AdvancedQuery::Phone, "联系电话", {nullptr, nullptr, nullptr, nullptr}},
    {AdvancedQuery::IdCard, "证件号码", {nullptr, nullptr, nullptr, nullptr}},
    {AdvancedQuery::ZgName, "主管", {"aa_staff", "name", " and type like '%主管%'", "name asc"}},
    {AdvancedQuery::KjName, "会计", {"aa_staff", "name", " and type like '%会计%'", "name asc"}},
    {AdvancedQuery::SkrName, "收款人", {"aa_staff", "name", " and type like '%收款人%'", "name asc"}},
    {AdvancedQuery::SkfsName, "收款方式", {"aa_chargetype", "name", "", "name asc"}},
    {AdvancedQuery::Room, "入住房号", {"aa_goods", "tablecode", "", "tablecode asc"}},
    {AdvancedQuery::LineRemark, "入住备注", {"aa_remark", "name", "", "name asc"}},
};

} // namespace

AdvancedQueryDialog::AdvancedQueryDialog(TShareDM1 &dm, QWidget *parent)
    : QDialog(parent)
    , m_dm(dm)
    , m_dates(kDateCaptions, this)
{
    setWindowTitle(QStringLiteral("高级查询"));
    const AdvancedQuery defaults = AdvancedQuery::withDefaults();

    auto *grid = new QGridLayout;
    m_dates.addTo(grid, 0, 0);
    m_dates.show(defaults);
    // Text filter rows start right below the date rows, one grid row each.
    int row = ReceiptDateRows::RangeCount;
    for (const TextFilter &f : kTextFilters) {
        m_textCheck[f.field] = new QCheckBox(QString::fromUtf8(f.caption), this);
        const TextFilterInput input = MakeTextFilterInput(dm, f.source, this);
        m_textEdit[f.field] = input.edit;
        m_textBox[f.field] = input.box;
        TickWhenEdited(input, m_textCheck[f.field]);
        grid->addWidget(m_textCheck[f.field], row, 0);
        grid->addWidget(input.widget, row, 1);
        ++row;
    }

    auto *all = new QPushButton(QStringLiteral("全选"), this);
    auto *none = new QPushButton(QStringLiteral("全清"), this);
    m_ok = new QPushButton(QStringLiteral("确定(&O)"), this);
    auto *cancel = new QPushButton(QStringLiteral("取消(&C)"), this);
    // Without autoDefault, a focused 全选, 全清 or 取消 does not take over Enter, which stays with 确定.
    for (QPushButton *b : {all, none, cancel})
        b->setAutoDefault(false);
    m_ok->setDefault(true);
    connect(all, &QPushButton::clicked, this, [this] { checkAll(true); });
    connect(none, &QPushButton::clicked, this, [this] { checkAll(false); });
    connect(m_ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(all);
    buttons->addWidget(none);
    buttons->addStretch();
    buttons->addWidget(m_ok);
    buttons->addWidget(cancel);

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addLayout(buttons);
}

void AdvancedQueryDialog::checkAll(bool on)
{
    m_dates.checkAll(on);
    for (QCheckBox *c : m_textCheck)
        c->setChecked(on);
}

AdvancedQuery AdvancedQueryDialog::query() const
{
    AdvancedQuery q;
    m_dates.read(q);
    for (int i = 0; i < AdvancedQuery::TextFieldCount; ++i) {
        q.textOn[i] = m_textCheck[i]->isChecked();
        // The text is read even when its box is unticked, so a query kept through ask() brings the
        // typed text back next time.
        q.text[i] = m_textEdit[i]->text();
    }
    return q;
}

void AdvancedQueryDialog::setQuery(const AdvancedQuery &q)
{
    m_dates.show(q);
    for (int i = 0; i < AdvancedQuery::TextFieldCount; ++i) {
        m_textCheck[i]->setChecked(q.textOn[i]);
        m_textEdit[i]->setText(q.text[i]);
    }
}

std::optional<SqlCondition> AdvancedQueryDialog::ask(TShareDM1 &dm, QWidget *parent, std::optional<AdvancedQuery> *last)
{
    AdvancedQueryDialog dialog(dm, parent);
    // last is restored only when it holds a query and is overwritten only after 确定, so a cancelled
    // dialog leaves the previous query in place.
    if (last && *last)
        dialog.setQuery(**last);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    const AdvancedQuery q = dialog.query();
    if (last)
        *last = q;
    return q.condition(dm.backend());
}

} // namespace qelvo
