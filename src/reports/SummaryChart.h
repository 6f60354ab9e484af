#pragma once

#include "reports/Summaries.h"

namespace qelvo {

// What the chart beside a summary draws: the received amount ("实收金额") of each group,
// as bars, or as a pie for the payment methods. Customers are many: the 20 largest, then
// the rest together as "其它".
struct SummaryChartData
{
    enum class Kind { Bars, Pie };
    struct Point
    {
        QString label;
        double value = 0;
    };

    Kind kind = Kind::Bars;
    QString title; // "日期汇总 - 实收金额"
    QList<Point> points; // in the grid's order (customers: largest first)
    bool hasValues = false; // false when the grid does not show the received amount

    static constexpr int kTopCustomers = 20;
    static QString otherLabel(); // "其它"
    static QString emptyLabel(); // the group without a key
};

SummaryChartData ChartDataOf(const SummaryTable &table, SummaryType type);

} // namespace qelvo
