/*
 * Draws the designer page from a DesignerModel and turns mouse and key input into template edits.
 * Geometry lives in page millimetres, and pixelsPerMm, which combines zoom with logical DPI,
 * together with the fixed Margin maps it to widget pixels and back. A left press picks a handle
 * (Resize), an object (Move) or empty space (Rubber). Moves and resizes write into the model's
 * live template between beginLive and commitLive or cancelLive, and a move that ends over another
 * band transfers the objects to that band. Arrow keys edit through DesignerModel::edit instead.
 * Pictures are cached by resolved path.
 */
#include "printing/report/ui/DesignerCanvas.h"

#include "printing/report/ReportPainter.h"
#include "printing/report/ui/DesignerModel.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QtMath>

namespace qelvo::report {

namespace {

// Side of a handle square in widget pixels; handles keep this size at every zoom.
constexpr double HandleSize = 7.0;

// Low alpha lets the grid and objects show through. Page header and footer share one tint, and a
// type outside the switch gets the faint grey fallback.
QColor bandTint(BandType type)
{
    switch (type) {
    case BandType::ReportTitle: return QColor(70, 110, 220, 22);
    case BandType::PageHeader: return QColor(40, 160, 90, 22);
    case BandType::MasterData: return QColor(230, 170, 20, 26);
    case BandType::Summary: return QColor(150, 80, 200, 22);
    case BandType::PageFooter: return QColor(40, 160, 90, 22);
    }
    return QColor(0, 0, 0, 20);
}

// Projects p onto ab and clamps the parameter t to [0,1], so points beyond an end measure to that
// end. For example, a=(0,0), b=(10,0), p=(15,3) gives t=1.5, clamped to 1, so the distance is to
// (10,0), about 5.83. A zero-length segment measures to a.
double distanceToSegment(const QPointF &p, const QPointF &a, const QPointF &b)
{
    const QPointF ab = b - a;
    const double len2 = QPointF::dotProduct(ab, ab);
    if (len2 <= 0)
        return QLineF(p, a).length();
    const double t = qBound(0.0, QPointF::dotProduct(p - a, ab) / len2, 1.0);
    return QLineF(p, a + t * ab).length();
}

} // namespace

DesignerCanvas::DesignerCanvas(DesignerModel *model, QWidget *parent)
    : QWidget(parent)
    , m_model(model)
{
    setObjectName(QStringLiteral("designerCanvas"));
    // Strong focus lets the arrow keys reach keyPressEvent; mouse tracking delivers moves without
    // a button for hover cursors and cursorPositionChanged.
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(true);
    // paintEvent fills the whole rect itself, so Qt need not clear it first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Template and page changes can change the canvas height, so the size is recomputed before
    // repainting; a selection change only repaints.
    connect(m_model, &DesignerModel::templateChanged, this, [this] {
        updateSize();
        update();
    });
    connect(m_model, &DesignerModel::selectionChanged, this, qOverload<>(&QWidget::update));
    connect(m_model, &DesignerModel::pageChanged, this, [this] {
        updateSize();
        update();
    });
    updateSize();
}

void DesignerCanvas::setZoom(double zoom)
{
    // Zoom is clamped to 25 %–400 %. An unchanged value returns early to skip a relayout.
    zoom = qBound(0.25, zoom, 4.0);
    if (qFuzzyCompare(zoom, m_zoom))
        return;
    m_zoom = zoom;
    updateSize();
    update();
}

void DesignerCanvas::setGridStep(double mm)
{
    // A non-positive step falls back to 1 mm; snap divides by it and paintGrid's thinning loop
    // multiplies it and would never end at 0.
    m_gridStep = mm > 0 ? mm : 1.0;
    update();
}

void DesignerCanvas::setSnapToGrid(bool on)
{
    // Only later drags read this, so nothing is repainted.
    m_snap = on;
}

double DesignerCanvas::pixelsPerMm() const
{
    // At zoom 1 and 96 logical DPI this gives 96/25.4 ≈ 3.78 px per mm, so a 210 mm page is about
    // 794 px wide.
    return m_zoom * logicalDpiY() / 25.4;
}

QPointF DesignerCanvas::mmToWidget(const QPointF &mm) const
{
    const double k = pixelsPerMm();
    // Page origin sits Margin pixels in from the widget corner; widgetToMm is the exact inverse.
    return QPointF(Margin + mm.x() * k, Margin + mm.y() * k);
}

QRectF DesignerCanvas::mmToWidget(const QRectF &mm) const
{
    const double k = pixelsPerMm();
    // Only the corner gets the Margin offset; width and height are just scaled.
    return QRectF(mmToWidget(mm.topLeft()), QSizeF(mm.width() * k, mm.height() * k));
}

QPointF DesignerCanvas::widgetToMm(const QPointF &px) const
{
    const double k = pixelsPerMm();
    return QPointF((px.x() - Margin) / k, (px.y() - Margin) / k);
}

QRectF DesignerCanvas::objectRectPx(const ObjectRef &ref) const
{
    return mmToWidget(m_model->objectRectMm(ref));
}

QSizeF DesignerCanvas::canvasSizeMm() const
{
    // Without a page, the canvas falls back to 210×297 mm.
    const ReportPage *page = m_model->page();
    if (!page)
        return QSizeF(210, 297);
    QSizeF size = page->pageSizeMm();
    // Bands may reach below the page bottom; the canvas grows to cover them so they stay visible
    // and clickable.
    for (const BandArea &a : m_model->bandAreas())
        size.setHeight(qMax(size.height(), a.topMm + a.heightMm));
    return size;
}

void DesignerCanvas::updateSize()
{
    const QSizeF mm = canvasSizeMm();
    const double k = pixelsPerMm();
    // Rounding up keeps the last partial pixel, and Margin is added on both sides.
    setFixedSize(qCeil(mm.width() * k) + 2 * Margin, qCeil(mm.height() * k) + 2 * Margin);
}

double DesignerCanvas::snap(double mm) const
{
    // Rounds to the nearest grid multiple: with a 1 mm step 12.6 gives 13, and with a 5 mm step
    // 12.4 gives 10.
    if (!m_snap || m_gridStep <= 0)
        return mm;
    return std::round(mm / m_gridStep) * m_gridStep;
}

const QImage &DesignerCanvas::image(const QString &path)
{
    // Whatever LoadPicture returns, a null image included, is stored, so each path is loaded only
    // once and never evicted.
    auto it = m_images.find(path);
    if (it == m_images.end())
        it = m_images.insert(path, LoadPicture(path));
    return *it;
}

// ---------------------------------------------------------------------------------------------
// Painting

void DesignerCanvas::paintEvent(QPaintEvent *)
{
    // Layers go back to front: backdrop, page shadow, white page, background picture, grid, dashed
    // printable area, bands, objects, selection, rubber band.
    QPainter p(this);
    p.fillRect(rect(), palette().color(QPalette::Dark));
    const ReportPage *page = m_model->page();
    if (!page)
        return;
    const QRectF pagePx = mmToWidget(QRectF(QPointF(0, 0), page->pageSizeMm()));
    p.fillRect(pagePx.translated(3, 3), QColor(0, 0, 0, 70));
    p.fillRect(pagePx, Qt::white);
    if (!page->backgroundPicture.isEmpty()) {
        const QImage &bg = image(m_model->templ().resolvePath(page->backgroundPicture));
        if (!bg.isNull()) {
            p.setRenderHint(QPainter::SmoothPixmapTransform);
            p.drawImage(pagePx, bg);
        }
    }
    paintGrid(p, pagePx);

    QPen marginPen(QColor(120, 120, 120), 0, Qt::DashLine);
    p.setPen(marginPen);
    p.setBrush(Qt::NoBrush);
    p.drawRect(mmToWidget(page->printableRectMm()));

    paintBands(p);
    paintObjects(p);
    paintSelection(p);

    // The rubber rectangle exists only while a rubber drag is running; release clears it.
    if (m_drag == Drag::Rubber && !m_rubber.isEmpty()) {
        p.setPen(QPen(QColor(30, 90, 200), 0, Qt::DashLine));
        p.setBrush(QColor(30, 90, 200, 30));
        p.drawRect(m_rubber);
    }
}

void DesignerCanvas::paintGrid(QPainter &p, const QRectF &pagePx)
{
    // With a 1 mm step at zoom 0.25 and 96 DPI, k ≈ 0.94, so 0.94 px is under 4. The step becomes
    // 5 mm (4.7 px) with 25 mm majors.
    const double k = pixelsPerMm();
    double step = m_gridStep;
    // A grid denser than a few pixels is noise; thin it out at small zooms.
    while (step * k < 4.0)
        step *= 5;
    // Every fifth line stronger: 1 mm lines with 5 mm ones, or 5 mm lines with 25 mm ones.
    const double major = step * 5;
    const QSizeF size = m_model->page()->pageSizeMm();
    const QPen minorPen(QColor(0, 0, 0, 14), 0);
    const QPen majorPen(QColor(0, 0, 0, 34), 0);
    // A tolerant remainder check, so accumulated floating-point error in i*step still marks
    // multiples of major.
    auto isMajor = [major](double v) { return std::fabs(std::remainder(v, major)) < 1e-6; };
    // Counting from 1 and stopping below the size skips the page edges themselves.
    for (int i = 1; i * step < size.width(); ++i) {
        const double x = i * step;
        p.setPen(isMajor(x) ? majorPen : minorPen);
        const double px = pagePx.left() + x * k;
        p.drawLine(QPointF(px, pagePx.top()), QPointF(px, pagePx.bottom()));
    }
    for (int i = 1; i * step < size.height(); ++i) {
        const double y = i * step;
        p.setPen(isMajor(y) ? majorPen : minorPen);
        const double py = pagePx.top() + y * k;
        p.drawLine(QPointF(pagePx.left(), py), QPointF(pagePx.right(), py));
    }
}

void DesignerCanvas::paintBands(QPainter &p)
{
    // paintEvent returns before this when there is no page, so page is not null here.
    const ReportPage *page = m_model->page();
    const QRectF printable = page->printableRectMm();
    QFont captionFont = font();
    // The caption font is one point under the widget font, but never below 7 points.
    captionFont.setPointSizeF(qMax(7.0, captionFont.pointSizeF() - 1));
    p.setFont(captionFont);
    const QFontMetricsF fm(captionFont);
    for (const BandArea &a : m_model->bandAreas()) {
        const ReportBand &band = page->bands[a.band];
        const QRectF r = mmToWidget(QRectF(printable.left(), a.topMm, printable.width(), a.heightMm));
        p.fillRect(r, bandTint(band.type));
        // The current band gets a solid frame only while nothing is selected; otherwise every band
        // just shows a dashed bottom line.
        const bool current = a.band == m_model->currentBand() && m_model->selection().isEmpty();
        p.setPen(QPen(current ? QColor(30, 90, 200) : QColor(90, 90, 170, 170), current ? 2 : 0, Qt::DashLine));
        p.setBrush(Qt::NoBrush);
        if (current)
            p.drawRect(r.adjusted(1, 1, -1, -1));
        else
            p.drawLine(r.bottomLeft(), r.bottomRight());

        // The caption shows the band type, separator and name, adds the dataset name only for
        // MasterData bands, and adds a suffix when the band is hidden.
        QString caption = bandCaption(band.type) + QStringLiteral("：") + band.name;
        if (band.type == BandType::MasterData && !band.datasetName.isEmpty())
            caption += QStringLiteral(" [%1]").arg(band.datasetName);
        if (!band.visible)
            caption += QStringLiteral("（隐藏）");
        // At the right end, where receipts rarely start a field.
        const double w = fm.horizontalAdvance(caption) + 6;
        // The box is right-aligned at the band's top, with a translucent white fill so the caption
        // stays readable over objects.
        const QRectF textRect(r.right() - w - 2, r.top() + 1, w, fm.height() + 2);
        p.fillRect(textRect, QColor(255, 255, 255, 190));
        p.setPen(QColor(60, 60, 130));
        p.drawText(textRect, Qt::AlignCenter, caption);
    }
}

void DesignerCanvas::paintObjects(QPainter &p)
{
    const ReportTemplate &t = m_model->templ();
    const QList<ObjectRef> refs = m_model->objectsInPaintOrder();
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    // Objects draw in device units at 100 %; the world transform does the zoom, so fonts
    // given in points keep their proportion to the millimetre geometry.
    p.translate(Margin, Margin);
    p.scale(m_zoom, m_zoom);
    const QPen outline(QColor(150, 150, 150), 0, Qt::DotLine);
    for (const ObjectRef &ref : refs) {
        // Bands hold objects in band coordinates, and objectRectMm returns them in page
        // millimetres before MmToUnits converts them.
        const ReportObject *o = t.object(ref);
        const QRectF rect = MmToUnits(&p, m_model->objectRectMm(ref));
        // Hidden objects are still drawn faded so they can be found and edited.
        p.setOpacity(o->visible ? 1.0 : 0.35);
        QImage picture;
        if (o->type == ObjectType::Picture)
            picture = image(t.resolvePath(o->picturePath));
        PaintObject(&p, *o, rect, o->text, picture);
        // A dotted outline marks the extent of any non-line object whose frame does not draw all
        // four sides.
        if (o->type != ObjectType::Line && o->frame.lines != FrameAll) {
            p.setPen(outline);
            p.setBrush(Qt::NoBrush);
            p.drawRect(rect);
        }
        // A cross shows a picture whose image could not be loaded.
        if (o->type == ObjectType::Picture && picture.isNull()) {
            p.setPen(outline);
            p.drawLine(rect.topLeft(), rect.bottomRight());
            p.drawLine(rect.topRight(), rect.bottomLeft());
        }
    }
    p.setOpacity(1.0);
    p.restore();
}

// Points are widget pixels. A line runs from the rect's top-left to its bottom-right, so it gets
// only handles 0 and 4; other objects get eight, clockwise from top-left. A missing object yields
// none.
QList<QPair<int, QPointF>> DesignerCanvas::handlePoints(const ObjectRef &ref) const
{
    const ReportObject *o = m_model->templ().object(ref);
    if (!o)
        return {};
    const QRectF r = objectRectPx(ref);
    if (o->type == ObjectType::Line)
        return {{0, r.topLeft()}, {4, r.bottomRight()}};
    const QPointF c = r.center();
    return {{0, r.topLeft()},     {1, QPointF(c.x(), r.top())},    {2, r.topRight()},   {3, QPointF(r.right(), c.y())},
            {4, r.bottomRight()}, {5, QPointF(c.x(), r.bottom())}, {6, r.bottomLeft()}, {7, QPointF(r.left(), c.y())}};
}

QPointF DesignerCanvas::handlePos(const ObjectRef &ref, int handle) const
{
    for (const auto &h : handlePoints(ref))
        if (h.first == handle)
            return h.second;
    // A handle number the object lacks yields a null point.
    return QPointF();
}

void DesignerCanvas::paintSelection(QPainter &p)
{
    const QList<ObjectRef> selection = m_model->selection();
    const ObjectRef primary = m_model->primary();
    for (const ObjectRef &ref : selection) {
        const QRectF r = objectRectPx(ref).normalized();
        p.setPen(QPen(QColor(30, 90, 200), 0, Qt::DashLine));
        p.setBrush(Qt::NoBrush);
        p.drawRect(r.adjusted(-2, -2, 2, 2));
        p.setPen(QPen(QColor(30, 90, 200), 0));
        // The primary object's handles are filled blue, the others white.
        p.setBrush(ref == primary ? QColor(30, 90, 200) : QColor(Qt::white));
        for (const auto &h : handlePoints(ref))
            p.drawRect(QRectF(h.second - QPointF(HandleSize / 2, HandleSize / 2), QSizeF(HandleSize, HandleSize)));
    }
}

// ---------------------------------------------------------------------------------------------
// Hit tests

ObjectRef DesignerCanvas::objectAt(const QPointF &px) const
{
    // Returns an invalid ObjectRef when nothing is hit. Lines hit within 4 px of the segment,
    // other objects within 2 px of their rect.
    const QList<ObjectRef> refs = m_model->objectsInPaintOrder();
    // Topmost first; a selected object wins over what lies above it, so that a group can be
    // dragged from any of its members.
    for (int pass = 0; pass < 2; ++pass) {
        for (int i = int(refs.size()) - 1; i >= 0; --i) {
            const ObjectRef &ref = refs[i];
            // Pass 0 looks only at selected objects, pass 1 at all, topmost first.
            if (pass == 0 && !m_model->isSelected(ref))
                continue;
            const ReportObject *o = m_model->templ().object(ref);
            const QRectF r = objectRectPx(ref);
            if (o->type == ObjectType::Line) {
                if (distanceToSegment(px, r.topLeft(), r.bottomRight()) <= 4.0)
                    return ref;
            } else if (r.normalized().adjusted(-2, -2, 2, 2).contains(px)) {
                return ref;
            }
        }
    }
    return {};
}

bool DesignerCanvas::handleAt(const QPointF &px, ObjectRef *ref, int *handle) const
{
    const QList<ObjectRef> selection = m_model->selection();
    // Later selection entries are checked first, so the primary's handle wins where handles
    // overlap.
    for (int i = int(selection.size()) - 1; i >= 0; --i) {
        for (const auto &h : handlePoints(selection[i])) {
            // The hit box is one pixel larger on each side than the drawn square.
            const QRectF box(h.second - QPointF(HandleSize / 2 + 1, HandleSize / 2 + 1),
                             QSizeF(HandleSize + 2, HandleSize + 2));
            if (box.contains(px)) {
                *ref = selection[i];
                *handle = h.first;
                return true;
            }
        }
    }
    return false;
}

// ---------------------------------------------------------------------------------------------
// Mouse

void DesignerCanvas::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    setFocus(Qt::MouseFocusReason);
    const QPointF pos = event->position();
    const bool shift = event->modifiers() & Qt::ShiftModifier;
    // Per-press state is reset so nothing from a previous gesture leaks into this one.
    m_pressPx = pos;
    m_dragStarted = false;
    m_collapseOnRelease = false;

