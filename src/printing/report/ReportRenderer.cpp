/*
 * Turns a ReportTemplate and its named datasets into ReportDocument pages made of PageItems, which
 * are positioned in millimetres and drawn later by PaintObject. run walks each template page
 * through renderTemplatePage. That function opens a page with startPage, stacks the master-data
 * and summary bands through a place step that breaks pages, and closes each page with finishPage,
 * which adds the footers, the page-level objects and the copies. drawBand and drawObject expand
 * each object's text through resolve, which reads the per-run state m_pageNumber, m_line and
 * m_totalPages. When a text asks for the page count, a first pass with m_countOnly set lays
 * everything out without producing items.
 */
#include "printing/report/ReportRenderer.h"

#include "printing/report/ReportPainter.h"

#include <QDateTime>
#include <QFileInfo>

namespace qelvo::report {

// Layout state for one template page while it is being laid out; it is reused for each physical
// page that template page produces.
struct ReportRenderer::PageState
{
    int templateIndex = 0;
    const ReportPage *page = nullptr;
    QRectF printable; // mm
    double bottomLimit = 0; // mm: where the page footer starts
    double cursor = 0; // mm: top of the next band
    double bodyTop = 0; // mm: below the page header
    QImage background;
    QList<PageItem> items;
};

ReportRenderer::ReportRenderer(const ReportTemplate &templ, const QHash<QString, ReportDataset> &datasets,
                               QHash<QString, ReportText> &texts, QStringList *warnings)
    : m_templ(templ)
    , m_datasets(datasets)
    , m_texts(texts)
    , m_warnings(warnings)
{ }

ReportRenderer::~ReportRenderer() = default;

void ReportRenderer::warnOnce(const QString &key, const QString &message)
{
    // The key rather than the message decides repetition, so a problem hit on every row or page is
    // reported once per run.
    if (m_warned.contains(key))
        return;
    m_warned.insert(key);
    if (m_warnings)
        m_warnings->append(message);
}

const ReportDataset *ReportRenderer::findDataset(const QString &name) const
{
    // An exact name wins; otherwise the first case-insensitive match is used, and which one that
    // is stays unspecified when several names differ only by case, because QHash has no fixed
    // order.
    auto it = m_datasets.constFind(name);
    if (it != m_datasets.cend())
        return &*it;
    for (auto i = m_datasets.cbegin(); i != m_datasets.cend(); ++i)
        if (i.key().compare(name, Qt::CaseInsensitive) == 0)
            return &*i;
    return nullptr;
}

QVariant ReportRenderer::resolve(const QString &dataset, const QString &field, const QString &rowDataset, int row) const
{
    // An empty dataset name means a built-in variable, matched case-insensitively; unknown names
    // give a null QVariant.
    if (dataset.isEmpty()) {
        if (field.compare(u"Page", Qt::CaseInsensitive) == 0)
            return m_pageNumber;
        if (field.compare(u"Line", Qt::CaseInsensitive) == 0)
            return m_line;
        // Zero unless needsPageCount triggered the counting pass in run.
        if (field.compare(u"TotalPages", Qt::CaseInsensitive) == 0)
            return m_totalPages;
        if (field.compare(u"IsLastPage", Qt::CaseInsensitive) == 0)
            return m_pageNumber == m_totalPages;
        if (field.compare(u"Date", Qt::CaseInsensitive) == 0)
            return QDate::currentDate();
        if (field.compare(u"Time", Qt::CaseInsensitive) == 0)
            return QTime::currentTime().toString(QStringLiteral("HH:mm:ss"));
        return QVariant();
    }
    const ReportDataset *ds = findDataset(dataset);
    if (!ds)
        return QVariant();
    // The master band's own dataset at its current row, every other one at its first row.
    const int r = dataset.compare(rowDataset, Qt::CaseInsensitive) == 0 ? row : 0;
    return ds->value(r, field);
}

const ReportText &ReportRenderer::parsedText(const QString &text)
{
    // The cache belongs to the caller and lives beyond this renderer, so each distinct source text
    // is parsed once across runs.
    auto it = m_texts.find(text);
    if (it == m_texts.end())
        it = m_texts.insert(text, ReportText(text));
    return *it;
}

const QImage &ReportRenderer::picture(const QString &path, const QString &objectName)
{
    auto it = m_pictures.find(path);
    if (it == m_pictures.end()) {
        QImage image = LoadPicture(path);
        // Failed loads are cached as null images too, so a bad path is read and reported only
        // once.
        if (image.isNull())
            warnOnce(QStringLiteral("picture:") + path,
                     QStringLiteral("对象“%1”的图片“%2”无法读取").arg(objectName, path));
        it = m_pictures.insert(path, image);
    }
    return *it;
}

bool ReportRenderer::mentionsPageCount(const ReportObject &o)
{
    // Only text and barcode objects have expanded text; pictures, lines and rectangles never ask
    // for variables.
    if (o.type != ObjectType::Text && o.type != ObjectType::Barcode)
        return false;
    const ReportText &t = parsedText(o.text);
    return t.usesVariable(u"TotalPages") || t.usesVariable(u"IsLastPage");
}

// Whether any text asks how many pages there are; only then is the report laid out twice.
bool ReportRenderer::needsPageCount()
{
    for (const ReportPage &p : m_templ.pages) {
        for (const ReportObject &o : p.objects)
            if (mentionsPageCount(o))
                return true;
        for (const ReportBand &b : p.bands)
            for (const ReportObject &o : b.objects)
                if (mentionsPageCount(o))
                    return true;
    }
    return false;
}

void ReportRenderer::run(ReportDocument &document)
{
    // Both passes must make identical layout decisions, since they run the same code and only
    // m_countOnly differs.
    if (needsPageCount()) {
        // A first pass without drawing counts the pages; the layout does not depend on the text.
        ReportDocument scratch;
        m_countOnly = true;
        for (int i = 0; i < m_templ.pages.size(); ++i)
            renderTemplatePage(i, scratch);
        m_countOnly = false;
        // m_pageNumber keeps counting across template pages, so TotalPages is the total for all of
        // them; copies are appended without advancing the number, so they are not counted.
        m_totalPages = m_pageNumber;
        m_pageNumber = 0;
        // Page and Line restart for the real pass, but the warnings already issued stay in
        // m_warned and are not repeated.
        m_line = 0;
    }
    for (int i = 0; i < m_templ.pages.size(); ++i)
        renderTemplatePage(i, document);
}

void ReportRenderer::startPage(PageState &s, bool firstPage)
{
    ++m_pageNumber;
    s.items.clear();
    s.cursor = s.printable.top();
    // The report title opens the first page, above the page header.
    for (int i : s.page->bandsInLayoutOrder()) {
        const ReportBand &band = s.page->bands[i];
        if (band.visible && (band.type == BandType::PageHeader || (firstPage && band.type == BandType::ReportTitle))) {
            drawBand(s, band, s.cursor, QString(), 0);
            s.cursor += band.heightMm;
        }
    }
    // bodyTop records where the body starts, so place can tell a page that already holds a body
    // band from an empty one.
    s.bodyTop = s.cursor;
}

void ReportRenderer::finishPage(PageState &s, ReportDocument &document)
{
    double y = s.bottomLimit;
    // Footers are stacked downward from bottomLimit in stored order; renderTemplatePage reserved
    // their total height, so they end at the printable bottom.
    for (const ReportBand &band : s.page->bands) {
        if (band.type == BandType::PageFooter && band.visible) {
            drawBand(s, band, y, QString(), 0);
            y += band.heightMm;
        }
    }
    // Objects placed on the page itself lie over the bands, on every page.
    const FieldResolver fields = [this](const QString &ds, const QString &f) { return resolve(ds, f, QString(), 0); };
    for (const ReportObject &o : s.page->objects) {
        if (o.visible && !m_countOnly)
            drawObject(s.items, o, o.geometry.translated(s.printable.topLeft()), fields);
    }

    PreparedPage prepared;
    prepared.sizeMm = s.page->pageSizeMm();
    prepared.items = std::move(s.items);
    // After the move s.items is reassigned, so the next page starts from a defined empty list.
    s.items = QList<PageItem>();
    prepared.background = s.background;
    prepared.printOffsetMm = s.page->printOffsetMm;
    prepared.printerName = s.page->printerName;
    prepared.templatePage = s.templateIndex;
    // The copy count is clamped to 1..999; each copy appends the same prepared page.
    const int copies = qBound(1, s.page->copies, 999);
    for (int c = 0; c < copies; ++c)
        document.pages.append(prepared);
}

void ReportRenderer::renderTemplatePage(int pageIndex, ReportDocument &document)
{
    PageState s;
    s.templateIndex = pageIndex;
    s.page = &m_templ.pages[pageIndex];
    s.printable = s.page->printableRectMm();
    // Sums every visible footer so that bottomLimit reserves room for all of them on each page.
    double footer = 0;
    for (const ReportBand &band : s.page->bands)
        if (band.type == BandType::PageFooter && band.visible)
            footer += band.heightMm;
    s.bottomLimit = s.printable.bottom() - footer;
    if (!s.page->backgroundPicture.isEmpty()) {
        const QString path = m_templ.resolvePath(s.page->backgroundPicture);
        s.background = picture(path, s.page->name);
    }

    startPage(s, true);

    // Moves to a fresh page when the band does not fit; a band taller than an empty page
    // is printed anyway (cut off) so that layout always moves on.
    auto place = [&](double height) {
        // For example, with bottomLimit 280 and the cursor at 270, a 15 mm band makes 285 and
        // breaks the page, unless the cursor is still at bodyTop. The 1e-6 absorbs rounding in the
        // summed heights.
        if (s.cursor + height > s.bottomLimit + 1e-6 && s.cursor > s.bodyTop + 1e-6) {
            finishPage(s, document);
            startPage(s, false);
        }
    };

    for (const ReportBand &band : s.page->bands) {
        if (band.type != BandType::MasterData || !band.visible)
            continue;
        if (band.datasetName.isEmpty()) {
            m_line = 1;
            place(band.heightMm);
            drawBand(s, band, s.cursor, QString(), 0);
            s.cursor += band.heightMm;
            continue;
        }
        const ReportDataset *ds = findDataset(band.datasetName);
        // An unbound dataset skips the band with a warning and does not abort the run.
        if (!ds) {
            warnOnce(QStringLiteral("dataset:") + band.datasetName,
                     QStringLiteral("数据带“%1”的数据集“%2”没有绑定").arg(band.name, band.datasetName));
            continue;
        }
        for (int row = 0; row < ds->rowCount(); ++row) {
            m_line = row + 1;
            place(band.heightMm);
            drawBand(s, band, s.cursor, band.datasetName, row);
            s.cursor += band.heightMm;
        }
        // No rows: empty rows to write in (row -1 reads as empty values).
        for (int row = 0; ds->rowCount() == 0 && row < qMin(band.blankRows, 999); ++row) {
            m_line = row + 1;
            place(band.heightMm);
            drawBand(s, band, s.cursor, band.datasetName, -1);
            s.cursor += band.heightMm;
        }
    }
    // Summary bands print after every master band, in stored order, with Line reading 0.
    m_line = 0;
    for (const ReportBand &band : s.page->bands) {
        if (band.type == BandType::Summary && band.visible) {
            place(band.heightMm);
            drawBand(s, band, s.cursor, QString(), 0);
            s.cursor += band.heightMm;
        }
    }
    finishPage(s, document);
}

void ReportRenderer::drawBand(PageState &s, const ReportBand &band, double top, const QString &rowDataset, int row)
{
    if (m_countOnly)
        return;
    // rowDataset is captured by reference; this is valid because the resolver is used only inside
    // the drawObject calls below, before this function returns.
    const FieldResolver fields
        = [this, &rowDataset, row](const QString &ds, const QString &f) { return resolve(ds, f, rowDataset, row); };
    // Band objects are positioned relative to the printable left edge and the band's top in page
    // millimetres.
    const QPointF origin(s.printable.left(), top);
    for (const ReportObject &o : band.objects) {
        if (o.visible)
            drawObject(s.items, o, o.geometry.translated(origin), fields);
    }
}

void ReportRenderer::drawObject(QList<PageItem> &items, const ReportObject &o, const QRectF &rectMm,
                                const FieldResolver &fields)
{
    QString text;
    if (o.type == ObjectType::Text || o.type == ObjectType::Barcode) {
        const ReportText &t = parsedText(o.text);
        // The problem is reported, but the text is still expanded and printed.
        if (!t.isValid())
            warnOnce(QStringLiteral("expr:") + o.name + u'\n' + o.text,
                     QStringLiteral("对象“%1”的表达式有误，按原文打印：%2").arg(o.name, t.errorString()));
        text = t.expand(fields);
    }
    if (o.type == ObjectType::Picture) {
        // A picture object without a file is an empty frame, not a problem to report.
        items.append(PageItem{
            o, rectMm, text, o.picturePath.isEmpty() ? QImage() : picture(m_templ.resolvePath(o.picturePath), o.name)});
        return;
    }
    if (o.type == ObjectType::Barcode) {
        // The bars are an item of their own so that a code that cannot be encoded is reported here.
        ReportObject frameOnly = o;
        frameOnly.type = ObjectType::Rectangle;
        items.append(PageItem{frameOnly, rectMm, QString(), QImage()});
        QString error;
        // Empty expanded text leaves just the frame and is not reported as an error.
        if (text.isEmpty())
            return;
        if (CanEncodeBarcode(o.barcodeType, text, &error))
            items.append(PageItem{o, rectMm, text, QImage(), true});
        else
            warnOnce(QStringLiteral("barcode:") + o.name + u'\n' + text,
                     QStringLiteral("条码“%1”无法生成：%2").arg(o.name, error));
        return;
    }
    items.append(PageItem{o, rectMm, text, QImage()});
}

} // namespace qelvo::report
