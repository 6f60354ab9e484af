/*
 * Computes page geometry in millimetres, resolves file paths against the template's own location,
 * and addresses objects by ObjectRef, a page index, a band index or -1 for page-level objects, and
 * an index in that list. Name lookup, removal and unique naming all scan the same nested page,
 * band and object lists. The editing helpers go through non-const access so that shared copies of
 * the template detach before they change.
 */
#include "printing/report/ReportTemplate.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>

namespace qelvo::report {

QSizeF ReportPage::pageSizeMm() const
{
    // For example, a 210-by-297 sheet becomes 297 by 210.
    if (orientation == Orientation::Landscape)
        return paperSizeMm.transposed();
    return paperSizeMm;
}

QPageSize ReportPage::pageSize() const
{
    return QPageSize(pageSizeMm(), QPageSize::Millimeter);
}

QRectF ReportPage::printableRectMm() const
{
    const QSizeF s = pageSizeMm();
    // For example, 10 mm margins on a 210-by-297 page give a rectangle at (10, 10) that is 190 by
    // 277.
    return QRectF(marginsMm.left(), marginsMm.top(), s.width() - marginsMm.left() - marginsMm.right(),
                  s.height() - marginsMm.top() - marginsMm.bottom());
}

QList<int> ReportPage::bandsInLayoutOrder() const
{
    QList<int> order;
    // Bands are grouped by type in this order, keeping their stored order within each type.
    for (BandType type :
         {BandType::ReportTitle, BandType::PageHeader, BandType::MasterData, BandType::Summary, BandType::PageFooter}) {
        for (int i = 0; i < bands.size(); ++i)
            if (bands[i].type == type)
                order << i;
    }
    return order;
}

QSizeF ReportPage::standardSizeMm(QPageSize::PageSizeId id)
{
    return QPageSize::size(id, QPageSize::Millimeter);
}

QString ReportTemplate::resolvePath(const QString &path) const
{
    if (path.isEmpty())
        return QString();
    // A relative path with no template file name is only cleaned, so it is taken relative to the
    // current directory.
    if (QDir::isAbsolutePath(path) || m_fileName.isEmpty())
        return QDir::cleanPath(path);
    // A relative path is joined to the directory of the template file, so pictures move along with
    // the template.
    return QDir::cleanPath(QFileInfo(m_fileName).absoluteDir().filePath(path));
}

ObjectRef ReportTemplate::findObjectRef(const QString &name) const
{
    for (int p = 0; p < pages.size(); ++p) {
        const ReportPage &page = pages[p];
        // Within each page, band objects are searched before page-level objects, and the first
        // match is returned.
        for (int b = 0; b < page.bands.size(); ++b) {
            const auto &objects = page.bands[b].objects;
            for (int i = 0; i < objects.size(); ++i)
                if (objects[i].name == name)
                    return {p, b, i};
        }
        for (int i = 0; i < page.objects.size(); ++i)
            if (page.objects[i].name == name)
                return {p, -1, i};
    }
    return {};
}

ReportObject *ReportTemplate::object(const ObjectRef &ref)
{
    // The const overload does the bounds checks, so only a valid reference reaches the non-const
    // indexing below.
    if (!std::as_const(*this).object(ref))
        return nullptr;
    // Through the non-const lists, so that a template sharing its data with a copy (an
    // undo snapshot) detaches before it is written to.
    ReportPage &page = pages[ref.page];
    QList<ReportObject> &list = ref.band >= 0 ? page.bands[ref.band].objects : page.objects;
    return &list[ref.index];
}

const ReportObject *ReportTemplate::object(const ObjectRef &ref) const
{
    if (ref.page < 0 || ref.page >= pages.size() || ref.index < 0)
        return nullptr;
    const ReportPage &page = pages[ref.page];
    const QList<ReportObject> *list = &page.objects;
    if (ref.band >= 0) {
        if (ref.band >= page.bands.size())
            return nullptr;
        list = &page.bands[ref.band].objects;
    }
    return ref.index < list->size() ? &(*list)[ref.index] : nullptr;
}

ReportObject *ReportTemplate::findObject(const QString &name)
{
    return object(findObjectRef(name));
}

const ReportObject *ReportTemplate::findObject(const QString &name) const
{
    return object(findObjectRef(name));
}

bool ReportTemplate::removeObject(const ObjectRef &ref)
{
    // Removing an object shifts the later entries of the same list, so ObjectRefs to them then
    // point at the next object.
    if (!object(ref))
        return false;
    ReportPage &page = pages[ref.page];
    if (ref.band >= 0)
        page.bands[ref.band].objects.removeAt(ref.index);
    else
        page.objects.removeAt(ref.index);
    return true;
}

QString ReportTemplate::uniqueName(const QString &prefix) const
{
    // Names of pages, bands and objects share one namespace, so a new name clashes with none of
    // them.
    QSet<QString> used;
    for (const ReportPage &page : pages) {
        used.insert(page.name);
        for (const ReportBand &band : page.bands) {
            used.insert(band.name);
            for (const ReportObject &o : band.objects)
                used.insert(o.name);
        }
        for (const ReportObject &o : page.objects)
            used.insert(o.name);
    }
    // Counts up from 1; for example, prefix "Text" with Text1 and Text2 taken gives Text3. The
    // loop ends because only a finite number of names are in use.
    for (int n = 1;; ++n) {
        const QString candidate = prefix + QString::number(n);
        if (!used.contains(candidate))
            return candidate;
    }
}

void ReportTemplate::setPageCopies(int copies)
{
    for (ReportPage &page : pages)
        page.copies = qMax(1, copies);
}

void ReportTemplate::clear()
{
    pages.clear();
}

QString objectTypeName(ObjectType type)
{
    switch (type) {
    case ObjectType::Text: return QStringLiteral("text");
    case ObjectType::Line: return QStringLiteral("line");
    case ObjectType::Rectangle: return QStringLiteral("rectangle");
    case ObjectType::Picture: return QStringLiteral("picture");
    case ObjectType::Barcode: return QStringLiteral("barcode");
    }
    return QString();
}

QString bandTypeName(BandType type)
{
    switch (type) {
    case BandType::ReportTitle: return QStringLiteral("reportTitle");
    case BandType::PageHeader: return QStringLiteral("pageHeader");
    case BandType::MasterData: return QStringLiteral("masterData");
    case BandType::PageFooter: return QStringLiteral("pageFooter");
    case BandType::Summary: return QStringLiteral("summary");
    }
    return QString();
}

ReportObject makeObject(ObjectType type, const QString &name, const QRectF &geometryMm)
{
    ReportObject o;
    o.type = type;
    o.name = name;
    o.geometry = geometryMm;
    // Rectangles start with all four frame lines because they have no other visible content.
    if (type == ObjectType::Rectangle)
        o.frame.lines = FrameAll;
    if (type == ObjectType::Barcode)
        o.hAlign = HAlign::Center;
    return o;
}

} // namespace qelvo::report
