// Reading and writing the .qrt format.
#include "printing/report/ReportTemplate.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>
#include <cmath>

namespace qelvo::report {

namespace {

// Sizes beyond these are damage, not paper.
constexpr double MaxLengthMm = 10000.0;
// Upper bound for a page's copies attribute. The reader accepts values from 1 to this; anything
// else leaves the field as it was, which is 1 for a new page.
constexpr int MaxCopies = 999;
// Upper bound for a band's blankRows attribute. Values from 0 to this are accepted.
constexpr int MaxBlankRows = 999;

// Writes the shortest decimal text that reads back as the same double, so 210.0 becomes "210" and
// 0.1 stays "0.1" rather than a long rounded expansion.
QString numberText(double v)
{
    return QString::number(v, 'g', QLocale::FloatingPointShortest);
}

// Opaque colours are written as #rrggbb and translucent ones as #aarrggbb, so the alpha survives.
// QColor::fromString in the reader accepts both forms.
QString colorText(const QColor &c)
{
    return c.name(c.alpha() == 255 ? QColor::HexRgb : QColor::HexArgb);
}

// Spells booleans out in words. The reader also accepts 1 and 0, in any letter case.
QString boolText(bool b)
{
    return b ? QStringLiteral("true") : QStringLiteral("false");
}

// Indexed by the enum value, so these lists must stay in the order of HAlign and VAlign. Both
// writeObject and readObject rely on index and enum value matching.
const char *const HAlignNames[] = {"left", "center", "right", "justify"};
const char *const VAlignNames[] = {"top", "center", "bottom"};

// Turns FrameLine flags into a comma list in left, top, right, bottom order. For example, 5 (left
// and right) gives "left,right", 15 gives all four names rather than "all", and 0 gives "none".
QString frameText(int lines)
{
    QStringList parts;
    if (lines & FrameLeft)
        parts << QStringLiteral("left");
    if (lines & FrameTop)
        parts << QStringLiteral("top");
    if (lines & FrameRight)
        parts << QStringLiteral("right");
    if (lines & FrameBottom)
        parts << QStringLiteral("bottom");
    return parts.isEmpty() ? QStringLiteral("none") : parts.join(u',');
}

// Streams one .qrt document into a ReportTemplate. read() checks the root, then readPage, readBand
// and readObject each consume their element's attributes and children from the shared
// QXmlStreamReader. Problems are added through warn() without stopping the read.
class Reader
{
public:
    Reader(const QByteArray &data, const QString &source, QStringList *warnings)
        : m_xml(data)
        , m_source(source)
        , m_warnings(warnings)
    { }

    // Fills t and returns true, or returns false with error set. Pages read before a failure stay
    // in t, so the caller must discard t on false.
    bool read(ReportTemplate &t, QString *error);

private:
    // Prefixes each message with the source name and the reader's current line. Does nothing when
    // no warnings list was given.
    void warn(const QString &text)
    {
        if (m_warnings)
            m_warnings->append(QStringLiteral("“%1”第 %2 行：%3").arg(m_source).arg(m_xml.lineNumber()).arg(text));
    }
    // Consumes the current element and everything inside it, so the enclosing loop's next
    // readNextStartElement continues with the following sibling.
    void skipUnknownElement()
    {
        warn(QStringLiteral("跳过未知元素 <%1>").arg(m_xml.name().toString()));
        m_xml.skipCurrentElement();
    }
    // Reports a value that could not be used. Callers leave the target field unchanged, so it
    // keeps its default.
    void badValue(const QString &element, const QString &attr, const QString &value)
    {
        warn(QStringLiteral("<%1> 的属性 %2 的值“%3”无效，已忽略").arg(element, attr, value));
    }

    // Attribute helpers: each returns true when the attribute was one of the known names.
    bool number(const QString &el, const QXmlStreamAttribute &a, const char *name, double &out,
                double min = -MaxLengthMm, double max = MaxLengthMm);
    bool integer(const QString &el, const QXmlStreamAttribute &a, const char *name, int &out, int min, int max);
    bool boolean(const QString &el, const QXmlStreamAttribute &a, const char *name, bool &out);
    bool color(const QString &el, const QXmlStreamAttribute &a, const char *name, QColor &out, bool allowNone);
    bool text(const QXmlStreamAttribute &a, const char *name, QString &out);

