// Writes the shipped print styles: Print_bak/Sample.qrt and Print/ss_sale1.qrt (a plain
// receipt with details on half an A4 sheet), Print/ss_sale2.qrt (a style for a three-part
// pre-printed receipt form on 241 x 93 mm continuous paper) and Print/ss_sale2_form.png (a
// drawing of that form for aligning the style in the designer; never printed).
//
// Built with the benchmarks (cmake -DQELVO_BUILD_BENCH=ON, target make_print_files); run from
// this folder:
//   QT_QPA_PLATFORM=offscreen <build>/bench/make_print_files .

#include "printing/report/ReportTemplate.h"

#include <QDir>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <cstdio>

using namespace qelvo::report;

namespace {

const QString H1 = QStringLiteral("frxDBDataset1");
const QString H2 = QStringLiteral("frxDBDataset2");

QString head(const char *alias)
{
    return QStringLiteral("<") + H1 + QStringLiteral(".\"") + QString::fromUtf8(alias) + QStringLiteral("\">");
}

QString headField(const char *alias)
{
    return QStringLiteral("[") + H1 + QStringLiteral(".\"") + QString::fromUtf8(alias) + QStringLiteral("\"]");
}

QString lineField(const char *alias)
{
    return QStringLiteral("[") + H2 + QStringLiteral(".\"") + QString::fromUtf8(alias) + QStringLiteral("\"]");
}

// Two decimals; a zero or missing amount prints nothing, so blank forms stay blank.
QString money(const QString &dataset, const char *alias)
{
    return QStringLiteral("[FormatFloat('0.00;-0.00;#', <") + dataset + QStringLiteral(".\"") + QString::fromUtf8(alias)
        + QStringLiteral("\">)]");
}

// "续 第1页，共2页" on every page but the last of a receipt that takes several pages.
QString pageMark()
{
    return QStringLiteral("[IIF(IsLastPage, '', '续 第' + Page + '页，共' + TotalPages + '页')]");
}

// Printed on the last page only (totals belong to the whole receipt); expr is an expression.
QString lastPageOnly(const QString &expr)
{
    return QStringLiteral("[IIF(IsLastPage, ") + expr + QStringLiteral(", '')]");
}

QString field(const QString &dataset, const char *alias)
{
    return QStringLiteral("<") + dataset + QStringLiteral(".\"") + QString::fromUtf8(alias) + QStringLiteral("\">");
}

// The amount of a dataset does not fit the eight boxes 十万..分 of the pre-printed form (a
// ninth character, digit or minus sign, would be lost): the boxes stay empty and the figure
// is printed whole instead.
QString overflowsBoxes(const QString &dataset, const char *amountAlias)
{
    return QStringLiteral("Length(FormatFloat('0.00', ") + field(dataset, amountAlias) + QStringLiteral(")) > 9");
}

// The stored figure as the boxes hold it (currency mark, sign, digits), with its point.
QString boxedFigure(const QString &dataset)
{
    static const char *const order[]
        = {"千亿", "百亿", "十亿", "亿", "千万", "百万", "十万", "万", "千", "百", "十", "元"};
    QStringList parts;
    for (const char *box : order)
        parts << field(dataset, box);
    return parts.join(QStringLiteral(" + ")) + QStringLiteral(" + '.' + ") + field(dataset, "角")
        + QStringLiteral(" + ") + field(dataset, "分");
}

// A fee that is not zero, with its caption; nothing for zero.
QString feeIfAny(const char *caption, const char *alias)
{
    const QString amount = QStringLiteral("FormatFloat('0.00', ") + field(H1, alias) + QStringLiteral(")");
    return QStringLiteral("IIF(") + amount + QStringLiteral(" <> '0.00', '") + QString::fromUtf8(caption)
        + QStringLiteral("' + ") + amount + QStringLiteral(" + '    ', '')");
}

struct Builder
{
    QList<ReportObject> *target = nullptr;
    int counter = 0;