    ObjectRef ref;
    int handle = -1;
    // Shift skips handles, so a Shift-click always toggles selection.
    if (!shift && handleAt(pos, &ref, &handle)) {
        m_drag = Drag::Resize;
        m_pressRef = ref;
        m_handle = handle;
        // A resize keeps only the grabbed object's geometry; dragResize reads it with first().
        m_origGeometry = {m_model->templ().object(ref)->geometry};
        // Edits now go to the live template until release commits or cancels them.
        m_model->beginLive();
        return;
    }

    ref = objectAt(pos);
    if (ref.isValid()) {
        QList<ObjectRef> selection = m_model->selection();
        // Shift toggles membership and starts no drag.
        if (shift) {
            if (selection.contains(ref))
                selection.removeAll(ref);
            else
                selection.append(ref);
            m_model->setSelection(selection);
            m_drag = Drag::None;
            return;
        }
        if (!selection.contains(ref)) {
            m_model->select(ref);
        } else {
            // Clicking a member of a multi-selection keeps the group for dragging, but a plain
            // click without a drag collapses it on release. Moving the object to the end makes it
            // the primary one.
            m_collapseOnRelease = selection.size() > 1;
            selection.removeAll(ref);
            selection.append(ref);
            m_model->setSelection(selection);
        }
        m_drag = Drag::Move;
        m_pressRef = ref;
        m_origGeometry.clear();
        // Geometries are snapshotted in selection order; dragMove pairs them with the selection by
        // index.
        for (const ObjectRef &r : m_model->selection())
            m_origGeometry.append(m_model->templ().object(r)->geometry);
        m_model->beginLive();
        return;
    }

