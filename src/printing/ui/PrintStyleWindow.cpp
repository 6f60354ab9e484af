/*
 * A modal dialog that lists the print styles read from the shared data module in a four-column,
 * read-only table, with a column of buttons that act on the selected row. m_styles is kept in step
 * with the model rows, and currentStyle() maps the view's current row back into that list.
 * reload() rebuilds both together and tries to keep the same record selected by recId. The new,
 * edit and import commands go through runDialog(), which reloads and reselects only when the
 * dialog is accepted. The file choosers are std::function members, so they can be replaced; the
 * defaults below open system dialogs that start in the home directory.
 */
#include "printing/ui/PrintStyleWindow.h"

#include "lists/SqlListModel.h"
#include "printing/ui/PrintReceipt.h"
#include "printing/ui/PrintStyleDialog.h"
#include "store/DbError.h"
#include "store/ShareDM.h"
#include "store/ui/ShowDbError.h"
#include "widgets/Messages.h"

#include <QDir>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTableView>
#include <QVBoxLayout>

namespace qelvo {

namespace {

QString chooseOpenFile(QWidget *parent)
{
    return GetOpenFileName(parent, QStringLiteral("导入收据"), QDir::homePath(), QString::fromUtf8(kTemplateFilter));
}

// Proposes proposedName inside the home directory; an empty result means the user cancelled.
QString chooseSaveFile(QWidget *parent, const QString &proposedName)
{
    return GetSaveFileName(parent, QStringLiteral("导出样式"), QDir::homePath() + QLatin1Char('/') + proposedName,
                           QString::fromUtf8(kTemplateFilter));
}

} // namespace

// reload() must come last, because it calls currentStyle(), which reads m_view.
PrintStyleWindow::PrintStyleWindow(TShareDM1 &dm, QWidget *parent)
    : QDialog(parent)
    , m_dm(dm)
    , m_chooseOpen(chooseOpenFile)
    , m_chooseSave(chooseSaveFile)
{
    setWindowTitle(QStringLiteral("打印配置"));
    setModal(true);

    // The four columns match the order of the items that reload() appends for each style.
    m_model = new QStandardItemModel(0, 4, this);
    m_model->setHorizontalHeaderLabels({QStringLiteral("样式名称"), QStringLiteral("自定义抬头"),
                                        QStringLiteral("打印文件"), QStringLiteral("默认样式")});
    m_view = new QTableView(this);
    m_view->setModel(m_model);
    m_view->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_view->setSelectionMode(QAbstractItemView::SingleSelection);
    // Cells are never edited in place; every change goes through PrintStyleDialog or the buttons.
    m_view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_view->setTabKeyNavigation(false);
    m_view->verticalHeader()->hide();
    m_view->verticalHeader()->setDefaultSectionSize(22);
    m_view->setColumnWidth(0, 160);
    m_view->setColumnWidth(1, 140);
    m_view->setColumnWidth(2, 120);
    m_view->horizontalHeader()->setStretchLastSection(true);
    // The colours are set for both Active and Inactive, so the selected row keeps the checked-row
    // colour when the table loses focus.
    QPalette pal = m_view->palette();
    for (QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive}) {
        pal.setColor(g, QPalette::Highlight, SqlListModel::kCheckedRowColor);
        pal.setColor(g, QPalette::HighlightedText, Qt::black);
    }
    m_view->setPalette(pal);

    // With autoDefault off, no button becomes the dialog's default, so pressing Enter does not
    // click the button that last had focus.
    auto button = [this](const QString &text, void (PrintStyleWindow::*slot)()) {
        auto *b = new QPushButton(text, this);
        b->setAutoDefault(false);
        connect(b, &QPushButton::clicked, this, slot);
        return b;
    };
    m_design = button(QStringLiteral("编辑样式"), &PrintStyleWindow::designStyle);
    m_new = button(QStringLiteral("新增样式"), &PrintStyleWindow::newStyle);
    m_edit = button(QStringLiteral("修改抬头"), &PrintStyleWindow::editStyle);
    m_delete = button(QStringLiteral("删除样式"), &PrintStyleWindow::deleteStyle);
    m_restore = button(QStringLiteral("恢复默认样式"), &PrintStyleWindow::restoreStyle);
    m_import = button(QStringLiteral("导入收据"), &PrintStyleWindow::importStyle);
    m_export = button(QStringLiteral("导出样式"), &PrintStyleWindow::exportStyle);
    m_exit = new QPushButton(QStringLiteral("退出(&C)"), this);
    m_exit->setAutoDefault(false);
    connect(m_exit, &QPushButton::clicked, this, &QDialog::reject);

    auto *buttons = new QVBoxLayout;
    // The stretch pushes the exit button to the bottom of the button column.
    for (QPushButton *b : {m_design, m_new, m_edit, m_delete, m_restore, m_import, m_export})
        buttons->addWidget(b);
    buttons->addStretch(1);
    buttons->addWidget(m_exit);
    auto *layout = new QHBoxLayout(this);
    layout->addWidget(m_view, 1);
    layout->addLayout(buttons);
    resize(680, 360);

    reload();
}

