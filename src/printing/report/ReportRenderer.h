#pragma once

#include "printing/report/ReportDataset.h"
#include "printing/report/ReportDocument.h"
#include "printing/report/ReportExpression.h"
#include "printing/report/ReportTemplate.h"

#include <QHash>
#include <QSet>
#include <QStringList>
#include <memory>

namespace qelvo::report {

// Lays a template out with its data into prepared pages (used by Report::prepare).
// Variables: Page (from 1), TotalPages and IsLastPage (pages of this preparation, before
// copies), Line (row of the master band), Date, Time.
class ReportRenderer
{
public:
    // texts holds the parsed texts by their source; kept by the caller it saves parsing the
    // same texts again for every receipt.
    ReportRenderer(const ReportTemplate &templ, const QHash<QString, ReportDataset> &datasets,
                   QHash<QString, ReportText> &texts, QStringList *warnings);
    ~ReportRenderer();

    // Appends the pages of every template page to document.
    void run(ReportDocument &document);

private:
    struct PageState;

    void renderTemplatePage(int pageIndex, ReportDocument &document);
    void startPage(PageState &state, bool firstPage);
    void finishPage(PageState &state, ReportDocument &document);
    void drawBand(PageState &state, const ReportBand &band, double top, const QString &rowDataset, int row);
    void drawObject(QList<PageItem> &items, const ReportObject &object, const QRectF &rectMm,
                    const FieldResolver &fields);

    bool mentionsPageCount(const ReportObject &object);
    bool needsPageCount();
    const ReportDataset *findDataset(const QString &name) const;
    QVariant resolve(const QString &dataset, const QString &field, const QString &rowDataset, int row) const;
    const ReportText &parsedText(const QString &text);
    const QImage &picture(const QString &path, const QString &objectName);
    void warnOnce(const QString &key, const QString &message);

    const ReportTemplate &m_templ;
    const QHash<QString, ReportDataset> &m_datasets;
    QHash<QString, ReportText> &m_texts;
    QStringList *m_warnings;
    QHash<QString, QImage> m_pictures;
    QSet<QString> m_warned;
    int m_pageNumber = 0;
    int m_totalPages = 0; // known only when a text asks for it (TotalPages, IsLastPage)
    bool m_countOnly = false; // first pass: lay out and count pages, draw nothing
    int m_line = 0;
};

} // namespace qelvo::report
