#pragma once

#include "printing/report/ReportTemplate.h"

#include <QDialog>

#include <memory>

namespace Ui {
class DesignerPageDialog;
}

namespace qelvo::report {

// The designer's page settings: paper (A4, A5 or a custom size in mm), orientation,
// margins, printer, print offset, copies and the background picture of the form.
class DesignerPageDialog : public QDialog
{
    Q_OBJECT
public:
    // templateFile: the template's path, for storing the background relative to it.
    DesignerPageDialog(const ReportPage &page, const QString &templateFile, QWidget *parent = nullptr);
    ~DesignerPageDialog() override;

    // The page with the settings as entered (bands and objects untouched).
    ReportPage page() const;

private:
    void paperChosen();
    void browseBackground();

    const std::unique_ptr<Ui::DesignerPageDialog> m_ui;
    ReportPage m_page;
    QString m_templateDir;
};

} // namespace qelvo::report
