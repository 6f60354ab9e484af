#pragma once

#include "printing/report/ReportTemplate.h"

#include <QDialog>

class QComboBox;
class QDoubleSpinBox;
class QLineEdit;
class QSpinBox;

namespace qelvo::report {

// The designer's page settings: paper (A4, A5 or a custom size in mm), orientation,
// margins, printer, print offset, copies and the background picture of the form.
class DesignerPageDialog : public QDialog
{
    Q_OBJECT
public:
    // templateFile: the template's path, for storing the background relative to it.
    DesignerPageDialog(const ReportPage &page, const QString &templateFile, QWidget *parent = nullptr);

    // The page with the settings as entered (bands and objects untouched).
    ReportPage page() const;

private:
    void paperChosen();
    void browseBackground();

    ReportPage m_page;
    QString m_templateDir;
    QComboBox *m_paper = nullptr;
    QDoubleSpinBox *m_paperWidth = nullptr;
    QDoubleSpinBox *m_paperHeight = nullptr;
    QComboBox *m_orientation = nullptr;
    QDoubleSpinBox *m_left = nullptr;
    QDoubleSpinBox *m_top = nullptr;
    QDoubleSpinBox *m_right = nullptr;
    QDoubleSpinBox *m_bottom = nullptr;
    QComboBox *m_printer = nullptr;
    QDoubleSpinBox *m_offsetX = nullptr;
    QDoubleSpinBox *m_offsetY = nullptr;
    QSpinBox *m_copies = nullptr;
    QLineEdit *m_background = nullptr;
};

} // namespace qelvo::report