    ReportObject &text(const QString &name, double x, double y, double w, double h, const QString &content,
                       double sizePt = 10, HAlign align = HAlign::Left, int frame = FrameNone, bool bold = false)
    {
        ReportObject o = makeObject(ObjectType::Text, name.isEmpty() ? QStringLiteral("Memo%1").arg(++counter) : name,
                                    QRectF(x, y, w, h));
        o.text = content;
        o.font.sizePt = sizePt;
        o.font.bold = bold;
        o.hAlign = align;
        o.vAlign = VAlign::Center;
        o.wordWrap = false;
        // Long names and amounts get smaller rather than cut at the cell's edge.
        o.shrinkToFit = true;
        o.frame.lines = frame;
        o.frame.widthPt = 0.5;
        o.fill = QColor();
        target->append(o);
        return target->last();
    }
};

const char *const kBoxes[]
    = {"千亿", "百亿", "十亿", "亿", "千万", "百万", "十万", "万", "千", "百", "十", "元", "角", "分"};

// A plain receipt with details on A5 landscape (half an A4 sheet).
ReportTemplate plainReceipt()
{
    ReportTemplate t;
    ReportPage page;
    page.name = QStringLiteral("Page1");
    page.paperSizeMm = QSizeF(148, 210);
    page.orientation = Orientation::Landscape;
    page.marginsMm = QMarginsF(10, 8, 10, 8);

    // Page header: title, number, date, customer and the column captions (repeated on
    // every page of a long receipt).
    ReportBand header;
    header.type = BandType::PageHeader;
    header.name = QStringLiteral("PageHeader1");
    header.heightMm = 33;
    Builder b{&header.objects};
    b.text(QStringLiteral("Title"), 0, 0, 190, 10, QStringLiteral("收款收据"), 18, HAlign::Center, FrameNone, true);
    // Date parts in boxes of their own, so a blank form keeps room for writing the date.
    b.text(QStringLiteral("Year"), 62, 11, 16, 6, headField("年"), 10, HAlign::Right);
    b.text(QString(), 78, 11, 6, 6, QStringLiteral("年"), 10, HAlign::Center);
    b.text(QStringLiteral("Month"), 84, 11, 9, 6, headField("月"), 10, HAlign::Right);
    b.text(QString(), 93, 11, 6, 6, QStringLiteral("月"), 10, HAlign::Center);
    b.text(QStringLiteral("Day"), 99, 11, 9, 6, headField("日"), 10, HAlign::Right);
    b.text(QString(), 108, 11, 6, 6, QStringLiteral("日"), 10, HAlign::Center);
    b.text(QStringLiteral("BillCode"), 130, 11, 60, 6, QStringLiteral("No.") + headField("单据编号"), 10,
           HAlign::Right);
    b.text(QStringLiteral("Customer"), 0, 18, 120, 7, QStringLiteral("交款单位：") + headField("客户名称"), 10);
    b.text(QStringLiteral("PayMethod"), 120, 18, 70, 7, QStringLiteral("收款方式：") + headField("收款方式"), 10);
    struct Column
    {
        const char *caption;
        const char *field;
        double width;
        HAlign align;
        bool money;
    };
    const Column columns[] = {
        {"房号", "房号", 22, HAlign::Center, false},         {"入住时间", "入住时间", 34, HAlign::Center, false},
        {"退房时间", "退房时间", 34, HAlign::Center, false}, {"数量", "数量", 14, HAlign::Right, false},
        {"单价", "单价", 20, HAlign::Right, true},           {"房费", "房费", 24, HAlign::Right, true},
        {"备注", "备注", 42, HAlign::Left, false},
    };
    double x = 0;
    for (const Column &c : columns) {
        b.text(QStringLiteral("Caption") + QString::fromUtf8(c.field), x, 26, c.width, 7, QString::fromUtf8(c.caption),
               10, HAlign::Center, FrameAll, true);
        x += c.width;
    }

    ReportBand lines;
    lines.type = BandType::MasterData;
    lines.name = QStringLiteral("MasterData1");
    lines.datasetName = H2;
    lines.heightMm = 7;
    // A blank form gets ruled rows to write in; header, rows, totals and footer fill one page.
    lines.blankRows = 6;
    b.target = &lines.objects;
    x = 0;
    for (const Column &c : columns) {
        b.text(QStringLiteral("Line") + QString::fromUtf8(c.field), x, 0, c.width, 7,
               c.money ? money(H2, c.field) : lineField(c.field), 9, c.align, FrameAll);
        x += c.width;
    }

    // Totals, the amount in place-value boxes and in capitals, remark and signatories.
    ReportBand summary;
    summary.type = BandType::Summary;
    summary.name = QStringLiteral("Summary1");
    summary.heightMm = 47;
    b.target = &summary.objects;
    const struct
    {
        const char *caption;
        const char *field;
    } totals[]
        = {{"其它费用：", "其它费用"}, {"押金：", "押金"}, {"优惠金额：", "优惠金额"}, {"应收金额：", "应收金额"}};
    x = 0;
    for (const auto &tot : totals) {
        b.text(QString(), x, 0, 47.5, 7, QString::fromUtf8(tot.caption) + money(H1, tot.field), 9, HAlign::Left,
               FrameAll);
        x += 47.5;
    }
    b.text(QStringLiteral("FactCaption"), 0, 7, 36, 14, QStringLiteral("实收金额"), 11, HAlign::Center, FrameAll, true);
    for (int i = 0; i < 14; ++i) {
        x = 36 + i * 11;
        b.text(QStringLiteral("BoxCaption%1").arg(i + 1), x, 7, 11, 6, QString::fromUtf8(kBoxes[i]), 8, HAlign::Center,
               FrameAll);
        b.text(QStringLiteral("Box%1").arg(i + 1), x, 13, 11, 8, headField(kBoxes[i]), 11, HAlign::Center, FrameAll,
               true);
    }
    b.text(QStringLiteral("CapitalAmount"), 0, 21, 140, 8,
           QStringLiteral("人民币（大写）：[AmtToCN(") + head("实收金额") + QStringLiteral(")]"), 11, HAlign::Left,
           FrameAll, true);
    b.text(QStringLiteral("FactAmount"), 140, 21, 50, 8, QStringLiteral("￥") + money(H1, "实收金额"), 11, HAlign::Left,
           FrameAll, true);
    b.text(QStringLiteral("Remark"), 0, 29, 190, 7, QStringLiteral("备注：") + headField("备注"), 9, HAlign::Left,
           FrameAll);
    const struct
    {
        const char *caption;
        const char *field;
    } signers[] = {{"主管：", "主管"}, {"会计：", "会计"}, {"收款人：", "收款人"}, {"开单人：", "开单人"}};
    x = 0;
    for (const auto &s : signers) {
        b.text(QString(), x, 39, 47.5, 7, QString::fromUtf8(s.caption) + headField(s.field), 10);
        x += 47.5;
    }

    // A receipt longer than one page: the totals come on the last page only, so every page
    // before it says that it goes on.
    ReportBand footer;
    footer.type = BandType::PageFooter;
    footer.name = QStringLiteral("PageFooter1");
    footer.heightMm = 4.5;
    b.target = &footer.objects;
    b.text(QStringLiteral("PageMark"), 120, 0, 70, 4.5, pageMark(), 8, HAlign::Right);

    page.bands << header << lines << summary << footer;
    t.pages << page;
    return t;
}

// The pre-printed form, drawn in mm: both tractor strips, the printed captions and the
// ruled table. The print style fills only the blanks.
constexpr double kFormW = 241;
constexpr double kFormH = 93;
constexpr double kLeft = 17; // table left edge
constexpr double kRight = 220; // table right edge
constexpr double kTop = 30; // table top
constexpr double kRow = 8;
constexpr double kItemW = 83; // 项目 column
constexpr double kQtyW = 16; // 数量
constexpr double kPriceW = 20; // 单价
constexpr double kBoxW = 10.5; // each of the eight boxes 十万..分
constexpr int kFormLines = 3;

QImage formPicture(double dpi)
{
    const double k = dpi / 25.4;
    QImage image(qRound(kFormW * k), qRound(kFormH * k), QImage::Format_RGB32);
    image.setDotsPerMeterX(qRound(dpi / 0.0254));
    image.setDotsPerMeterY(qRound(dpi / 0.0254));
    image.fill(QColor(0xFF, 0xFC, 0xF5));
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.scale(k, k); // millimetres from here on
    const QColor ink(0xC8, 0x28, 0x28);
    QPen pen(ink, 0.25);
    p.setPen(pen);
    auto font = [&](double pt, bool bold = false) {
        QFont f(QStringLiteral("WenQuanYi Zen Hei"));
        f.setPixelSize(qMax(1, qRound(pt * 25.4 / 72 * 10)));
        f.setBold(bold);
        return f;
    };
    // Text at a size in points, drawn in a 10x scaled space so small sizes stay sharp.
    auto textAt = [&](const QRectF &r, const QString &s, double pt, int flags, bool bold = false) {
        p.save();
        p.scale(0.1, 0.1);
        p.setFont(font(pt, bold));
        p.drawText(QRectF(r.x() * 10, r.y() * 10, r.width() * 10, r.height() * 10), flags, s);
        p.restore();
    };

    // Tractor strips with their feed holes, and the tear lines.
    for (double stripX : {0.0, kFormW - 12.7}) {
        for (double y = 6.35; y < kFormH; y += 12.7)
            p.drawEllipse(QPointF(stripX + 6.35, y), 2, 2);
    }
    QPen dashed(ink, 0.2, Qt::DashLine);
    p.setPen(dashed);
    p.drawLine(QPointF(12.7, 0), QPointF(12.7, kFormH));
    p.drawLine(QPointF(kFormW - 12.7, 0), QPointF(kFormW - 12.7, kFormH));
    p.setPen(pen);

    // Heading.
    textAt(QRectF(70, 8.5, 101, 10), QStringLiteral("收  款  收  据"), 20, Qt::AlignCenter, true);
    p.setPen(QPen(ink, 0.4));
    p.drawLine(QPointF(88, 19), QPointF(153, 19));
    p.setPen(QPen(ink, 0.2));
    p.drawLine(QPointF(88, 19.8), QPointF(153, 19.8));
    p.setPen(pen);
    textAt(QRectF(172, 12, 12, 6), QStringLiteral("No."), 11, Qt::AlignLeft | Qt::AlignVCenter, true);
    textAt(QRectF(kLeft, 22.5, 20, 6), QStringLiteral("交款单位："), 10, Qt::AlignLeft | Qt::AlignVCenter);
    p.drawLine(QPointF(kLeft + 17, 28), QPointF(128, 28));
    for (const auto &[x, s] : {std::pair{158.0, "年"}, std::pair{174.0, "月"}, std::pair{190.0, "日"}})
        textAt(QRectF(x, 22.5, 6, 6), QString::fromUtf8(s), 10, Qt::AlignCenter);

    // The table: caption row, three item rows, the total row.
    const double bottom = kTop + kRow * (kFormLines + 2);
    p.setPen(QPen(ink, 0.45));
    p.drawRect(QRectF(kLeft, kTop, kRight - kLeft, bottom - kTop));
    p.setPen(pen);
    for (int r = 1; r <= kFormLines + 1; ++r)
        p.drawLine(QPointF(kLeft, kTop + r * kRow), QPointF(kRight, kTop + r * kRow));
    const double qtyX = kLeft + kItemW;
    const double priceX = qtyX + kQtyW;
    const double boxX = priceX + kPriceW;
    for (double x : {qtyX, priceX})
        p.drawLine(QPointF(x, kTop), QPointF(x, kTop + kRow * (kFormLines + 1)));
    p.drawLine(QPointF(boxX, kTop), QPointF(boxX, bottom));
    const char *const boxes[] = {"十万", "万", "千", "百", "十", "元", "角", "分"};
    for (int i = 0; i < 8; ++i) {
        const double x = boxX + i * kBoxW;
        if (i > 0) {
            // The line left of 元 and 角 marks the decimal point more strongly.
            p.setPen(QPen(ink, i == 6 ? 0.45 : 0.2, i == 6 ? Qt::SolidLine : Qt::DotLine));
            p.drawLine(QPointF(x, kTop), QPointF(x, bottom));
            p.setPen(pen);
        }
        textAt(QRectF(x, kTop, kBoxW, kRow), QString::fromUtf8(boxes[i]), 8, Qt::AlignCenter);
    }
    textAt(QRectF(kLeft, kTop, kItemW, kRow), QStringLiteral("项        目"), 10, Qt::AlignCenter);
    textAt(QRectF(qtyX, kTop, kQtyW, kRow), QStringLiteral("数量"), 10, Qt::AlignCenter);
    textAt(QRectF(priceX, kTop, kPriceW, kRow), QStringLiteral("单价"), 10, Qt::AlignCenter);
    const double totalY = kTop + kRow * (kFormLines + 1);
    textAt(QRectF(kLeft + 1, totalY, 40, kRow), QStringLiteral("合计人民币（大写）"), 9,
           Qt::AlignLeft | Qt::AlignVCenter);

    // Signatories and the copy notes along the right edge.
    const double signY = bottom + 2;
    for (const auto &[x, s] : {std::pair{kLeft, "主管："}, std::pair{67.0, "会计："}, std::pair{117.0, "收款人："},
                               std::pair{167.0, "收款方式："}})
        textAt(QRectF(x, signY, 20, 7), QString::fromUtf8(s), 10, Qt::AlignLeft | Qt::AlignVCenter);
    p.save();
    p.translate(kRight + 3.5, kTop);
    p.rotate(90);
    textAt(QRectF(0, -4, bottom - kTop, 4), QStringLiteral("①存根   ②收据   ③记账"), 8, Qt::AlignCenter);
    p.restore();
    p.end();
    return image;
}

// The style for the pre-printed form: no captions of its own, only the values, placed in
// the blanks of the drawing. Three items fit; more go on to a second form.
ReportTemplate formReceipt(const QString &backgroundFile)
{
    ReportTemplate t;
    ReportPage page;
    page.name = QStringLiteral("Page1");
    page.paperSizeMm = QSizeF(kFormW, kFormH);
    page.orientation = Orientation::Portrait;
    page.marginsMm = QMarginsF(0, 0, 0, 0);
    page.backgroundPicture = backgroundFile;

    // Empty header and footer bands keep the items inside the ruled rows.
    ReportBand header;
    header.type = BandType::PageHeader;
    header.name = QStringLiteral("PageHeader1");
    header.heightMm = kTop + kRow;
    ReportBand footer;
    footer.type = BandType::PageFooter;
    footer.name = QStringLiteral("PageFooter1");
    footer.heightMm = kFormH - (kTop + kRow * (kFormLines + 1));

    const double qtyX = kLeft + kItemW;
    const double priceX = qtyX + kQtyW;
    const double boxX = priceX + kPriceW;
    const char *const boxes[] = {"十万", "万", "千", "百", "十", "元", "角", "分"};

    ReportBand lines;
    lines.type = BandType::MasterData;
    lines.name = QStringLiteral("MasterData1");
    lines.datasetName = H2;
    lines.heightMm = kRow;
    Builder b{&lines.objects};
    b.text(QStringLiteral("LineItem"), kLeft, 0, kItemW, kRow,
           QStringLiteral("房费 ") + lineField("房号") + QStringLiteral(" ") + lineField("入住日期")
               + QStringLiteral("[IIF(<frxDBDataset2.\"退房日期\"> = '', '', '至')]") + lineField("退房日期"),
           9, HAlign::Left);
    b.text(QStringLiteral("LineQty"), qtyX, 0, kQtyW, kRow, lineField("数量"), 9, HAlign::Center);
    b.text(QStringLiteral("LinePrice"), priceX, 0, kPriceW, kRow, money(H2, "单价"), 9, HAlign::Right);
    const QString lineOverflow = overflowsBoxes(H2, "房费");
    for (int i = 0; i < 8; ++i)
        b.text(QStringLiteral("LineBox%1").arg(i + 1), boxX + i * kBoxW, 0, kBoxW, kRow,
               QStringLiteral("[IIF(") + lineOverflow + QStringLiteral(", '', ") + field(H2, boxes[i])
                   + QStringLiteral(")]"),
               10, HAlign::Center);
    b.text(QStringLiteral("LineFigure"), boxX, 0, kRight - boxX, kRow,
           QStringLiteral("[IIF(") + lineOverflow + QStringLiteral(", ") + boxedFigure(H2) + QStringLiteral(", '')]"),
           10, HAlign::Right);

    // Fixed places on the form, printed on every sheet.
    b.target = &page.objects;
    b.text(QStringLiteral("Title"), 40, 2, 161, 7, QString(), 12, HAlign::Center, FrameNone, true);
    b.text(QStringLiteral("BillCode"), 182, 12, 38, 6, headField("单据编号"), 11, HAlign::Left, FrameNone, true);
    b.text(QStringLiteral("Customer"), kLeft + 18, 22.5, 94, 5.5, headField("客户名称"), 10);
    b.text(QStringLiteral("Year"), 145, 22.5, 13, 6, headField("年"), 10, HAlign::Right);
    b.text(QStringLiteral("Month"), 164, 22.5, 10, 6, headField("月"), 10, HAlign::Right);
    b.text(QStringLiteral("Day"), 180, 22.5, 10, 6, headField("日"), 10, HAlign::Right);
    const double totalY = kTop + kRow * (kFormLines + 1);
    // The totals belong to the last form of a receipt; the forms before it say they go on.
    b.text(QStringLiteral("CapitalAmount"), kLeft + 40, totalY, boxX - kLeft - 41, kRow,
           QStringLiteral("[IIF(IsLastPage, AmtToCN(") + head("实收金额")
               + QStringLiteral("), '续 第' + Page + '页，共' + TotalPages + '页')]"),
           10, HAlign::Left, FrameNone, true);
    const QString totalOverflow = overflowsBoxes(H1, "实收金额");
    for (int i = 0; i < 8; ++i)
        b.text(QStringLiteral("TotalBox%1").arg(i + 1), boxX + i * kBoxW, totalY, kBoxW, kRow,
               lastPageOnly(QStringLiteral("IIF(") + totalOverflow + QStringLiteral(", '', ") + field(H1, boxes[i])
                            + QStringLiteral(")")),
               11, HAlign::Center, FrameNone, true);
    b.text(QStringLiteral("TotalFigure"), boxX, totalY, kRight - boxX, kRow,
           lastPageOnly(QStringLiteral("IIF(") + totalOverflow + QStringLiteral(", ") + boxedFigure(H1)
                        + QStringLiteral(", '')")),
           11, HAlign::Right, FrameNone, true);
    const double signY = kTop + kRow * (kFormLines + 2) + 2;
    b.text(QStringLiteral("Manager"), kLeft + 11, signY, 36, 7, headField("主管"), 10);
    b.text(QStringLiteral("Accountant"), 78, signY, 36, 7, headField("会计"), 10);
    b.text(QStringLiteral("Cashier"), 131, signY, 34, 7, headField("收款人"), 10);
    b.text(QStringLiteral("PayMethod"), 185, signY, 35, 7, headField("收款方式"), 10);
    // Other fees, deposit and discount explain the difference between the items and the total.
    b.text(QStringLiteral("Fees"), kLeft, signY + 8, kRight - kLeft, 6,
           lastPageOnly(feeIfAny("其它费用：", "其它费用") + QStringLiteral(" + ") + feeIfAny("押金：", "押金")
                        + QStringLiteral(" + ") + feeIfAny("优惠金额：", "优惠金额")),
           10);

    page.bands << header << lines << footer;
    t.pages << page;
    return t;
}

bool save(ReportTemplate t, const QString &path)
{
    QString error;
    if (!t.saveFile(path, &error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    const QDir out(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("."));
    out.mkpath(QStringLiteral("Print"));
    out.mkpath(QStringLiteral("Print_bak"));
    const QString formFile = QStringLiteral("ss_sale2_form.png");
    bool ok = save(plainReceipt(), out.filePath(QStringLiteral("Print_bak/Sample.qrt")))
        && save(plainReceipt(), out.filePath(QStringLiteral("Print/ss_sale1.qrt")))
        && save(formReceipt(formFile), out.filePath(QStringLiteral("Print/ss_sale2.qrt")));
    QImage form = formPicture(150).convertToFormat(QImage::Format_Indexed8, Qt::ThresholdDither);
    ok = ok && form.save(out.filePath(QStringLiteral("Print/") + formFile), "PNG", 9);
    return ok ? 0 : 1;
}
