/*
 * Builds the restore window: a list of the items found in one backup, each with a tick box, and
 * buttons to choose a backup, drop rows and restore the ticked items. chooseBackup checks the
 * chosen file on a worker thread behind the wait window, keeps the staging folder it reports in
 * m_staging, and fills the list. restore reads the rows back through currentItems and puts them in
 * place. The staging folder is cleared when the next backup is chosen and when the dialog is
 * destroyed. After a successful restore, restored() turns true and the dialog is accepted.
 */
#include "maintenance/ui/RestoreDialog.h"

#include "maintenance/Backup.h"
#include "maintenance/ui/MaintenanceCommands.h"
#include "store/ProgramFolder.h"
#include "store/ShareDM.h"
#include "store/ui/ShowDbError.h"
#include "widgets/Messages.h"

#include <QDir>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QMenu>
#include <QPushButton>
#include <QStyle>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace qelvo {

RestoreDialog::RestoreDialog(TShareDM1 &dm, QWidget *parent)
    : QDialog(parent)
    , m_dm(dm)
{
    setWindowTitle(QStringLiteral("数据恢复"));
    setObjectName(QStringLiteral("TFrm_Clt_RestoreFile"));
    resize(560, 360);
    auto *layout = new QVBoxLayout(this);
    m_list = new QTreeWidget(this);
    m_list->setHeaderLabels({QStringLiteral("备份文件"), QStringLiteral("说明")});
    m_list->setRootIsDecorated(false);
    m_list->header()->setStretchLastSection(false);
    m_list->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    m_list->header()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
    m_list->setContextMenuPolicy(Qt::CustomContextMenu);
    // The pop-up's three actions pass 0, 1 and 2 to setTicks, which tick every row, untick every
    // row, or invert each row's tick.
    connect(m_list, &QWidget::customContextMenuRequested, this, [this](const QPoint &pos) {
        QMenu menu(this);
        menu.addAction(QStringLiteral("全选"), this, [this] { setTicks(0); });
        menu.addAction(QStringLiteral("全清"), this, [this] { setTicks(1); });
        menu.addAction(QStringLiteral("反选"), this, [this] { setTicks(2); });
        menu.exec(m_list->viewport()->mapToGlobal(pos));
    });
    layout->addWidget(m_list);

    auto *buttons = new QHBoxLayout;
    auto *choose = new QPushButton(QStringLiteral("选择备份文件"), this);
    auto *remove = new QPushButton(QStringLiteral("删除"), this);
    auto *restoreButton = new QPushButton(QStringLiteral("恢复(&O)"), this);
    auto *close = new QPushButton(QStringLiteral("退出(&C)"), this);
    // No button becomes the default when it gets focus, so Enter does not press whichever button
    // was last focused.
    for (QPushButton *b : {choose, remove, restoreButton, close})
        b->setAutoDefault(false);
    connect(choose, &QPushButton::clicked, this, &RestoreDialog::chooseBackup);
    connect(remove, &QPushButton::clicked, this, &RestoreDialog::removeTicked);
    connect(restoreButton, &QPushButton::clicked, this, &RestoreDialog::restore);
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    buttons->addWidget(choose);
    buttons->addWidget(remove);
    buttons->addStretch();
    buttons->addWidget(restoreButton);
    buttons->addWidget(close);
    layout->addLayout(buttons);
}

RestoreDialog::~RestoreDialog()
{
    // Removes the files that the last inspection unpacked.
    ClearStaging(m_staging);
}

void RestoreDialog::fill(const QList<RestoreItem> &items)
{
    m_items = items;
    m_list->clear();
    for (int i = 0; i < items.size(); ++i) {
        // Each row starts ticked and stores its index into m_items, so currentItems still finds
        // the right item after rows are deleted. A type 0 item gets the drive icon and is the item
        // that restore treats as data.
        auto *row = new QTreeWidgetItem(m_list, {items[i].name, items[i].description()});
        row->setCheckState(0, Qt::Checked);
        row->setData(0, Qt::UserRole, i);
        row->setIcon(0, style()->standardIcon(items[i].type == 0 ? QStyle::SP_DriveHDIcon : QStyle::SP_FileIcon));
    }
}

QList<RestoreItem> RestoreDialog::currentItems() const
{
    QList<RestoreItem> items;
    for (int i = 0; i < m_list->topLevelItemCount(); ++i) {
        const QTreeWidgetItem *row = m_list->topLevelItem(i);
        // For example, with items A, B and C, deleting row B leaves rows that hold 0 and 2, so
        // currentItems returns A and C with their current ticks. m_items itself is never
        // shortened.
        RestoreItem item = m_items.at(row->data(0, Qt::UserRole).toInt());
        item.checked = row->checkState(0) == Qt::Checked;
        items << item;
    }
    return items;
}