    // A press in empty space makes the band under the cursor current; Shift keeps the existing
    // selection as the rubber band's base.
    m_rubberBase = shift ? m_model->selection() : QList<ObjectRef>();
    if (!shift)
        m_model->clearSelection();
    m_model->setCurrentBand(m_model->bandAt(widgetToMm(pos).y()));
    m_drag = Drag::Rubber;
    m_rubber = QRectF(pos, QSizeF());
    update();
}

void DesignerCanvas::mouseMoveEvent(QMouseEvent *event)
{
    const QPointF pos = event->position();
    // Emitted on every move, during drags too.
    Q_EMIT cursorPositionChanged(widgetToMm(pos));
    switch (m_drag) {
    case Drag::Move:
        if (!m_dragStarted) {
            // Below the platform drag distance a press stays a click, so small jitter moves
            // nothing and collapse-on-release still applies.
            if ((pos - m_pressPx).manhattanLength() < QApplication::startDragDistance())
                return;
            m_dragStarted = true;
        }
        dragMove(pos);
        return;
    case Drag::Resize:
        m_dragStarted = true;
        dragResize(pos);
        return;
    case Drag::Rubber: {
        m_rubber = QRectF(m_pressPx, pos).normalized();
        // Rebuilt from the base on each move, so objects the rectangle leaves again drop out of
        // the selection.
        QList<ObjectRef> selection = m_rubberBase;
        for (const ObjectRef &ref : m_model->objectsInPaintOrder()) {
            const QRectF r = objectRectPx(ref).normalized().adjusted(-1, -1, 1, 1);
            if (m_rubber.intersects(r) && !selection.contains(ref))
                selection.append(ref);
        }
        m_model->setSelection(selection);
        update();
        return;
    }
    case Drag::None: break;
    }
    // Not dragging: the cursor shape reflects what lies under the pointer.
    ObjectRef ref;
    int handle = -1;
    if (handleAt(pos, &ref, &handle)) {
        const ReportObject *o = m_model->templ().object(ref);
        if (o && o->type == ObjectType::Line)
            setCursor(Qt::CrossCursor);
        else if (handle == 0 || handle == 4)
            setCursor(Qt::SizeFDiagCursor);
        else if (handle == 2 || handle == 6)
            setCursor(Qt::SizeBDiagCursor);
        else if (handle == 1 || handle == 5)
            setCursor(Qt::SizeVerCursor);
        else
            setCursor(Qt::SizeHorCursor);
    } else if (objectAt(pos).isValid()) {
        setCursor(Qt::SizeAllCursor);
    } else {
        unsetCursor();
    }
}

