#pragma once

#include "reports/Export.h"

class QTableView;
class QWidget;

namespace qelvo {

class ListView;
class SqlListModel;

// The export command of every list: the list as displayed (shown columns in order, the
// view's widths, the current sort, only the checked rows when some are checked) goes to
// a new workbook, or to the CSV file when no workbook can be written, under the shared
// progress window; the file is then opened with the desktop's program for it. An empty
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

} // namespace qelvo
