#pragma once

#include <QDialog>

class QPushButton;
class QStandardItemModel;
class QTableView;

namespace qelvo {

class TShareDM1;

// "表格列配置": captions, widths (-1 hides) and order of one grid's columns.
class GridColumnDialog : public QDialog
{
    Q_OBJECT

public:
    GridColumnDialog(TShareDM1 &dm, const QString &gridname, const QString &title, QWidget *parent = nullptr);

    static QString captionFor(const QString &title);

    // Whether a save or a restore changed the grid while the dialog was open.
    bool changed() const { return m_changed; }

    QTableView *view() const { return m_view; }
    QStandardItemModel *model() const { return m_model; }
    QPushButton *saveButton() const { return m_save; }
    QPushButton *restoreButton() const { return m_restore; }
    QPushButton *exitButton() const { return m_exit; }

    // Sets the text of an editable cell (row, column 1..3), as typing would.
    void setCell(int row, int column, const QString &text);
    // Row of a default caption, -1 when the grid has none.
    int rowOf(const QString &defaultCaption) const;

public Q_SLOTS:
    void save();
    void restoreDefaults();

private:
    void load();

    TShareDM1 &m_dm;
    QString m_gridname;
    QTableView *m_view = nullptr;
    QStandardItemModel *m_model = nullptr;
    QPushButton *m_save = nullptr;
    QPushButton *m_restore = nullptr;
    QPushButton *m_exit = nullptr;
    bool m_changed = false;
};

// Opens the editor for administrators (others get the refusal); true when the grid
// was changed, so the caller rebuilds its columns.
bool OpenGridColumnDialog(TShareDM1 &dm, const QString &gridname, const QString &title, QWidget *parent = nullptr);

} // namespace qelvo
