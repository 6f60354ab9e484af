#pragma once

#include "printing/report/Report.h"

#include <QDialog>
#include <QMap>
#include <QStringList>

class QComboBox;
class QCheckBox;
class QLabel;
class QScrollArea;

namespace qelvo::report {

class DesignerCanvas;
class DesignerModel;
class DesignerPropertyPanel;

// The designer window on one template: page canvas, tool bars, property panel, page
// settings, zoom, undo/redo, save back to the template's file and a preview with sample
// data. It edits a copy; the report's template changes only when it is saved.
class ReportDesignerDialog : public QDialog
{
    Q_OBJECT
public:
    explicit ReportDesignerDialog(Report &report, QWidget *parent = nullptr);
    ~ReportDesignerDialog() override;

    DesignerModel *model() const { return m_model; }
    DesignerCanvas *canvas() const { return m_canvas; }
    DesignerPropertyPanel *properties() const { return m_properties; }
    // Whether the template was saved from this window at least once.
    bool saved() const { return m_saved; }

    // The report the preview shows: the template as designed, the datasets bound to the
    // report, and a sample row (each field holding its own name) for every dataset that is
    // bound without rows or only referenced by the template.
    Report sampleReport() const;
    // Dataset names and their fields: those bound to the report, then fields the template
    // refers to that no bound dataset lists.
    static QMap<QString, QStringList> collectFields(const Report &report, const ReportTemplate &templ);

public Q_SLOTS:
    bool save();
    void addObject(qelvo::report::ObjectType type);
    void addBand(qelvo::report::BandType type);
    void deleteSelection();
    void editPageSettings();
    void previewWithSampleData();
    void setZoom(double zoom);
    // Closing asks whether to save changes first.
    void reject() override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool maybeSave();
    void updateStatus();
    void stepZoom(int direction);

    Report &m_report;
    DesignerModel *m_model = nullptr;
    DesignerCanvas *m_canvas = nullptr;
    DesignerPropertyPanel *m_properties = nullptr;
    QScrollArea *m_scroll = nullptr;
    QComboBox *m_zoomBox = nullptr;
    QComboBox *m_gridBox = nullptr;
    QCheckBox *m_snapBox = nullptr;
    QComboBox *m_pageBox = nullptr;
    QLabel *m_cursorLabel = nullptr;
    QLabel *m_selectionLabel = nullptr;
    bool m_saved = false;
};

// Opens the designer modally on the report's template; saving writes the template back to
// its file (and into the report). Returns whether it was saved.
bool DesignReport(Report &report, QWidget *parent = nullptr);

} // namespace qelvo::report
