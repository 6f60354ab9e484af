#pragma once

#include "catalogues/RoomsCustomers.h"

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;
class QStandardItemModel;
class QTreeView;

namespace qelvo {

class ListView;
class SqlListModel;
class TShareDM1;

// A customer as the callers of the selection dialog take it.
struct ChosenCustomer
{
    qint64 companyid = 0;
    QString tablecode;
    QString name;
    QString linkman;
    QString phone;
};

// "选择客户": picks several customers at once from a checkable list filtered by
// category and keyword.
class CustomerSelectDialog : public QDialog
{
    Q_OBJECT
public:
    explicit CustomerSelectDialog(TShareDM1 &dm, QWidget *parent = nullptr);

    QTreeView *categoryView() const { return m_tree; }
    QLineEdit *keywordEdit() const { return m_keyword; }
    QPushButton *searchButton() const { return m_search; }
    QPushButton *okButton() const { return m_ok; }
    QPushButton *exitButton() const { return m_exit; }
    ListView *listView() const { return m_view; }
    SqlListModel *listModel() const { return m_model; }
    ListCondition condition() const { return m_condition; }

    // The checked rows in list order (read after exec() returned Accepted).
    QList<ChosenCustomer> checkedCustomers() const;

    void search();
    // "确定": accepts only when the list has rows.
    void choose();

private:
    void updateStatus();

    TShareDM1 &m_dm;
    ListCondition m_condition;
    QTreeView *m_tree = nullptr;
    QStandardItemModel *m_treeModel = nullptr;
    QLineEdit *m_keyword = nullptr;
    QPushButton *m_search = nullptr;
    QPushButton *m_ok = nullptr;
    QPushButton *m_exit = nullptr;
    ListView *m_view = nullptr;
    SqlListModel *m_model = nullptr;
    QLabel *m_status = nullptr;
};

using TForm_AA_Company_Select1 = CustomerSelectDialog;

} // namespace qelvo
