#include "schema/Schema.h"
#include "store/DbError.h"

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
    bool summary = false; // followed by kSummarySums
};

// The totals every summary type returns, after its group columns.
const GridColumn kSummarySums[] = {
    {"by_qty", "数量", 60, 1},         {"by_amt", "房费", 80, 1},         {"by_otheramt", "其它费用", 80, 1},
    {"by_yjamt", "押金", 80, 1},       {"by_discamt", "优惠金额", 80, 1}, {"by_totalamt", "应收金额", 90, 1},
    {"by_factamt", "实收金额", 90, 1},
};

// The shipped layouts; order, captions and widths are also the "恢复默认" values.
// "单据查询主表" must stay within the 22 caption pairs the entry screens keep, and its captions
// must include every configurable label of those screens.
const Grid kGrids[] = {
    {"单据录入明细",
     {{"colno", "序", 30, 0},
      {"saledetailid", "编号", 40, 1},
      {"tablecode", "房号", 80, 0},
      {"indate", "入住时间", 140, 0},
      {"outdate", "退房时间", 140, 0},
      {"qty", "数量", 60, 1},
      {"unit_name", "单位", 50, 0},
      {"price", "单价", 80, 1},
      {"amt", "房费", 90, 1},
      {"remark", "备注", 160, 0}}},
    // Wide enough for the default rule's numbers ("SK-20261213-0001") beside the check box.
    {"单据查询主表",
     {{"billcode", "单据编号", 150, 0}, {"billdate", "开单日期", 80, 0}, {"companyname", "客户名称", 150, 0},
      {"linkman", "联系人", 70, 0},     {"phone", "联系电话", 100, 0},   {"adr", "地址", 150, 0},
      {"idcard", "证件号码", 140, 0},   {"amt", "房费", 80, 1},          {"otheramt", "其它费用", 70, 1},
      {"yjamt", "押金", 70, 1},         {"discamt", "优惠金额", 70, 1},  {"totalamt", "应收金额", 80, 1},
      {"factamt", "实收金额", 80, 1},   {"cnamt", "大写金额", 180, 0},   {"skfsname", "收款方式", 120, 0},
      {"zgname", "主管", 60, 0},        {"kjname", "会计", 60, 0},       {"skrname", "收款人", 60, 0},
      {"opname", "开单人", 60, 0},      {"remark", "备注", 150, 0},      {"printqty", "打印次数", 60, 1},
      {"smsqty", "短信次数", 60, 1}}},
    // The group key comes first: it is the row caption of the summary lists.
    {"单据汇总0", {{"billdate", "开单日期", 90, 0}}, true},
    {"单据汇总1", {{"tablecode", "房号", 80, 0}, {"unit_name", "单位", 50, 0}}, true},
    {"单据汇总2", {{"companyname", "客户名称", 150, 0}}, true},
    {"单据汇总3", {{"zgname", "主管", 80, 0}}, true},
    {"单据汇总4", {{"kjname", "会计", 80, 0}}, true},
    {"单据汇总5", {{"skrname", "收款人", 80, 0}}, true},
    {"单据汇总6", {{"skfsname", "收款方式", 100, 0}}, true},
    // The listing joins line and receipt; where both have a column of the same name
    // (amounts, remark) the driver returns the line's first, which is what a line list shows.
    {"单据明细",
     {{"billcode", "单据编号", 130, 0}, {"billdate", "开单日期", 80, 0}, {"tablecode", "房号", 70, 0},
      {"indate", "入住时间", 120, 0},   {"outdate", "退房时间", 120, 0}, {"qty", "数量", 50, 1},
      {"unit_name", "单位", 50, 0},     {"price", "单价", 70, 1},        {"amt", "房费", 80, 1},
      {"otheramt", "其它费用", 70, 1},  {"yjamt", "押金", 70, 1},        {"discamt", "优惠金额", 70, 1},
      {"totalamt", "应收金额", 80, 1},  {"factamt", "实收金额", 80, 1},  {"companyname", "客户名称", 150, 0},
      {"linkman", "联系人", 70, 0},     {"phone", "联系电话", 100, 0},   {"skfsname", "收款方式", 120, 0},
      {"zgname", "主管", 60, 0},        {"kjname", "会计", 60, 0},       {"skrname", "收款人", 60, 0},
      {"opname", "开单人", 60, 0},      {"remark", "入住备注", 120, 0}}},
};

} // namespace

void insertGridLayoutSeed(QSqlDatabase &db)
{
    QSqlQuery q(db);
    const QString sql = QStringLiteral(
        "insert into g_config(recid,gridname,colname,colcaption,defaultcaption,colwidth,defaultwidth,colno,"
        "defaultcolno,alignment)values(?,?,?,?,?,?,?,?,?,?)");
    if (!q.prepare(sql))
        throw DbError(q.lastError(), sql);
    int recid = 0;
    const auto insertRow = [&](const QString &grid, const GridColumn &c, int colno) {
        ++recid;
        const QString caption = QString::fromUtf8(c.caption);
        const QVariantList values{
            recid, grid, QString::fromUtf8(c.colname), caption, caption, c.width, c.width, colno, colno, c.alignment};
        for (int i = 0; i < values.size(); ++i)
            q.bindValue(i, values.at(i));
        if (!q.exec())
            throw DbError(q.lastError(), sql);
    };
    for (const Grid &grid : kGrids) {
        const QString name = QString::fromUtf8(grid.name);
        int colno = 0;
        for (const GridColumn &c : grid.columns)
            insertRow(name, c, colno++);
        if (grid.summary) {
            for (const GridColumn &c : kSummarySums)
                insertRow(name, c, colno++);
        }
    }
}

} // namespace qelvo::Schema
