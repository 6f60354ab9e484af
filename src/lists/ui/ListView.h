#pragma once

#include <QList>
#include <QPair>
#include <QTableView>

namespace qelvo {

class SqlListModel;

// The report-style list of every list screen: full-row, extended selection; a header
// click sorts through the model; a check box click (or Space) gives every selected row
// the clicked row's new state; F5 refreshes; Esc is left to the window.
class ListView : public QTableView
{
    Q_OBJECT

public:
    explicit ListView(QWidget *parent = nullptr);

    void setModel(QAbstractItemModel *model) override;
    SqlListModel *listModel() const { return m_model; }

    int currentRowNumber() const; // 1-based; 0 when no row is current
    int totalCount() const;
    int checkedCount() const;
    // The rows a batch command works on: the checked rows, or the selected row when
    // none is checked (empty when neither).
    QList<int> targetRows() const;
    // Selected rows as merged, ascending (first, last) ranges.
    QList<QPair<int, int>> selectedRowRanges() const;
    bool isOnCheckBox(const QPoint &viewportPos) const;

    // Widths and hidden columns from the model's column definitions.
    void applyColumnLayout();

public Q_SLOTS:
    // Emits refreshRequested (a screen may change the model's condition there), reloads
    // the model and selects the first row.
    void refresh();
    void selectFirstRow();
    // Makes the row of a key current (likelyRow is looked at first), or the first row when
    // the key is not listed.
    void selectKey(const QVariant &key, int likelyRow = -1);
    // What a check box click does: the row flips; when it is one of several selected
    // rows, all selected rows take its new state.
    void toggleRowCheck(int row);

Q_SIGNALS:
    void refreshRequested();
    void currentRowChanged(int row); // 0-based, -1 when none
    void statusChanged(int total, int currentRow, int checked);

protected:
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    QModelIndex moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers) override;
    void currentChanged(const QModelIndex &current, const QModelIndex &previous) override;

private:
    void onHeaderClicked(int section);
    void onModelReset();
    void emitStatus();
    void tellScreenRows();

    SqlListModel *m_model = nullptr;
    QList<QMetaObject::Connection> m_modelConnections;
    bool m_swallowRelease = false;
};

} // namespace qelvo
