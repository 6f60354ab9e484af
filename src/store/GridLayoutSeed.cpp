/*
 * Fills g_config with the shipped grid column layouts through one prepared insert that is reused
 * for every column. Each caption, width and position is written twice, as the current and the
 * default value. recid counts from 1 across all grids, while colno restarts at 0 for each grid.
 * Any failed prepare or insert throws DbError carrying the statement.
 */
#include "store/DbError.h"
#include "store/Schema.h"

#include <QSqlError>
#include <QSqlQuery>

namespace qelvo::Schema {

namespace {

struct GridColumn
{
    const char *colname;
    const char *caption;
    int width;
    int alignment; // 0 left, 1 right
};

struct Grid
{
    const char *name;
    std::initializer_list<GridColumn> columns;
};

// The shipped layouts; order, captions and widths are also the "恢复默认" values.
const Grid kGrids[] = {
    {"单据录入明细",
     {{"colno", "序", 30, 0},
      {"saledetailid", "编号", 40, 0},
      {"tablecode", "房号", 80, 0},
      {"indate", "入住时间", 140, 0},
      {"outdate", "退房时间", 140, 0},
      {"qty", "数量", 60, 1},
      {"unit_name", "单位", 50, 0},
      {"price", "单价", 80, 1},
      {"amt", "房费", 90, 1},
      {"remark", "备注", 160, 0}}},
};

} // namespace

void insertGridLayoutSeed(QSqlDatabase &db)
{
    QSqlQuery q(db);
    const QString sql = QStringLiteral(
        "insert into g_config(recid,gridname,colname,colcaption,defaultcaption,colwidth,defaultwidth,colno,"
        "defaultcolno,alignment)values(?,?,?,?,?,?,?,?,?,?)");
    // A failed prepare throws before any row is inserted.
    if (!q.prepare(sql))
        throw DbError(q.lastError(), sql);
    // recid runs on across grids: the one grid of ten columns gets recid 1 to 10 and colno 0 to 9.
    int recid = 0;
    for (const Grid &grid : kGrids) {
        int colno = 0;
        for (const GridColumn &c : grid.columns) {
            ++recid;
            const QString caption = QString::fromUtf8(c.caption);
            // caption, width and colno each appear twice, filling the current and the default
            // column.
            const QVariantList values{recid, QString::fromUtf8(grid.name), QString::fromUtf8(c.colname), caption,
                                      caption, c.width, c.width, colno, colno, c.alignment};
            // Bound by position, in the order of the ten placeholders in sql.
            for (int i = 0; i < values.size(); ++i)
                q.bindValue(i, values.at(i));
            if (!q.exec())
                throw DbError(q.lastError(), sql);
            ++colno;
        }
    }
}

} // namespace qelvo::Schema
