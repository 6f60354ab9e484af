#pragma once

#include "lists/Export.h"

class QTableView;
class QWidget;

namespace qelvo {

class ListView;
class SqlListModel;

// The export command of every list: the list as displayed (every column in display order,
// a hidden one with width 0, the view's widths, the current sort, only the checked rows
// when some are checked) goes to a new workbook in the data folder's Tmp, or to the CSV
// file there when no workbook can be written, under the shared progress window. The file
// is then opened with the desktop's program for it; where none opens it, the operator is
// asked where to keep a copy. Either way the operator is told where the file is. An empty
// list does nothing. Failures are shown here; the result is for callers that care.
ExportResult ExportListToSpreadsheet(ListView *view, QWidget *parent = nullptr);
ExportResult ExportListToSpreadsheet(SqlListModel *model, QWidget *parent = nullptr);
// Lists over any other item model: display texts of the shown columns, check boxes of
// the first column.
ExportResult ExportListToSpreadsheet(QTableView *view, QWidget *parent = nullptr);

// The same with explicit options (folders, row limit), for callers and tests.
ExportResult ExportListToSpreadsheet(SqlListModel *model, const QTableView *view, const ExportOptions &options,
                                     QWidget *parent);
ExportResult ExportListToSpreadsheet(QTableView *view, const ExportOptions &options, QWidget *parent);
// A lazy list with a totals row shown under it: the totals row goes out after the rows
// (not counted as a checked or unchecked list row).
ExportResult ExportListToSpreadsheet(SqlListModel *model, const QTableView *view, const QStringList &totalsRow,
                                     const ExportOptions &options, QWidget *parent);

} // namespace qelvo