void PrintStyleWindow::reload()
{
    // The current recId is read before the list is cleared; 0 stands for "nothing selected".
    const qint64 keep = currentStyle() ? currentStyle()->recId : 0;
    // The model and m_styles are cleared together so that row numbers keep indexing the same
    // style. If LoadPrintStyles throws, the assignment never happens and the table stays empty
    // rather than showing stale rows.
    m_model->removeRows(0, m_model->rowCount());
    m_styles.clear();
    RunOrShowDbError(this, [this] { m_styles = LoadPrintStyles(m_dm); });
    for (int row = 0; row < m_styles.size(); ++row) {
        const PrintStyle &s = m_styles.at(row);
        // This item only shows the default flag as a check state; the user cannot toggle it.
        auto *flag = new QStandardItem;
        flag->setCheckable(false);
        flag->setData(s.defaultstyle ? Qt::Checked : Qt::Unchecked, Qt::CheckStateRole);
        QList<QStandardItem *> items{new QStandardItem(s.stylename), new QStandardItem(s.mydefineName),
                                     new QStandardItem(s.printFile), flag};
        for (QStandardItem *item : items) {
            item->setEditable(false);
            // Odd rows (1, 3, 5, ...) get the alternate background.
            if (row % 2 == 1)
                item->setBackground(SqlListModel::kOddRowColor);
        }
        m_model->appendRow(items);
    }
    // If the kept style has gone, nothing is selected here, and the fallback below picks row 0.
    if (keep)
        selectRecId(keep);
    if (!currentStyle() && !m_styles.isEmpty())
        m_view->selectRow(0);
}

// The row is bounds-checked against m_styles. The returned pointer points into m_styles, and any
// reload() invalidates it, so callers must not keep it across a reload.
const PrintStyle *PrintStyleWindow::currentStyle() const
{
    const QModelIndex index = m_view->currentIndex();
    if (!index.isValid() || index.row() >= m_styles.size())
        return nullptr;
    return &m_styles.at(index.row());
}

// A linear search; if no style has this recId, the selection is left as it was.
void PrintStyleWindow::selectRecId(qint64 recId)
{
    for (int row = 0; row < m_styles.size(); ++row) {
        if (m_styles.at(row).recId == recId) {
            m_view->selectRow(row);
            return;
        }
    }
}

void PrintStyleWindow::designStyle()
{
    const PrintStyle *s = currentStyle();
    if (!s)
        return;
    // A non-empty message means the style cannot be designed; it is shown and nothing else
    // happens.
    const QString message = CheckStyleForDesign(*s);
    if (!message.isEmpty()) {
        ShowInfo(message, this);
        return;
    }
    PrintReceipt(m_dm, true, 0, QString(), s->recId, 1, this);
}

// The mode travels as an int and is cast back to PrintStyleDialog::Mode. On accept, the list is
// reloaded and the saved record is selected in place of the previous selection.
void PrintStyleWindow::runDialog(int mode, const PrintStyle &style, const QString &source)
{
    PrintStyleDialog dialog(m_dm, PrintStyleDialog::Mode(mode), style, source, this);
    if (dialog.exec() != QDialog::Accepted)
        return;
    reload();
    selectRecId(dialog.savedRecId());
}

void PrintStyleWindow::newStyle()
{
    runDialog(int(PrintStyleDialog::Mode::New), PrintStyle{}, QString());
}

void PrintStyleWindow::editStyle()
{
    const PrintStyle *s = currentStyle();
    if (!s)
        return;
    runDialog(int(PrintStyleDialog::Mode::Edit), *s, QString());
}

void PrintStyleWindow::deleteStyle()
{
    const PrintStyle *s = currentStyle();
    if (!s)
        return;
    if (!AskYesNo(QStringLiteral("是否确定删除？"), this))
        return;
    QString error;
    // On failure only a generic message is shown and the list is not reloaded.
    if (!DeleteStyle(m_dm, *s, &error)) {
        ShowInfo(QStringLiteral("删除失败！"), this);
        return;
    }
    reload();
}

void PrintStyleWindow::restoreStyle()
{
    const PrintStyle *s = currentStyle();
    if (!s)
        return;
    if (!AskYesNo(QStringLiteral("是否确定恢复默认样式？"), this))
        return;
    // Whatever text RestoreStyle returns is shown; the list is not reloaded.
    ShowInfo(RestoreStyle(*s), this);
}

void PrintStyleWindow::importStyle()
{
    // A chooser that is not set counts as a cancelled choice.
    const QString file = m_chooseOpen ? m_chooseOpen(this) : QString();
    if (file.isEmpty())
        return;
    runDialog(int(PrintStyleDialog::Mode::Import), PrintStyle{}, file);
}

void PrintStyleWindow::exportStyle()
{
    const PrintStyle *s = currentStyle();
    if (!s)
        return;
    // The style is copied so it no longer depends on the pointer into m_styles.
    const PrintStyle style = *s;
    const QString target = m_chooseSave ? m_chooseSave(this, ExportFileName(style)) : QString();
    if (target.isEmpty())
        return;
    ShowInfo(ExportStyle(style, target), this);
}

void OpenPrintStyleWindow(TShareDM1 &dm, QWidget *parent)
{
    // The dialog lives on the stack; exec() blocks until it is closed.
    PrintStyleWindow window(dm, parent);
    window.exec();
}

} // namespace qelvo
