#pragma once

#include "printing/report/ReportDocument.h"
#include "reports/SummaryChart.h"

#include <QWidget>

class QChart;
class QChartView;
class QPushButton;

namespace qelvo {

// The chart tab of "单据汇总": the summary's received amounts drawn with Qt Charts, and the
// preview of the report engine to print it or export it as PDF or an image.
class SummaryChartView : public QWidget
{
    Q_OBJECT

public:
    explicit SummaryChartView(QWidget *parent = nullptr);

    void setData(const SummaryChartData &data);
    const SummaryChartData &data() const { return m_data; }
    QChart *chart() const;
    QChartView *chartView() const { return m_view; }

    // The chart on one landscape A4 page, for printing and export.
    report::ReportDocument document() const;

    // A new chart of the data (the caller owns it).
    static QChart *makeChart(const SummaryChartData &data);

public Q_SLOTS:
    void showPreview();

private:
    SummaryChartData m_data;
    QChartView *m_view = nullptr;
    QPushButton *m_preview = nullptr;
};

} // namespace qelvo