void DesignerCanvas::dragMove(const QPointF &px)
{
    const QList<ObjectRef> selection = m_model->selection();
    const int primary = int(selection.indexOf(m_pressRef));
    // A selection changed during the drag no longer matches the snapshot, so the move is
    // abandoned.
    if (primary < 0 || selection.size() != m_origGeometry.size())
        return;
    // For example, dragging 20 px at 3.78 px/mm gives d.x ≈ 5.29 mm. A grabbed object at x=10.2
    // snaps 15.49 to 15, so dx=4.8 and every selected object shifts by 4.8 mm.
    const QPointF d = (px - m_pressPx) / pixelsPerMm();
    const QRectF orig = m_origGeometry[primary];
    // The grabbed object lands on the grid; the others keep their distance to it.
    const double dx = snap(orig.x() + d.x()) - orig.x();
    const double dy = snap(orig.y() + d.y()) - orig.y();
    ReportTemplate &t = m_model->liveTemplate();
    for (int i = 0; i < selection.size(); ++i)
        if (ReportObject *o = t.object(selection[i]))
            o->geometry.moveTopLeft(m_origGeometry[i].topLeft() + QPointF(dx, dy));
    m_model->liveChanged();
}

void DesignerCanvas::dragResize(const QPointF &px)
{
    ReportObject *o = m_model->liveTemplate().object(m_pressRef);
    if (!o || m_origGeometry.isEmpty())
        return;
    const QPointF d = (px - m_pressPx) / pixelsPerMm();
    const QRectF orig = m_origGeometry.first();
    double l = orig.left(), t = orig.top(), r = orig.right(), b = orig.bottom();
    if (o->type == ObjectType::Line) {
        // A line runs from its top-left to its bottom-right corner; either end moves,
        // never past the other.
        if (m_handle == 0) {
            l = qMin(snap(l + d.x()), r);
            t = qMin(snap(t + d.y()), b);
        } else {
            r = qMax(snap(r + d.x()), l);
            b = qMax(snap(b + d.y()), t);
        }
    } else {
        // The object never gets narrower or shorter than one grid step while snapping, or 1 mm
        // without it.
        const double minSize = m_snap ? m_gridStep : 1.0;
        const int h = m_handle;
        // Handles 0, 6 and 7 move the left edge, 2–4 the right, 0–2 the top, and 4–6 the bottom;
        // corner handles move two edges.
        if (h == 0 || h == 6 || h == 7)
            l = qMin(snap(l + d.x()), r - minSize);
        if (h == 2 || h == 3 || h == 4)
            r = qMax(snap(r + d.x()), l + minSize);
        if (h == 0 || h == 1 || h == 2)
            t = qMin(snap(t + d.y()), b - minSize);
        if (h == 4 || h == 5 || h == 6)
            b = qMax(snap(b + d.y()), t + minSize);
    }
    // Rebuilding from the four edges keeps width and height non-negative, because the clamps above
    // stop each edge at its opposite.
    o->geometry = QRectF(QPointF(l, t), QPointF(r, b));
    m_model->liveChanged();
}

