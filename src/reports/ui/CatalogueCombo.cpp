/*
 * An editable combo box that reads its items from a table the first time the list is opened. Typed
 * text is never added as an item, and it is kept across the load.
 */
#include "reports/ui/CatalogueCombo.h"

#include "store/ShareDM.h"
#include "store/ui/ShowDbError.h"

#include <QSqlQuery>

namespace qelvo {

CatalogueCombo::CatalogueCombo(TShareDM1 &dm, QString table, QString field, QString condition, QString order,
                               QWidget *parent)
    : QComboBox(parent)
    , m_dm(dm)
    , m_table(std::move(table))
    , m_field(std::move(field))
    , m_condition(std::move(condition))
    , m_order(std::move(order))
{
    setEditable(true);
    setInsertPolicy(QComboBox::NoInsert);
}

void CatalogueCombo::showPopup()
{
    // Filled once, even after a failed read, so a database error is not shown again on every
    // opening.
    if (!m_filled) {
        m_filled = true;
        const QString typed = currentText();
        RunOrShowDbError(this, [this] {
            m_dm.OpenSelect(m_table, m_field, m_order, m_condition);
            QSqlQuery &q = m_dm.ShareQuery1();
            while (q.next())
                addItem(q.value(0).toString());
        });
        // addItem can change the edit text, so what the operator typed is put back.
        setEditText(typed);
    }
    QComboBox::showPopup();
}

} // namespace qelvo
