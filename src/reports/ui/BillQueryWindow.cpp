/*
 * Builds the receipt query screen: a top bar whose period, search field and text become an
 * SqlCondition, a checkable list of ss_sale rows with the newest first, and below it the
 * ss_saledetail lines of the current receipt. applyFilter stores m_filter, reloads the list and
 * empties the lines. onCurrentRowChanged and syncCurrentReceipt keep m_currentSaleid and
 * m_currentBillType in step with the current row, and reload the lines through loadLines. The
 * buttons and the context menu act on the current receipt or on targetReceipts. Before acting they
 * check through stillThere or ReceiptExists that the receipt is still stored, and reload the list
 * when it is not. buildColumns must run before applyFilter, because it gives both models the query
 * whose condition applyFilter then replaces.
 */
#include "reports/ui/BillQueryWindow.h"

#include "lists/SqlListModel.h"
#include "lists/ui/DeleteTargetRows.h"
#include "lists/ui/ExportListToSpreadsheet.h"
#include "lists/ui/ListView.h"
#include "operators/CurrentOperator.h"
#include "operators/ui/RequireAdministrator.h"
#include "printing/PrintStyles.h"
#include "printing/ui/BlankReceiptDialog.h"
#include "printing/ui/PrintReceipt.h"
#include "receipts/Amounts.h"
#include "receipts/EntryRules.h"
#include "receipts/ui/ReceiptEntryWindow.h"
#include "reports/GridColumns.h"
#include "reports/ui/AdvancedQueryDialog.h"
#include "reports/ui/GridColumnDialog.h"
#include "reports/ui/GridListColumns.h"
#include "reports/ui/LogViewers.h"
#include "sms/ui/SmsBatchDialog.h"
#include "sms/ui/SmsSendDialog.h"
#include "store/Settings.h"
#include "store/ShareDM.h"
#include "store/ui/ShowDbError.h"
#include "widgets/BusyHint.h"
#include "widgets/FailureListDialog.h"
#include "widgets/Messages.h"
#include "widgets/SearchText.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QHBoxLayout>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QSplitter>
#include <QTabWidget>
#include <QVBoxLayout>

