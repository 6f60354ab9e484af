/*
 * Shows a summary's points as a pie or bar chart, with a button that opens the report engine's
 * print preview. setData keeps the data and swaps in a new chart built by the static makeChart.
 * document() builds a second chart from the same kept data in an off-screen view of fixed page
 * size and paints it onto one prepared page, so the printed page never depends on the window's
 * size. Because both paths go through makeChart, the screen and the page draw the same series,
 * labels and axes.
 */
#include "reports/ui/SummaryChartView.h"

#include "printing/report/ui/ReportPreview.h"

#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QHBoxLayout>
#include <QPainter>
#include <QPieSeries>
#include <QPushButton>
#include <QVBoxLayout>
#include <QValueAxis>

namespace qelvo {

namespace {

// Landscape A4 in millimetres. With kPageDpi this gives the off-screen view's size in pixels: 297
// / 25.4 * 96 ≈ 1122.5, rounded to 1123, and 210 / 25.4 * 96 ≈ 793.7, rounded to 794.
constexpr QSizeF kPageMm(297.0, 210.0);
constexpr double kPageDpi = 96.0;

} // namespace

SummaryChartView::SummaryChartView(QWidget *parent)
    : QWidget(parent)
{
    m_view = new QChartView(this);
    m_view->setRenderHint(QPainter::Antialiasing);
    m_preview = new QPushButton(QStringLiteral("打印预览"), this);
    m_preview->setToolTip(QStringLiteral("打印图表，或导出为PDF、PNG文件"));
    connect(m_preview, &QPushButton::clicked, this, &SummaryChartView::showPreview);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_preview);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(2, 2, 2, 2);
    layout->addWidget(m_view, 1);
    layout->addLayout(buttons);
    // Puts a chart built by makeChart from default data in place before any summary arrives, so
    // the tab already shows the same kind of chart that later runs replace.
    setData({});
}

QChart *SummaryChartView::chart() const
{
    return m_view->chart();
}

QChart *SummaryChartView::makeChart(const SummaryChartData &data)
{
    auto *chart = new QChart;
    chart->setTitle(data.title);
    chart->setAnimationOptions(QChart::NoAnimation);
    if (data.kind == SummaryChartData::Kind::Pie) {
        auto *series = new QPieSeries(chart);
        for (const auto &p : data.points) {
            QPieSlice *slice = series->append(p.label, p.value);
            slice->setLabel(p.label + QStringLiteral("：") + TotalText(p.value));
            // Slice labels are shown only for up to 12 points, where they still fit around the
            // pie. With more slices the legend on the right still names each one.
            slice->setLabelVisible(data.points.size() <= 12);
        }
        chart->addSeries(series);
        chart->legend()->setAlignment(Qt::AlignRight);
        return chart;
    }
    // The bar set's name is the second field of the title between " - " separators: "A - B - C"
    // gives "B", and a title with no separator gives an empty name. The legend is hidden below, so
    // the name is not drawn on screen.
    auto *set = new QBarSet(data.title.section(QStringLiteral(" - "), 1));
    QStringList labels;
    for (const auto &p : data.points) {
        *set << p.value;
        labels << p.label;
    }
    auto *series = new QBarSeries(chart);
    series->append(set);
    chart->addSeries(series);
    auto *x = new QBarCategoryAxis(chart);
    x->append(labels);
    // Category labels are slanted only past 12 bars, when horizontal ones would crowd each other.
    if (labels.size() > 12)
        x->setLabelsAngle(-60);
    auto *y = new QValueAxis(chart);
    y->setLabelFormat(QStringLiteral("%.0f"));
    chart->addAxis(x, Qt::AlignBottom);
    chart->addAxis(y, Qt::AlignLeft);
    series->attachAxis(x);
    series->attachAxis(y);
    if (data.points.isEmpty()) {
        // With no points the value axis has no data to size itself from, so a fixed 0–1 range
        // keeps a drawable scale.
        y->setRange(0, 1); // an empty summary still draws its axes
    } else {
        // applyNiceNumbers rounds the range to readable steps. The minimum is then pulled down to
        // 0 so bar heights stay in proportion: if rounding left a minimum of 40, every bar would
        // start from 40.
        y->applyNiceNumbers();
        if (y->min() > 0)
            y->setMin(0);
    }
    chart->legend()->hide();
    return chart;
}

void SummaryChartView::setData(const SummaryChartData &data)
{
    m_data = data;
    // setChart does not delete the chart it replaces, so the old one is deleted here, after the
    // new one is installed.
    QChart *old = m_view->chart();
    m_view->setChart(makeChart(data));
    delete old;
}

report::ReportDocument SummaryChartView::document() const
{
    // Drawn apart from the screen, at the page's size, so the page does not depend on how
    // large the window is.
    QChartView page(makeChart(m_data));
    // This lets show() lay out and size the chart scene without a window appearing, and render
    // needs the laid-out view.
    page.setAttribute(Qt::WA_DontShowOnScreen);
    page.setRenderHint(QPainter::Antialiasing);
    const QSize px(qRound(kPageMm.width() / 25.4 * kPageDpi), qRound(kPageMm.height() / 25.4 * kPageDpi));
    page.resize(px);
    page.show();
    report::PreparedPage prepared;
    prepared.sizeMm = kPageMm;
    // The content is drawn at the page image's own logical resolution, and that DPI is recorded so
    // the report engine can place it on the page in millimetres.
    prepared.contentDpi = prepared.content.logicalDpiY();
    {
        QPainter painter(&prepared.content);
        // Scales the 96-dpi pixel layout up or down to the content's DPI, so the 1123 × 794 chart
        // fills the whole page at any resolution.
        painter.scale(prepared.content.logicalDpiX() / kPageDpi, prepared.content.logicalDpiY() / kPageDpi);
        // The whole viewport is drawn into the full pixel rectangle, so the page gets the complete
        // chart at the size laid out above.
        page.render(&painter, QRectF(QPointF(), QSizeF(px)), page.viewport()->rect());
    }
    report::ReportDocument doc;
    doc.pages << prepared;
    return doc;
}

void SummaryChartView::showPreview()
{
    // The dialog is modal and gets a document built at the click, so it shows the data as it was
    // at that moment.
    report::ReportPreviewDialog preview(document(), this, m_data.title);
    preview.exec();
}

} // namespace qelvo
