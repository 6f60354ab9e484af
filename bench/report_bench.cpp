// Prepares N one-page receipts into one document and exports it to one PDF; prints pages per
// second and peak memory, and, in the same run, the time to draw the same pages with the same
// texts straight into a PDF (no template, no expressions, no prepared pages) as the limit.
// Usage: report_bench [count] [output.pdf] [template.qrt]
// Run with QT_QPA_PLATFORM=offscreen where there is no display.
#include "printing/report/Report.h"
#include "printing/report/ReportExport.h"
#include "printing/report/ReportExpression.h"
#include "printing/report/ReportPainter.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QLocale>
#include <QPainter>
#include <QPdfWriter>
#include <QTextStream>
#include <sys/resource.h>

using namespace qelvo::report;

namespace {

// Every text object is vertically centred and never wraps; only the geometry in millimetres, the
// expression text, the frame lines and the horizontal alignment vary.
ReportObject text(const QString &name, double x, double y, double w, double h, const QString &t, int frame = FrameNone,
                  HAlign align = HAlign::Left)
{
    ReportObject o = makeObject(ObjectType::Text, name, QRectF(x, y, w, h));
    o.text = t;
    o.frame.lines = frame;
    o.hAlign = align;
    o.vAlign = VAlign::Center;
    o.wordWrap = false;
    return o;
}

// A receipt like the shipped sample: title, customer and stay data, a lines table, the amount
// in place-value boxes, the capital amount and the signatories, on a 241 x 93 mm form.
ReportTemplate sampleReceipt()
{
    ReportPage page;
    page.name = QStringLiteral("Page1");
    page.paperSizeMm = QSizeF(241, 93);
    page.marginsMm = QMarginsF(5, 4, 5, 4);

    ReportBand title;
    title.type = BandType::ReportTitle;
    title.name = QStringLiteral("ReportTitle1");
    title.heightMm = 22;
    ReportObject t = text(QStringLiteral("Title"), 0, 0, 231, 8, QString(), FrameNone, HAlign::Center);
    t.font.sizePt = 16;
    t.font.bold = true;
    // The title starts hidden with no text; prepareReceipt turns it on and fills it through
    // findObject, and drawStraightToPdf makes it visible on its own copy, so both sides print it.
    t.visible = false;
    title.objects << t;
    // Each bracket is filled from the one-row header dataset; with the fields from headerRow this
    // gives "2024年06月11日", the same string directText returns.
    title.objects << text(QStringLiteral("Date"), 0, 9, 70, 5,
                          QStringLiteral("[frxDBDataset1.\"年\"]年[frxDBDataset1.\"月\"]月[frxDBDataset1.\"日\"]日"));
    title.objects << text(QStringLiteral("No"), 160, 9, 71, 5, QStringLiteral("No.[frxDBDataset1.\"单据编号\"]"));
    title.objects << text(QStringLiteral("Customer"), 0, 15, 120, 6,
                          QStringLiteral("今收到 [frxDBDataset1.\"客户名称\"]"), FrameBottom);
    title.objects << text(QStringLiteral("Way"), 125, 15, 106, 6,
                          QStringLiteral("收款方式：[frxDBDataset1.\"收款方式\"]"));

    ReportBand lines;
    lines.type = BandType::MasterData;
    lines.name = QStringLiteral("MasterData1");
    // Bound to the second dataset, this band repeats once per line row; lineRows gives three rows,
    // which is why drawStraightToPdf draws this band three times.
    lines.datasetName = QStringLiteral("frxDBDataset2");
    lines.heightMm = 6;
    lines.objects << text(QStringLiteral("Room"), 0, 0, 25, 6, QStringLiteral("[frxDBDataset2.\"房号\"]"), FrameAll);
    lines.objects << text(QStringLiteral("In"), 25, 0, 40, 6, QStringLiteral("[frxDBDataset2.\"入住时间\"]"), FrameAll);
    lines.objects << text(QStringLiteral("Out"), 65, 0, 40, 6, QStringLiteral("[frxDBDataset2.\"退房时间\"]"),
                          FrameAll);
    // FormatFloat with '0.00' turns 426.5 into "426.50", matching QString::number(426.5 + k, 'f',
    // 2) on the direct side.
    lines.objects << text(QStringLiteral("Price"), 105, 0, 25, 6,
                          QStringLiteral("[FormatFloat('0.00', <frxDBDataset2.\"单价\">)]"), FrameAll, HAlign::Right);
    const QStringList digits{QStringLiteral("千万"), QStringLiteral("百万"), QStringLiteral("十万"),
                             QStringLiteral("万"),   QStringLiteral("千"),   QStringLiteral("百"),
                             QStringLiteral("十"),   QStringLiteral("元"),   QStringLiteral("角"),
                             QStringLiteral("分")};
    // Ten 10 mm boxes from x = 131 end at 131 + 9 * 10 + 10 = 231 mm, the printable width of the
    // 241 mm page less its two 5 mm margins.
    for (int i = 0; i < digits.size(); ++i)
        lines.objects << text(QStringLiteral("D%1").arg(i), 131 + i * 10, 0, 10, 6,
                              QStringLiteral("[frxDBDataset2.\"%1\"]").arg(digits[i]), FrameAll, HAlign::Center);

    ReportBand summary;
    summary.type = BandType::Summary;
    summary.name = QStringLiteral("ReportSummary1");
    summary.heightMm = 20;
    // AmtToCN is the function registered in main, so for a paid amount of 1280.5 this shows the
    // fixed capital text followed by "1280.5".
    summary.objects << text(QStringLiteral("Cn"), 0, 0, 160, 7,
                            QStringLiteral("合计人民币（大写）：[AmtToCN(<frxDBDataset1.\"实收金额\">)]"), FrameAll);
    summary.objects << text(QStringLiteral("Amt"), 160, 0, 71, 7,
                            QStringLiteral("¥[FormatFloat('#,##0.00', <frxDBDataset1.\"实收金额\">)]"), FrameAll,
                            HAlign::Right);
    const QStringList signers{QStringLiteral("主管"), QStringLiteral("会计"), QStringLiteral("收款人"),
                              QStringLiteral("开单人")};
    // The signer name fills both placeholders, as the label and as the field name, so "主管" yields
    // "主管：[frxDBDataset1."主管"]"; the four boxes are 58 mm wide and placed side by side.
    for (int i = 0; i < signers.size(); ++i)
        summary.objects << text(QStringLiteral("S%1").arg(i), i * 58, 9, 58, 6,
                                QStringLiteral("%1：[frxDBDataset1.\"%1\"]").arg(signers[i]));
    summary.objects << text(QStringLiteral("Remark"), 0, 15, 231, 5, QStringLiteral("备注：[frxDBDataset1.\"备注\"]"));

    // The bands are stacked in this order; drawStraightToPdf walks them in the same order to place
    // each one below the last.
    page.bands << title << lines << summary;
    ReportTemplate tpl;
    tpl.pages << page;
    return tpl;
}

// One row whose field names match the header expressions; the paid amount is a number, 1280.5 + i,
// so FormatFloat and AmtToCN get a double.
ReportDataset headerRow(int i)
{
    const QStringList fields{QStringLiteral("年"),       QStringLiteral("月"),       QStringLiteral("日"),
                             QStringLiteral("单据编号"), QStringLiteral("客户名称"), QStringLiteral("收款方式"),
                             QStringLiteral("实收金额"), QStringLiteral("主管"),     QStringLiteral("会计"),
                             QStringLiteral("收款人"),   QStringLiteral("开单人"),   QStringLiteral("备注")};
    return ReportDataset(
        fields,
        {{QStringLiteral("2024"), QStringLiteral("06"), QStringLiteral("11"),
          QStringLiteral("SK2024%1").arg(i, 6, 10, QLatin1Char('0')), QStringLiteral("第%1号客户有限公司").arg(i),
          QStringLiteral("现金"), 1280.5 + i, QStringLiteral("王主管"), QStringLiteral("赵会计"),
          QStringLiteral("李收款"), QStringLiteral("张开单"), QStringLiteral("住宿费用")}});
}

// Three line rows per receipt; the room number runs 8100 + k + i % 50, so receipt 53, row 2 gives
// 8105.
ReportDataset lineRows(int i)
{
    ReportDataset ds({QStringLiteral("房号"), QStringLiteral("入住时间"), QStringLiteral("退房时间"),
                      QStringLiteral("单价"), QStringLiteral("千万"), QStringLiteral("百万"), QStringLiteral("十万"),
                      QStringLiteral("万"), QStringLiteral("千"), QStringLiteral("百"), QStringLiteral("十"),
                      QStringLiteral("元"), QStringLiteral("角"), QStringLiteral("分")},
                     {});
    for (int k = 0; k < 3; ++k)
        ds.appendRow({QString::number(8100 + k + i % 50), QStringLiteral("2024-06-10 14:00"),
                      QStringLiteral("2024-06-11 12:00"), 426.5 + k, QString(), QString(), QString(), QString(),
                      QStringLiteral("¥"), QStringLiteral("4"), QStringLiteral("2"), QStringLiteral("6"),
                      QStringLiteral("5"), QStringLiteral("0")});
    return ds;
}

// The text each object of the sample shows for receipt i (line row k), written out by hand.
QString directText(const ReportObject &o, int i, int k)
{
    // Returns, by object name, the text the template's expression would produce for receipt i and
    // line row k; any other name falls back to the object's raw text.
    const QString &n = o.name;
    const double fact = 1280.5 + i;
    if (n == u"Title")
        return QStringLiteral("海景大酒店收款收据");
    if (n == u"Date")
        return QStringLiteral("2024年06月11日");
    if (n == u"No")
        return QStringLiteral("No.SK2024%1").arg(i, 6, 10, QLatin1Char('0'));
    if (n == u"Customer")
        return QStringLiteral("今收到 第%1号客户有限公司").arg(i);
    if (n == u"Way")
        return QStringLiteral("收款方式：现金");
    if (n == u"Room")
        return QString::number(8100 + k + i % 50);
    if (n == u"In")
        return QStringLiteral("2024-06-10 14:00");
    if (n == u"Out")
        return QStringLiteral("2024-06-11 12:00");
    if (n == u"Price")
        return QString::number(426.5 + k, 'f', 2);
    // The box index comes from the name, so "D4" gives "¥" and "D0" an empty string; "Date" also
    // starts with 'D' and is only kept out because it is matched above.
    if (n.startsWith(u'D')) {
        static const QStringList digits{
            QString(),           QString(),           QString(),           QString(),           QStringLiteral("¥"),
            QStringLiteral("4"), QStringLiteral("2"), QStringLiteral("6"), QStringLiteral("5"), QStringLiteral("0")};
        return digits.value(n.mid(1).toInt());
    }
    // QString::number drops the trailing zero, giving "1280.5" for receipt 0, the same as the
    // AmtToCN lambda in main produces.
    if (n == u"Cn")
        return QStringLiteral("合计人民币（大写）：壹仟贰佰捌拾元伍角") + QString::number(fact);
    // The C locale groups thousands with commas, so 1280.5 becomes "¥1,280.50", as '#,##0.00'
    // formats it.
    if (n == u"Amt")
        return QStringLiteral("¥") + QLocale::c().toString(fact, 'f', 2);
    if (n.startsWith(u'S')) {
        static const QStringList signers{QStringLiteral("主管：王主管"), QStringLiteral("会计：赵会计"),
                                         QStringLiteral("收款人：李收款"), QStringLiteral("开单人：张开单")};
        return signers.value(n.mid(1).toInt());
    }
    if (n == u"Remark")
        return QStringLiteral("备注：住宿费用");
    return o.text;
}

// Draws every receipt's page with its texts straight onto a PDF painter, band by band.
bool drawStraightToPdf(const ReportTemplate &tpl, int count, const QString &path)
{
    // Only the first page of the template is drawn. The writer has no margins of its own because
    // the page margins are added to every object's position below.
    const ReportPage &page = tpl.pages.first();
    QPdfWriter writer(path);
    writer.setResolution(300);
    writer.setPdfVersion(QPagedPaintDevice::PdfVersion_1_6);
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));
    writer.setPageSize(QPageSize(page.paperSizeMm, QPageSize::Millimeter));
    QPainter painter;
    if (!painter.begin(&writer))
        return false;
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    const QPointF topLeft(page.marginsMm.left(), page.marginsMm.top());
    for (int i = 0; i < count; ++i) {
        if (i > 0)
            writer.newPage();
        double y = topLeft.y();
        for (const ReportBand &band : page.bands) {
            // The MasterData band is drawn three times to match lineRows and every other band
            // once; y grows by the band height after each pass, so the summary starts 22 + 3 * 6 =
            // 40 mm below the top margin.
            const int rows = band.type == BandType::MasterData ? 3 : 1;
            for (int k = 0; k < rows; ++k) {
                // Taken by value so that making the title visible changes only this copy, not the
                // template passed in.
                for (ReportObject o : band.objects) {
                    if (o.name == u"Title")
                        o.visible = true;
                    if (!o.visible)
                        continue;
                    // Object geometry is relative to its band, so it is shifted by the left margin
                    // and the running y before being converted to painter units.
                    const QRectF mm = o.geometry.translated(topLeft.x(), y);
                    PaintObject(&painter, o, MmToUnits(&painter, mm), directText(o, i, k));
                }
                y += band.heightMm;
            }
        }
    }
    // The result of end() is returned, so a PDF that fails while being finished counts as a
    // failure.
    return painter.end();
}

