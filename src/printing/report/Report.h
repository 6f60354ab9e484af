#pragma once

#include "printing/report/ReportDataset.h"
#include "printing/report/ReportDocument.h"
#include "printing/report/ReportExpression.h"
#include "printing/report/ReportTemplate.h"

#include <QHash>
#include <QString>
#include <QStringList>

namespace qelvo::report {

// A loaded template, the datasets bound to it by user name, and the pages prepared from it.
//
//   Report r;
//   r.loadFromFile(path);
//   r.setDataset("frxDBDataset1", ReportDataset::fromQuery(header));
//   if (auto *t = r.findObject("Title")) { t->visible = true; t->text = title; }
//   r.prepare(true);            // prepare(false) appends to the pages prepared before
//   ExportPdf(r.document(), "out.pdf");
class Report
{
public:
    // Replaces the template and clears the prepared pages; keeps the datasets.
    bool loadFromFile(const QString &path, QString *error = nullptr);
    // Writes the template back to its own file, or to path when one is given.
    bool saveToFile(const QString &path = QString(), QString *error = nullptr);
    QString fileName() const { return m_template.fileName(); }

    ReportTemplate &reportTemplate() { return m_template; }
    const ReportTemplate &reportTemplate() const { return m_template; }
    void setTemplate(const ReportTemplate &t);

    // Binding under a user name that is already bound replaces the earlier dataset.
    void setDataset(const QString &userName, const ReportDataset &dataset);
    void removeDataset(const QString &userName);
    void clearDatasets();
    bool hasDataset(const QString &userName) const { return m_datasets.contains(userName); }
    ReportDataset dataset(const QString &userName) const { return m_datasets.value(userName); }
    QStringList datasetNames() const { return m_datasets.keys(); }

    // The template's object of that name, to change before preparing; nullptr if none.
    ReportObject *findObject(const QString &name) { return m_template.findObject(name); }
    void setPageCopies(int copies) { m_template.setPageCopies(copies); }

    // Lays the template out with the bound data and appends the pages to the document
    // (after clearing it when clearPrevious). False when there is nothing to prepare.
    bool prepare(bool clearPrevious = true);

    ReportDocument &document() { return m_document; }
    const ReportDocument &document() const { return m_document; }
    int pageCount() const { return m_document.pageCount(); }

    // Messages from loading (skipped parts) and from the latest prepare (expressions that
    // did not parse, pictures that could not be read), each naming the object concerned.
    QStringList loadWarnings() const { return m_loadWarnings; }
    QStringList prepareWarnings() const { return m_prepareWarnings; }

private:
    ReportTemplate m_template;
    QHash<QString, ReportDataset> m_datasets;
    ReportDocument m_document;
    QHash<QString, ReportText> m_texts; // parsed texts, reused by every prepare
    QStringList m_loadWarnings;
    QStringList m_prepareWarnings;
};

} // namespace qelvo::report
