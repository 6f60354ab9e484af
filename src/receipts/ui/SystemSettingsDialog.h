#pragma once

#include "receipts/SystemSettings.h"

#include <QDialog>
#include <QHash>
#include <QPointer>
#include <QStyledItemDelegate>

class QPushButton;
class QTabWidget;
class QTableView;

namespace qelvo {

class TShareDM1;

// Draws the settings grids: every second row's editable cells on the tooltip background,
// read-only columns on the button face, the selected editable cell aqua. Keeps track of
// its open editors so that they can be posted before saving.
class SettingsCellDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    static QColor cellColor(const QModelIndex &index, bool selectedOrFocused, const QPalette &palette);

    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    void setEditorData(QWidget *editor, const QModelIndex &index) const override;
    void setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const override;
    void destroyEditor(QWidget *editor, const QModelIndex &index) const override;

    // Posts and closes every editor this delegate has open.
    void postOpenEditors();

    // Pick lists by column (a non-editable combo box); other editable columns get a line edit.
    void setPickList(int column, const QStringList &choices) { m_pickLists.insert(column, choices); }
    void setMaxLength(int column, int length) { m_maxLengths.insert(column, length); }
    // The column whose cells carry the ellipsis button.
    void setEllipsisColumn(int column) { m_ellipsisColumn = column; }

    // Where the ellipsis button of a cell is drawn.
    static QRect ellipsisRect(const QRect &cell);

Q_SIGNALS:
    void ellipsisRequested(const QModelIndex &index);

protected:
    void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override;
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;

private:
    QHash<int, QStringList> m_pickLists;
    QHash<int, int> m_maxLengths;
    int m_ellipsisColumn = -1;
    mutable QList<QPointer<QWidget>> m_editors;
};

// "系统设置": the business settings and the numbering rules. Edits stay on the screen
// until "保存(&S)" writes them all at once; closing in any other way discards them.
class SystemSettingsDialog : public QDialog
{
    Q_OBJECT
public:
    // Loads both row sets; throws DbError.
    explicit SystemSettingsDialog(TShareDM1 &dm, QWidget *parent = nullptr);

    SystemSettings &data() { return m_data; }
    QTabWidget *tabs() const { return m_tabs; }
    QTableView *settingsView() const { return m_settingsView; }
    QTableView *rulesView() const { return m_rulesView; }
    QPushButton *saveButton() const { return m_save; }
    QPushButton *exitButton() const { return m_exit; }
    bool saved() const { return m_saved; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void onSave();
    void onSettingsDoubleClicked(const QModelIndex &index);
    void onRulesDoubleClicked(const QModelIndex &index);
    void askValue(const QModelIndex &index);

    SystemSettings m_data;
    QTabWidget *m_tabs = nullptr;
    QTableView *m_settingsView = nullptr;
    QTableView *m_rulesView = nullptr;
    SettingsCellDelegate *m_settingsDelegate = nullptr;
    SettingsCellDelegate *m_rulesDelegate = nullptr;
    QPushButton *m_save = nullptr;
    QPushButton *m_exit = nullptr;
    bool m_saved = false;
    bool m_pressOnCurrentValue = false;
};

using TForm_XT_Billconfig = SystemSettingsDialog;

// Shows the settings screen modally; true when "保存(&S)" was used, so that the caller
// reloads the settings.
bool OpenSystemSettings(TShareDM1 &dm, QWidget *parent);

} // namespace qelvo
