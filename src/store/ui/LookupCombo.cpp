/*
 * Implements a search field over a catalogue table. Typing runs a LIKE query on the shared
 * connection of TShareDM1, fills a QSqlQueryModel and shows it in a table view placed on the
 * window below or above the field. setSearch must be called first, because search does nothing
 * while the table name is empty. Keys on the line edit pass through an event filter that steers
 * the list, and while the list is shown an application-wide filter closes it on clicks elsewhere.
 * Picking a row hides the list and emits that row's record.
 */
#include "store/ui/LookupCombo.h"

#include "store/ErrorLog.h"
#include "store/ShareDM.h"
#include "store/SqlLike.h"
#include "widgets/Messages.h"

#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QSqlError>
#include <QSqlQueryModel>
#include <QTableView>

namespace qelvo {

LookupCombo::LookupCombo(TShareDM1 &dm, QWidget *parent)
    : DropDownField(parent)
    , m_dm(dm)
    , m_edit(lineEdit())
{

    m_model = new QSqlQueryModel(this);
    // The view starts with no parent; placePopup later makes it a child of the window, not of this
    // field, so the destructor deletes it explicitly.
    m_view = new QTableView;
    m_view->setModel(m_model);
    // NoFocus keeps the keyboard in the line edit while the list is open.
    m_view->setFocusPolicy(Qt::NoFocus);
    m_view->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_view->setSelectionMode(QAbstractItemView::SingleSelection);
    m_view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_view->setAlternatingRowColors(true);
    m_view->verticalHeader()->hide();
    m_view->verticalHeader()->setDefaultSectionSize(20);
    QPalette pal = m_view->palette();
    pal.setColor(QPalette::AlternateBase, pal.color(QPalette::ToolTipBase));
    pal.setColor(QPalette::Highlight, QColor(0, 255, 255));
    pal.setColor(QPalette::HighlightedText, Qt::black);
    m_view->setPalette(pal);
    // The view stays hidden until the first search, and isPopupVisible reads this visibility.
    m_view->hide();

    connect(m_edit, &QLineEdit::textChanged, this, &LookupCombo::textChanged);
    // Only edits made by the user start a search; m_settingText also shields the search from text
    // set in code.
    connect(m_edit, &QLineEdit::textEdited, this, [this](const QString &t) {
        if (!m_settingText)
            search(t);
    });
    connect(this, &DropDownField::arrowClicked, this, [this] {
        if (isPopupVisible())
            hidePopup();
        else
            showResults();
        // Focus returns to the edit, so the arrow keys keep steering the list after a click on the
        // arrow.
        m_edit->setFocus();
    });
    connect(m_view, &QTableView::clicked, this, [this](const QModelIndex &index) { pick(index.row()); });
    m_edit->installEventFilter(this);
}

LookupCombo::~LookupCombo()
{
    // The application-wide filter installed by search may still be in place if the list was open.
    qApp->removeEventFilter(this);
    delete m_view;
}

void LookupCombo::setSearch(const QString &table, const QStringList &searchColumns, const QString &orderBy,
                            const QStringList &resultColumns, const QStringList &resultCaptions)
{
    m_resultCaptions = resultCaptions;
    m_table = table;
    m_searchColumns = searchColumns;
    m_orderBy = orderBy;
    m_resultColumns = resultColumns;
}

QString LookupCombo::text() const
{
    return m_edit->text();
}

void LookupCombo::setText(const QString &text)
{
    // m_settingText is true only for the length of this call, which tells the textEdited handler
    // not to search.
    m_settingText = true;
    m_edit->setText(text);
    m_settingText = false;
}

void LookupCombo::setMaxLength(int length)
{
    m_edit->setMaxLength(length);
}

bool LookupCombo::isPopupVisible() const
{
    return m_view->isVisible();
}

int LookupCombo::resultCount() const
{
    return m_model->rowCount();
}

void LookupCombo::showResults()
{
    // A read-only field never opens its list.
    if (isReadOnly())
        return;
    search(m_edit->text());
}

void LookupCombo::hidePopup()
{
    if (m_view->isVisible()) {
        m_view->hide();
        qApp->removeEventFilter(this);
    }
}

void LookupCombo::search(const QString &text)
{
    if (m_table.isEmpty())
        return;
    QString sql = QStringLiteral("select * from ") + m_table;
    QVariantList binds;
    // Empty text adds no where clause, so every row is listed in m_orderBy order.
    if (!text.isEmpty()) {
        QStringList conditions;
        for (const QString &column : m_searchColumns) {
            // Example: with columns code and name and the text "a_b", the clause becomes "code
            // like ? escape '\' or name like ? escape '\'", with "%a\_b%" bound twice.
            conditions << column + QStringLiteral(" like ?") + QLatin1String(kLikeEscape);
            binds << LikeContains(text);
        }
        sql += QStringLiteral(" where ") + conditions.join(QStringLiteral(" or "));
    }
    sql += QStringLiteral(" order by ") + m_orderBy;

    QSqlQuery query(m_dm.ShareConn());
    // The query is not forward-only, so the model can return to rows it has already read.
    query.setForwardOnly(false);
    bool ok = query.prepare(sql);
    for (const QVariant &b : binds)
        query.addBindValue(b);
    ok = ok && query.exec();
    // If prepare or exec fails, the message is logged with the SQL, any open list is closed and
    // the error is shown; the model keeps its previous results.
    if (!ok) {
        const QString error = query.lastError().text();
        AppendErrorLog(
            ErrorLogLine(QStringLiteral("LookupCombo"), error + QStringLiteral(" [") + sql + QLatin1Char(']')));
        hidePopup();
        ShowError(error, this);
        return;
    }
    // Rows arrive as the list scrolls, so a search over a large catalogue opens at once.
    m_model->setQuery(std::move(query));
    // Set only after a successful query, so searchedText always matches the rows on show.
    m_searchedText = text;
    const QSqlRecord rec = m_model->record();
    // Columns not named in m_resultColumns are hidden; names are compared case-insensitively.
    for (int c = 0; c < rec.count(); ++c)
        m_view->setColumnHidden(c, !m_resultColumns.contains(rec.fieldName(c), Qt::CaseInsensitive));
    // Show the result columns in the order asked for.
    for (int i = 0; i < m_resultColumns.size(); ++i) {
        const int logical = rec.indexOf(m_resultColumns.at(i));
        if (logical < 0)
            continue;
        // Each wanted column moves to visual position i, so {name, code} shows name first whatever
        // order select * returns; captions pair with m_resultColumns by index, and a missing
        // column skips its caption too.
        m_view->horizontalHeader()->moveSection(m_view->horizontalHeader()->visualIndex(logical), i);
        if (i < m_resultCaptions.size())
            m_model->setHeaderData(logical, Qt::Horizontal, m_resultCaptions.at(i));
    }
    // Selecting row 0 lets Enter pick the first match straight away.
    if (m_model->rowCount() > 0)
        m_view->selectRow(0);
    placePopup();
    if (!m_view->isVisible()) {
        m_view->show();
        m_view->raise();
        // The filter is installed only when the list goes from hidden to shown, matching its
        // removal in hidePopup, so it is never installed twice.
        qApp->installEventFilter(this);
    }
}

void LookupCombo::placePopup()
{
    QWidget *host = window();
    // As a child of the top-level window the list can overlap neighbouring widgets; Qt::Widget
    // keeps it a child rather than a separate window.
    if (m_view->parentWidget() != host) {
        m_view->setParent(host);
        m_view->setWindowFlags(Qt::Widget);
    }
    // Example: 6 rows at 20 pixels with a 22-pixel header give 6*20+22+4 = 146; the row count is
    // held between 1 and 10, and the width is at least 333.
    const int width = std::max(333, this->width() + 1);
    const int rows = std::min(std::max(m_model->rowCount(), 1), 10);
    const int height
        = rows * m_view->verticalHeader()->defaultSectionSize() + m_view->horizontalHeader()->sizeHint().height() + 4;
    const QPoint below = mapTo(host, QPoint(0, this->height()));
    const QPoint top = mapTo(host, QPoint(0, 0));
    bool above = m_popupAbove;
    // A negative m_flipBelow turns flipping off; with 150, a field that has 120 pixels left below
    // it opens its list above.
    if (!above && m_flipBelow >= 0)
        above = host->height() - below.y() <= m_flipBelow;
    // x is pulled left so the list's right edge stays inside the window, but it never goes below
    // 0.
    int x = std::min(below.x(), std::max(0, host->width() - width));
    m_view->setGeometry(x, above ? top.y() - height : below.y(), width, height);
}

void LookupCombo::moveCurrent(int delta)
{
    const int count = m_model->rowCount();
    if (count == 0)
        return;
    const int current = m_view->currentIndex().isValid() ? m_view->currentIndex().row() : -1;
    // The next batch is fetched when the move reaches the last loaded row, so Down can walk past
    // the first batch; the clamp then uses the new row count.
    if (current + delta >= count - 1 && m_model->canFetchMore())
        m_model->fetchMore();
    // With no current row (-1), Down moves to row 0 and Up is clamped to row 0.
    const int next = std::clamp(current + delta, 0, m_model->rowCount() - 1);
    m_view->selectRow(next);
    m_view->scrollTo(m_model->index(next, 0));
}

void LookupCombo::pick(int row)
{
    if (row < 0 || row >= m_model->rowCount())
        return;
    // The record is read before hidePopup, so receivers of picked get the row even if they start a
    // new search.
    const QSqlRecord record = m_model->record(row);
    hidePopup();
    Q_EMIT picked(record);
}

void LookupCombo::hideEvent(QHideEvent *event)
{
    // The list lives on the window, so it must not outlast a hidden field (another screen).
    hidePopup();
    QWidget::hideEvent(event);
}

void LookupCombo::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (isPopupVisible())
        placePopup();
}

