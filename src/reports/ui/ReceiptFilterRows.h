#pragma once

#include "reports/BillQuery.h"

class QCheckBox;
class QComboBox;
class QDateEdit;
class QGridLayout;
class QLineEdit;
class QWidget;

namespace qelvo {

class TShareDM1;

// The three guarded date ranges of the receipt filters: a check box, "from", "至", "to".
class ReceiptDateRows
{
public:
    enum Range { BillDate, InDate, OutDate, RangeCount };

    // captions: one per range, in Range order.
    ReceiptDateRows(const char *const captions[RangeCount], QWidget *parent);

    // One range per row from firstRow on: the check box in column, the dates in column + 1.
    void addTo(QGridLayout *grid, int firstRow, int column) const;

    void read(ReceiptDates &dates) const;
    void show(const ReceiptDates &dates);
    void checkAll(bool on);

    QCheckBox *check(Range range) const { return m_check[range]; }
    QDateEdit *from(Range range) const { return m_from[range]; }
    QDateEdit *to(Range range) const { return m_to[range]; }

private:
    QCheckBox *m_check[RangeCount] = {};
    QDateEdit *m_from[RangeCount] = {};
    QDateEdit *m_to[RangeCount] = {};
    bool m_showing = false; // dates set by show() tick nothing
};

// The input of a text filter: a catalogue drop-down when table is given, else a plain box.
struct TextFilterInput
{
    QWidget *widget = nullptr;
    QLineEdit *edit = nullptr; // the line edit, also of the drop-down
    QComboBox *box = nullptr; // nullptr for a plain box
};

struct TextFilterSource
{
    const char *table; // nullptr: a plain text box
    const char *column;
    const char *condition;
    const char *order;
};

TextFilterInput MakeTextFilterInput(TShareDM1 &dm, const TextFilterSource &source, QWidget *parent);

// A filter takes part only when its box is ticked: typing into its input (or picking from its
// drop-down) ticks it, so that a typed condition is never silently left out.
void TickWhenEdited(const TextFilterInput &input, QCheckBox *check);

} // namespace qelvo
