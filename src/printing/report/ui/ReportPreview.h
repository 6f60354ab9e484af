#pragma once

#include "printing/report/ReportDocument.h"

#include <QDialog>
#include <QImage>
#include <QPageLayout>
#include <QPrinter>
#include <memory>
#include <optional>

class QAction;
class QComboBox;
class QLabel;
class QScrollArea;
class QSpinBox;

namespace qelvo::report {

// One prepared page drawn at a zoom, with its background picture, centred on a grey ground.
class PreviewPageView : public QWidget
{
    Q_OBJECT
public:
    explicit PreviewPageView(const ReportDocument *document, QWidget *parent = nullptr);

    void setPage(int index);
    void setZoom(double zoom);
    double zoom() const { return m_zoom; }
    // Size in pixels of the current page at zoom 1.
    QSizeF pageSizeAt100() const;
    // Where the page is drawn inside the widget.
    QRect pageRect() const;

    static constexpr int Gap = 16;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void updateSize();

    const ReportDocument *m_document;
    int m_page = 0;
    double m_zoom = 1.0;
    QImage m_cache;
    int m_cachePage = -1;
    double m_cacheZoom = 0;
};

// The preview window: prepared pages with their background, zoom, page navigation,
// printing through the print dialog, page setup and export to PDF and images.
class ReportPreviewDialog : public QDialog
{
    Q_OBJECT
public:
    enum class ZoomMode { Fixed, FitWidth, FitPage };

    explicit ReportPreviewDialog(const ReportDocument &document, QWidget *parent = nullptr,
                                 const QString &title = QString());
    ~ReportPreviewDialog() override;

    const ReportDocument &document() const { return m_document; }
    int pageCount() const { return m_document.pageCount(); }
    int currentPage() const { return m_page; }
    double zoom() const;
    ZoomMode zoomMode() const { return m_zoomMode; }
    // Whether anything was sent to a printer from this window.
    bool printed() const { return m_printed; }
    PreviewPageView *pageView() const { return m_view; }

    static constexpr double MinZoom = 0.5;
    static constexpr double MaxZoom = 4.0;

public Q_SLOTS:
    void setCurrentPage(int index);
    void firstPage();
    void previousPage();
    void nextPage();
    void lastPage();
    // A fixed zoom, kept within 50–400 %.
    void setZoom(double zoom);
    void zoomIn();
    void zoomOut();
    void fitWidth();
    void fitPage();
    // The print dialog, then the chosen pages to the printer (or, when QELVO_PRINT_TO_PDF
    // names a file, straight to that file). True when something was printed.
    bool print();
    void pageSetup();
    // Writes the pages; errors are shown to the user. True on success.
    bool exportPdf(const QString &path);
    bool exportImages(const QString &path, const QString &format = QString());
    // Asks for a file name, then exports: format "pdf" or one of ImageExportFormats().
    void exportWithDialog(const QString &format);

Q_SIGNALS:
    void currentPageChanged(int index);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void applyZoomMode();
    void showZoom();
    void updateNavigation();
    void onZoomEntered(const QString &text);
    QString suggestedFileName(const QString &suffix) const;
    QPrinter &printer();

    ReportDocument m_document;
    QString m_title;
    int m_page = 0;
    ZoomMode m_zoomMode = ZoomMode::FitPage;
    bool m_printed = false;
    std::unique_ptr<QPrinter> m_printer;
    std::optional<QPageLayout> m_layoutOverride; // chosen in page setup

    PreviewPageView *m_view = nullptr;
    QScrollArea *m_scroll = nullptr;
    QSpinBox *m_pageBox = nullptr;
    QLabel *m_pageTotal = nullptr;
    QComboBox *m_zoomBox = nullptr;
    QLabel *m_status = nullptr;
    QAction *m_first = nullptr;
    QAction *m_prev = nullptr;
    QAction *m_next = nullptr;
    QAction *m_last = nullptr;
    QAction *m_print = nullptr;
    QAction *m_export = nullptr;
};

// Shows prepared pages in the preview window (modal). Returns whether anything was printed
// from it; title empty: "预览".
bool ShowPreparedReport(const ReportDocument &document, QWidget *parent = nullptr, const QString &title = QString());

} // namespace qelvo::report
