#pragma once

#include "printing/report/ReportTemplate.h"

#include <QFont>
#include <QImage>
#include <QRectF>
#include <QString>

class QPainter;

namespace qelvo::report {

// Draws report objects; shared by the renderer and the designer.
// Coordinates are the painter's device units (before any world transform the caller adds for
// zooming), so that fonts given in points come out in proportion; MmToUnits turns
// millimetres into those units using the device's logical resolution.
double MmToUnits(const QPainter *painter, double mm);
QRectF MmToUnits(const QPainter *painter, const QRectF &rectMm);

QFont ToQFont(const ReportFont &font);

// Draws the object into rect (device units). text is the object's text already expanded
// (the designer passes the raw text). picture is used for picture objects; pass a null
// image to draw an empty frame.
void PaintObject(QPainter *painter, const ReportObject &object, const QRectF &rect, const QString &text,
                 const QImage &picture = QImage());

// Sets the painter's font to the largest size, no larger than its current one, at which text
// drawn with flags fits rect; adds word wrapping to flags when one line cannot fit at all.
void FitTextFont(QPainter *painter, const QRectF &rect, int &flags, const QString &text);

// Loads a picture object's image (path already resolved); null on failure.
QImage LoadPicture(const QString &path);

// Draws a barcode into rect with zint; false (and nothing drawn) when the symbology is
// unknown or the data cannot be encoded, with the reason in error.
bool PaintBarcode(QPainter *painter, const QRectF &rect, const QString &symbology, const QString &data, bool showText,
                  const QFont &font, QString *error = nullptr);

// Whether PaintBarcode can draw the data; the reason in error when not.
bool CanEncodeBarcode(const QString &symbology, const QString &data, QString *error = nullptr);

QStringList BarcodeTypes();

} // namespace qelvo::report
