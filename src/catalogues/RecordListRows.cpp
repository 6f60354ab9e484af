/*
 * Finds a record's zero-based row index in a catalogue list ordered by code, then key. It counts
 * the rows of the same filtered source that sort before the record.
 */
#include "catalogues/RecordListRows.h"

#include "store/ShareDM.h"

namespace qelvo {

int RecordRowInCodeOrder(TShareDM1 &dm, const QString &table, const QString &keyColumn, const QString &source,
                         const QString &condition, const QVariantList &binds, qint64 key)
{
    const QString code = dm.scalarOrThrow(QStringLiteral("select tablecode from ") + table + QStringLiteral(" where ")
                                              + keyColumn + QStringLiteral("=?"),
                                          {key})
                             .toString();
    // The caller's binds come first because the condition's placeholders come before the ordering
    // test. Example: codes A, B (key 5) and B (key 7) give key 7 the index 2.
    QVariantList all = binds;
    all << code << code << key;
    const QString keyExpr = QStringLiteral("a.") + keyColumn;
    return dm
        .scalarOrThrow(QStringLiteral("select count(*) from ") + source + QStringLiteral(" where 1=1") + condition
                           + QStringLiteral(" and (a.tablecode<? or (a.tablecode=? and ") + keyExpr
                           + QStringLiteral("<?))"),
                       all)
        .toInt();
}

} // namespace qelvo
