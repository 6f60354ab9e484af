/*
 * Draws prepared pages on any painter. renderPage works at real size: it turns millimetres into
 * device units using the device's logical resolution, then draws the background, the recorded
 * content and the items, in that order. The target-rectangle overload scales so that this
 * real-size drawing fills the rectangle. pageImage paints a page on a white image through the same
 * path.
 */
#include "printing/report/ReportDocument.h"

#include "printing/report/ReportPainter.h"

#include <QPaintDevice>
#include <QPainter>

namespace qelvo::report {

QPageSize PreparedPage::pageSize() const
{
    // ExactMatch keeps the page's own millimetre size instead of rounding it to a nearby standard
    // paper size.
    return QPageSize(sizeMm, QPageSize::Millimeter, QString(), QPageSize::ExactMatch);
}

void ReportDocument::renderPage(QPainter *painter, int pageIndex, bool withBackground) const
{
    if (!painter || pageIndex < 0 || pageIndex >= pages.size() || !painter->device())
        return;
    const PreparedPage &page = pages[pageIndex];
    // k is device units per millimetre, taken from the vertical resolution and used for both axes.
    // At 96 dpi k ≈ 3.78, so a 210 mm width becomes about 794 units.
    const double k = painter->device()->logicalDpiY() / 25.4;
    // The render hints set below are undone by the matching restore, so the caller's painter state
    // is unchanged afterwards.
    painter->save();
    if (withBackground && !page.background.isNull()) {
        painter->setRenderHint(QPainter::SmoothPixmapTransform);
        painter->drawImage(QRectF(0, 0, page.sizeMm.width() * k, page.sizeMm.height() * k), page.background);
    }
    // QPicture replays in its own resolution scaled to the device's, so no scaling here.
    if (!page.content.isNull())
        painter->drawPicture(QPointF(0, 0), page.content);
    if (!page.items.isEmpty()) {
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setRenderHint(QPainter::TextAntialiasing);
        for (const PageItem &item : page.items) {
            const QRectF rect(item.rectMm.x() * k, item.rectMm.y() * k, item.rectMm.width() * k,
                              item.rectMm.height() * k);
            // For a barcode, the fill and frame are a separate item drawn through PaintObject.
            // This item draws only the bars, with the object's type and font.
            if (item.barsOnly)
                PaintBarcode(painter, rect, item.object.barcodeType, item.text, item.object.showBarcodeText,
                             ToQFont(item.object.font));
            else
                PaintObject(painter, item.object, rect, item.text, item.picture);
        }
    }
    painter->restore();
}

void ReportDocument::renderPage(QPainter *painter, int pageIndex, const QRectF &target, bool withBackground) const
{
    if (!painter || pageIndex < 0 || pageIndex >= pages.size() || !painter->device())
        return;
    const PreparedPage &page = pages[pageIndex];
    const double k = painter->device()->logicalDpiY() / 25.4;
    const double w = page.sizeMm.width() * k, h = page.sizeMm.height() * k;
    // A zero or negative page size would make the scale factors below divide by zero, so such a
    // page is skipped.
    if (w <= 0 || h <= 0)
        return;
    painter->save();
    painter->translate(target.topLeft());
    // The inner renderPage computes k from the same device. Scaling by the target size over the
    // real size therefore puts the real-size drawing exactly into target.
    painter->scale(target.width() / w, target.height() / h);
    renderPage(painter, pageIndex, withBackground);
    painter->restore();
}

QImage ReportDocument::pageImage(int pageIndex, double dpi, bool withBackground) const
{
    if (pageIndex < 0 || pageIndex >= pages.size() || dpi <= 0)
        return QImage();
    const PreparedPage &page = pages[pageIndex];
    // An A4 page (210 × 297 mm) at 300 dpi comes out as 2480 × 3508 pixels. qMax keeps each side
    // at least one pixel.
    const QSize size(qMax(1, qRound(page.sizeMm.width() * dpi / 25.4)),
                     qMax(1, qRound(page.sizeMm.height() * dpi / 25.4)));
    // Anything beyond this is a damaged page size, not a picture anyone wants.
    if (qint64(size.width()) * size.height() > 400LL * 1000 * 1000)
        return QImage();
    QImage image(size, QImage::Format_RGB32);
    if (image.isNull())
        return image;
    // 300 dpi / 0.0254 ≈ 11811 dots per metre. Setting this makes the image's logical resolution
    // equal dpi, so renderPage's k matches the pixel size.
    const int dpm = qRound(dpi / 0.0254);
    image.setDotsPerMeterX(dpm);
    image.setDotsPerMeterY(dpm);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    renderPage(&painter, pageIndex, withBackground);
    // Ending the painter finishes all drawing before the image is returned.
    painter.end();
    return image;
}

} // namespace qelvo::report