namespace qelvo {

namespace {

// Shown by stillThere when the current receipt has been deleted since the list was read.
const QString kReceiptGoneMessage = QStringLiteral("单据已不存在，列表已刷新！");

// A small green tick for receipts printed at least once.
QIcon printedIcon()
{
    // The static local is built once, on the first call, and the same icon is handed to every
    // printed row afterwards.
    static const QIcon icon = [] {
        QPixmap pm(16, 16);
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        p.setRenderHint(QPainter::Antialiasing);
        QPen pen(QColor(0, 140, 0), 2.5);
        p.setPen(pen);
        // Three points inside the 16×16 pixmap: down to the bottom of the tick, then up to the top
        // right.
        p.drawPolyline(QPolygonF({QPointF(3, 8.5), QPointF(6.5, 12), QPointF(13, 4)}));
        return QIcon(pm);
    }();
    return icon;
}

// The select list of a grid: the fixed fields, then every shown column's field.
// Each field once: a column of the layout may also be a fixed one, and every column read
// costs on every page.
QString selectList(const QStringList &fixed, const QList<ListColumn> &columns, const QString &alias)
{
    // With fixed {saleid, billcode} and columns {BILLCODE, printqty} under alias "a.", this gives
    // "a.saleid,a.billcode,a.printqty": "a.BILLCODE" matches "a.billcode" without regard to case
    // and is skipped.
    QStringList fields;
    const auto add = [&](const QString &field) {
        if (!fields.contains(alias + field, Qt::CaseInsensitive))
            fields << alias + field;
    };
    for (const QString &f : fixed)
        add(f);
    for (const ListColumn &c : columns)
        add(c.field);
    return fields.join(QLatin1Char(','));
}

QList<ListColumn> withSortExpressions(QList<ListColumn> columns, const QString &alias)
{
    // sortExpr carries the alias so that a header click sorts on the qualified column, for example
    // "a.billcode", in the joined query.
    for (ListColumn &c : columns) {
        c.sortExpr = alias + c.field;
        c.exactSort = BillColumnSortsExactly(c.field);
        // Amounts as the entry screens show them ("1356.00"), with the setting of the moment.
        if (BillColumnIsAmount(c.field)) {
            // The formatter runs at display time, so a later change to the amount setting shows
            // without rebuilding the columns. Text that does not parse as a number, such as an
            // empty value, is shown as it is.
            c.format = [](const QVariant &v) {
                bool number = false;
                const double x = v.toString().toDouble(&number);
                return number ? FormatAmount(x) : v.toString();
            };
        }
    }
    return columns;
}

// A hidden column whose sortExpr is qualified in the same way as the shown ones, so sorting by it
// also works.
ListColumn hidden(const QString &field, const QString &alias)
{
    ListColumn c = HiddenColumn(field);
    c.sortExpr = alias + field;
    return c;
}

} // namespace

// The order of steps matters: models first, then widgets and layout, then the menu actions, then
// the signals. m_filter is set before buildColumns because buildColumns puts it into the list's
// query.
BillQueryWindow::BillQueryWindow(TShareDM1 &dm, CopyHandler copyReceipt, QWidget *parent)
    : ListWindow(parent)
    , m_dm(dm)
    , m_copyReceipt(std::move(copyReceipt))
{
    setWindowTitle(QStringLiteral("单据查询"));

    // The key field saleid identifies rows for checking, keepRow and selectKey. Checkable rows let
    // the batch commands act on several receipts.
    auto *model = new SqlListModel(dm.ShareConn(), this);
    model->setKeyField(QStringLiteral("saleid"));
    model->setCheckable(true);
    // printqty is one of the fixed select fields in buildColumns, so it can be read here even when
    // the layout does not show it.
    model->setRowDecoration([model](int row) -> QVariant {
        if (model->value(row, QStringLiteral("printqty")).toInt() > 0)
            return QVariant::fromValue(printedIcon());
        return {};
    });
    setListModel(model);
    listView()->setToolTip(QStringLiteral("单击右键操作"));

    // Top bar.
    m_period = new QComboBox(this);
    m_period->addItems(BillPeriodCaptions());
    m_field = new QComboBox(this);
    m_field->addItems(BillSearchFieldCaptions());
    // Shows every search field in the drop-down without a scroll bar.
    m_field->setMaxVisibleItems(m_field->count());
    m_text = new QLineEdit(this);
    LimitSearchText(m_text);
    m_search = new QPushButton(QStringLiteral("查询"), this);
    m_advanced = new QPushButton(QStringLiteral("高级查询"), this);
    m_other = new QPushButton(QStringLiteral("其它操作"), this);
    m_exit = new QPushButton(QStringLiteral("退出"), this);
    // No button becomes the auto default, so Enter is left to the event filter and to
    // returnPressed and does not press a button.
    for (QPushButton *b : {m_search, m_advanced, m_other, m_exit})
        b->setAutoDefault(false);
    auto *top = new QWidget(this);
    auto *topLayout = new QHBoxLayout(top);
    topLayout->setContentsMargins(6, 4, 6, 4);
    topLayout->addWidget(new QLabel(QStringLiteral("查询范围："), top));
    topLayout->addWidget(m_period);
    topLayout->addWidget(new QLabel(QStringLiteral("字段名："), top));
    topLayout->addWidget(m_field);
    topLayout->addWidget(new QLabel(QStringLiteral("条件："), top));
    topLayout->addWidget(m_text, 1);
    topLayout->addWidget(m_search);
    topLayout->addWidget(m_advanced);
    topLayout->addStretch();
    topLayout->addWidget(m_other);
    topLayout->addWidget(m_exit);

    connect(m_period, &QComboBox::activated, this, &BillQueryWindow::onPeriodActivated);
    connect(m_field, &QComboBox::activated, this, &BillQueryWindow::onFieldActivated);
    connect(m_text, &QLineEdit::returnPressed, this, &BillQueryWindow::search);
    connect(m_search, &QPushButton::clicked, this, &BillQueryWindow::search);
    connect(m_advanced, &QPushButton::clicked, this, &BillQueryWindow::openAdvancedQuery);
    connect(m_exit, &QPushButton::clicked, this, &ListWindow::closeWindow);
    // Opens the same context menu as a right click on the list, placed just under the button.
    connect(m_other, &QPushButton::clicked, this,
            [this] { contextMenu()->popup(m_other->mapToGlobal(QPoint(0, m_other->height()))); });
    // The filters let eventFilter turn Enter into a move from period to field to text, and into
    // opening the row on the list.
    m_period->installEventFilter(this);
    m_field->installEventFilter(this);
    listView()->installEventFilter(this);

    // The list with its buttons at the right, the lines below.
    m_print = new QPushButton(QStringLiteral("打印"), this);
    // The menu's items depend on the stored print styles, so fillPrintMenu fills it again each
    // time it is about to show.
    m_printMenu = new QMenu(m_print);
    m_print->setMenu(m_printMenu);
    connect(m_printMenu, &QMenu::aboutToShow, this, &BillQueryWindow::fillPrintMenu);
    m_copy = new QPushButton(QStringLiteral("复制单据"), this);
    m_delete = new QPushButton(QStringLiteral("删除"), this);
    for (QPushButton *b : {m_print, m_copy, m_delete})
        b->setAutoDefault(false);
    connect(m_copy, &QPushButton::clicked, this, &BillQueryWindow::copyCurrent);
    connect(m_delete, &QPushButton::clicked, this, &BillQueryWindow::deleteReceipts);
    auto *upper = new QWidget(this);
    auto *upperLayout = new QHBoxLayout(upper);
    upperLayout->setContentsMargins(0, 0, 0, 0);
    upperLayout->addWidget(listView(), 1);
    auto *buttons = new QVBoxLayout;
    buttons->setContentsMargins(4, 4, 4, 4);
    buttons->addWidget(m_print);
    buttons->addWidget(m_copy);
    buttons->addWidget(m_delete);
    buttons->addStretch();
    upperLayout->addLayout(buttons);

    // The lines model starts with the condition " and 1=0" from buildColumns, so it reads nothing
    // until loadLines gives it a saleid.
    m_lineModel = new SqlListModel(dm.ShareConn(), this);
    m_lineModel->setKeyField(QStringLiteral("saledetailid"));
    m_lineView = new ListView(this);
    m_lineView->setModel(m_lineModel);
    m_tabs = new QTabWidget(this);
    m_tabs->addTab(m_lineView, QStringLiteral("入住明细"));

    m_splitter = new QSplitter(Qt::Vertical, this);
    m_splitter->addWidget(upper);
    m_splitter->addWidget(m_tabs);
    m_splitter->setStretchFactor(0, 3);
    m_splitter->setStretchFactor(1, 1);
    setCentralWidget(m_splitter);
    // After the central widget, which takes the first place of the layout.
    if (auto *box = qobject_cast<QVBoxLayout *>(layout()))
        box->insertWidget(0, top);

    // Row menu after "刷新", "全选", "全清", "反选".
    m_modifyAction = new QAction(QStringLiteral("修改单据"), this);
    connect(m_modifyAction, &QAction::triggered, this, &BillQueryWindow::modifyCurrent);
    m_logAction = new QAction(QStringLiteral("操作日志"), this);
    connect(m_logAction, &QAction::triggered, this, &BillQueryWindow::showCurrentLog);
    m_blankAction = new QAction(QStringLiteral("空白单据"), this);
    connect(m_blankAction, &QAction::triggered, this, [this] { OpenBlankReceiptDialog(m_dm, this); });
    m_exportAction = new QAction(QStringLiteral("导出Excel"), this);
    connect(m_exportAction, &QAction::triggered, this, [this] { ExportListToSpreadsheet(listView(), this); });
    m_columnsAction = new QAction(QStringLiteral("表格列配置"), this);
    connect(m_columnsAction, &QAction::triggered, this, &BillQueryWindow::configureColumns);
    // SMS for the selected receipt, or for the checked ones.
    auto *singleSms = contextMenu()->addAction(QStringLiteral("单条短信"));
    // Works on the selected row only; currentRowNumber counts from 1, hence the −1, and 0 means no
    // row.
    connect(singleSms, &QAction::triggered, this, [this] {
        const int row = listView()->currentRowNumber() - 1;
        if (row < 0)
            return;
        SmsSendDialog dialog(m_dm, listModel()->value(row, QStringLiteral("saleid")).toLongLong(),
                             listModel()->value(row, QStringLiteral("billcode")).toString(), this);
        dialog.exec();
    });
    auto *batchSms = contextMenu()->addAction(QStringLiteral("批量短信"));
    // Works on the checked rows, or on the selected one; nothing opens when there is no target at
    // all.
    connect(batchSms, &QAction::triggered, this, [this] {
        QList<qint64> saleids;
        for (const ReceiptRef &r : targetReceipts())
            saleids << r.saleid;
        if (saleids.isEmpty())
            return;
        SmsBatchDialog dialog(m_dm, saleids, this);
        dialog.exec();
    });
    for (QAction *a : {m_modifyAction, m_logAction, m_blankAction, m_exportAction, m_columnsAction})
        contextMenu()->addAction(a);

    connect(listView(), &ListView::currentRowChanged, this, &BillQueryWindow::onCurrentRowChanged);
    // A status change can come with a reload that leaves the row number unchanged;
    // syncCurrentReceipt catches a new receipt under the same row.
    connect(listView(), &ListView::statusChanged, this, &BillQueryWindow::syncCurrentReceipt);
    connect(listView(), &QAbstractItemView::doubleClicked, this, [this] { modifyCurrent(); });
    // Lines follow the selection; a reload starts with none until a row is selected again.
    connect(listView(), &ListView::refreshRequested, this, [this] {
        listModel()->clearSort(); // a reload lists newest first
        m_currentSaleid = 0;
        // An always false condition empties the lines without another query shape.
        m_lineModel->setCondition(QStringLiteral(" and 1=0"));
        m_lineModel->refresh();
    });

    // Today's period matches the first entry m_period shows by default.
    m_filter = BillPeriodCondition(BillPeriod::Today);
    buildColumns();
    applyFilter(BillPeriodCondition(BillPeriod::Today));
}

void BillQueryWindow::buildColumns()
{
    QList<ListColumn> master;
    QList<ListColumn> lines;
    // When reading the layouts fails, the error is shown and the lists built here are left empty,
    // so the grids carry only the fixed and hidden fields.
    RunOrShowDbError(this, [&] {
        master = LoadGridListColumns(m_dm, QString::fromUtf8(kGridBillQuery));
        lines = LoadGridListColumns(m_dm, QString::fromUtf8(kGridEntryLines));
    });
    const QStringList fixed{QStringLiteral("saleid"), QStringLiteral("billcode"), QStringLiteral("printqty"),
                            QStringLiteral("billtype")};
    SqlListModel *model = listModel();
    // The fixed fields are always selected, because code elsewhere reads saleid, billcode,
    // printqty and billtype by name whatever the layout shows.
    model->setQuery(selectList(fixed, master, QStringLiteral("a.")), QStringLiteral("ss_sale a"),
                    QStringLiteral(" and ") + m_filter.text, m_filter.binds, QStringLiteral("a.saleid desc"));
    master = withSortExpressions(master, QStringLiteral("a."));
    // These keys travel with every row for targetReceipts, the SMS actions and DeleteTargetRows,
    // also when the layout leaves them out.
    for (const QString &f : {QStringLiteral("billcode"), QStringLiteral("saleid"), QStringLiteral("billtype")})
        master << hidden(f, QStringLiteral("a."));
    model->setColumns(master);

    // "编号" shows the line's place in its receipt, which its key is not.
    QString lineFields;
    QList<ListColumn> readLines;
    for (ListColumn &c : lines) {
        // The layout's saledetailid column is renamed to the position field and is left out of the
        // plain read list. Its value comes from LinePositionExpression, which is appended after
        // the other fields.
        if (c.field.compare(QLatin1String("saledetailid"), Qt::CaseInsensitive) == 0) {
            c.field = QString::fromLatin1(kLinePositionField);
            lineFields = QLatin1Char(',') + LinePositionExpression();
        } else {
            readLines << c;
        }
    }
    lines = withSortExpressions(lines, QString());
    for (ListColumn &c : lines) {
        // Sorting on the position column orders by saledetailid, not by the computed expression.
        if (c.field == QLatin1String(kLinePositionField))
            c.sortExpr = QStringLiteral("saledetailid");
    }
    // The result is "saleid,saledetailid,<other fields>" and then ",<position expression>" when
    // the layout has that column. saledetailid is still read as a key even though its column was
    // renamed.
    lineFields.prepend(selectList({QStringLiteral("saleid"), QStringLiteral("saledetailid")}, readLines, QString()));
    m_lineModel->setQuery(lineFields, QStringLiteral("ss_saledetail"), QStringLiteral(" and 1=0"), {},
                          QStringLiteral("saledetailid asc"));
    // Hidden keys keep saleid and saledetailid in the model even when the layout hides them.
    lines << hidden(QStringLiteral("saleid"), QString()) << hidden(QStringLiteral("saledetailid"), QString());
    m_lineModel->setColumns(lines);
    listView()->applyColumnLayout();
    m_lineView->applyColumnLayout();
}

void BillQueryWindow::applyFilter(const SqlCondition &filter)
{
    // An empty condition becomes "1=1", so " and 1=1" still completes the model's WHERE clause.
    m_filter = filter.text.isEmpty() ? SqlCondition{QStringLiteral("1=1"), {}} : filter;
    ShowBusyHint();
    // Resetting to 0 makes the later syncCurrentReceipt see a change and load the lines even when
    // row 0 was already current. For example, receipt 57 was at row 0 and the reload puts 42
    // there; no row change fires, but 42 ≠ 0 makes it load the lines.
    m_currentSaleid = 0;
    listModel()->clearSort(); // newest first, whatever a header click sorted by
    listModel()->setCondition(QStringLiteral(" and ") + m_filter.text, m_filter.binds);
    // The lines are emptied before the list reloads, so the old receipt's lines never sit beside a
    // new list.
    m_lineModel->setCondition(QStringLiteral(" and 1=0"));
    m_lineModel->refresh();
    // On a read error the list is left as the model holds it, and the steps below still run on it.
    if (!listModel()->refresh())
        ShowListReadError(listModel()->lastError(), this);
    listView()->selectFirstRow();
    syncCurrentReceipt();
    updateStatus();
    HideBusyHint();
}

void BillQueryWindow::onCurrentRowChanged(int row)
{
    SqlListModel *model = listModel();
    // A row outside the model, for example −1 when nothing is selected, clears the current
    // receipt. loadLines then asks for saleid 0.
    if (row < 0 || row >= model->rowCount()) {
        m_currentSaleid = 0;
        m_currentBillType = 0;
    } else {
        m_currentSaleid = model->value(row, QStringLiteral("saleid")).toLongLong();
        m_currentBillType = model->value(row, QStringLiteral("billtype")).toInt();
    }
    loadLines();
    updateStatus();
}

void BillQueryWindow::syncCurrentReceipt()
{
    // A reload can put another receipt under the same row number without a row change.
    const QModelIndex current = listView()->currentIndex();
    const qint64 saleid
        = current.isValid() ? listModel()->value(current.row(), QStringLiteral("saleid")).toLongLong() : 0;
    // The second test covers an empty list after a reload while lines of a receipt that has gone
    // are still on show.
    if (saleid != m_currentSaleid || (saleid == 0 && m_lineModel->rowCount() > 0))
        onCurrentRowChanged(current.isValid() ? current.row() : -1);
}

void BillQueryWindow::loadLines()
{
    // A bound value, so the saleid is never spliced into the SQL text.
    m_lineModel->setCondition(QStringLiteral(" and saleid=?"), {m_currentSaleid});
    m_lineModel->refresh();
    m_lineView->selectFirstRow();
}

void BillQueryWindow::onPeriodActivated(int index)
{
    // The focus stays: with the arrow keys the next period is one key away (Enter moves on).
    applyFilter(BillPeriodCondition(BillPeriod(index)));
}

void BillQueryWindow::onFieldActivated(int index)
{
    // Only the "show all" entry acts at once, dropping any text condition and keeping the period.
    // Other fields wait for search to be run.
    if (index != kBillSearchShowAll)
        return;
    // The period's index is cast straight to BillPeriod, so the combo's order must match the enum.
    applyFilter(BillPeriodCondition(BillPeriod(m_period->currentIndex())));
    m_text->setFocus();
}

void BillQueryWindow::search()
{
    bool ok = false;
    // BillSearchCondition combines the field, the typed text and the period into one condition.
    // When it sets ok to false, the filter and the list stay as they were.
    const SqlCondition c = BillSearchCondition(m_dm.backend(), m_field->currentIndex(), m_text->text(),
                                               BillPeriod(m_period->currentIndex()), &ok);
    if (!ok)
        return;
    applyFilter(c);
    m_text->setFocus();
    // Puts the cursor after the text so the operator can refine the search.
    m_text->end(false);
}

void BillQueryWindow::openAdvancedQuery()
{
    // m_lastAdvanced is passed by pointer, so the dialog can open with, and store, the previous
    // conditions. A cancel or an empty condition leaves the list as it is.
    const std::optional<SqlCondition> c = AdvancedQueryDialog::ask(m_dm, this, &m_lastAdvanced);
    if (c && !c->text.isEmpty())
        applyFilter(*c);
}

bool BillQueryWindow::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            // Enter on a row opens it, as a double click does.
            if (watched == listView() && (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
                modifyCurrent();
                return true;
            }
            if (watched == m_period) {
                m_field->setFocus();
                return true;
            }
            if (watched == m_field) {
                m_text->setFocus();
                return true;
            }
        }
    }
    // Other events, and Enter on other widgets, go to ListWindow.
    return ListWindow::eventFilter(watched, event);
}