void DesignerCanvas::finishMove()
{
    // An object dropped onto another band now belongs to it, at the same place on the page.
    ReportTemplate &t = m_model->liveTemplate();
    const QList<ObjectRef> selection = m_model->selection();
    struct Move
    {
        ObjectRef from;
        int to;
        ReportObject object;
    };
    QList<Move> moves;
    for (const ObjectRef &ref : selection) {
        // Objects with a negative band index are never transferred.
        if (ref.band < 0)
            continue;
        const QRectF rectMm = m_model->objectRectMm(ref);
        // The band is chosen by the object's top edge in page millimetres.
        const int target = m_model->bandAt(rectMm.top() + 1e-6);
        if (target < 0 || target == ref.band)
            continue;
        // Each object is copied before any removal, while its ref still points at it.
        ReportObject o = *t.object(ref);
        // The page position is converted to the target band's coordinates, and only the vertical
        // position is re-snapped.
        o.geometry.moveTopLeft(rectMm.topLeft() - m_model->originMm(target));
        o.geometry.moveTop(snap(o.geometry.top()));
        moves.append({ref, target, o});
    }
    if (moves.isEmpty()) {
        m_model->commitLive(QStringLiteral("移动"));
        return;
    }
    QList<ObjectRef> removed;
    for (const Move &m : moves)
        removed.append(m.from);
    // Within a band, removal goes from the highest index down, so earlier removals don't shift the
    // later ones: indices 5 and 2 of band 1 go as 5, then 2.
    std::sort(removed.begin(), removed.end(), [](const ObjectRef &a, const ObjectRef &b) {
        return a.band != b.band ? a.band < b.band : a.index > b.index;
    });
    for (const ObjectRef &r : removed)
        t.removeObject(r);
    // Where each selected object is now; the grabbed one stays the primary (last) one.
    ReportPage &page = t.pages[m_model->pageIndex()];
    QList<ObjectRef> newSelection;
    ObjectRef grabbed;
    for (const ObjectRef &ref : selection) {
        ObjectRef now = ref;
        bool moved = false;
        for (const Move &m : moves) {
            if (m.from == ref) {
                page.bands[m.to].objects.append(m.object);
                // A transferred object is appended, so its new index is the target band's last.
                now = {m_model->pageIndex(), m.to, int(page.bands[m.to].objects.size()) - 1};
                moved = true;
            }
        }
        // An object that stayed loses one index for each removed object before it in its band:
        // index 4 with 1 and 2 removed becomes 2.
        if (!moved)
            for (const ObjectRef &r : removed)
                if (r.band == ref.band && r.index < ref.index)
                    --now.index;
        // The grabbed object is added last so it stays primary.
        if (ref == m_pressRef)
            grabbed = now;
        else
            newSelection.append(now);
    }
    if (grabbed.isValid())
        newSelection.append(grabbed);
    m_model->setSelection(newSelection);
    // The band transfers were made in the live template, so this commit takes them together with
    // the drag.
    m_model->commitLive(QStringLiteral("移动"));
}

