/*
 * Shows the aa_staff table ordered by code, with staffid as the hidden key, and lets
 * administrators add, edit, delete and export staff. Every command first passes
 * RequireAdministrator. Add and edit open StaffEditDialog with a ListAccess from recordAccess,
 * whose reselect step is selectKey. Delete refuses to remove the only administrator, asks for
 * confirmation, then reloads and keeps the selection position.
 */
#include "catalogues/ui/StaffListWindow.h"

#include "catalogues/Staff.h"
#include "catalogues/ui/StaffEditDialog.h"
#include "lists/SqlListModel.h"
#include "lists/ui/ExportListToSpreadsheet.h"
#include "lists/ui/ListView.h"
#include "operators/CurrentOperator.h"
#include "operators/ui/RequireAdministrator.h"
#include "store/ShareDM.h"
#include "store/ui/ShowDbError.h"
#include "widgets/Messages.h"

#include <QAction>
#include <QMenu>
#include <QToolBar>
#include <QVBoxLayout>

namespace qelvo {

StaffListWindow::StaffListWindow(TShareDM1 &dm, QWidget *parent)
    : ListWindow(parent)
    , m_dm(dm)
{
    setWindowTitle(QStringLiteral("员工目录"));
    auto *model = new SqlListModel(dm.ShareConn(), this);
    // Rows sort by staff code.
    model->setQuery(QStringLiteral("*"), QStringLiteral("aa_staff"), QString(), {}, QStringLiteral("tablecode asc"));
    model->setColumns({
        {QStringLiteral("tablecode"), QStringLiteral("编号"), 100, ListColumn::Left, true, {}},
        {QStringLiteral("name"), QStringLiteral("姓名"), 150, ListColumn::Left, true, {}},
        {QStringLiteral("namecode"), QStringLiteral("助记码"), 120, ListColumn::Left, true, {}},
        {QStringLiteral("type"), QStringLiteral("类型"), 240, ListColumn::Left, true, {}},
        {QStringLiteral("staffid"), QStringLiteral("staffid"), 0, ListColumn::Left, false, {}},
        {QStringLiteral("loginflag"), QStringLiteral("loginflag"), 0, ListColumn::Left, false, {}},
    });
    model->setKeyField(QStringLiteral("staffid"));
    setListModel(model);

    auto *toolBar = new QToolBar(this);
    toolBar->setToolButtonStyle(Qt::ToolButtonTextOnly);
    QAction *add = toolBar->addAction(QStringLiteral("新增"), this, &StaffListWindow::addStaff);
    QAction *edit = toolBar->addAction(QStringLiteral("修改"), this, &StaffListWindow::editStaff);
    QAction *remove = toolBar->addAction(QStringLiteral("删除"), this, &StaffListWindow::deleteStaff);
    QAction *exportList = toolBar->addAction(QStringLiteral("导出Excel"), this, [this] {
        if (RequireAdministrator(this))
            ExportListToSpreadsheet(listView(), this);
    });
    toolBar->addSeparator();
    toolBar->addAction(QStringLiteral("退出"), this, &ListWindow::closeWindow);
    contextMenu()->addSeparator();
    contextMenu()->addAction(add);
    contextMenu()->addAction(edit);
    contextMenu()->addAction(remove);
    contextMenu()->addAction(exportList);
    // The toolbar is put above the list only when the base layout is a QVBoxLayout.
    if (auto *box = qobject_cast<QVBoxLayout *>(layout()))
        box->insertWidget(0, toolBar);

    connect(listView(), &QAbstractItemView::doubleClicked, this, [this] { editStaff(); });
    reload();
}

// Reloads, selects and scrolls to the row with this staffid, then updates the status. An unknown
// key selects nothing new.
void StaffListWindow::selectKey(qint64 key)
{
    listModel()->refresh();
    for (int row = 0; row < listModel()->rowCount(); ++row) {
        if (listModel()->keyAt(row).toLongLong() == key) {
            listView()->selectRow(row);
            listView()->scrollTo(listModel()->index(row, 0));
            break;
        }
    }
    updateStatus();
}

void StaffListWindow::openDialog(bool editing)
{
    // After the dialog saves a record, it reselects the record's key through selectKey.
    const RecordEditDialog::ListAccess access = recordAccess([this](qint64 key) { selectKey(key); });
    StaffEditDialog dialog(
        m_dm, editing ? RecordEditDialog::Mode::Edit : RecordEditDialog::Mode::New, access,
        [this](int row) { return listModel()->keyAt(row).toLongLong(); }, this);
    dialog.exec();
}

void StaffListWindow::addStaff()
{
    // A non-administrator gets no dialog at all.
    if (!RequireAdministrator(this))
        return;
    openDialog(false);
}

void StaffListWindow::editStaff()
{
    if (!RequireAdministrator(this))
        return;
    if (!listView()->currentIndex().isValid())
        return;
    openDialog(true);
}

void StaffListWindow::deleteStaff()
{
    if (!RequireAdministrator(this))
        return;
    const QModelIndex current = listView()->currentIndex();
    if (!current.isValid())
        return;
    const qint64 key = listModel()->keyAt(current.row()).toLongLong();
    const QString type = listModel()->value(current.row(), QStringLiteral("type")).toString();
    StaffService staff(m_dm);
    // The check runs only when the row's type counts as administrator. An empty optional means a
    // database error was shown, and the delete stops.
    const std::optional<bool> lastAdministrator
        = RunOrShowDbError(this, [&] { return IsAdministratorType(type) && staff.isOnlyAdministrator(key); });
    if (!lastAdministrator)
        return;
    if (*lastAdministrator) {
        ShowInfo(QStringLiteral("操作被阻止！\r\n原因：员工目录中至少要有一个类型为“管理员”的员工！\r\n"
                                "建议：先新增或修改一个员工的类型为“管理员”！\r\n"
                                "如果员工有多个类型可以填写为“管理员/主管/会计/收款人”等！"),
                 this);
        return;
    }
    if (!AskYesNo(QStringLiteral("是否确定删除数据？"), this))
        return;
    // The type is passed with the key; any result other than Deleted shows a failure.
    if (staff.remove(key, type) != StaffService::DeleteResult::Deleted) {
        ShowInfo(QStringLiteral("删除失败！"), this);
        return;
    }
    const int row = current.row();
    listModel()->refresh();
    // Keeps the same position, clamped to the last row; with no rows left, nothing is selected.
    if (listModel()->rowCount() > 0)
        listView()->selectRow(qMin(row, listModel()->rowCount() - 1));
    updateStatus();
}

} // namespace qelvo
