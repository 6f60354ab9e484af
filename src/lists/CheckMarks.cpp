/*
 * Keeps the check marks of a list: a mark stands for a checked row in normal mode and for an
 * unchecked one once inverted, so checking or clearing the whole list only resets the marks and
 * the flag.
 */
#include "lists/CheckMarks.h"

#include <algorithm>

namespace qelvo {

bool CheckMarks::set(const QVariant &key, bool checked)
{
    if (!key.isValid() || key.isNull() || isChecked(key) == checked)
        return false;
    if (checked != m_inverted)
        m_marks.insert(keyString(key), key);
    else
        m_marks.remove(keyString(key));
    return true;
}

void CheckMarks::checkAll()
{
    m_marks.clear();
    m_inverted = true;
}

void CheckMarks::clear()
{
    m_marks.clear();
    m_inverted = false;
}

int CheckMarks::checkedCount(int rows) const
{
    // When inverted, the marks are the unchecked rows: 50 rows with 3 marks give 47 checked; the
    // count never goes below zero.
    return m_inverted ? std::max(0, rows - int(m_marks.size())) : int(m_marks.size());
}

void CheckMarks::keepOnly(const QSet<QString> &present)
{
    m_marks.removeIf([&](const QHash<QString, QVariant>::iterator it) { return !present.contains(it.key()); });
}

} // namespace qelvo