void DesignerCanvas::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    const Drag drag = m_drag;
    m_drag = Drag::None;
    switch (drag) {
    case Drag::Move:
        // A press without real movement discards the live edit, then applies a pending collapse to
        // the clicked object.
        if (m_dragStarted) {
            finishMove();
        } else {
            m_model->cancelLive();
            if (m_collapseOnRelease)
                m_model->select(m_pressRef);
        }
        break;
    // Committed even if the pointer never moved.
    case Drag::Resize: m_model->commitLive(QStringLiteral("调整大小")); break;
    // The rubber band's selection was already applied while dragging; only the rectangle is
    // cleared.
    case Drag::Rubber:
        m_rubber = QRectF();
        update();
        break;
    case Drag::None: break;
    }
    m_dragStarted = false;
}

void DesignerCanvas::mouseDoubleClickEvent(QMouseEvent *event)
{
    const ObjectRef ref = objectAt(event->position());
    if (ref.isValid()) {
        // Selecting first makes the double-clicked object the one the text edit applies to.
        m_model->select(ref);
        Q_EMIT editTextRequested();
        return;
    }
    QWidget::mouseDoubleClickEvent(event);
}

// ---------------------------------------------------------------------------------------------
// Keyboard

void DesignerCanvas::moveSelection(double dxMm, double dyMm)
{
    const QList<ObjectRef> selection = m_model->selection();
    if (selection.isEmpty())
        return;
    // Keyboard moves go straight through DesignerModel::edit, with no live template and no
    // snapping.
    m_model->edit(QStringLiteral("移动"), [&](ReportTemplate &t) {
        for (const ObjectRef &ref : selection)
            if (ReportObject *o = t.object(ref))
                o->geometry.translate(dxMm, dyMm);
    });
}