void BillQueryWindow::showEvent(QShowEvent *event)
{
    ListWindow::showEvent(event);
    // The focus moves only on the first show, so the text keeps any focus the operator set later
    // when the window shows again.
    if (!m_shownOnce) {
        m_shownOnce = true;
        m_text->setFocus();
    }
}

QList<ReceiptRef> BillQueryWindow::targetReceipts(QList<int> *rows) const
{
    QList<ReceiptRef> refs;
    // The row numbers come from the view's targetRows. The optional rows argument receives them
    // for callers that need the rows as well as the keys.
    const QList<int> target = listView()->targetRows();
    for (int row : target) {
        refs << ReceiptRef{listModel()->value(row, QStringLiteral("saleid")).toLongLong(),
                           listModel()->value(row, QStringLiteral("billcode")).toString()};
    }
    if (rows)
        *rows = target;
    return refs;
}

bool BillQueryWindow::stillThere(qint64 saleid)
{
    bool there = false;
    // A database error has already been shown and counts as "not there", so the caller stops
    // without a second message.
    if (!RunOrShowDbError(this, [&] { there = ReceiptExists(m_dm, saleid); }))
        return false;
    if (!there) {
        ShowInfo(kReceiptGoneMessage, this);
        // The reload drops the deleted row. syncCurrentReceipt then takes up whichever receipt now
        // holds the selection.
        reload();
        syncCurrentReceipt();
        updateStatus();
    }
    return there;
}