bool LookupCombo::eventFilter(QObject *watched, QEvent *event)
{
    // On the line edit, handled keys return true, so the edit itself never receives them.
    if (watched == m_edit) {
        if (event->type() == QEvent::KeyPress) {
            auto *key = static_cast<QKeyEvent *>(event);
            switch (key->key()) {
            case Qt::Key_Down:
                // Alt+Down opens the list; a plain Down with no list open passes on to the edit.
                if (isPopupVisible())
                    moveCurrent(1);
                else if (key->modifiers() & Qt::AltModifier)
                    showResults();
                else
                    return false;
                return true;
            case Qt::Key_Up:
                if (!isPopupVisible())
                    return false;
                moveCurrent(-1);
                return true;
            case Qt::Key_F4:
                if (isPopupVisible())
                    hidePopup();
                else
                    showResults();
                return true;
            case Qt::Key_Escape:
                if (!isPopupVisible())
                    return false;
                hidePopup();
                return true;
            case Qt::Key_Return:
            case Qt::Key_Enter:
                // Enter with no valid current row, for example after an empty result, hides the
                // list and emits enterPressed.
                if (isPopupVisible() && m_view->currentIndex().isValid()) {
                    pick(m_view->currentIndex().row());
                } else {
                    hidePopup();
                    Q_EMIT enterPressed();
                }
                return true;
            default: break;
            }
        } else if (event->type() == QEvent::FocusOut) {
            // FocusOut is reported but not consumed, so the edit still handles it.
            Q_EMIT focusLeft();
        }
        return false;
    }
    // Other objects reach this point only through the application-wide filter, which is installed
    // while the list is shown.
    if (event->type() == QEvent::MouseButtonPress && isPopupVisible()) {
        // A click anywhere outside the field and its list closes the list.
        auto *w = qobject_cast<QWidget *>(watched);
        if (w && w != this && !isAncestorOf(w) && w != m_view && !m_view->isAncestorOf(w))
            hidePopup();
    }
    return false;
}

} // namespace qelvo
