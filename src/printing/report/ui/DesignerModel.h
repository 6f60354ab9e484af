#pragma once

#include "printing/report/ReportTemplate.h"

#include <QList>
#include <QMap>
#include <QObject>
#include <QStringList>
#include <functional>

class QUndoStack;

namespace qelvo::report {

// The band kind as the designer names it ("页眉", "主数据", ...).
QString bandCaption(BandType type);

// Where a band lies on the designer's page, in page millimetres: the bands stacked as the
// first printed page lays them out (title, header, data, summary; footers at the bottom),
// so that objects line up with the background picture of the pre-printed form.
struct BandArea
{
    int band = -1;
    double topMm = 0;
    double heightMm = 0;
};

// The template being designed, the page shown, the selection and the undo history;
// shared by the canvas, the property panel and the window. Every change goes through
// edit() or a live edit, so that each one is a single undo step.
class DesignerModel : public QObject
{
    Q_OBJECT
public:
    explicit DesignerModel(const ReportTemplate &templ, QObject *parent = nullptr);
    ~DesignerModel() override;

    const ReportTemplate &templ() const { return m_templ; }
    // Where the template is saved (pictures are found relative to it); not an undo step.
    void setFileName(const QString &path) { m_templ.setFileName(path); }
    QUndoStack *undoStack() const { return m_undo; }
    bool isModified() const;

    int pageIndex() const { return m_page; }
    void setPageIndex(int index);
    const ReportPage *page() const;

    QList<BandArea> bandAreas() const;
    BandArea bandArea(int band) const;
    // The band whose area holds the page y (mm); -1 when none does.
    int bandAt(double yMm) const;
    // Top-left of an object's coordinates in page millimetres: the band's top-left inside
    // the margins, or the printable area's corner for objects on the page itself.
    QPointF originMm(int band) const;
    QRectF objectRectMm(const ObjectRef &ref) const;
    // Objects of the current page in drawing order (bands in layout order, then the page's own).
    QList<ObjectRef> objectsInPaintOrder() const;

    // The selection; its last entry is the primary object the property panel shows.
    QList<ObjectRef> selection() const { return m_selection; }
    ObjectRef primary() const;
    bool isSelected(const ObjectRef &ref) const { return m_selection.contains(ref); }
    void setSelection(const QList<ObjectRef> &refs);
    void select(const ObjectRef &ref);
    void clearSelection();
    // The band the property panel shows when no object is selected, and new objects go to.
    int currentBand() const { return m_currentBand; }
    void setCurrentBand(int band);

    // Applies change as one undo step named text. Consecutive steps with the same non-empty
    // mergeKey become one (typing into a field). Nothing is recorded when nothing changed.
    void edit(const QString &text, const std::function<void(ReportTemplate &)> &change,
              const QString &mergeKey = QString());

    // Mouse drags: the template changes freely while the button is down and becomes one
    // undo step on commit (or returns to where it was on cancel).
    void beginLive();
    ReportTemplate &liveTemplate() { return m_templ; }
    void liveChanged();
    void commitLive(const QString &text);
    void cancelLive();

    // Field names per dataset for the text field picker.
    QMap<QString, QStringList> fields() const { return m_fields; }
    void setFields(const QMap<QString, QStringList> &fields) { m_fields = fields; }

    // Used by the undo commands.
    void restore(const ReportTemplate &templ, const QList<ObjectRef> &selection, int currentBand);

Q_SIGNALS:
    void templateChanged();
    void selectionChanged();
    void pageChanged();

private:
    void push(const QString &text, const ReportTemplate &before, const QList<ObjectRef> &selectionBefore,
              int bandBefore, const QString &mergeKey);
    void dropInvalidSelection();

    ReportTemplate m_templ;
    QUndoStack *m_undo;
    int m_page = 0;
    QList<ObjectRef> m_selection;
    int m_currentBand = -1;
    QMap<QString, QStringList> m_fields;

    bool m_live = false;
    ReportTemplate m_liveBefore;
    QList<ObjectRef> m_liveSelection;
    int m_liveBand = -1;
};

} // namespace qelvo::report