void DesignerCanvas::resizeSelection(double dwMm, double dhMm)
{
    const QList<ObjectRef> selection = m_model->selection();
    if (selection.isEmpty())
        return;
    m_model->edit(QStringLiteral("调整大小"), [&](ReportTemplate &t) {
        for (const ObjectRef &ref : selection) {
            ReportObject *o = t.object(ref);
            if (!o)
                continue;
            // A line may shrink to a point in one direction; other objects keep some size.
            const double minSize = o->type == ObjectType::Line ? 0.0 : 0.1;
            const double w = o->geometry.width() + dwMm;
            const double h = o->geometry.height() + dhMm;
            if (w >= minSize - 1e-9)
                o->geometry.setWidth(qMax(0.0, w));
            if (h >= minSize - 1e-9)
                o->geometry.setHeight(qMax(0.0, h));
        }
    });
}

void DesignerCanvas::keyPressEvent(QKeyEvent *event)
{
    // Keys pass through while dragging or when nothing is selected.
    if (m_model->selection().isEmpty() || m_drag != Drag::None) {
        QWidget::keyPressEvent(event);
        return;
    }
    // Ctrl gives 0.1 mm fine steps; otherwise one grid step. Shift resizes instead of moving, so
    // right/down grow and left/up shrink.
    const double step = (event->modifiers() & Qt::ControlModifier) ? 0.1 : m_gridStep;
    double dx = 0, dy = 0;
    switch (event->key()) {
    case Qt::Key_Left: dx = -step; break;
    case Qt::Key_Right: dx = step; break;
    case Qt::Key_Up: dy = -step; break;
    case Qt::Key_Down: dy = step; break;
    case Qt::Key_Return:
    case Qt::Key_Enter: Q_EMIT editTextRequested(); return;
    default: QWidget::keyPressEvent(event); return;
    }
    if (event->modifiers() & Qt::ShiftModifier)
        resizeSelection(dx, dy);
    else
        moveSelection(dx, dy);
}

} // namespace qelvo::report
