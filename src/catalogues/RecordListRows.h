#pragma once

#include <QString>
#include <QVariantList>

namespace qelvo {

class TShareDM1;

// Where a record sits in a catalogue list read in its base order (code, then key): the
// number of the list's rows before it. source is the list's "table a left join …",
// condition its " and …" filter with binds. The list may have moved on since: the caller
// checks that the row holds the key. Throws DbError.
int RecordRowInCodeOrder(TShareDM1 &dm, const QString &table, const QString &keyColumn, const QString &source,
                         const QString &condition, const QVariantList &binds, qint64 key);

} // namespace qelvo
