/*
 * Declares the room-line entry frame, which adds to ReceiptEntryFrame a configured line grid and
 * its overlay editors. It also overrides the hooks the base calls to show, collect, check, lock
 * and commit lines.
 */
#pragma once

#include "receipts/ui/ReceiptEntryFrame.h"

#include <QHash>

class QComboBox;
class QLabel;
class QSqlRecord;
class QTableWidget;

namespace qelvo {

class LineCellDelegate;
class LookupCombo;
class StayTimeField;

// The entry screen with a grid of room lines (billtype 0).
class ReceiptDetailFrame : public ReceiptEntryFrame
{
    Q_OBJECT

public:
    ReceiptDetailFrame(TShareDM1 &dm, Mode mode, QWidget *parent = nullptr);

    void focusFirstField() override;

    // Grid access by the columns' default captions ("房号", "入住时间", …); rows from 1.
    QTableWidget *grid() const { return m_grid; }
    // Number of grid rows, which is always at least 1 once lines are reset or shown.
    int rowCount() const;
    int columnOf(const QString &key) const; // grid column (table column + 1); 0 when not configured
    QString cellText(int row, const QString &key) const;
    void setCellText(int row, const QString &key, const QString &text);
    void setCurrentCell(int row, const QString &key);
    // 1-based row of the cached current cell, updated whenever the grid's current cell changes.
    int currentRow() const { return m_row; }
    QString currentKey() const;

    LookupCombo *roomCombo() const { return m_roomCombo; }
    StayTimeField *checkInField() const { return m_inField; }
    StayTimeField *checkOutField() const { return m_outField; }
    QComboBox *unitCombo() const { return m_unitCombo; }
    QComboBox *lineRemarkCombo() const { return m_lineRemarkCombo; }

protected:
    void collectLines(Receipt &receipt) const override;
    void showLines(const Receipt &receipt) override;
    void resetLines() override;
    void loadLineLists() override;
    void recomputeTotals() override;
    void completeCheckOptions(ReceiptCheckOptions &options) const override;
    void focusFailedCheck(const ReceiptCheck &check) override;
    QWidget *afterCustomerPicked() const override;
    bool queuesSmsAfterPrint() const override { return true; }
    void commitPendingEdits() override;
    void commitOpenEditor() override;
    void setLinesLocked(bool locked) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildGrid();
    void layoutFrame();
    void setGridRows(int rows);
    void onCurrentCellChanged(int row, int column);
    // Puts the current cell's overlay over it, filled with the cell text, and hides every other
    // overlay.
    void placeEditor();
    void hideEditors();
    QWidget *editorForColumn(int column) const;
    void writeEditorText(const QString &text);
    void computeLine(int row, int column);
    void computeStay(int row);
    // Moves to the next shown cell, wrapping to the next row's room column, or leaves the grid
    // after the last row.
    void enterInGrid();
    // The current cell is the last shown one of the last row; leaving goes to 其它费用.
    bool atLastCell() const;
    void leaveGrid();
    void onRoomPicked(const QSqlRecord &record);
    void fillRoomDefaults(int row);
    int tableColumn(const QString &key) const;
    QString headingOf(const QString &key) const;

    QList<EntryGridColumn> m_columns; // as configured, index = grid column
    // Maps each key to the first grid column carrying it; later duplicates are absent from the map
    // and stay hidden.
    QHash<QString, int> m_columnByKey;
    QTableWidget *m_grid = nullptr;
    LineCellDelegate *m_delegate = nullptr;
    LookupCombo *m_roomCombo = nullptr;
    StayTimeField *m_inField = nullptr;
    StayTimeField *m_outField = nullptr;
    QComboBox *m_unitCombo = nullptr;
    QComboBox *m_lineRemarkCombo = nullptr;
    QLabel *m_title = nullptr;
    // Current cell as a 1-based row and grid column, where grid column = table column + 1.
    int m_row = 1;
    int m_column = 1;
    // Set while code fills cells or overlays, so writeEditorText, the itemChanged handler and
    // computeStay skip their feedback.
    bool m_placing = false;
};

} // namespace qelvo
