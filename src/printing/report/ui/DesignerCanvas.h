#pragma once

#include "printing/report/ReportTemplate.h"

#include <QHash>
#include <QImage>
#include <QWidget>

namespace qelvo::report {

class DesignerModel;

// The designer's page: background picture, margins, band areas with captions, a grid,
// and the objects, which are selected (click, Shift+click, rubber band), moved and resized
// with the mouse (handles) and the arrow keys, snapping to the grid.
class DesignerCanvas : public QWidget
{
    Q_OBJECT
public:
    explicit DesignerCanvas(DesignerModel *model, QWidget *parent = nullptr);

    double zoom() const { return m_zoom; }
    void setZoom(double zoom);
    double gridStep() const { return m_gridStep; }
    void setGridStep(double mm);
    void setSnapToGrid(bool on);

    // Page millimetres to widget pixels and back.
    double pixelsPerMm() const;
    QPointF mmToWidget(const QPointF &mm) const;
    QRectF mmToWidget(const QRectF &mm) const;
    QPointF widgetToMm(const QPointF &px) const;
    QRectF objectRectPx(const ObjectRef &ref) const;
    // Centre of a resize handle of a selected object (0 top-left, then clockwise; lines
    // have 0 at their start and 4 at their end).
    QPointF handlePos(const ObjectRef &ref, int handle) const;

    // Keyboard steps: move (or with resize, grow the width/height) the selection.
    void moveSelection(double dxMm, double dyMm);
    void resizeSelection(double dwMm, double dhMm);

    static constexpr int Margin = 24;

Q_SIGNALS:
    void cursorPositionChanged(const QPointF &mm);
    void editTextRequested();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    enum class Drag { None, Move, Resize, Rubber };

    void updateSize();
    QSizeF canvasSizeMm() const;
    ObjectRef objectAt(const QPointF &px) const;
    bool handleAt(const QPointF &px, ObjectRef *ref, int *handle) const;
    QList<QPair<int, QPointF>> handlePoints(const ObjectRef &ref) const;
    double snap(double mm) const;
    void dragMove(const QPointF &px);
    void dragResize(const QPointF &px);
    void finishMove();
    const QImage &image(const QString &path);
    void paintGrid(QPainter &p, const QRectF &pagePx);
    void paintBands(QPainter &p);
    void paintObjects(QPainter &p);
    void paintSelection(QPainter &p);

    DesignerModel *m_model;
    double m_zoom = 1.0;
    double m_gridStep = 1.0;
    bool m_snap = true;

    Drag m_drag = Drag::None;
    bool m_dragStarted = false;
    QPointF m_pressPx;
    ObjectRef m_pressRef;
    int m_handle = -1;
    QList<QRectF> m_origGeometry; // of the selection, band coordinates, at the press
    QRectF m_rubber; // widget pixels
    QList<ObjectRef> m_rubberBase; // selection kept when Shift extends it
    bool m_collapseOnRelease = false; // a click on one of several selected objects

    QHash<QString, QImage> m_images;
};

} // namespace qelvo::report