// The first three fields of /proc/loadavg, the 1, 5 and 15 minute load averages; "unknown" where
// that file cannot be opened.
QString load()
{
    QFile f(QStringLiteral("/proc/loadavg"));
    if (!f.open(QIODevice::ReadOnly))
        return QStringLiteral("unknown");
    return QString::fromLatin1(f.readAll()).section(u' ', 0, 2);
}

// ru_maxrss is the peak resident size of the process; main divides it by 1024 and prints it in
// MiB.
long peakRssKb()
{
    struct rusage usage
    {
    };
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    QTextStream out(stdout);
    const QStringList args = app.arguments();
    // The receipt count is held at 1 or more, with 1000 when no argument is given.
    const int count = args.size() > 1 ? qMax(1, args[1].toInt()) : 1000;
    const QString pdf = args.size() > 2 ? args[2] : QDir::temp().filePath(QStringLiteral("report_bench.pdf"));

    // Stands in for the program's own capital-amount function.
    RegisterFunction(QStringLiteral("AmtToCN"), QStringLiteral("小写金额转大写"),
                     QStringLiteral("小写金额转大写的函数"), [](const QVariantList &a) -> QVariant {
                         return QStringLiteral("壹仟贰佰捌拾元伍角") + QString::number(a.value(0).toDouble());
                     });

    Report report;
    // With a fourth argument the template comes from a file; the direct drawing is then skipped,
    // since directText only knows the sample's object names.
    if (args.size() > 3) {
        QString error;
        if (!report.loadFromFile(args[3], &error)) {
            out << error << Qt::endl;
            return 1;
        }
    } else {
        report.setTemplate(sampleReceipt());
    }

    // One page each way, untimed: the font database is loaded on first use, and whichever side
    // ran first would pay for it.
    auto prepareReceipt = [&](int i) {
        report.setDataset(QStringLiteral("frxDBDataset1"), headerRow(i));
        report.setDataset(QStringLiteral("frxDBDataset2"), lineRows(i));
        // A loaded template may have no object named "Title"; the title is only filled when one is
        // found.
        if (ReportObject *title = report.findObject(QStringLiteral("Title"))) {
            title->visible = true;
            title->text = QStringLiteral("海景大酒店收款收据");
        }
        // Only receipt 0 passes true to prepare; the single export after the loop takes
        // report.document() as the calls have built it.
        report.prepare(i == 0);
    };
    {
        // The warm-up output goes to a scratch file that is removed afterwards, so the timed files
        // are never touched by it.
        const QString scratch = pdf + QStringLiteral(".warm.pdf");
        prepareReceipt(0);
        ExportPdf(report.document(), scratch);
        if (args.size() <= 3)
            drawStraightToPdf(sampleReceipt(), 1, scratch);
        QFile::remove(scratch);
    }

    out << "load before: " << load() << Qt::endl;
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < count; ++i)
        prepareReceipt(i);
    const qint64 prepareMs = timer.elapsed();
    QString error;
    if (!ExportPdf(report.document(), pdf, PdfExportOptions(), &error)) {
        out << error << Qt::endl;
        return 1;
    }
    // The total is held at 1 ms or more so that the pages-per-second division never divides by
    // zero; 1000 pages in 2000 ms print as 500.0.
    const qint64 totalMs = qMax<qint64>(1, timer.elapsed());
    const int pages = report.pageCount();
    out << "receipts: " << count << ", pages: " << pages << Qt::endl;
    out << "prepare: " << prepareMs << " ms, export: " << (totalMs - prepareMs) << " ms, total: " << totalMs << " ms"
        << Qt::endl;
    out << "pages per second: " << QString::number(pages * 1000.0 / totalMs, 'f', 1) << Qt::endl;
    out << "PDF: " << pdf << " (" << QFileInfo(pdf).size() / 1024 << " KiB)" << Qt::endl;
    out << "peak memory (ru_maxrss): " << peakRssKb() / 1024 << " MiB" << Qt::endl;

    if (args.size() <= 3) {
        const QString direct = pdf + QStringLiteral(".direct.pdf");
        QElapsedTimer plain;
        plain.start();
        // A fresh sample template is drawn, timed on its own clock, so only the drawing is
        // measured and the template's preparation is not.
        if (!drawStraightToPdf(sampleReceipt(), count, direct)) {
            out << "cannot write " << direct << Qt::endl;
            return 1;
        }
        // Also held at 1 ms or more; the ratio is program time over drawing time, so 3000 ms
        // against 2000 ms prints 1.50, right at the stated goal of 1.5.
        const double directMs = qMax<qint64>(1, plain.elapsed());
        QFile::remove(direct);
        out << "report: " << count << " one-page receipts prepared and exported to PDF: program " << totalMs
            << " ms, limit " << directMs << " ms (the same pages drawn straight into a PDF; goal 1.5), ratio "
            << QString::number(totalMs / directMs, 'f', 2) << Qt::endl;
    }
    out << "load after: " << load() << Qt::endl;
    return 0;
}
