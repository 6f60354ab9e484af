#pragma once

#include <QColor>
#include <QList>
#include <QMarginsF>
#include <QPageSize>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QStringList>

namespace qelvo::report {

// A report template as edited in memory and stored in a .qrt file (UTF-8 XML).
// Lengths are millimetres, font sizes and line widths points. All parts are plain values:
// copy the whole template for undo, edit the lists directly. Pointers handed out by the
// find functions stay valid until an object, band or page is added or removed.

enum class ObjectType { Text, Line, Rectangle, Picture, Barcode };
enum class BandType { ReportTitle, PageHeader, MasterData, PageFooter, Summary };
enum class HAlign { Left, Center, Right, Justify };
enum class VAlign { Top, Center, Bottom };
enum class Orientation { Portrait, Landscape };

enum FrameLine { FrameNone = 0, FrameLeft = 1, FrameTop = 2, FrameRight = 4, FrameBottom = 8, FrameAll = 15 };

struct ReportFont
{
    QString family = QStringLiteral("WenQuanYi Zen Hei");
    double sizePt = 10.0;
    bool bold = false;
    bool italic = false;
    bool underline = false;
    QColor color = Qt::black;

    bool operator==(const ReportFont &) const = default;
};

struct ReportFrame
{
    int lines = FrameNone; // FrameLine flags
    double widthPt = 0.5;
    QColor color = Qt::black;

    bool operator==(const ReportFrame &) const = default;
};

struct ReportObject
{
    ObjectType type = ObjectType::Text;
    QString name;
    QRectF geometry; // mm, relative to the band (or to the page's printable area)
    bool visible = true;
    ReportFont font;
    HAlign hAlign = HAlign::Left;
    VAlign vAlign = VAlign::Top;
    bool wordWrap = true;
    // Text that does not fit its cell is drawn in a smaller font (broken into lines first when
    // wrapping is on, or as a last resort when it is off) instead of being cut at the edge.
    bool shrinkToFit = false;
    ReportFrame frame;
    QColor fill; // invalid: no fill
    // Text: the text with [expressions]. Barcode: the data to encode (expressions allowed).
    QString text;
    // Picture: file path, relative to the template's folder or absolute.
    QString picturePath;
    bool keepAspectRatio = true;
    // Barcode: symbology name ("Code128", "Code39", "EAN13", "QRCode") and human-readable line.
    QString barcodeType = QStringLiteral("Code128");
    bool showBarcodeText = true;
    // Line: drawn from the top-left to the bottom-right corner of the geometry (a zero
    // height or width gives a horizontal or vertical line) with the frame's width and colour.

    bool operator==(const ReportObject &) const = default;
};

struct ReportBand
{
    BandType type = BandType::MasterData;
    QString name;
    double heightMm = 10.0;
    QString datasetName; // master data: user name of the dataset whose rows repeat it
    // Master data: when its dataset has no rows, the band is printed this many times with
    // empty values, so that a blank form has ruled rows to write in.
    int blankRows = 0;
    bool visible = true;
    QList<ReportObject> objects;

    bool operator==(const ReportBand &) const = default;
};

struct ReportPage
{
    QString name;
    QSizeF paperSizeMm = QSizeF(210.0, 297.0); // as the paper is named (portrait)
    Orientation orientation = Orientation::Portrait;
    QMarginsF marginsMm = QMarginsF(10.0, 10.0, 10.0, 10.0);
    QString printerName; // empty: the default printer
    QPointF printOffsetMm; // shift applied by the printer feed
    int copies = 1; // times each prepared page is emitted
    QString backgroundPicture; // designer/preview only, never printed
    QList<ReportBand> bands;
    QList<ReportObject> objects; // printed on every page, over the bands

    // The paper as laid out (width and height swapped for landscape).
    QSizeF pageSizeMm() const;
    QPageSize pageSize() const;
    // Area inside the margins, in page millimetres.
    QRectF printableRectMm() const;
    // Band indexes in the order the bands are laid out (and shown in the designer): report
    // title, page header, master data, summary, page footer; file order within each kind.
    QList<int> bandsInLayoutOrder() const;

    static QSizeF standardSizeMm(QPageSize::PageSizeId id);

    bool operator==(const ReportPage &) const = default;
};

// Where an object lives: band -1 for an object placed on the page itself.
struct ObjectRef
{
    int page = -1;
    int band = -1;
    int index = -1;
    bool isValid() const { return page >= 0 && index >= 0; }
    bool operator==(const ObjectRef &) const = default;
};

class ReportTemplate
{
public:
    static constexpr int FormatVersion = 1;
    static constexpr const char *FileSuffix = "qrt";

    QList<ReportPage> pages;

    // Loads a .qrt file. On failure returns false, leaves the template empty and sets
    // error (file name and, where known, line and column). Unknown elements and
    // attributes and unreadable values are skipped with a message in warnings.
    bool loadFile(const QString &path, QString *error = nullptr, QStringList *warnings = nullptr);
    bool loadData(const QByteArray &xml, const QString &sourceName, QString *error = nullptr,
                  QStringList *warnings = nullptr);
    // Writes atomically; the file name is remembered for relative paths and saveFile().
    bool saveFile(const QString &path, QString *error = nullptr);
    bool saveFile(QString *error = nullptr) { return saveFile(m_fileName, error); }
    QByteArray toXml() const;

    QString fileName() const { return m_fileName; }
    void setFileName(const QString &path) { m_fileName = path; }
    // Absolute path of a picture named relative to the template's folder.
    QString resolvePath(const QString &path) const;

    ReportObject *findObject(const QString &name);
    const ReportObject *findObject(const QString &name) const;
    ObjectRef findObjectRef(const QString &name) const;
    ReportObject *object(const ObjectRef &ref);
    const ReportObject *object(const ObjectRef &ref) const;
    // Removes the object; false when ref does not name one.
    bool removeObject(const ObjectRef &ref);
    // A name not yet used by any object, band or page: prefix followed by a number.
    QString uniqueName(const QString &prefix) const;

    // Every page of the template is emitted copies times (values below 1 count as 1).
    void setPageCopies(int copies);

    void clear();
    bool isEmpty() const { return pages.isEmpty(); }

    bool operator==(const ReportTemplate &o) const { return pages == o.pages; }

private:
    QString m_fileName;
};

// Names used in the file and by the designer's property panel.
QString objectTypeName(ObjectType type);
QString bandTypeName(BandType type);
// A new object of the type with the template's usual defaults.
ReportObject makeObject(ObjectType type, const QString &name, const QRectF &geometryMm);

} // namespace qelvo::report
