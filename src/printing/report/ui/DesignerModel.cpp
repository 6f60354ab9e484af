/*
 * Holds the report template being designed, along with the page shown, the selection and the
 * current band, and records every template change on a QUndoStack as whole-template snapshots.
 * Changes come in through edit(), which copies the template, runs the caller's change and pushes a
 * SnapshotCommand holding the states before and after. They also come in through beginLive and
 * commitLive, which keep the state before a drag and push once at its end. Undo and redo switch
 * back to the recorded page and call restore(). restore() replaces the template, selection and
 * band but keeps the current file name. After each change dropInvalidSelection removes references
 * that no longer exist, and the templateChanged, selectionChanged and pageChanged signals tell the
 * views to update.
 */
#include "printing/report/ui/DesignerModel.h"

#include <QUndoCommand>
#include <QUndoStack>

namespace qelvo::report {

namespace {

// Whole-template snapshots: templates are small value trees, and a snapshot cannot miss
// a field the way hand-written inverse operations can.
class SnapshotCommand : public QUndoCommand
{
public:
    // Takes the after-state from the model while it is being built, so it must be created after
    // the change is already applied. push() is only reached from edit() and commitLive(), and only
    // once the template has changed.
    SnapshotCommand(DesignerModel *model, const QString &text, int page, const ReportTemplate &before,
                    const QList<ObjectRef> &selectionBefore, int bandBefore, const QString &mergeKey)
        : QUndoCommand(text)
        , m_model(model)
        , m_page(page)
        , m_before(before)
        , m_after(model->templ())
        , m_selectionBefore(selectionBefore)
        , m_selectionAfter(model->selection())
        , m_bandBefore(bandBefore)
        , m_bandAfter(model->currentBand())
        , m_mergeKey(mergeKey)
    { }

    // Switches to the recorded page first. setPageIndex clears the selection and the band, and
    // restore then puts back the saved selection, which dropInvalidSelection would discard if the
    // model were still on another page.
    void undo() override
    {
        m_model->setPageIndex(m_page);
        m_model->restore(m_before, m_selectionBefore, m_bandBefore);
    }

    void redo() override
    {
        // The change is already in place when the command is pushed.
        if (m_applied) {
            // QUndoStack::push calls redo() at once. That first call is swallowed so the change
            // already in place is not restored again. The flag stays false afterwards, so later
            // redos restore the after-state.
            m_applied = false;
            return;
        }
        m_model->setPageIndex(m_page);
        m_model->restore(m_after, m_selectionAfter, m_bandAfter);
    }

    // A command with an empty key returns -1, which QUndoStack never merges. All keyed commands
    // share id 1, so mergeWith has to compare the keys itself.
    int id() const override { return m_mergeKey.isEmpty() ? -1 : 1; }

