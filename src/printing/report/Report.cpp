/*
 * Ties together a template, the datasets bound to it by user name, and the pages prepared from it.
 * Loading or replacing the template clears the pages and both warning lists, but the bound
 * datasets stay. prepare hands the template, the datasets and a cache of parsed texts to a
 * ReportRenderer, which writes pages into the document.
 */
#include "printing/report/Report.h"

#include "printing/report/ReportRenderer.h"

namespace qelvo::report {

bool Report::loadFromFile(const QString &path, QString *error)
{
    m_loadWarnings.clear();
    m_prepareWarnings.clear();
    m_document.clear();
    return m_template.loadFile(path, error, &m_loadWarnings);
}

bool Report::saveToFile(const QString &path, QString *error)
{
    // An empty path writes the template back to the file it was loaded from.
    return m_template.saveFile(path.isEmpty() ? m_template.fileName() : path, error);
}

void Report::setTemplate(const ReportTemplate &t)
{
    m_template = t;
    m_document.clear();
    m_loadWarnings.clear();
    m_prepareWarnings.clear();
}

void Report::setDataset(const QString &userName, const ReportDataset &dataset)
{
    m_datasets.insert(userName, dataset);
}

void Report::removeDataset(const QString &userName)
{
    m_datasets.remove(userName);
}

void Report::clearDatasets()
{
    m_datasets.clear();
}

bool Report::prepare(bool clearPrevious)
{
    // With clearPrevious false, the renderer adds to the pages already prepared, so several runs
    // can build one document.
    if (clearPrevious)
        m_document.clear();
    m_prepareWarnings.clear();
    // An empty template yields false after the warnings, and the pages when asked, have already
    // been cleared.
    if (m_template.isEmpty())
        return false;
    // Texts edited between prepares leave their old parses behind; this keeps them bounded.
    if (m_texts.size() > 10000)
        m_texts.clear();
    ReportRenderer renderer(m_template, m_datasets, m_texts, &m_prepareWarnings);
    renderer.run(m_document);
    return true;
}

} // namespace qelvo::report
