/*
 * Builds filter inputs for receipt searches. ReceiptDateRows holds RangeCount date ranges, each a
 * check box with from and to date edits. addTo lays the ranges out in a grid, read copies them
 * into ReceiptDates, and show writes them back without auto-ticking. MakeTextFilterInput makes
 * either a catalogue combo or a plain line edit for a text filter, and TickWhenEdited ticks a
 * check box when the user uses that input.
 */
#include "reports/ui/ReceiptFilterRows.h"

#include "reports/ui/CatalogueCombo.h"
#include "widgets/SearchText.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>

namespace qelvo {

// captions must hold RangeCount strings; the widgets belong to parent, not to this object.
ReceiptDateRows::ReceiptDateRows(const char *const captions[RangeCount], QWidget *parent)
{
    for (int i = 0; i < RangeCount; ++i) {
        m_check[i] = new QCheckBox(QString::fromUtf8(captions[i]), parent);
        m_from[i] = new QDateEdit(parent);
        m_to[i] = new QDateEdit(parent);
        QCheckBox *check = m_check[i];
        for (QDateEdit *e : {m_from[i], m_to[i]}) {
            e->setCalendarPopup(true);
            e->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
            // A date changed by hand ticks its range.
            QObject::connect(e, &QDateEdit::dateChanged, check, [this, check] {
                if (!m_showing)
                    check->setChecked(true);
            });
        }
    }
}

void ReceiptDateRows::addTo(QGridLayout *grid, int firstRow, int column) const
{
    // All widgets share the constructor's parent, taken here from the first check box.
    QWidget *parent = m_check[0]->parentWidget();
    for (int i = 0; i < RangeCount; ++i) {
        auto *range = new QHBoxLayout;
        range->addWidget(m_from[i], 1);
        range->addWidget(new QLabel(QStringLiteral("至"), parent));
        range->addWidget(m_to[i], 1);
        // Range i goes on row firstRow + i, with the box in column and the dates in column + 1.
        grid->addWidget(m_check[i], firstRow + i, column);
        grid->addLayout(range, firstRow + i, column + 1);
    }
}

void ReceiptDateRows::read(ReceiptDates &dates) const
{
    // Index order is bill, in, out, which must match the order of the captions.
    bool *on[RangeCount] = {&dates.billDateOn, &dates.inDateOn, &dates.outDateOn};
    QDate *froms[RangeCount] = {&dates.billFrom, &dates.inFrom, &dates.outFrom};
    QDate *tos[RangeCount] = {&dates.billTo, &dates.inTo, &dates.outTo};
    for (int i = 0; i < RangeCount; ++i) {
        *on[i] = m_check[i]->isChecked();
        *froms[i] = m_from[i]->date();
        *tos[i] = m_to[i]->date();
    }
}

void ReceiptDateRows::show(const ReceiptDates &dates)
{
    const bool on[RangeCount] = {dates.billDateOn, dates.inDateOn, dates.outDateOn};
    const QDate froms[RangeCount] = {dates.billFrom, dates.inFrom, dates.outFrom};
    const QDate tos[RangeCount] = {dates.billTo, dates.inTo, dates.outTo};
    m_showing = true;
    for (int i = 0; i < RangeCount; ++i) {
        // m_showing covers these setDate calls, so the stored on flags, not the date changes,
        // decide the boxes.
        m_from[i]->setDate(froms[i]);
        m_to[i]->setDate(tos[i]);
        m_check[i]->setChecked(on[i]);
    }
    m_showing = false;
}

void ReceiptDateRows::checkAll(bool on)
{
    for (QCheckBox *c : m_check)
        c->setChecked(on);
}

TextFilterInput MakeTextFilterInput(TShareDM1 &dm, const TextFilterSource &source, QWidget *parent)
{
    TextFilterInput input;
    // A source with a table gets a combo filled from the catalogue; without one it gets a plain
    // edit.
    if (source.table) {
        auto *box = new CatalogueCombo(dm, QString::fromLatin1(source.table), QString::fromLatin1(source.column),
                                       QString::fromUtf8(source.condition), QString::fromLatin1(source.order), parent);
        // widget is what gets laid out; box is set only for a combo, and edit is always the text
        // field.
        input.widget = input.box = box;
        input.edit = box->lineEdit();
    } else {
        input.edit = new QLineEdit(parent);
        input.widget = input.edit;
    }
    LimitSearchText(input.edit);
    return input;
}

void TickWhenEdited(const TextFilterInput &input, QCheckBox *check)
{
    QObject::connect(input.edit, &QLineEdit::textEdited, check, [check](const QString &text) {
        // Clearing the text does not untick the box.
        if (!text.isEmpty())
            check->setChecked(true);
    });
    // Picking an entry from the combo's list ticks the box as well; activated fires on a user
    // choice, not on a change made in code.
    if (input.box)
        QObject::connect(input.box, &QComboBox::activated, check, [check] { check->setChecked(true); });
}

} // namespace qelvo
