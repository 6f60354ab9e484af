/*
 * Turns report objects into QPainter calls, working in the painter's device units, which are
 * derived from millimetres and points through the device's logical vertical resolution.
 * PaintObject is the entry point: it fills the rectangle, draws the content for the object's type
 * and then draws the frame lines over it. Text objects may call FitTextFont to shrink the font.
 * Barcode objects go through PaintBarcode, which uses zint's vector output. CanEncodeBarcode runs
 * the same encoding without drawing, so a caller can test data first. The Symbologies table is the
 * single list behind the accepted barcode names, BarcodeTypes and the zint ids.
 */
#include "printing/report/ReportPainter.h"

#include <QImageReader>
#include <QPaintDevice>
#include <QPainter>
#include <zint.h>

namespace qelvo::report {

namespace {

// Resolution for mm and pt conversions; the vertical logical dpi is used for both axes, and 96 is
// the fallback when there is no painter or device.
double deviceDpi(const QPainter *painter)
{
    const QPaintDevice *d = painter ? painter->device() : nullptr;
    return d ? d->logicalDpiY() : 96.0;
}

// Padding between an object's frame and its text.
constexpr double TextGapXMm = 0.5;
constexpr double TextGapYMm = 0.25;

// One accepted barcode name with its zint symbology id. twoDimensional selects square, centred
// modules and suppresses the human-readable line.
struct Symbology
{
    const char *name;
    int id;
    bool twoDimensional;
};

const Symbology Symbologies[] = {
    {"Code128", BARCODE_CODE128, false}, {"Code39", BARCODE_CODE39, false},        {"EAN13", BARCODE_EANX, false},
    {"QRCode", BARCODE_QRCODE, true},    {"DataMatrix", BARCODE_DATAMATRIX, true}, {"PDF417", BARCODE_PDF417, true},
};

// Smallest size a text is shrunk to; below it print is no longer legible.
constexpr double MinFitPt = 4.0;

// Whether text laid out with the painter's font and flags stays inside rect. A little room
// is kept because the same layout replays on devices whose font metrics differ slightly.
bool textFits(const QPainter *painter, const QFont &font, const QRectF &rect, int flags, const QString &text)
{
    // Metrics for the painter's device, so the measurement matches the units drawText will use;
    // painter must not be null.
    const QFontMetricsF fm(font, painter->device());
    const QRectF need = fm.boundingRect(QRectF(0, 0, rect.width(), rect.height()), flags, text);
    return need.width() <= rect.width() * 0.97 && need.height() <= rect.height() + 0.01;
}

} // namespace

// A binary search over point sizes between MinFitPt and the current size. An empty text or a
// rectangle with no area leaves the font untouched, and so does text that already fits. If nothing
// fits even at MinFitPt, the font is still set to MinFitPt and drawText clips the rest.
void FitTextFont(QPainter *painter, const QRectF &rect, int &flags, const QString &text)
{
    QFont font = painter->font();
    if (text.isEmpty() || rect.width() <= 0 || rect.height() <= 0 || textFits(painter, font, rect, flags, text))
        return;
    const double full = font.pointSizeF() > 0 ? font.pointSizeF() : 10.0;
    // The largest size (to a tenth of a point) at which the text fits with the given flags.
    auto largestFit = [&](int tryFlags) -> double {
        QFont f = font;
        f.setPointSizeF(MinFitPt);
        // Zero means even the smallest size overflows, which lets the caller retry with wrapping;
        // a current size at or below MinFitPt also yields zero.
        if (full <= MinFitPt || !textFits(painter, f, rect, tryFlags, text))
            return 0;
        double lo = MinFitPt, hi = full;
        // lo always holds a size known to fit and hi one assumed not to. For example, from 4..10
        // pt the gap halves six times (6, 3, 1.5, 0.75, 0.375, 0.1875, 0.094), so the answer is
        // within 0.1 pt below the true limit.
        while (hi - lo > 0.1) {
            const double mid = (lo + hi) / 2;
            f.setPointSizeF(mid);
            (textFits(painter, f, rect, tryFlags, text) ? lo : hi) = mid;
        }
        return lo;
    };
    double size = largestFit(flags);
    // Wrapping is added to the caller's flags only on this path, so the later drawText lays the
    // text out exactly as it was measured.
    if (size <= 0 && !(flags & Qt::TextWordWrap)) {
        // One line does not fit even small: break it into lines instead.
        size = largestFit(flags | Qt::TextWordWrap);
        flags |= Qt::TextWordWrap;
    }
    font.setPointSizeF(size > 0 ? size : MinFitPt);
    painter->setFont(font);
}

double MmToUnits(const QPainter *painter, double mm)
{
    // For example, at 96 dpi 25.4 mm gives 96 units, so 1 mm is about 3.78 units.
    return mm * deviceDpi(painter) / 25.4;
}

QRectF MmToUnits(const QPainter *painter, const QRectF &rectMm)
{
    const double k = deviceDpi(painter) / 25.4;
    return QRectF(rectMm.x() * k, rectMm.y() * k, rectMm.width() * k, rectMm.height() * k);
}

QFont ToQFont(const ReportFont &font)
{
    QFont f;
    // The named family first; the CJK font catches characters the named one lacks.
    QStringList families{font.family};
    // The fallback family is appended only when it is not already the named one, so it never
    // appears twice in the list.
    if (font.family != u"WenQuanYi Zen Hei")
        families << QStringLiteral("WenQuanYi Zen Hei");
    f.setFamilies(families);
    // A size of zero or less falls back to 10 pt, the same default FitTextFont assumes.
    f.setPointSizeF(font.sizePt > 0 ? font.sizePt : 10.0);
    f.setBold(font.bold);
    f.setItalic(font.italic);
    f.setUnderline(font.underline);
    return f;
}

QStringList BarcodeTypes()
{
    QStringList names;
    for (const Symbology &s : Symbologies)
        names << QLatin1StringView(s.name);
    return names;
}

QImage LoadPicture(const QString &path)
{
    if (path.isEmpty())
        return QImage();
    QImageReader reader(path);
    reader.setAutoTransform(true);
    // A damaged or hostile file must not take all memory.
    const QSize size = reader.size();
    // The size is read from the header before decoding, so oversized images are refused without
    // allocating them; the product is computed in 64 bits so it cannot overflow int. The limit is
    // 64 Mi pixels, for example 8192 by 8192.
    if (size.isValid() && qint64(size.width()) * size.height() > 64LL * 1024 * 1024)
        return QImage();
    return reader.read();
}

namespace {

// Owns one zint symbol for a single encode; the destructor frees it, so every early return in the
// callers releases it.
struct ZintSymbol
{
    zint_symbol *s = ZBarcode_Create();
    ~ZintSymbol()
    {
        if (s)
            ZBarcode_Delete(s);
    }
};

// Encodes data into sym's vector; the symbology found in *found. False with the reason in error.
bool encodeBarcode(ZintSymbol &sym, const QString &symbology, const QString &data, const Symbology **found,
                   QString *error)
{
    const Symbology *type = nullptr;
    // Names match case-insensitively, so "qrcode" selects QRCode.
    for (const Symbology &s : Symbologies)
        if (symbology.compare(QLatin1StringView(s.name), Qt::CaseInsensitive) == 0)
            type = &s;
    if (!type) {
        if (error)
            *error = QStringLiteral("不支持的条码类型“%1”").arg(symbology);
        return false;
    }
    if (data.isEmpty()) {
        if (error)
            *error = QStringLiteral("条码内容为空");
        return false;
    }
    zint_symbol *s = sym.s;
    if (!s)
        return false;
    s->symbology = type->id;
    // UNICODE_MODE tells zint the bytes are UTF-8, which matches the toUtf8 conversion below.
    s->input_mode = UNICODE_MODE;
    // The human-readable line is never taken from zint; PaintBarcode draws it itself with the
    // report font.
    s->show_hrt = 0;
    const QByteArray utf8 = data.toUtf8();
    const int rc = ZBarcode_Encode_and_Buffer_Vector(s, reinterpret_cast<const unsigned char *>(utf8.constData()),
                                                     int(utf8.size()), 0);
    // A warning code below ZINT_ERROR still counts as success; a symbol without a usable vector is
    // rejected even when rc passes, because the scale factors in PaintBarcode divide by its width
    // and height.
    if (rc >= ZINT_ERROR || !s->vector || s->vector->width <= 0 || s->vector->height <= 0) {
        if (error)
            *error = QString::fromUtf8(s->errtxt);
        return false;
    }
    *found = type;
    return true;
}

} // namespace

bool CanEncodeBarcode(const QString &symbology, const QString &data, QString *error)
{
    ZintSymbol sym;
    const Symbology *type = nullptr;
    return encodeBarcode(sym, symbology, data, &type, error);
}

bool PaintBarcode(QPainter *painter, const QRectF &rect, const QString &symbology, const QString &data, bool showText,
                  const QFont &font, QString *error)
{
    ZintSymbol zs;
    const Symbology *sym = nullptr;
    if (!encodeBarcode(zs, symbology, data, &sym, error))
        return false;
    zint_symbol *s = zs.s;

    QRectF bars = rect;
    double textHeight = 0;
    // The text line is kept only when the font height is under half the rectangle; otherwise the
    // bars keep the full height. For example, a 60-unit rectangle with 14-unit text leaves 46
    // units for the bars.
    if (showText && !sym->twoDimensional) {
        textHeight = QFontMetricsF(font, painter->device()).height();
        if (textHeight < rect.height() / 2)
            bars.setHeight(rect.height() - textHeight);
        else
            textHeight = 0;
    }
    // The vector is stretched independently on each axis, so 1D bars fill the rectangle.
    double sx = bars.width() / s->vector->width;
    double sy = bars.height() / s->vector->height;
    QPointF origin = bars.topLeft();
    if (sym->twoDimensional) {
        // Square modules, centred.
        sx = sy = qMin(sx, sy);
        origin += QPointF((bars.width() - s->vector->width * sx) / 2, (bars.height() - s->vector->height * sy) / 2);
    }
    // Pen, brush and font changes are undone by restore, so PaintObject's own pen and frame
    // drawing are unaffected.
    painter->save();
    painter->setPen(Qt::NoPen);
    painter->setBrush(Qt::black);
    for (const zint_vector_rect *r = s->vector->rectangles; r; r = r->next) {
        if (r->colour != -1 && r->colour != 7)
            continue;
        painter->drawRect(QRectF(origin.x() + r->x * sx, origin.y() + r->y * sy, r->width * sx, r->height * sy));
    }
    if (textHeight > 0) {
        painter->setFont(font);
        painter->setPen(Qt::black);
        painter->drawText(QRectF(rect.left(), bars.bottom(), rect.width(), textHeight), Qt::AlignHCenter | Qt::AlignTop,
                          data);
    }
    painter->restore();
    return true;
}

void PaintObject(QPainter *painter, const ReportObject &object, const QRectF &rect, const QString &text,
                 const QImage &picture)
{
    // Converts points to device units; for example, a 1 pt frame at 300 dpi is about 4.17 units
    // wide.
    const double unitsPerPt = deviceDpi(painter) / 72.0;
    QPen framePen(object.frame.color, object.frame.widthPt * unitsPerPt);
    framePen.setCapStyle(Qt::SquareCap);

    painter->save();
    // A line has no area, so its fill colour is ignored.
    if (object.fill.isValid() && object.type != ObjectType::Line)
        painter->fillRect(rect, object.fill);

    switch (object.type) {
    case ObjectType::Text: {
        if (text.isEmpty())
            break;
        painter->setFont(ToQFont(object.font));
        painter->setPen(object.font.color);
        int flags = 0;
        switch (object.hAlign) {
        case HAlign::Left: flags |= Qt::AlignLeft; break;
        case HAlign::Center: flags |= Qt::AlignHCenter; break;
        case HAlign::Right: flags |= Qt::AlignRight; break;
        case HAlign::Justify: flags |= Qt::AlignJustify; break;
        }
        switch (object.vAlign) {
        case VAlign::Top: flags |= Qt::AlignTop; break;
        case VAlign::Center: flags |= Qt::AlignVCenter; break;
        case VAlign::Bottom: flags |= Qt::AlignBottom; break;
        }
        if (object.wordWrap)
            flags |= Qt::TextWordWrap;
        // Each gap is capped at a quarter of the side, so a tiny rectangle still keeps half its
        // width and height for the text.
        const double gx = qMin(MmToUnits(painter, TextGapXMm), rect.width() / 4);
        const double gy = qMin(MmToUnits(painter, TextGapYMm), rect.height() / 4);
        const QRectF inner = rect.adjusted(gx, gy, -gx, -gy);
        // The fit is measured against inner, the same rectangle drawText uses, and it may add word
        // wrapping to flags.
        if (object.shrinkToFit)
            FitTextFont(painter, inner, flags, text);
        // drawText clips to the rectangle, so text never spills over its neighbours.
        painter->drawText(inner, flags, text);
        break;
    }
    case ObjectType::Line:
        // A line object runs diagonally from the rectangle's top-left to its bottom-right, using
        // the frame pen for its colour and width.
        painter->setPen(framePen);
        painter->drawLine(rect.topLeft(), rect.bottomRight());
        break;
    // A rectangle's content is just the fill above and the frame lines below.
    case ObjectType::Rectangle: break;
    case ObjectType::Picture: {
        if (rect.isEmpty())
            break;
        if (picture.isNull()) {
            // A picture that cannot be read shows where it should be instead of vanishing.
            if (!object.picturePath.isEmpty()) {
                painter->setPen(QPen(Qt::gray, 0, Qt::DashLine));
                painter->setBrush(Qt::NoBrush);
                painter->drawRect(rect);
                painter->drawLine(rect.topLeft(), rect.bottomRight());
                painter->drawLine(rect.bottomLeft(), rect.topRight());
                painter->drawText(rect, Qt::AlignCenter, QStringLiteral("图片缺失"));
            }
            break;
        }
        QRectF target = rect;
        if (object.keepAspectRatio) {
            // For example, a 200-by-100 image in a 100-by-100 rectangle becomes 100 by 50, centred
            // with 25 units above and below.
            QSizeF s = QSizeF(picture.size()).scaled(rect.size(), Qt::KeepAspectRatio);
            target = QRectF(rect.center() - QPointF(s.width() / 2, s.height() / 2), s);
        }
        painter->setRenderHint(QPainter::SmoothPixmapTransform);
        painter->drawImage(target, picture);
        break;
    }
    case ObjectType::Barcode:
        // A barcode that cannot be encoded draws nothing here and its error is discarded; the
        // renderer reports it when it prepares the page.
        PaintBarcode(painter, rect, object.barcodeType, text, object.showBarcodeText, ToQFont(object.font));
        break;
    }

    // Frame lines are drawn last, so they lie over the fill, text, picture or bars; each side is
    // controlled by its own bit.
    if (object.type != ObjectType::Line && object.frame.lines != FrameNone) {
        painter->setPen(framePen);
        painter->setBrush(Qt::NoBrush);
        const int l = object.frame.lines;
        if (l & FrameLeft)
            painter->drawLine(rect.topLeft(), rect.bottomLeft());
        if (l & FrameTop)
            painter->drawLine(rect.topLeft(), rect.topRight());
        if (l & FrameRight)
            painter->drawLine(rect.topRight(), rect.bottomRight());
        if (l & FrameBottom)
            painter->drawLine(rect.bottomLeft(), rect.bottomRight());
    }
    painter->restore();
}

} // namespace qelvo::report
