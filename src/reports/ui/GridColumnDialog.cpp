/*
 * Edits one grid's column settings in a four-column table, with a read-only default caption and
 * editable caption, width and order texts on each row. The constructor builds the table and
 * buttons and then calls load, which fills the rows from LoadGridColumnEdits and shows any
 * database error. Save gathers every row's texts back into GridColumnEdit values and hands them to
 * SaveGridColumnEdits, which can refuse with a message. Restoring defaults writes the defaults to
 * the store and reloads the rows. Both successful paths set the changed flag, and
 * OpenGridColumnDialog returns that flag after exec.
 */
#include "reports/ui/GridColumnDialog.h"

#include "operators/ui/RequireAdministrator.h"
#include "reports/GridColumns.h"
#include "store/DbError.h"
#include "store/ui/ShowDbError.h"
#include "widgets/Messages.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QTableView>
#include <QVBoxLayout>

#include <algorithm>

namespace qelvo {

namespace {
// Model column indexes; ColumnCount is both the model's column count and the upper bound checked
// by setCell.
enum Column { DefaultCaption, Caption, Width, Order, ColumnCount };
} // namespace

GridColumnDialog::GridColumnDialog(TShareDM1 &dm, const QString &gridname, const QString &title, QWidget *parent)
    : QDialog(parent)
    , m_dm(dm)
    , m_gridname(gridname)
{
    setWindowTitle(captionFor(title));
    setModal(true);

    m_model = new QStandardItemModel(0, ColumnCount, this);
    m_model->setHorizontalHeaderLabels({QStringLiteral("默认列名"), QStringLiteral("自定义列名"),
                                        QStringLiteral("自定义列宽"), QStringLiteral("自定义顺序")});
    m_view = new QTableView(this);
    m_view->setModel(m_model);
    m_view->verticalHeader()->hide();
    m_view->verticalHeader()->setDefaultSectionSize(22);
    m_view->setSelectionMode(QAbstractItemView::SingleSelection);
    // Typing a key on a selected cell starts editing at once, so a new value replaces the text
    // without a double click first.
    m_view->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed
                            | QAbstractItemView::AnyKeyPressed | QAbstractItemView::SelectedClicked);
    m_view->setColumnWidth(DefaultCaption, 65);
    m_view->setColumnWidth(Caption, 100);
    m_view->setColumnWidth(Width, 70);
    m_view->setColumnWidth(Order, 70);
    m_view->horizontalHeader()->setSectionResizeMode(DefaultCaption, QHeaderView::Fixed);

    m_save = new QPushButton(QStringLiteral("保存"), this);
    m_restore = new QPushButton(QStringLiteral("恢复默认"), this);
    m_exit = new QPushButton(QStringLiteral("退出"), this);
    // Without auto-default, pressing Enter to finish a cell edit does not also press Save or
    // another button.
    for (QPushButton *b : {m_save, m_restore, m_exit})
        b->setAutoDefault(false);
    connect(m_save, &QPushButton::clicked, this, &GridColumnDialog::save);
    connect(m_restore, &QPushButton::clicked, this, &GridColumnDialog::restoreDefaults);
    connect(m_exit, &QPushButton::clicked, this, &QDialog::reject);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(m_save);
    buttons->addWidget(m_restore);
    buttons->addWidget(m_exit);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_view, 1);
    layout->addLayout(buttons);
    // Wide enough for the four columns and for the caption (with room for the title bar's
    // buttons), so that neither is cut off.
    const int columns = 65 + 100 + 70 + 70 + m_view->verticalScrollBar()->sizeHint().width() + 2 * m_view->frameWidth();
    // Caption width is the title's text advance plus 120 pixels for the title bar's buttons.
    const int caption = fontMetrics().horizontalAdvance(windowTitle()) + 120;
    // Example: with a 16-pixel scroll bar and 1-pixel frames the table needs 323, or 347 with
    // margins; a caption 500 pixels wide makes the dialog 500 wide, and 360 is the floor.
    resize(std::max({360, columns + 24, caption}), 420);

    // Rows are loaded last, once the view exists, because load sets the view's current index.
    load();
}

QString GridColumnDialog::captionFor(const QString &title)
{
    return title + QStringLiteral("表格列配置(如不显示某些字段可将宽度设置为-1)");
}

void GridColumnDialog::load()
{
    // Old rows are removed first, so a reload after restoring defaults does not append a second
    // copy.
    m_model->removeRows(0, m_model->rowCount());
    QList<GridColumnEdit> rows;
    // On a database error the error is shown and the table stays empty.
    if (!RunOrShowDbError(this, [&] { rows = LoadGridColumnEdits(m_dm, m_gridname); }))
        return;
    for (const GridColumnEdit &r : std::as_const(rows)) {
        auto *fixed = new QStandardItem(r.defaultCaption);
        // The default caption identifies the row for rowOf and for save, so it cannot be edited.
        fixed->setEditable(false);
        m_model->appendRow(
            {fixed, new QStandardItem(r.caption), new QStandardItem(r.width), new QStandardItem(r.order)});
    }
    // The cursor starts on the first editable caption, not on the fixed column.
    if (m_model->rowCount() > 0)
        m_view->setCurrentIndex(m_model->index(0, Caption));
}

void GridColumnDialog::setCell(int row, int column, const QString &text)
{
    // Only columns 1..3 are written; column 0 and columns past the end are ignored. A row out of
    // range gives an invalid index, which QStandardItemModel's setData rejects.
    if (column > DefaultCaption && column < ColumnCount)
        m_model->setData(m_model->index(row, column), text);
}

int GridColumnDialog::rowOf(const QString &defaultCaption) const
{
    // Linear search on the exact text; when captions repeat, the first match wins.
    for (int r = 0; r < m_model->rowCount(); ++r) {
        if (m_model->index(r, DefaultCaption).data().toString() == defaultCaption)
            return r;
    }
    return -1;
}

void GridColumnDialog::save()
{
    QList<GridColumnEdit> rows;
    // Every row is sent with its current texts, edited or not; SaveGridColumnEdits decides whether
    // they are acceptable.
    for (int r = 0; r < m_model->rowCount(); ++r) {
        GridColumnEdit e;
        e.defaultCaption = m_model->index(r, DefaultCaption).data().toString();
        e.caption = m_model->index(r, Caption).data().toString();
        e.width = m_model->index(r, Width).data().toString();
        e.order = m_model->index(r, Order).data().toString();
        rows << e;
    }
    QString message;
    if (!SaveGridColumnEdits(m_dm, m_gridname, rows, &message)) {
        // A refused save keeps the dialog open with the edits intact.
        ShowInfo(message, this);
        return;
    }
    m_changed = true;
    accept();
}

void GridColumnDialog::restoreDefaults()
{
    // When the restore fails, the table keeps its current rows and the changed flag is not set.
    if (!RestoreGridColumnDefaults(m_dm, m_gridname)) {
        ShowInfo(QStringLiteral("恢复失败！"), this);
        return;
    }
    // Reloads so the table shows the defaults now stored; the dialog stays open.
    load();
    m_changed = true;
    ShowInfo(QStringLiteral("恢复成功！"), this);
}

bool OpenGridColumnDialog(TShareDM1 &dm, const QString &gridname, const QString &title, QWidget *parent)
{
    // Non-administrators get no dialog and a false result, so the caller rebuilds nothing.
    if (!RequireAdministrator(parent))
        return false;
    GridColumnDialog dialog(dm, gridname, title, parent);
    dialog.exec();
    return dialog.changed();
}

} // namespace qelvo