void RestoreDialog::chooseBackup()
{
    // The old list and staging folder are dropped before the file dialog opens, so cancelling it
    // leaves an empty list and nothing staged.
    fill({});
    ClearStaging(m_staging);
    m_staging.clear();
    // Where the backups are written: the configured folder, else the program's own.
    const QString path = GetOpenFileName(this, QStringLiteral("选择备份文件"), BackupFolderFor(BackupConfig()),
                                         QStringLiteral("备份文件 (*.zip *.ZIP *.bak *.BAK)"));
    if (path.isEmpty())
        return;
    RestoreInspection inspection;
    const QString failure
        = TryBehindWaitWindow(this, QStringLiteral("正在验证备份文件，请稍候......"), [&, desk = m_dm.backend()] {
              inspection = InspectBackup(path, kRestoreSizeLimit, desk);
          });
    if (!failure.isEmpty())
        inspection.error = QStringLiteral("验证备份文件失败！详细信息：") + failure;
    // The staging folder is kept even when the check failed, so whatever it unpacked is still
    // removed later.
    m_staging = inspection.stagingFolder;
    if (!inspection.error.isEmpty()) {
        ShowInfo(inspection.error, this);
        return;
    }
    fill(inspection.items);
}

void RestoreDialog::removeTicked()
{
    if (m_list->topLevelItemCount() == 0 || !AskYesNo(QStringLiteral("是否确定删除？"), this))
        return;
    // Walks backwards so that taking out a row does not shift the rows not yet visited.
    for (int i = m_list->topLevelItemCount() - 1; i >= 0; --i) {
        if (m_list->topLevelItem(i)->checkState(0) == Qt::Checked)
            delete m_list->takeTopLevelItem(i);
    }
}

void RestoreDialog::setTicks(int how)
{
    for (int i = 0; i < m_list->topLevelItemCount(); ++i) {
        QTreeWidgetItem *row = m_list->topLevelItem(i);
        // A value of 1 ticks nothing; any value other than 0 or 2 acts the same way.
        const bool on = how == 0 || (how == 2 && row->checkState(0) != Qt::Checked);
        row->setCheckState(0, on ? Qt::Checked : Qt::Unchecked);
    }
}

void RestoreDialog::restore()
{
    const QList<RestoreItem> items = currentItems();
    if (items.isEmpty()) {
        ShowInfo(QStringLiteral("请先选择备份文件！"), this);
        return;
    }
    bool anyTicked = false;
    bool dataTicked = false;
    for (const RestoreItem &item : items) {
        anyTicked |= item.checked;
        // Only a ticked type 0 item closes the module and may reconnect it afterwards.
        dataTicked |= item.checked && item.type == 0;
    }
    if (!anyTicked) {
        ShowInfo(QStringLiteral("请勾选您需要恢复的备份文件！"), this);
        return;
    }
    if (Ask(QStringLiteral(
                "只能用于同一个版本的数据恢复，不同版本的数据不能恢复\n\n★★特别提醒：该功能不可用于数据升级★★\n\n"
                "数据更新将会覆盖现有所有数据，确定继续吗？"),
            QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Cancel, this, QStringLiteral("提示"))
        != QMessageBox::Ok)
        return;
    // The source is copied before close so that the reconnect below uses the same settings.
    const DataSource source = m_dm.source();
    // Nothing may write the file while it is replaced; on a server this desk must not count as
    // a session on the database that is renamed.
    if (dataTicked)
        m_dm.close();
    QString error;
    // A restore that threw has failed, whatever it had written.
    const QString failure = TryBehindWaitWindow(this, QStringLiteral("正在恢复备份文件，请稍候......"), [&] {
        // A server backend restores through its server settings; any other backend restores into
        // the local data file.
        error = source.backend == Backend::Postgresql ? RestoreServerFiles(items, source.server)
                                                      : RestoreFiles(items, source.file);
    });
    if (!failure.isEmpty())
        error = failure;
    // The server's database keeps its name: the module goes back to it, restored or not.
    if (dataTicked && (!error.isEmpty() || source.backend == Backend::Postgresql))
        RunOrShowDbError(this, [&] { m_dm.connect(source); });
    if (!error.isEmpty()) {
        ShowInfo(QStringLiteral("恢复备份文件失败！详细信息：") + error, this);
        return;
    }
    ShowInfo(QStringLiteral("恢复成功！系统将重启！"), this);
    // The caller reads this through restored().
    m_restored = true;
    accept();
}

} // namespace qelvo
