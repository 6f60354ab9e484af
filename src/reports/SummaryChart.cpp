/*
 * Turns a finished summary table into chart points: it finds the received-amount column, takes one
 * point per group row with the row caption as its label, and for customers folds everything beyond
 * the largest twenty into one "其它" point. The totals row is not part of table.rows, so it never
 * becomes a point.
 */
#include "reports/SummaryChart.h"

#include <algorithm>

namespace qelvo {

QString SummaryChartData::otherLabel()
{
    return QStringLiteral("其它");
}

QString SummaryChartData::emptyLabel()
{
    return QStringLiteral("(空)");
}

SummaryChartData ChartDataOf(const SummaryTable &table, SummaryType type)
{
    SummaryChartData d;
    d.kind = type == SummaryType::SkfsName ? SummaryChartData::Kind::Pie : SummaryChartData::Kind::Bars;
    // When several columns carry by_factamt, the loop keeps the last one, since it does not stop
    // at the first match.
    int valueColumn = -1;
    for (int c = 0; c < table.columns.size(); ++c) {
        if (table.columns.at(c).field == QLatin1String("by_factamt"))
            valueColumn = c;
    }
    const QString valueCaption = valueColumn >= 0 ? table.columns.at(valueColumn).caption : QStringLiteral("实收金额");
    d.title = SummaryTypeCaptions().at(int(type)) + QStringLiteral(" - ") + valueCaption;
    if (valueColumn < 0)
        return d;
    d.hasValues = true;
    for (int r = 0; r < table.rows.size(); ++r) {
        // The row caption names the group (the day, the room…), as in the grid.
        QString label = table.rows.at(r).value(0);
        if (label.isEmpty())
            label = SummaryChartData::emptyLabel();
        d.points.append({label, table.rows.at(r).value(valueColumn).toDouble()});
    }
    // Example: 25 customers are sorted largest first and the 5 smallest are summed into a 21st
    // point; with 20 or fewer the grid's order stays.
    if (type == SummaryType::Customer && d.points.size() > SummaryChartData::kTopCustomers) {
        std::stable_sort(d.points.begin(), d.points.end(),
                         [](const auto &a, const auto &b) { return a.value > b.value; });
        double rest = 0;
        for (int i = SummaryChartData::kTopCustomers; i < d.points.size(); ++i)
            rest += d.points.at(i).value;
        d.points.resize(SummaryChartData::kTopCustomers);
        d.points.append({SummaryChartData::otherLabel(), rest});
    }
    return d;
}

} // namespace qelvo
