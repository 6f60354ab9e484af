#pragma once

#include "lists/SqlListModel.h"
#include "reports/GridColumns.h"

namespace qelvo {

// The list columns of a configurable grid.
QList<ListColumn> ToListColumns(const QList<GridColumnDef> &columns);
// LoadGridColumns + ToListColumns; throws DbError.
QList<ListColumn> LoadGridListColumns(TShareDM1 &dm, const QString &gridname);

} // namespace qelvo
