/*
 * Converts a grid's column definitions into list columns by copying field, caption and width and
 * turning the right-align flag into an alignment; LoadGridListColumns reads the definitions and
 * converts them in one call.
 */
#include "reports/ui/GridListColumns.h"

namespace qelvo {

QList<ListColumn> ToListColumns(const QList<GridColumnDef> &columns)
{
    QList<ListColumn> list;
    list.reserve(columns.size());
    for (const GridColumnDef &c : columns) {
        ListColumn l;
        l.field = c.field;
        l.caption = c.caption;
        l.width = c.width;
        l.align = c.alignRight ? ListColumn::Right : ListColumn::Left;
        list << l;
    }
    return list;
}

QList<ListColumn> LoadGridListColumns(TShareDM1 &dm, const QString &gridname)
{
    return ToListColumns(LoadGridColumns(dm, gridname));
}

} // namespace qelvo