void BillQueryWindow::fillPrintMenu()
{
    m_printMenu->clear();
    QList<QPair<qint64, QString>> styles;
    RunOrShowDbError(this, [&] { styles = LoadStyleChoices(m_dm); });
    for (const auto &style : styles) {
        const qint64 id = style.first;
        // The style id is copied into the action's lambda, so the menu it belongs to can be
        // cleared and built again safely.
        m_printMenu->addAction(style.second, this, [this, id] { printWithStyle(id); });
    }
}

void BillQueryWindow::printWithStyle(qint64 styleId)
{
    const QList<ReceiptRef> refs = targetReceipts();
    if (refs.isEmpty())
        return;
    // Receipts deleted elsewhere since the list was read are left out and reported.
    QString gone;
    // printReceipts can throw part way; RunOrShowDbError shows the error, and gone keeps whatever
    // was reported before the failure.
    RunOrShowDbError(this, [&] { printReceipts(refs, styleId, gone); });
    // Printing changes printqty, so the cached rows are dropped and the printed tick is read
    // again.
    listModel()->invalidateCache();
    if (!gone.isEmpty()) {
        reload();
        syncCurrentReceipt();
        FailureListDialog::showReport(gone, this);
    }
    updateStatus();
}

void BillQueryWindow::printReceipts(const QList<ReceiptRef> &refs, qint64 styleId, QString &gone)
{
    QVector<QPair<qint64, QString>> receipts;
    for (const ReceiptRef &r : refs) {
        // Each receipt is checked just before printing, so one deleted elsewhere is reported by
        // its billcode instead of failing the batch.
        if (ReceiptExists(m_dm, r.saleid))
            receipts << qMakePair(r.saleid, r.billcode);
        else
            gone += r.billcode + QStringLiteral("：单据已不存在！\r\n");
    }
    const AppSettings &settings = Settings();
    // With printfixed set, all receipts go to PrintReceiptsCombined in a single call, with a
    // callback that drops the list cache as it reports progress. Otherwise each receipt prints on
    // its own.
    if (settings.printfixed) {
        if (!receipts.isEmpty()) {
            PrintReceiptsCombined(m_dm, receipts, styleId, this, [this](int) { listModel()->invalidateCache(); });
        }
    } else {
        for (const auto &r : receipts) {
            // Unless repeatprint is set, a receipt printed before (count not 0) is skipped, and no
            // SMS is queued for it.
            if (!settings.repeatprint && ReceiptPrintCount(m_dm, r.first) != 0)
                continue;
            PrintReceipt(m_dm, false, r.first, r.second, styleId, 1, this);
            QueueSmsAfterPrint(m_dm, r.first, r.second);
        }
    }
}

