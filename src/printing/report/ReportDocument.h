#pragma once

#include "printing/report/ReportTemplate.h"

#include <QImage>
#include <QList>
#include <QPageSize>
#include <QPicture>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>

class QPainter;

namespace qelvo::report {

// One object of a prepared page with its text already worked out, placed in page
// millimetres. Pages keep these rather than recorded drawing so that text is laid out
// once, by the device that prints it, and nothing is recorded only to be replayed.
struct PageItem
{
    ReportObject object;
    QRectF rectMm;
    QString text;
    QImage picture;
    bool barsOnly = false; // a barcode's bars; its fill and frame are an item of their own
};

// One page ready for output: items drawn in order over content. content is for drawings
// that are not report objects (charts); it is recorded in the QPicture's own units
// (contentDpi dots per inch, 1 mm = contentDpi / 25.4 units), and replays at the right size
// on any paint device. The background picture is kept apart so that preview and designer
// can show it while printing and export leave it out.
struct PreparedPage
{
    QSizeF sizeMm;
    QList<PageItem> items;
    QPicture content;
    double contentDpi = 96.0;
    QImage background; // null when the template page has none
    QPointF printOffsetMm; // for printing only; renderPage and export do not apply it
    QString printerName; // empty: the default printer
    int templatePage = 0; // index of the template page it came from

    QPageSize pageSize() const;
};

class ReportDocument
{
public:
    QList<PreparedPage> pages;

    int pageCount() const { return int(pages.size()); }
    bool isEmpty() const { return pages.isEmpty(); }
    void clear() { pages.clear(); }

    // Draws the page at its real size on the painter's device (1 mm on the page is 1 mm on
    // the device, taken from the device's logical resolution), its top-left corner at the
    // painter's origin; any transform already set on the painter (zoom, print offset) applies
    // on top. Nothing is drawn for an index out of range.
    void renderPage(QPainter *painter, int pageIndex, bool withBackground) const;
    // Draws the page scaled to fill target (painter coordinates).
    void renderPage(QPainter *painter, int pageIndex, const QRectF &target, bool withBackground) const;

    // The page as an image at the given resolution on a white ground.
    QImage pageImage(int pageIndex, double dpi, bool withBackground = false) const;
};

} // namespace qelvo::report
