#pragma once

#include "maintenance/Restore.h"

#include <QDialog>

class QTreeWidget;

namespace qelvo {

class TShareDM1;

// "数据恢复": pick a backup, tick what to restore, put it in place.
class RestoreDialog : public QDialog
{
    Q_OBJECT
public:
    explicit RestoreDialog(TShareDM1 &dm, QWidget *parent = nullptr);
    ~RestoreDialog() override;

    // "选择备份文件", "删除", "恢复(&O)"; the pop-up's "全选", "全清", "反选" (0, 1, 2).
    void chooseBackup();
    void removeTicked();
    void restore();
    void setTicks(int how);

    bool restored() const { return m_restored; }
    QTreeWidget *list() const { return m_list; }

private:
    void fill(const QList<RestoreItem> &items);
    QList<RestoreItem> currentItems() const;

    TShareDM1 &m_dm;
    QTreeWidget *m_list = nullptr;
    QList<RestoreItem> m_items;
    bool m_restored = false;
    QString m_staging; // the inspected backup's files
};

using TFrm_Clt_RestoreFile = RestoreDialog;

} // namespace qelvo