void BillQueryWindow::copyCurrent()
{
    // stillThere refreshes the list when the receipt has gone, so the handler is never given a
    // deleted saleid.
    if (m_currentSaleid <= 0 || !stillThere(m_currentSaleid))
        return;
    if (m_copyReceipt)
        m_copyReceipt(m_currentSaleid, m_currentBillType != 0);
}

void BillQueryWindow::modifyCurrent()
{
    // The saleid is copied because stillThere and ModifyReceipt can reload the list and change
    // m_currentSaleid.
    const qint64 saleid = m_currentSaleid;
    if (saleid <= 0 || !stillThere(saleid))
        return;
    PrintedReceiptEdit rule = PrintedReceiptEdit::Allowed;
    if (!RunOrShowDbError(this, [&] {
            // The rule combines how often the receipt was printed, the printedit setting and
            // whether the operator is an administrator. A read error stops the edit.
            rule = PrintedReceiptEditRule(ReceiptPrintCount(m_dm, saleid), Settings().printedit, IsAdministrator());
        }))
        return;
    if (rule == PrintedReceiptEdit::Refused) {
        ShowInfo(PrintedReceiptEditText(rule), this);
        return;
    }
    if (rule == PrintedReceiptEdit::AskFirst && !AskYesNo(PrintedReceiptEditText(rule), this))
        return;
    // Taken before the edit, so selectKey can be given the row the receipt had when it was opened.
    const QModelIndex current = listView()->currentIndex();
    if (ModifyReceipt(m_dm, saleid, m_currentBillType, this)) {
        // The row keeps its place with its new values, also when they no longer meet the
        // filter (another bill date, say), and stays the selected one with its lines.
        if (!listModel()->keepRow(saleid))
            ShowListReadError(listModel()->lastError(), this);
        listView()->selectKey(saleid, current.isValid() ? current.row() : -1);
        // Called directly because keepRow and selectKey may not emit a row change, and the lines
        // and status must show the edited receipt.
        onCurrentRowChanged(listView()->currentRowNumber() - 1);
    }
}

void BillQueryWindow::showCurrentLog()
{
    if (m_currentSaleid <= 0)
        return;
    ShowBillLog(m_dm, m_currentSaleid, 1, this);
}

void BillQueryWindow::configureColumns()
{
    // When the dialog reports a change, both grids are rebuilt and the list is read again through
    // the current filter.
    if (OpenGridColumnDialog(m_dm, QString::fromUtf8(kGridBillQuery), QString::fromUtf8(kGridBillQuery), this)) {
        buildColumns();
        applyFilter(m_filter);
    }
}

void BillQueryWindow::deleteReceipts()
{
    // Deleting needs an administrator; RequireAdministrator handles the refusal itself.
    if (!RequireAdministrator(this))
        return;
    DeleteTargetRows(
        this, QStringLiteral("billcode"),
        [this](const QList<DeleteTarget> &rows, const BatchProgress &progress) {
            QList<ReceiptRef> refs;
            for (const DeleteTarget &r : rows)
                refs << ReceiptRef{r.key, r.label};
            return DeleteReceipts(m_dm, refs, progress);
        },
        [this] { syncCurrentReceipt(); });
}

} // namespace qelvo
