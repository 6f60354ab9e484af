#include "reports/ui/AdvancedQueryDialog.h"

#include "reports/ui/CatalogueCombo.h"

#include "store/ShareDM.h"
#include "widgets/Messages.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSqlQuery>
#include <QVBoxLayout>

namespace qelvo {

namespace {

struct TextFilter
{
    AdvancedQuery::TextField field;
    const char *caption;
    const char *table; // nullptr: a plain text box
    const char *column;
    const char *condition;
    const char *order;
};

const TextFilter kTextFilters[] = {
    {AdvancedQuery::BillCode, "单据编号", nullptr, nullptr, nullptr, nullptr},
    {AdvancedQuery::OpName, "开单人", "aa_staff", "name", "", "name asc"},
    {AdvancedQuery::CompanyName, "客户名称", "aa_company", "name", "", "tablecode asc"},
    {AdvancedQuery::Linkman, "联系人", nullptr, nullptr, nullptr, nullptr},
    {AdvancedQuery::Phone, "联系电话", nullptr, nullptr, nullptr, nullptr},
    {AdvancedQuery::IdCard, "证件号码", nullptr, nullptr, nullptr, nullptr},
    {AdvancedQuery::ZgName, "主管", "aa_staff", "name", " and type like '%主管%'", "name asc"},
    {AdvancedQuery::KjName, "会计", "aa_staff", "name", " and type like '%会计%'", "name asc"},
    {AdvancedQuery::SkrName, "收款人", "aa_staff", "name", " and type like '%收款人%'", "name asc"},
    {AdvancedQuery::SkfsName, "收款方式", "aa_chargetype", "name", "", "name asc"},
    {AdvancedQuery::Room, "入住房号", "aa_goods", "tablecode", "", "tablecode asc"},
    {AdvancedQuery::LineRemark, "入住备注", "aa_remark", "name", "", "name asc"},
};

} // namespace

AdvancedQueryDialog::AdvancedQueryDialog(TShareDM1 &dm, QWidget *parent)
    : QDialog(parent)
    , m_dm(dm)
{
    setWindowTitle(QStringLiteral("高级查询"));
    const AdvancedQuery defaults = AdvancedQuery::withDefaults();

    auto *grid = new QGridLayout;
    int row = 0;
    const char *dateCaptions[DateRangeCount] = {"开单日期", "入住时间", "退房时间"};
    const QDate froms[DateRangeCount] = {defaults.billFrom, defaults.inFrom, defaults.outFrom};
    const QDate tos[DateRangeCount] = {defaults.billTo, defaults.inTo, defaults.outTo};
    for (int i = 0; i < DateRangeCount; ++i, ++row) {
        m_dateCheck[i] = new QCheckBox(QString::fromUtf8(dateCaptions[i]), this);
        m_from[i] = new QDateEdit(froms[i], this);
        m_to[i] = new QDateEdit(tos[i], this);
        for (QDateEdit *e : {m_from[i], m_to[i]}) {
            e->setCalendarPopup(true);
            e->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
        }
        auto *range = new QHBoxLayout;
        range->addWidget(m_from[i], 1);
        range->addWidget(new QLabel(QStringLiteral("至"), this));
        range->addWidget(m_to[i], 1);
        grid->addWidget(m_dateCheck[i], row, 0);
        grid->addLayout(range, row, 1);
    }
    m_dateCheck[BillDate]->setChecked(defaults.billDateOn);

    for (const TextFilter &f : kTextFilters) {
        auto *check = new QCheckBox(QString::fromUtf8(f.caption), this);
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
        grid->addWidget(check, row, 0);
        grid->addWidget(input, row, 1);
        ++row;
    }

    auto *all = new QPushButton(QStringLiteral("全选"), this);
    auto *none = new QPushButton(QStringLiteral("全清"), this);
    m_ok = new QPushButton(QStringLiteral("确定(&O)"), this);
    auto *cancel = new QPushButton(QStringLiteral("取消(&C)"), this);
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
    for (QCheckBox *c : m_dateCheck)
        c->setChecked(on);
    for (QCheckBox *c : m_textCheck)
        c->setChecked(on);
}

AdvancedQuery AdvancedQueryDialog::query() const
{
    AdvancedQuery q;
    q.billDateOn = m_dateCheck[BillDate]->isChecked();
    q.billFrom = m_from[BillDate]->date();
    q.billTo = m_to[BillDate]->date();
    q.inDateOn = m_dateCheck[InDate]->isChecked();
    q.inFrom = m_from[InDate]->date();
    q.inTo = m_to[InDate]->date();
    q.outDateOn = m_dateCheck[OutDate]->isChecked();
    q.outFrom = m_from[OutDate]->date();
    q.outTo = m_to[OutDate]->date();
    for (int i = 0; i < AdvancedQuery::TextFieldCount; ++i) {
        q.textOn[i] = m_textCheck[i]->isChecked();
        q.text[i] = m_textEdit[i]->text();
    }
    return q;
}

std::optional<SqlCondition> AdvancedQueryDialog::ask(TShareDM1 &dm, QWidget *parent)
{
    AdvancedQueryDialog dialog(dm, parent);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return dialog.query().condition();
}

} // namespace qelvo