    bool mergeWith(const QUndoCommand *other) override
    {
        const auto *o = static_cast<const SnapshotCommand *>(other);
        // Merges only with the same key on the same page, for example two typing steps keyed
        // text:0/2/3. The older command keeps its before-state and takes over the newer
        // after-state, so one undo brings back the text as it was before typing began.
        if (o->m_mergeKey != m_mergeKey || o->m_page != m_page)
            return false;
        m_after = o->m_after;
        m_selectionAfter = o->m_selectionAfter;
        m_bandAfter = o->m_bandAfter;
        return true;
    }

private:
    DesignerModel *m_model;
    int m_page;
    ReportTemplate m_before;
    ReportTemplate m_after;
    QList<ObjectRef> m_selectionBefore;
    QList<ObjectRef> m_selectionAfter;
    int m_bandBefore;
    int m_bandAfter;
    QString m_mergeKey;
    // True until the first redo(), which is the one push makes.
    bool m_applied = true;
};

} // namespace

// Returns an empty string for a value outside the listed band types.
QString bandCaption(BandType type)
{
    switch (type) {
    case BandType::ReportTitle: return QStringLiteral("报表标题");
    case BandType::PageHeader: return QStringLiteral("页眉");
    case BandType::MasterData: return QStringLiteral("主数据");
    case BandType::Summary: return QStringLiteral("汇总");
    case BandType::PageFooter: return QStringLiteral("页脚");
    }
    return QString();
}

DesignerModel::DesignerModel(const ReportTemplate &templ, QObject *parent)
    : QObject(parent)
    , m_templ(templ)
    , m_undo(new QUndoStack(this))
{ }

DesignerModel::~DesignerModel() = default;

bool DesignerModel::isModified() const
{
    // Modified means the undo stack's index differs from its clean index, so undoing back to the
    // clean point counts as unmodified again.
    return !m_undo->isClean();
}

void DesignerModel::setPageIndex(int index)
{
    // With no pages the index stays 0 and page() returns null. Otherwise the index is clamped, so
    // 5 on a three-page template becomes 2.
    if (m_templ.pages.isEmpty())
        index = 0;
    else
        index = qBound(0, index, int(m_templ.pages.size()) - 1);
    // A real change of page drops the selection and the current band, because object references
    // carry a page index and would not fit the new page.
    if (index == m_page)
        return;
    m_page = index;
    m_selection.clear();
    m_currentBand = -1;
    Q_EMIT pageChanged();
    Q_EMIT selectionChanged();
}

const ReportPage *DesignerModel::page() const
{
    // Null whenever m_page is outside the page list.
    return m_page >= 0 && m_page < m_templ.pages.size() ? &m_templ.pages[m_page] : nullptr;
}

QList<BandArea> DesignerModel::bandAreas() const
{
    QList<BandArea> areas;
    const ReportPage *p = page();
    if (!p)
        return areas;
    // Non-footer bands are stacked downward from the printable top in bandsInLayoutOrder; this
    // pass only adds up the footer heights. Example: printable area 10–287 mm, a 20 mm title and a
    // 15 mm header give areas at 10 and 30 with the cursor at 45. A 10 mm footer is then placed at
    // max(45, 287 − 10) = 277.
    const QRectF printable = p->printableRectMm();
    double cursor = printable.top();
    double footers = 0;
    const QList<int> order = p->bandsInLayoutOrder();
    for (int i : order) {
        const ReportBand &b = p->bands[i];
        if (b.type == BandType::PageFooter) {
            footers += b.heightMm;
            continue;
        }
        areas.append({i, cursor, b.heightMm});
        cursor += b.heightMm;
    }
    // Footers sit at the bottom of the page, as printed, unless the bands above reach further.
    double y = qMax(cursor, printable.bottom() - footers);
    // Footers keep their layout order among themselves and are stacked down from y. If the upper
    // bands pass the printable bottom, the footers follow right after them.
    for (int i : order) {
        const ReportBand &b = p->bands[i];
        if (b.type != BandType::PageFooter)
            continue;
        areas.append({i, y, b.heightMm});
        y += b.heightMm;
    }
    return areas;
}

BandArea DesignerModel::bandArea(int band) const
{
    // Searches the computed areas, so a band that is not laid out gives a default BandArea with
    // band -1 and top 0.
    for (const BandArea &a : bandAreas())
        if (a.band == band)
            return a;
    return {};
}

int DesignerModel::bandAt(double yMm) const
{
    // Areas are half-open: a y exactly on the boundary between two bands belongs to the lower
    // band.
    for (const BandArea &a : bandAreas())
        if (yMm >= a.topMm && yMm < a.topMm + a.heightMm)
            return a.band;
    return -1;
}

QPointF DesignerModel::originMm(int band) const
{
    const ReportPage *p = page();
    if (!p)
        return QPointF();
    const QRectF printable = p->printableRectMm();
    // A negative band means an object placed on the page itself, measured from the printable
    // corner.
    if (band < 0)
        return printable.topLeft();
    return QPointF(printable.left(), bandArea(band).topMm);
}

QRectF DesignerModel::objectRectMm(const ObjectRef &ref) const
{
    const ReportObject *o = m_templ.object(ref);
    // A reference to another page gives an empty rect, because band positions are only computed
    // for the current page.
    if (!o || ref.page != m_page)
        return QRectF();
    return o->geometry.translated(originMm(ref.band));
}

QList<ObjectRef> DesignerModel::objectsInPaintOrder() const
{
    QList<ObjectRef> refs;
    const ReportPage *p = page();
    if (!p)
        return refs;
    // Band objects come in bandAreas order, so footer objects follow those of the other bands. The
    // page's own objects come last and are therefore drawn over the band objects.
    for (const BandArea &a : bandAreas())
        for (int i = 0; i < p->bands[a.band].objects.size(); ++i)
            refs.append({m_page, a.band, i});
    for (int i = 0; i < p->objects.size(); ++i)
        refs.append({m_page, -1, i});
    return refs;
}

ObjectRef DesignerModel::primary() const
{
    // An empty ObjectRef when nothing is selected.
    return m_selection.isEmpty() ? ObjectRef() : m_selection.last();
}

void DesignerModel::setSelection(const QList<ObjectRef> &refs)
{
    // Drops references to other pages, references to missing objects and duplicates. It keeps the
    // order in which entries first appear, so the last entry still marks the primary object.
    QList<ObjectRef> clean;
    for (const ObjectRef &r : refs)
        if (r.page == m_page && m_templ.object(r) && !clean.contains(r))
            clean.append(r);
    // Returns without a signal when the cleaned list equals the current one, so clicking the same
    // object again does not refresh the views.
    if (clean == m_selection)
        return;
    m_selection = clean;
    // The current band follows the primary object and becomes -1 for an object on the page itself.
    // An empty selection leaves the current band as it was.
    if (!m_selection.isEmpty())
        m_currentBand = m_selection.last().band;
    Q_EMIT selectionChanged();
}

void DesignerModel::select(const ObjectRef &ref)
{
    setSelection({ref});
}

void DesignerModel::clearSelection()
{
    setSelection({});
}

void DesignerModel::setCurrentBand(int band)
{
    const ReportPage *p = page();
    // A missing page or an out-of-range index falls back to -1, meaning no band. selectionChanged
    // is emitted because the property panel picks its form by the band.
    if (!p || band < 0 || band >= p->bands.size())
        band = -1;
    if (band == m_currentBand)
        return;
    m_currentBand = band;
    Q_EMIT selectionChanged();
}

void DesignerModel::edit(const QString &text, const std::function<void(ReportTemplate &)> &change,
                         const QString &mergeKey)
{
    // The whole template is copied before the change. push reads the after-state from m_templ, so
    // it must run after change().
    const ReportTemplate before = m_templ;
    const QList<ObjectRef> selectionBefore = m_selection;
    const int bandBefore = m_currentBand;
    change(m_templ);
    dropInvalidSelection();
    // An edit that leaves the template equal records nothing, but a selection pruned by
    // dropInvalidSelection is still announced.
    if (m_templ == before) {
        if (m_selection != selectionBefore || m_currentBand != bandBefore)
            Q_EMIT selectionChanged();
        return;
    }
    push(text, before, selectionBefore, bandBefore, mergeKey);
    Q_EMIT templateChanged();
    Q_EMIT selectionChanged();
}

void DesignerModel::beginLive()
{
    // During a live edit the caller changes m_templ directly through liveTemplate(), and nothing
    // is pushed until commitLive.
    m_live = true;
    m_liveBefore = m_templ;
    m_liveSelection = m_selection;
    m_liveBand = m_currentBand;
}

void DesignerModel::liveChanged()
{
    // Only triggers a repaint; there is no undo step and no selection check until the commit.
    Q_EMIT templateChanged();
}

void DesignerModel::commitLive(const QString &text)
{
    // Ignored without a matching beginLive, so a second commit, or a commit after cancelLive,
    // records nothing.
    if (!m_live)
        return;
    m_live = false;
    dropInvalidSelection();
    if (m_templ == m_liveBefore)
        return;
    // Live steps carry no merge key, so two drags in a row stay two undo steps.
    push(text, m_liveBefore, m_liveSelection, m_liveBand, QString());
    Q_EMIT templateChanged();
    Q_EMIT selectionChanged();
}

void DesignerModel::cancelLive()
{
    if (!m_live)
        return;
    m_live = false;
    if (m_templ == m_liveBefore)
        return;
    // Puts back the template copied at beginLive. The selection and band are only pruned, not
    // restored.
    m_templ = m_liveBefore;
    dropInvalidSelection();
    Q_EMIT templateChanged();
}

void DesignerModel::push(const QString &text, const ReportTemplate &before, const QList<ObjectRef> &selectionBefore,
                         int bandBefore, const QString &mergeKey)
{
    // The stack takes ownership of the command. The current page is recorded so that undo and redo
    // return to it.
    m_undo->push(new SnapshotCommand(this, text, m_page, before, selectionBefore, bandBefore, mergeKey));
}

void DesignerModel::restore(const ReportTemplate &templ, const QList<ObjectRef> &selection, int currentBand)
{
    // The file name travels with the template; a snapshot must not take back a "save as".
    const QString fileName = m_templ.fileName();
    m_templ = templ;
    m_templ.setFileName(fileName);
    m_selection = selection;
    m_currentBand = currentBand;
    // The saved selection refers to the snapshot's page, and any entries that do not fit the
    // current page or template are dropped here.
    dropInvalidSelection();
    Q_EMIT templateChanged();
    Q_EMIT selectionChanged();
}

void DesignerModel::dropInvalidSelection()
{
    QList<ObjectRef> valid;
    for (const ObjectRef &r : std::as_const(m_selection))
        if (r.page == m_page && m_templ.object(r))
            valid.append(r);
    m_selection = valid;
    const ReportPage *p = page();
    // Only the upper bound needs checking, since -1 already means no band.
    if (!p || m_currentBand >= p->bands.size())
        m_currentBand = -1;
}

} // namespace qelvo::report
