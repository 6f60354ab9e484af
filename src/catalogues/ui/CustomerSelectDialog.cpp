/*
 * Shows a category tree beside a checkable customer list, filters the list by the selected
 * category and a keyword, and hands the checked rows back to the caller. The constructor builds
 * both panes and sends every search trigger to search(): the button, Enter in the keyword box and
 * a tree click. It then runs one search so the list opens filled. search() rebuilds m_condition
 * and refreshes the model. checkedCustomers() reads the model's checked rows once the dialog has
 * closed.
 */
#include "catalogues/ui/CustomerSelectDialog.h"

#include "catalogues/CategoryTree.h"
#include "catalogues/ui/CategoryTreeDialog.h"
#include "catalogues/ui/RecordListWindow.h"
#include "lists/SqlListModel.h"
#include "lists/ui/ListView.h"
#include "store/ShareDM.h"
#include "store/ui/ShowDbError.h"
#include "widgets/Messages.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSplitter>
#include <QStandardItemModel>
#include <QTreeView>
#include <QVBoxLayout>

namespace qelvo {

CustomerSelectDialog::CustomerSelectDialog(TShareDM1 &dm, QWidget *parent)
    : QDialog(parent)
    , m_dm(dm)
{
    const RecordCatalogueDescriptor &desc = DescriptorOf(RecordCatalogueKind::Customers);
    setWindowTitle(QStringLiteral("选择客户"));
    setWindowState(windowState() | Qt::WindowMaximized);
    setWindowFlag(Qt::WindowMaximizeButtonHint, true);

    m_keyword = new QLineEdit(this);
    m_search = new QPushButton(QStringLiteral("查询"), this);
    m_ok = new QPushButton(QStringLiteral("确定"), this);
    m_exit = new QPushButton(QStringLiteral("退出"), this);
    // With autoDefault off, no button becomes the dialog's default, so Enter in the keyword box
    // only triggers returnPressed and never also presses 确定.
    for (QPushButton *b : {m_search, m_ok, m_exit})
        b->setAutoDefault(false);
    auto *top = new QHBoxLayout;
    top->addWidget(new QLabel(QStringLiteral("关键词："), this));
    top->addWidget(m_keyword, 1);
    top->addWidget(m_search);
    top->addSpacing(20);
    top->addWidget(m_ok);
    top->addWidget(m_exit);

    m_treeModel = new QStandardItemModel(this);
    m_tree = new QTreeView(this);
    m_tree->setHeaderHidden(true);
    m_tree->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_tree->setModel(m_treeModel);
    QList<CategoryNode> categories;
    // The same category read and tree fill as the record list window's category pane, so both show
    // the same tree.
    RunOrShowDbError(this, [&] { categories = ReadCategoryRows(dm, desc.categoryTable, desc.categoryKeyColumn); });
    LoadCategoryTree(categories, m_treeModel, true);
    ShowCategoryTreeCollapsed(m_tree);

    m_model = CreateRecordListModel(dm, desc, this);
    m_view = new ListView(this);
    m_view->setModel(m_model);
    m_status = new QLabel(this);

    auto *splitter = new QSplitter(Qt::Horizontal, this);
    splitter->addWidget(m_tree);
    splitter->addWidget(m_view);
    splitter->setStretchFactor(1, 1);
    // The tree starts 180 pixels wide and the list 700; stretch factor 1 gives any extra width to
    // the list.
    splitter->setSizes({180, 700});

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(splitter, 1);
    layout->addWidget(m_status);

    connect(m_search, &QPushButton::clicked, this, &CustomerSelectDialog::search);
    connect(m_keyword, &QLineEdit::returnPressed, this, &CustomerSelectDialog::search);
    // A click in the tree reruns the search with the clicked node current, so the category filter
    // applies at once, combined with whatever keyword is typed.
    connect(m_tree, &QAbstractItemView::clicked, this, &CustomerSelectDialog::search);
    connect(m_ok, &QPushButton::clicked, this, &CustomerSelectDialog::choose);
    connect(m_exit, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_view, &ListView::statusChanged, this, &CustomerSelectDialog::updateStatus);
    // Fills the list once before the dialog is shown.
    search();
}

void CustomerSelectDialog::search()
{
    QString levelCode;
    const QModelIndex current = m_tree->currentIndex();
    if (current.isValid()) {
        const CategoryNode node = CategoryOf(m_treeModel->itemFromIndex(current));
        // Only keys above zero filter by category; the "全部" node (key -1), like no current node,
        // leaves levelCode empty so customers of every category are listed.
        if (node.key > 0)
            levelCode = node.levelCode;
    }
    m_condition = KeywordCondition(m_keyword->text(), levelCode);
    // The condition text is appended after " and ", the same shape as the " and 1=1" the model was
    // created with.
    m_model->setCondition(QStringLiteral(" and ") + m_condition.text, m_condition.binds);
    // On a failed refresh the error is shown, but the first-row selection and the status line
    // still run on whatever the model holds.
    if (!m_model->refresh())
        ShowListReadError(m_model->lastError(), this);
    m_view->selectFirstRow();
    updateStatus();
}

void CustomerSelectDialog::choose()
{
    // With an empty list the click does nothing and the dialog stays open; accepting does not
    // require any row to be checked.
    if (m_model->rowCount() > 0)
        accept();
}

void CustomerSelectDialog::updateStatus()
{
    m_status->setText(QStringLiteral("总记录：") + QString::number(m_view->totalCount())
                      + QStringLiteral("    当前行：") + QString::number(m_view->currentRowNumber())
                      + QStringLiteral("    已勾选：") + QString::number(m_view->checkedCount()));
}

QList<ChosenCustomer> CustomerSelectDialog::checkedCustomers() const
{
    QList<ChosenCustomer> out;
    // Each checked row becomes one ChosenCustomer: its key comes from the model's key field, and
    // the other values are read by column name.
    for (int row : m_model->checkedRows()) {
        ChosenCustomer c;
        c.companyid = m_model->keyAt(row).toLongLong();
        c.tablecode = m_model->value(row, QStringLiteral("tablecode")).toString();
        c.name = m_model->value(row, QStringLiteral("name")).toString();
        c.linkman = m_model->value(row, QStringLiteral("linkman")).toString();
        c.phone = m_model->value(row, QStringLiteral("phone")).toString();
        out << c;
    }
    return out;
}

} // namespace qelvo
