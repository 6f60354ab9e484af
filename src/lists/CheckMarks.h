#pragma once

#include <QHash>
#include <QSet>
#include <QString>
#include <QVariant>

namespace qelvo {

// Check states of a list, kept by row key so they survive paging and sorting (a reload
// clears them).
// The marked keys are the checked rows, or, once inverted, the unchecked ones: checking,
// clearing or inverting a whole list is then a flag, not a loop over its rows.
class CheckMarks
{
public:
    static QString keyString(const QVariant &key) { return key.toString(); }

    bool isChecked(const QVariant &key) const { return m_marks.contains(keyString(key)) != m_inverted; }
    // False when nothing changed (already in that state, or a null key).
    bool set(const QVariant &key, bool checked);
    void checkAll();
    void clear();
    void invert() { m_inverted = !m_inverted; }

    int checkedCount(int rows) const;
    bool noneChecked() const { return !m_inverted && m_marks.isEmpty(); }
    bool allChecked() const { return m_inverted && m_marks.isEmpty(); }
    bool isInverted() const { return m_inverted; }
    bool hasMarks() const { return !m_marks.isEmpty(); }
    int markCount() const { return int(m_marks.size()); }
    bool isMarked(const QVariant &key) const { return m_marks.contains(keyString(key)); }
    QVariantList markedKeys() const { return m_marks.values(); }
    // Drops the marks whose key is not in present (rows that left the list).
    void keepOnly(const QSet<QString> &present);

private:
    QHash<QString, QVariant> m_marks;
    bool m_inverted = false;
};

} // namespace qelvo
