#pragma once

#include "widgets/RecordEditDialog.h"

#include <QWidget>

class QAction;
class QLabel;
class QMenu;
class QStatusBar;
class QVBoxLayout;

namespace qelvo {

class ListView;
class SqlListModel;

// Base of the child list windows: a list, a status bar with "总记录：", "当前行：" and
// (for lists with check boxes) "已勾选：", a right-click menu that starts with "刷新"
// (F5), "全选", "全清", "反选" and takes the screen's own commands after them, Esc
// to close, and the minimum size of 835 x 500.
class ListWindow : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kMinimumWidth = 835;
    static constexpr int kMinimumHeight = 500;

    explicit ListWindow(QWidget *parent = nullptr);
    ~ListWindow() override;

    ListView *listView() const { return m_view; }
    SqlListModel *listModel() const { return m_model; }
    // The window takes the model over (as its child) and shows it in the list.
    void setListModel(SqlListModel *model);

    // Replaces what sits above the status bar (by default the list alone); the widget
    // normally holds listView() somewhere inside, e.g. in a splitter beside a tree.
    void setCentralWidget(QWidget *widget);

    QStatusBar *statusBar() const { return m_statusBar; }
    QLabel *totalLabel() const { return m_totalLabel; }
    QLabel *currentLabel() const { return m_currentLabel; }
    QLabel *checkedLabel() const { return m_checkedLabel; }

    // Screens add their commands here (after the standard ones).
    QMenu *contextMenu() const { return m_menu; }
    QAction *refreshAction() const { return m_refreshAction; }
    QAction *checkAllAction() const { return m_checkAllAction; }
    QAction *clearAllAction() const { return m_clearAllAction; }
    QAction *invertAction() const { return m_invertAction; }

    // How an edit dialog walks this list; showKey refreshes and selects a saved row.
    RecordEditDialog::ListAccess recordAccess(std::function<void(qint64)> showKey);

public Q_SLOTS:
    // Reloads the list and selects its first row (as F5 does).
    void reload();
    // Filters the list by " and <condition>" with its bound values, reloads it (a failure is
    // shown) and selects the first row.
    void applyFilter(const QString &condition, const QVariantList &binds);
    void updateStatus();
    // Closes the window, or the sub-window frame around it in the main window.
    void closeWindow();

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    void showContextMenu(const QPoint &pos);

    QVBoxLayout *m_layout = nullptr;
    QWidget *m_central = nullptr;
    ListView *m_view = nullptr;
    SqlListModel *m_model = nullptr;
    QStatusBar *m_statusBar = nullptr;
    QLabel *m_totalLabel = nullptr;
    QLabel *m_currentLabel = nullptr;
    QLabel *m_checkedLabel = nullptr;
    QMenu *m_menu = nullptr;
    QAction *m_refreshAction = nullptr;
    QAction *m_checkAllAction = nullptr;
    QAction *m_clearAllAction = nullptr;
    QAction *m_invertAction = nullptr;
    QAction *m_checkSeparator = nullptr;
    QAction *m_closeAction = nullptr;
};

} // namespace qelvo