    void readPage(ReportPage &page);
    void readBand(ReportBand &band);
    bool isObjectElement(ObjectType &type) const;
    void readObject(ObjectType type, ReportObject &o);

    // The one parser shared by all read functions; its position in the document is the only state
    // passed between them.
    QXmlStreamReader m_xml;
    QString m_source;
    QStringList *m_warnings;
};

// Rejects text that is not a finite number or lies outside min..max. For example, fontSize "0.5"
// with min 1 is reported and the font keeps 10 pt. Returns true even then, so the caller's chain
// of checks stops at this name.
bool Reader::number(const QString &el, const QXmlStreamAttribute &a, const char *name, double &out, double min,
                    double max)
{
    if (a.name() != QLatin1StringView(name))
        return false;
    bool ok = false;
    const double v = a.value().toDouble(&ok);
    if (ok && std::isfinite(v) && v >= min && v <= max)
        out = v;
    else
        badValue(el, a.name().toString(), a.value().toString());
    return true;
}

// toInt fails on "2.5" or an empty value; these are reported like out-of-range numbers and the
// field is left unchanged.
bool Reader::integer(const QString &el, const QXmlStreamAttribute &a, const char *name, int &out, int min, int max)
{
    if (a.name() != QLatin1StringView(name))
        return false;
    bool ok = false;
    const int v = a.value().toInt(&ok);
    if (ok && v >= min && v <= max)
        out = v;
    else
        badValue(el, a.name().toString(), a.value().toString());
    return true;
}

bool Reader::boolean(const QString &el, const QXmlStreamAttribute &a, const char *name, bool &out)
{
    if (a.name() != QLatin1StringView(name))
        return false;
    // Trimmed and lower-cased first, so " TRUE " and "1" both give true.
    const QString v = a.value().toString().trimmed().toLower();
    if (v == u"true" || v == u"1")
        out = true;
    else if (v == u"false" || v == u"0")
        out = false;
    else
        badValue(el, a.name().toString(), a.value().toString());
    return true;
}

bool Reader::color(const QString &el, const QXmlStreamAttribute &a, const char *name, QColor &out, bool allowNone)
{
    if (a.name() != QLatin1StringView(name))
        return false;
    const QString v = a.value().toString().trimmed();
    // Only fill allows this. There, an empty value or "none" stores an invalid QColor, meaning no
    // fill. For fontColor and frameColor such a value falls through to fromString, fails and is
    // reported.
    if (allowNone && (v.isEmpty() || v == u"none")) {
        out = QColor();
        return true;
    }
    const QColor c = QColor::fromString(v);
    if (c.isValid())
        out = c;
    else
        badValue(el, a.name().toString(), a.value().toString());
    return true;
}

// Takes the value verbatim, with no check or trimming.
bool Reader::text(const QXmlStreamAttribute &a, const char *name, QString &out)
{
    if (a.name() != QLatin1StringView(name))
        return false;
    out = a.value().toString();
    return true;
}

bool Reader::read(ReportTemplate &t, QString *error)
{
    // Builds the error text from the reader's current line and column, so it must run before the
    // reader moves on.
    auto fail = [&](const QString &why) {
        if (error)
            *error = QStringLiteral("报表文件“%1”第 %2 行第 %3 列有误：%4")
                         .arg(m_source)
                         .arg(m_xml.lineNumber())
                         .arg(m_xml.columnNumber())
                         .arg(why);
        return false;
    };

    // A document with no root element ends here, with the parser's error if it has one and
    // otherwise the no-content message.
    if (!m_xml.readNextStartElement())
        return fail(m_xml.hasError() ? m_xml.errorString() : QStringLiteral("文件中没有报表内容"));
    if (m_xml.name() != u"report")
        return fail(QStringLiteral("根元素是 <%1>，不是 <report>").arg(m_xml.name().toString()));

    const QXmlStreamAttributes rootAttrs = m_xml.attributes();
    // A missing or newer version only produces a warning. The file is still read, and anything not
    // understood is skipped by the usual unknown-element and unknown-attribute paths.
    if (!rootAttrs.hasAttribute(QStringLiteral("version"))) {
        warn(QStringLiteral("<report> 没有 version 属性"));
    } else {
        bool ok = false;
        const int version = rootAttrs.value(QStringLiteral("version")).toInt(&ok);
        if (!ok || version < 1)
            badValue(QStringLiteral("report"), QStringLiteral("version"),
                     rootAttrs.value(QStringLiteral("version")).toString());
        else if (version > ReportTemplate::FormatVersion)
            warn(QStringLiteral("文件版本 %1 比本程序支持的版本 %2 新，不认识的部分将被跳过")
                     .arg(version)
                     .arg(ReportTemplate::FormatVersion));
    }
    for (const QXmlStreamAttribute &a : rootAttrs)
        if (a.name() != u"version")
            warn(QStringLiteral("跳过 <report> 的未知属性 %1").arg(a.name().toString()));

    // Reads each child of <report> in turn. The loop ends at </report> or on a parser error, which
    // is checked right after.
    while (m_xml.readNextStartElement()) {
        if (m_xml.name() == u"page") {
            ReportPage page;
            readPage(page);
            t.pages.append(page);
        } else {
            skipUnknownElement();
        }
    }
    if (m_xml.hasError())
        return fail(m_xml.errorString());
    // Anything after the root element other than comments and white space is damage too.
    while (!m_xml.atEnd()) {
        m_xml.readNext();
        if (m_xml.hasError())
            return fail(m_xml.errorString());
    }
    return true;
}

void Reader::readPage(ReportPage &page)
{
    const QString el = QStringLiteral("page");
    // Locals start from the page's defaults, so absent attributes keep them. Margins and offsets
    // are stored only after all attributes are read, so the margin check sees the final paper size
    // and orientation whatever the attribute order.
    double w = page.paperSizeMm.width(), h = page.paperSizeMm.height();
    double ml = page.marginsMm.left(), mt = page.marginsMm.top(), mr = page.marginsMm.right(),
           mb = page.marginsMm.bottom();
    double ox = 0, oy = 0;
    for (const QXmlStreamAttribute &a : m_xml.attributes()) {
        // Each helper returns true once it recognises the attribute name, so the chain stops at
        // the first match and the loop moves to the next attribute. Paper sides must be at least 1
        // mm and margins at least 0.
        if (text(a, "name", page.name) || number(el, a, "paperWidth", w, 1, MaxLengthMm)
            || number(el, a, "paperHeight", h, 1, MaxLengthMm) || number(el, a, "marginLeft", ml, 0)
            || number(el, a, "marginTop", mt, 0) || number(el, a, "marginRight", mr, 0)
            || number(el, a, "marginBottom", mb, 0) || text(a, "printer", page.printerName)
            || number(el, a, "offsetX", ox) || number(el, a, "offsetY", oy)
            || integer(el, a, "copies", page.copies, 1, MaxCopies) || text(a, "background", page.backgroundPicture))
            continue;
        if (a.name() == u"orientation") {
            if (a.value() == u"portrait")
                page.orientation = Orientation::Portrait;
            else if (a.value() == u"landscape")
                page.orientation = Orientation::Landscape;
            else
                badValue(el, a.name().toString(), a.value().toString());
            continue;
        }
        warn(QStringLiteral("跳过 <page> 的未知属性 %1").arg(a.name().toString()));
    }
    // Must be set before pageSizeMm(), which reads it and swaps the sides for landscape.
    page.paperSizeMm = QSizeF(w, h);
    // Margins that leave no room are damage; keep the page usable.
    const QSizeF s = page.pageSizeMm();
    // Checked against the laid-out size. An A4 page in landscape is 297 by 210 mm, so top and
    // bottom margins of 110 mm each (220 ≥ 210) reset all four margins to 0, not just the
    // offending pair.
    if (ml + mr >= s.width() || mt + mb >= s.height()) {
        warn(QStringLiteral("页边距大于纸张，已改为 0"));
        ml = mt = mr = mb = 0;
    }
    page.marginsMm = QMarginsF(ml, mt, mr, mb);
    page.printOffsetMm = QPointF(ox, oy);

    // A page may contain bands and page-level objects in any order. Each kind is appended to its
    // own list in file order.
    while (m_xml.readNextStartElement()) {
        ObjectType type;
        if (m_xml.name() == u"band") {
            ReportBand band;
            readBand(band);
            page.bands.append(band);
        } else if (isObjectElement(type)) {
            ReportObject o;
            readObject(type, o);
            page.objects.append(o);
        } else {
            skipUnknownElement();
        }
    }
}

void Reader::readBand(ReportBand &band)
{
    const QString el = QStringLiteral("band");
    for (const QXmlStreamAttribute &a : m_xml.attributes()) {
        // Height must be between 0 and MaxLengthMm, and blankRows between 0 and 999.
        if (text(a, "name", band.name) || number(el, a, "height", band.heightMm, 0)
            || text(a, "dataset", band.datasetName) || boolean(el, a, "visible", band.visible)
            || integer(el, a, "blankRows", band.blankRows, 0, MaxBlankRows))
            continue;
        if (a.name() == u"type") {
            bool known = false;
            // Compared with the names bandTypeName gives, which are also what toXml writes, so
            // reading and writing stay in step. An unmatched value leaves the type the band had,
            // MasterData for a new band.
            for (BandType t : {BandType::ReportTitle, BandType::PageHeader, BandType::MasterData, BandType::PageFooter,
                               BandType::Summary}) {
                if (a.value() == bandTypeName(t)) {
                    band.type = t;
                    known = true;
                }
            }
            if (!known)
                badValue(el, a.name().toString(), a.value().toString());
            continue;
        }
        warn(QStringLiteral("跳过 <band> 的未知属性 %1").arg(a.name().toString()));
    }
    // Only object elements are accepted inside a band; nested bands or anything else are skipped
    // with a warning.
    while (m_xml.readNextStartElement()) {
        ObjectType type;
        if (isObjectElement(type)) {
            ReportObject o;
            readObject(type, o);
            band.objects.append(o);
        } else {
            skipUnknownElement();
        }
    }
}

// Matches the current element name against objectTypeName for each type. type is set only when
// true is returned.
bool Reader::isObjectElement(ObjectType &type) const
{
    for (ObjectType t :
         {ObjectType::Text, ObjectType::Line, ObjectType::Rectangle, ObjectType::Picture, ObjectType::Barcode}) {
        if (m_xml.name() == objectTypeName(t)) {
            type = t;
            return true;
        }
    }
    return false;
}

void Reader::readObject(ObjectType type, ReportObject &o)
{
    o.type = type;
    const QString el = objectTypeName(type);
    // Geometry parts are collected and combined once at the end. Width and height may not be
    // negative; x and y may be.
    double x = 0, y = 0, w = 0, h = 0;
    for (const QXmlStreamAttribute &a : m_xml.attributes()) {
        // fontSize is limited to 1..500 points and frameWidth to 0..100. fill is the only colour
        // that accepts "none".
        if (text(a, "name", o.name) || number(el, a, "x", x) || number(el, a, "y", y) || number(el, a, "width", w, 0)
            || number(el, a, "height", h, 0) || boolean(el, a, "visible", o.visible)
            || text(a, "fontFamily", o.font.family) || number(el, a, "fontSize", o.font.sizePt, 1, 500)
            || boolean(el, a, "bold", o.font.bold) || boolean(el, a, "italic", o.font.italic)
            || boolean(el, a, "underline", o.font.underline) || color(el, a, "fontColor", o.font.color, false)
            || boolean(el, a, "wordWrap", o.wordWrap) || boolean(el, a, "shrinkToFit", o.shrinkToFit)
            || number(el, a, "frameWidth", o.frame.widthPt, 0, 100) || color(el, a, "frameColor", o.frame.color, false)
            || color(el, a, "fill", o.fill, true))
            continue;
        // Picture and barcode attributes are known only on their own element type. On other types
        // the && skips the helper call, and the attribute ends in the unknown-attribute warning.
        if (type == ObjectType::Picture
            && (text(a, "file", o.picturePath) || boolean(el, a, "keepAspectRatio", o.keepAspectRatio)))
            continue;
        if (type == ObjectType::Barcode
            && (text(a, "symbology", o.barcodeType) || boolean(el, a, "showText", o.showBarcodeText)))
            continue;
        // The value's index in the name list becomes the enum value. For example, vAlign "bottom"
        // is index 2, which is VAlign::Bottom.
        if (a.name() == u"hAlign" || a.name() == u"vAlign") {
            const bool horizontal = a.name() == u"hAlign";
            const auto *names = horizontal ? HAlignNames : VAlignNames;
            const int count = horizontal ? 4 : 3;
            int found = -1;
            for (int i = 0; i < count; ++i)
                if (a.value() == QLatin1StringView(names[i]))
                    found = i;
            if (found < 0)
                badValue(el, a.name().toString(), a.value().toString());
            else if (horizontal)
                o.hAlign = HAlign(found);
            else
                o.vAlign = VAlign(found);
            continue;
        }
        // Accepts a comma list of side names or "all", case-sensitive, with spaces allowed around
        // the commas. For example, "left, bottom" gives 1|8 = 9. One unknown part rejects the
        // whole value and keeps the previous frame, while an empty value gives no frame.
        if (a.name() == u"frame") {
            int lines = 0;
            bool ok = true;
            const QString v = a.value().toString().trimmed();
            if (v != u"none") {
                for (const QString &part : v.split(u',', Qt::SkipEmptyParts)) {
                    const QString p = part.trimmed();
                    if (p == u"left")
                        lines |= FrameLeft;
                    else if (p == u"top")
                        lines |= FrameTop;
                    else if (p == u"right")
                        lines |= FrameRight;
                    else if (p == u"bottom")
                        lines |= FrameBottom;
                    else if (p == u"all")
                        lines |= FrameAll;
                    else
                        ok = false;
                }
            }
            if (ok)
                o.frame.lines = lines;
            else
                badValue(el, a.name().toString(), a.value().toString());
            continue;
        }
        warn(QStringLiteral("跳过 <%1> 的未知属性 %2").arg(el, a.name().toString()));
    }
    o.geometry = QRectF(x, y, w, h);

    // The content of text and barcode objects is the element's text.
    QString content;
    // Collects character data until this object's own end tag. Nested elements are skipped whole,
    // so the first end element seen is the object's. White space is kept, so the text is stored
    // exactly as written.
    while (!m_xml.atEnd()) {
        m_xml.readNext();
        if (m_xml.isEndElement())
            break;
        if (m_xml.isCharacters())
            content += m_xml.text();
        else if (m_xml.isStartElement())
            skipUnknownElement();
    }
    // Only text and barcode objects keep their content. Text inside other types is dropped, with a
    // warning unless it is only white space.
    if (type == ObjectType::Text || type == ObjectType::Barcode)
        o.text = content;
    else if (!content.trimmed().isEmpty())
        warn(QStringLiteral("跳过 <%1> 中的文字").arg(el));
}

// Writes one object as an element named after its type. d supplies the defaults that attributes
// are compared against. These match what readObject starts from, so an omitted attribute reloads
// to the same value.
void writeObject(QXmlStreamWriter &w, const ReportObject &o)
{
    const ReportObject d;
    w.writeStartElement(objectTypeName(o.type));
    // Name and geometry are written for every object, even when empty or zero.
    w.writeAttribute(QStringLiteral("name"), o.name);
    w.writeAttribute(QStringLiteral("x"), numberText(o.geometry.x()));
    w.writeAttribute(QStringLiteral("y"), numberText(o.geometry.y()));
    w.writeAttribute(QStringLiteral("width"), numberText(o.geometry.width()));
    w.writeAttribute(QStringLiteral("height"), numberText(o.geometry.height()));
    if (o.visible != d.visible)
        w.writeAttribute(QStringLiteral("visible"), boolText(o.visible));
    // Text-bearing objects always spell out their look; the others only what differs.
    const bool full = o.type == ObjectType::Text || o.type == ObjectType::Barcode;
    if (full || o.font.family != d.font.family)
        w.writeAttribute(QStringLiteral("fontFamily"), o.font.family);
    if (full || o.font.sizePt != d.font.sizePt)
        w.writeAttribute(QStringLiteral("fontSize"), numberText(o.font.sizePt));
    // Font style flags default to false, so only true is ever written.
    if (o.font.bold)
        w.writeAttribute(QStringLiteral("bold"), boolText(true));
    if (o.font.italic)
        w.writeAttribute(QStringLiteral("italic"), boolText(true));
    if (o.font.underline)
        w.writeAttribute(QStringLiteral("underline"), boolText(true));
    if (o.font.color != d.font.color)
        w.writeAttribute(QStringLiteral("fontColor"), colorText(o.font.color));
    // The enum value indexes the name list, which is why those lists must follow the enum order.
    if (full || o.hAlign != d.hAlign)
        w.writeAttribute(QStringLiteral("hAlign"), QLatin1StringView(HAlignNames[int(o.hAlign)]));
    if (full || o.vAlign != d.vAlign)
        w.writeAttribute(QStringLiteral("vAlign"), QLatin1StringView(VAlignNames[int(o.vAlign)]));
    if (full || o.wordWrap != d.wordWrap)
        w.writeAttribute(QStringLiteral("wordWrap"), boolText(o.wordWrap));
    if (o.shrinkToFit)
        w.writeAttribute(QStringLiteral("shrinkToFit"), boolText(true));
    if (o.frame.lines != d.frame.lines)
        w.writeAttribute(QStringLiteral("frame"), frameText(o.frame.lines));
    if (o.frame.widthPt != d.frame.widthPt)
        w.writeAttribute(QStringLiteral("frameWidth"), numberText(o.frame.widthPt));
    if (o.frame.color != d.frame.color)
        w.writeAttribute(QStringLiteral("frameColor"), colorText(o.frame.color));
    // An invalid fill means no fill and is left out. The reader's default for fill is also
    // invalid, so the round trip holds.
    if (o.fill.isValid())
        w.writeAttribute(QStringLiteral("fill"), colorText(o.fill));
    // Picture and barcode settings are always written for their own type, whether or not they are
    // defaults.
    if (o.type == ObjectType::Picture) {
        w.writeAttribute(QStringLiteral("file"), o.picturePath);
        w.writeAttribute(QStringLiteral("keepAspectRatio"), boolText(o.keepAspectRatio));
    }
    if (o.type == ObjectType::Barcode) {
        w.writeAttribute(QStringLiteral("symbology"), o.barcodeType);
        w.writeAttribute(QStringLiteral("showText"), boolText(o.showBarcodeText));
    }
    // Written as element text, escaped by the writer. An empty text leaves the element without
    // content, which reads back as an empty string.
    if ((o.type == ObjectType::Text || o.type == ObjectType::Barcode) && !o.text.isEmpty())
        w.writeCharacters(o.text);
    w.writeEndElement();
}

} // namespace

// Parses into a separate template so that a failure partway through cannot leave half-read pages.
// On failure pages is cleared; on success it is replaced. The remembered file name is not touched
// here.
bool ReportTemplate::loadData(const QByteArray &xml, const QString &sourceName, QString *error, QStringList *warnings)
{
    ReportTemplate loaded;
    Reader reader(xml, sourceName, warnings);
    if (!reader.read(loaded, error)) {
        pages.clear();
        return false;
    }
    pages = loaded.pages;
    return true;
}

bool ReportTemplate::loadFile(const QString &path, QString *error, QStringList *warnings)
{
    // A failed load leaves nothing behind that could be saved over another file.
    m_fileName.clear();
    QFile file(path);
    // An open failure also clears pages, just as a failed parse does.
    if (!file.open(QIODevice::ReadOnly)) {
        pages.clear();
        if (error)
            *error = QStringLiteral("无法打开报表文件“%1”：%2").arg(path, file.errorString());
        return false;
    }
    if (!loadData(file.readAll(), path, error, warnings))
        return false;
    // Stored only after a successful load, and made absolute so that relative picture paths and
    // the argument-less saveFile() don't depend on the current folder.
    m_fileName = QFileInfo(path).absoluteFilePath();
    return true;
}

// Serialises every page, band and object in list order under a single <report> root that carries
// FormatVersion. The output is indented one space per level.
QByteArray ReportTemplate::toXml() const
{
    QByteArray out;
    QXmlStreamWriter w(&out);
    w.setAutoFormatting(true);
    w.setAutoFormattingIndent(1);
    w.writeStartDocument();
    w.writeStartElement(QStringLiteral("report"));
    w.writeAttribute(QStringLiteral("version"), QString::number(FormatVersion));
    for (const ReportPage &p : pages) {
        w.writeStartElement(QStringLiteral("page"));
        // Page attributes are written even at their defaults, including an empty printer name.
        // Only the background is left out when empty.
        w.writeAttribute(QStringLiteral("name"), p.name);
        w.writeAttribute(QStringLiteral("paperWidth"), numberText(p.paperSizeMm.width()));
        w.writeAttribute(QStringLiteral("paperHeight"), numberText(p.paperSizeMm.height()));
        w.writeAttribute(QStringLiteral("orientation"),
                         p.orientation == Orientation::Landscape ? QStringLiteral("landscape")
                                                                 : QStringLiteral("portrait"));
        w.writeAttribute(QStringLiteral("marginLeft"), numberText(p.marginsMm.left()));
        w.writeAttribute(QStringLiteral("marginTop"), numberText(p.marginsMm.top()));
        w.writeAttribute(QStringLiteral("marginRight"), numberText(p.marginsMm.right()));
        w.writeAttribute(QStringLiteral("marginBottom"), numberText(p.marginsMm.bottom()));
        w.writeAttribute(QStringLiteral("printer"), p.printerName);
        w.writeAttribute(QStringLiteral("offsetX"), numberText(p.printOffsetMm.x()));
        w.writeAttribute(QStringLiteral("offsetY"), numberText(p.printOffsetMm.y()));
        w.writeAttribute(QStringLiteral("copies"), QString::number(p.copies));
        if (!p.backgroundPicture.isEmpty())
            w.writeAttribute(QStringLiteral("background"), p.backgroundPicture);
        // Bands are written before page-level objects. The reader accepts either order and keeps
        // the order within each list.
        for (const ReportBand &b : p.bands) {
            w.writeStartElement(QStringLiteral("band"));
            w.writeAttribute(QStringLiteral("type"), bandTypeName(b.type));
            w.writeAttribute(QStringLiteral("name"), b.name);
            w.writeAttribute(QStringLiteral("height"), numberText(b.heightMm));
            // Dataset, blank rows and the hidden flag are written only when they differ from a new
            // band's defaults.
            if (!b.datasetName.isEmpty())
                w.writeAttribute(QStringLiteral("dataset"), b.datasetName);
            if (b.blankRows > 0)
                w.writeAttribute(QStringLiteral("blankRows"), QString::number(b.blankRows));
            if (!b.visible)
                w.writeAttribute(QStringLiteral("visible"), boolText(false));
            for (const ReportObject &o : b.objects)
                writeObject(w, o);
            w.writeEndElement();
        }
        for (const ReportObject &o : p.objects)
            writeObject(w, o);
        w.writeEndElement();
    }
    w.writeEndElement();
    w.writeEndDocument();
    return out;
}

bool ReportTemplate::saveFile(const QString &path, QString *error)
{
    // An empty path fails without touching the disk. This happens, for example, when saveFile() is
    // called on a template never loaded or saved.
    if (path.isEmpty()) {
        if (error)
            *error = QStringLiteral("没有指定报表文件名");
        return false;
    }
    // QSaveFile writes to a temporary file and replaces path only on commit, so a failed write or
    // commit leaves any existing file as it was.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(toXml()) < 0 || !file.commit()) {
        if (error)
            *error = QStringLiteral("无法保存报表文件“%1”：%2").arg(path, file.errorString());
        return false;
    }
    // The remembered name changes only after a successful save, so a failed save keeps pointing at
    // the previous file.
    m_fileName = QFileInfo(path).absoluteFilePath();
    return true;
}

} // namespace qelvo::report
