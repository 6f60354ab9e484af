/*
 * Shows a laid-out ReportDocument one page at a time in a dialog with paging, zoom, printing, page
 * setup and export to PDF or image files. PreviewPageView paints a single page, scaled by its
 * zoom, into a cached image and sizes itself so the enclosing scroll area knows when to show
 * scroll bars. ReportPreviewDialog owns the tool bar, scroll area and status line, and drives the
 * view only through setPage and setZoom. Zoom is either a fixed factor or a fit mode that is
 * recomputed whenever the page or the scroll area's size changes. Printing goes straight to a PDF
 * file when PrintToPdfFile returns a non-empty path; otherwise it goes through a print dialog on a
 * printer created on first use. A page setup choice then overrides each page's own layout for
 * later print jobs.
 */
#include "printing/report/ui/ReportPreview.h"
#include "printing/report/ui/ZoomSteps.h"

#include "printing/report/ReportExport.h"
#include "printing/report/ui/ReportPrinting.h"
#include "widgets/Messages.h"

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPageSetupDialog>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinterInfo>
#include <QRegularExpression>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QSpinBox>
#include <QStandardPaths>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWheelEvent>

namespace qelvo::report {

namespace {

// Used for the zoom box item, by showZoom and by onZoomEntered, which recognises the fit mode by
// comparing the entered text with this string, so all three must get the same value.
QString fitWidthText()
{
    return QStringLiteral("适合宽度");
}

// Same three uses as fitWidthText, for the whole-page mode.
QString fitPageText()
{
    return QStringLiteral("整页");
}

// format is both the lookup key and the suffix added to a file name typed without one; caption is
// the menu text and part of the save dialog title; filter goes to the save dialog. The last two
// are UTF-8 text.
struct ExportKind
{
    const char *format;
    const char *caption;
    const char *filter;
};

// The order here is the order of the entries in the export menu.
const ExportKind ExportKinds[] = {
    {"pdf", "PDF 文件", "PDF 文件 (*.pdf)"},           {"png", "PNG 图片", "PNG 图片 (*.png)"},
    {"jpg", "JPEG 图片", "JPEG 图片 (*.jpg *.jpeg)"},  {"bmp", "BMP 图片", "BMP 图片 (*.bmp)"},
    {"tiff", "TIFF 图片", "TIFF 图片 (*.tif *.tiff)"}, {"gif", "GIF 图片", "GIF 图片 (*.gif)"},
};

// Compares without regard to case and returns null for an unknown format, which makes
// exportWithDialog do nothing.
const ExportKind *exportKind(const QString &format)
{
    for (const ExportKind &k : ExportKinds)
        if (format.compare(QLatin1String(k.format), Qt::CaseInsensitive) == 0)
            return &k;
    return nullptr;
}

} // namespace

// ---------------------------------------------------------------------------------------------

PreviewPageView::PreviewPageView(const ReportDocument *document, QWidget *parent)
    : QWidget(parent)
    , m_document(document)
{
    // paintEvent fills its whole rectangle itself, so Qt need not clear the background first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Sized before the first paint so the scroll area lays out the right widget size at once.
    updateSize();
}

// No bounds check: an index outside the document gives a zero page size, a 1x1 page rectangle, and
// paintEvent then draws only the background.
void PreviewPageView::setPage(int index)
{
    m_page = index;
    updateSize();
    update();
}

void PreviewPageView::setZoom(double zoom)
{
    m_zoom = zoom;
    updateSize();
    update();
}

// Millimetres times logical dots per millimetre; for example 210 mm at 96 dpi is 210 * 96 / 25.4 ≈
// 793.7 pixels at zoom 1.
QSizeF PreviewPageView::pageSizeAt100() const
{
    if (m_page < 0 || m_page >= m_document->pageCount())
        return QSizeF(0, 0);
    return m_document->pages[m_page].sizeMm * (logicalDpiX() / 25.4);
}

// Offset by Gap from the corner and at least 1x1 so a zero-size page still gives a valid
// rectangle; 793.7 pixels at zoom 1.5 is 1190.6, rounded to 1191.
QRect PreviewPageView::pageRect() const
{
    const QSizeF s = pageSizeAt100() * m_zoom;
    return QRect(Gap, Gap, qMax(1, qRound(s.width())), qMax(1, qRound(s.height())));
}

// A Gap margin on every side of the page; the scroll area compares this fixed size with its
// viewport to decide on scroll bars.
void PreviewPageView::updateSize()
{
    const QRect r = pageRect();
    setFixedSize(r.width() + 2 * Gap, r.height() + 2 * Gap);
}

void PreviewPageView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), palette().color(QPalette::Dark));
    if (m_page < 0 || m_page >= m_document->pageCount())
        return;
    const QRect r = pageRect();
    // A translucent shadow 3 pixels down and right, drawn before the page so only its right and
    // bottom edges stay visible.
    p.fillRect(r.translated(3, 3), QColor(0, 0, 0, 70));
    // The cache is kept in physical pixels so text stays sharp on high-density screens.
    const qreal dpr = devicePixelRatioF();
    // Replaying the page is the slow part; scrolling repaints from the cached image.
    if (m_cachePage != m_page || m_cacheZoom != m_zoom || m_cache.devicePixelRatio() != dpr
        || m_cache.size() != r.size() * dpr) {
        // Rebuilt on a change of page, zoom or pixel ratio, or when the size no longer matches; a
        // 800x1131 page at ratio 2 makes a 1600x2262 image.
        m_cache = QImage(r.size() * dpr, QImage::Format_ARGB32_Premultiplied);
        m_cache.setDevicePixelRatio(dpr);
        m_cache.fill(Qt::white);
        QPainter ip(&m_cache);
        ip.setRenderHint(QPainter::Antialiasing);
        ip.setRenderHint(QPainter::TextAntialiasing);
        ip.setRenderHint(QPainter::SmoothPixmapTransform);
        // The target rectangle is in logical pixels; the image's pixel ratio maps the painter onto
        // its physical pixels.
        m_document->renderPage(&ip, m_page, QRectF(QPointF(0, 0), QSizeF(r.size())), true);
        ip.end();
        m_cachePage = m_page;
        m_cacheZoom = m_zoom;
    }
    // An image carrying a pixel ratio is drawn at its logical size, so it exactly covers the page
    // rectangle.
    p.drawImage(r.topLeft(), m_cache);
}

// ---------------------------------------------------------------------------------------------

ReportPreviewDialog::ReportPreviewDialog(const ReportDocument &document, QWidget *parent, const QString &title)
    : QDialog(parent)
    , m_document(document)
    , m_title(title.isEmpty() ? QStringLiteral("预览") : title)
{
    setWindowTitle(m_title);
    setWindowFlags(windowFlags() | Qt::WindowMinMaxButtonsHint);
    setObjectName(QStringLiteral("ReportPreviewDialog"));

    auto *toolBar = new QToolBar(this);
    toolBar->setToolButtonStyle(Qt::ToolButtonTextOnly);

    m_print = toolBar->addAction(QStringLiteral("打印"), this, [this] { print(); });
    m_print->setObjectName(QStringLiteral("actionPrint"));
    m_print->setShortcut(QKeySequence::Print);
    QAction *setup = toolBar->addAction(QStringLiteral("页面设置"), this, &ReportPreviewDialog::pageSetup);
    setup->setObjectName(QStringLiteral("actionPageSetup"));

    auto *exportMenu = new QMenu(this);
    exportMenu->setObjectName(QStringLiteral("exportMenu"));
    // One menu action per ExportKinds entry; each lambda holds its own copy of the format.
    for (const ExportKind &k : ExportKinds) {
        const QString format = QLatin1String(k.format);
        QAction *a
            = exportMenu->addAction(QString::fromUtf8(k.caption), this, [this, format] { exportWithDialog(format); });
        a->setObjectName(QStringLiteral("export_") + format);
    }
    m_export = toolBar->addAction(QStringLiteral("导出"));
    m_export->setObjectName(QStringLiteral("actionExport"));
    m_export->setMenu(exportMenu);
    // The export action has no handler of its own, so clicking the button opens its menu at once.
    if (auto *button = qobject_cast<QToolButton *>(toolBar->widgetForAction(m_export)))
        button->setPopupMode(QToolButton::InstantPopup);
    toolBar->addSeparator();

    m_first = toolBar->addAction(QStringLiteral("首页"), this, &ReportPreviewDialog::firstPage);
    m_first->setObjectName(QStringLiteral("actionFirstPage"));
    m_prev = toolBar->addAction(QStringLiteral("上一页"), this, &ReportPreviewDialog::previousPage);
    m_prev->setObjectName(QStringLiteral("actionPreviousPage"));
    m_pageBox = new QSpinBox(toolBar);
    m_pageBox->setObjectName(QStringLiteral("pageNumber"));
    // valueChanged fires only on Enter or focus loss, so typing "12" does not jump to page 1 on
    // the way.
    m_pageBox->setKeyboardTracking(false);
    m_pageBox->setButtonSymbols(QAbstractSpinBox::NoButtons);
    m_pageBox->setAlignment(Qt::AlignRight);
    m_pageBox->setMinimumWidth(fontMetrics().horizontalAdvance(QStringLiteral("00000")));
    toolBar->addWidget(m_pageBox);
    m_pageTotal = new QLabel(toolBar);
    toolBar->addWidget(m_pageTotal);
    m_next = toolBar->addAction(QStringLiteral("下一页"), this, &ReportPreviewDialog::nextPage);
    m_next->setObjectName(QStringLiteral("actionNextPage"));
    m_last = toolBar->addAction(QStringLiteral("末页"), this, &ReportPreviewDialog::lastPage);
    m_last->setObjectName(QStringLiteral("actionLastPage"));
    toolBar->addSeparator();

    toolBar->addWidget(new QLabel(QStringLiteral("缩放："), toolBar));
    m_zoomBox = new QComboBox(toolBar);
    m_zoomBox->setObjectName(QStringLiteral("zoom"));
    // Editable so a percentage can be typed; NoInsert keeps typed values out of the list.
    m_zoomBox->setEditable(true);
    m_zoomBox->setInsertPolicy(QComboBox::NoInsert);
    m_zoomBox->addItem(fitWidthText());
    m_zoomBox->addItem(fitPageText());
    // A step of 0.5 becomes the item "50%".
    for (double z : ZoomSteps)
        m_zoomBox->addItem(QStringLiteral("%1%").arg(qRound(z * 100)));
    m_zoomBox->setMinimumContentsLength(6);
    toolBar->addWidget(m_zoomBox);
    QAction *zoomOutAction = toolBar->addAction(QStringLiteral("缩小"), this, &ReportPreviewDialog::zoomOut);
    zoomOutAction->setObjectName(QStringLiteral("actionZoomOut"));
    zoomOutAction->setShortcut(QKeySequence::ZoomOut);
    QAction *zoomInAction = toolBar->addAction(QStringLiteral("放大"), this, &ReportPreviewDialog::zoomIn);
    zoomInAction->setObjectName(QStringLiteral("actionZoomIn"));
    // The platform's zoom-in keys, with Ctrl+= added when they lack it.
    QList<QKeySequence> zoomInKeys = QKeySequence::keyBindings(QKeySequence::ZoomIn);
    if (!zoomInKeys.contains(QKeySequence(Qt::CTRL | Qt::Key_Equal)))
        zoomInKeys << QKeySequence(Qt::CTRL | Qt::Key_Equal); // "+" without Shift
    zoomInAction->setShortcuts(zoomInKeys);
    toolBar->addSeparator();
    QAction *close = toolBar->addAction(QStringLiteral("关闭"), this, &QDialog::reject);
    close->setObjectName(QStringLiteral("actionClose"));

    // QScrollArea::setWidget below takes ownership of the view.
    m_view = new PreviewPageView(&m_document);
    m_view->setObjectName(QStringLiteral("previewPage"));
    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(QStringLiteral("previewScroll"));
    m_scroll->setWidget(m_view);
    m_scroll->setAlignment(Qt::AlignCenter);
    m_scroll->setBackgroundRole(QPalette::Dark);
    m_scroll->setFocusPolicy(Qt::StrongFocus);
    // The scroll area is watched for resizes that change a fit zoom, its viewport for Ctrl+wheel.
    m_scroll->installEventFilter(this);
    m_scroll->viewport()->installEventFilter(this);

    m_status = new QLabel(this);
    m_status->setObjectName(QStringLiteral("previewStatus"));

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 4);
    layout->setSpacing(2);
    layout->addWidget(toolBar);
    layout->addWidget(m_scroll, 1);
    auto *statusRow = new QHBoxLayout;
    statusRow->setContentsMargins(8, 0, 8, 0);
    statusRow->addWidget(m_status, 1);
    layout->addLayout(statusRow);

    // Page keys work wherever the focus is, the page number box included.
    auto addShortcut = [this](const QKeySequence &key, void (ReportPreviewDialog::*slot)()) {
        auto *s = new QShortcut(key, this);
        connect(s, &QShortcut::activated, this, slot);
    };
    addShortcut(QKeySequence(Qt::Key_PageDown), &ReportPreviewDialog::nextPage);
    addShortcut(QKeySequence(Qt::Key_PageUp), &ReportPreviewDialog::previousPage);
    addShortcut(QKeySequence(Qt::CTRL | Qt::Key_Home), &ReportPreviewDialog::firstPage);
    addShortcut(QKeySequence(Qt::CTRL | Qt::Key_End), &ReportPreviewDialog::lastPage);

    // A value of 0 only occurs for an empty document and is ignored; the box is 1-based, pages
    // 0-based.
    connect(m_pageBox, &QSpinBox::valueChanged, this, [this](int value) {
        if (value >= 1)
            setCurrentPage(value - 1);
    });
    // textActivated fires when an item is chosen or Enter is pressed in the edit field.
    connect(m_zoomBox, &QComboBox::textActivated, this, &ReportPreviewDialog::onZoomEntered);

    // With no pages, printing and export are disabled and the page box is limited to 0.
    const bool empty = m_document.isEmpty();
    m_print->setEnabled(!empty);
    m_export->setEnabled(!empty);
    exportMenu->setEnabled(!empty);
    m_pageBox->setRange(empty ? 0 : 1, m_document.pageCount());
    m_pageTotal->setText(QStringLiteral(" / %1 ").arg(m_document.pageCount()));

    // The default size is capped to 90% of the screen's available area.
    QSize size(1000, 720);
    if (QScreen *s = screen())
        size = size.boundedTo(s->availableGeometry().size() * 0.9);
    resize(size);
    setMinimumSize(480, 320);

    m_scroll->setFocus();
    updateNavigation();
    // Run last, after resize, so a fit mode measures the dialog's actual size.
    applyZoomMode();
}

ReportPreviewDialog::~ReportPreviewDialog() = default;

double ReportPreviewDialog::zoom() const
{
    return m_view->zoom();
}

void ReportPreviewDialog::setCurrentPage(int index)
{
    // Page changes do nothing on an empty document.
    if (m_document.isEmpty())
        return;
    // Clamping turns previousPage on the first page and nextPage on the last into no-ops; with 5
    // pages an index of 7 becomes 4.
    index = qBound(0, index, m_document.pageCount() - 1);
    // Same page: the box is still refreshed, since the value that led here may have differed from
    // the page shown.
    if (index == m_page) {
        updateNavigation();
        return;
    }
    m_page = index;
    m_view->setPage(index);
    if (m_zoomMode != ZoomMode::Fixed)
        applyZoomMode(); // pages may differ in size
    // A new page is shown from its top.
    m_scroll->verticalScrollBar()->setValue(0);
    updateNavigation();
    Q_EMIT currentPageChanged(index);
}

void ReportPreviewDialog::firstPage()
{
    setCurrentPage(0);
}

void ReportPreviewDialog::previousPage()
{
    setCurrentPage(m_page - 1);
}

void ReportPreviewDialog::nextPage()
{
    setCurrentPage(m_page + 1);
}

void ReportPreviewDialog::lastPage()
{
    setCurrentPage(m_document.pageCount() - 1);
}

// The blocker stops the box's valueChanged from calling setCurrentPage back while it is updated.
void ReportPreviewDialog::updateNavigation()
{
    const int n = m_document.pageCount();
    {
        const QSignalBlocker block(m_pageBox);
        m_pageBox->setValue(n == 0 ? 0 : m_page + 1);
    }
    m_first->setEnabled(n > 0 && m_page > 0);
    m_prev->setEnabled(n > 0 && m_page > 0);
    m_next->setEnabled(n > 0 && m_page < n - 1);
    m_last->setEnabled(n > 0 && m_page < n - 1);
    m_status->setText(n == 0 ? QStringLiteral("没有可显示的页面")
                             : QStringLiteral("第 %1 页，共 %2 页").arg(m_page + 1).arg(n));
}

// An explicit zoom leaves any fit mode and is limited to MinZoom through MaxZoom.
void ReportPreviewDialog::setZoom(double zoom)
{
    m_zoomMode = ZoomMode::Fixed;
    m_view->setZoom(qBound(MinZoom, zoom, MaxZoom));
    showZoom();
}

// The 1e-6 margin keeps a zoom equal to a step from counting as below it after rounding; a fit
// zoom of 0.87 moves to the first step above 0.87, and above the last step it goes to MaxZoom.
void ReportPreviewDialog::zoomIn()
{
    const double z = zoom();
    for (double step : ZoomSteps)
        if (step > z + 1e-6) {
            setZoom(step);
            return;
        }
    setZoom(MaxZoom);
}

// The mirror of zoomIn, walking the steps downwards and ending at MinZoom.
void ReportPreviewDialog::zoomOut()
{
    const double z = zoom();
    for (int i = int(std::size(ZoomSteps)) - 1; i >= 0; --i)
        if (ZoomSteps[i] < z - 1e-6) {
            setZoom(ZoomSteps[i]);
            return;
        }
    setZoom(MinZoom);
}

void ReportPreviewDialog::fitWidth()
{
    m_zoomMode = ZoomMode::FitWidth;
    applyZoomMode();
}

void ReportPreviewDialog::fitPage()
{
    m_zoomMode = ZoomMode::FitPage;
    applyZoomMode();
}

// Only fit modes change the zoom here; Fixed just refreshes the text.
void ReportPreviewDialog::applyZoomMode()
{
    if (m_zoomMode != ZoomMode::Fixed) {
        const QSizeF page = m_view->pageSizeAt100();
        // Measured on the scroll area rather than its viewport, whose size changes as the
        // scroll bars come and go.
        const QRect area = m_scroll->contentsRect();
        // The 4 extra pixels keep the fitted page just inside the area, so fitting alone does not
        // bring up scroll bars.
        const double w = area.width() - 2 * PreviewPageView::Gap - 4;
        const double h = area.height() - 2 * PreviewPageView::Gap - 4;
        if (page.width() > 0 && page.height() > 0 && w > 0 && h > 0) {
            double z = 1.0;
            // Fit width: a 794-pixel page in w = 900 gives z ≈ 1.13; if the page is then taller
            // than h, the width is reduced by a vertical scroll bar's width and z recomputed.
            if (m_zoomMode == ZoomMode::FitWidth) {
                z = w / page.width();
                if (page.height() * z > h) // a vertical scroll bar will take its room
                    z = (w - m_scroll->verticalScrollBar()->sizeHint().width()) / page.width();
            } else {
                // Whole page: the smaller of the two ratios, so both dimensions fit.
                z = qMin(w / page.width(), h / page.height());
            }
            // A window too small to fit the page still shows it legibly small, not vanishing.
            m_view->setZoom(qBound(0.1, z, MaxZoom));
        }
    }
    showZoom();
}

void ReportPreviewDialog::showZoom()
{
    QString text;
    switch (m_zoomMode) {
    case ZoomMode::FitWidth: text = fitWidthText(); break;
    case ZoomMode::FitPage: text = fitPageText(); break;
    case ZoomMode::Fixed: text = QStringLiteral("%1%").arg(qRound(zoom() * 100)); break;
    }
    // Only the edit text changes; the list selection stays as it was.
    m_zoomBox->setEditText(text);
}

void ReportPreviewDialog::onZoomEntered(const QString &text)
{
    if (text == fitWidthText()) {
        fitWidth();
        return;
    }
    if (text == fitPageText()) {
        fitPage();
        return;
    }
    // Accepts forms such as "150", "150%" or " 75.5 % ", divided by 100 and clamped in setZoom;
    // any other text is replaced by the current zoom.
    const auto m = QRegularExpression(QStringLiteral("^\\s*(\\d+(?:\\.\\d+)?)\\s*%?\\s*$")).match(text);
    if (m.hasMatch())
        setZoom(m.captured(1).toDouble() / 100.0);
    else
        showZoom();
}

bool ReportPreviewDialog::eventFilter(QObject *watched, QEvent *event)
{
    // Ctrl+wheel moves one zoom step per event, whatever the delta's size, and is consumed so the
    // view does not also scroll; without Ctrl the wheel scrolls as usual.
    if (watched == m_scroll->viewport() && event->type() == QEvent::Wheel) {
        auto *wheel = static_cast<QWheelEvent *>(event);
        if (wheel->modifiers() & Qt::ControlModifier) {
            const int dy = wheel->angleDelta().y();
            if (dy > 0)
                zoomIn();
            else if (dy < 0)
                zoomOut();
            return true;
        }
    }
    // In a fit mode every resize of the scroll area recomputes the zoom.
    if (watched == m_scroll && event->type() == QEvent::Resize && m_zoomMode != ZoomMode::Fixed)
        applyZoomMode();
    return QDialog::eventFilter(watched, event);
}

QPrinter &ReportPreviewDialog::printer()
{
    // Made on first use: asking the print system for printers can take a moment.
    if (!m_printer) {
        m_printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
        // Only reached with a non-empty document; the first page's printer is used if it exists on
        // this system.
        const QString name = m_document.pages.first().printerName;
        if (!name.isEmpty() && !QPrinterInfo::printerInfo(name).isNull())
            m_printer->setPrinterName(name);
        m_printer->setDocName(m_title);
    }
    return *m_printer;
}

bool ReportPreviewDialog::print()
{
    if (m_document.isEmpty())
        return false;
    QString error;
    bool ok = false;
    // A non-empty path sends the document straight to that PDF, with no dialog, using any page
    // setup override.
    const QString pdf = PrintToPdfFile();
    if (!pdf.isEmpty()) {
        PrintJobOptions options;
        options.layout = m_layoutOverride ? &*m_layoutOverride : nullptr;
        ok = PrintDocumentToPdf(m_document, pdf, options, &error);
    } else {
        // Each page keeps its own paper (the form it is laid out for) unless page setup chose
        // one; the dialog picks the printer, the pages and the copies.
        printer().setFullPage(true);
        // The current page's layout, or the page setup choice, fills the dialog's initial paper
        // settings.
        ApplyPrintLayout(printer(), m_layoutOverride ? *m_layoutOverride : PrintLayoutFor(m_document.pages[m_page]));
        QPrintDialog dialog(&printer(), this);
        dialog.setWindowTitle(QStringLiteral("打印"));
        // Page numbers in the dialog are 1-based.
        dialog.setMinMax(1, m_document.pageCount());
        dialog.setOptions(QAbstractPrintDialog::PrintToFile | QAbstractPrintDialog::PrintPageRange
                          | QAbstractPrintDialog::PrintCurrentPage);
        if (dialog.exec() != QDialog::Accepted)
            return false;
        PrintJobOptions options;
        // A page range or the current page (as its 1-based number) limits the job; otherwise the
        // options' own defaults apply.
        if (printer().printRange() == QPrinter::PageRange) {
            options.fromPage = printer().fromPage();
            options.toPage = printer().toPage();
        } else if (printer().printRange() == QPrinter::CurrentPage) {
            options.fromPage = options.toPage = m_page + 1;
        }
        options.layout = m_layoutOverride ? &*m_layoutOverride : nullptr;
        ok = PrintDocument(printer(), m_document, options, &error);
    }
    if (!ok) {
        ShowError(error, this);
        return false;
    }
    // Read through printed(), which ShowPreparedReport returns.
    m_printed = true;
    m_status->setText(QStringLiteral("已送出打印"));
    return true;
}

void ReportPreviewDialog::pageSetup()
{
    if (m_document.isEmpty())
        return;
    ApplyPrintLayout(printer(), m_layoutOverride ? *m_layoutOverride : PrintLayoutFor(m_document.pages[m_page]));
    QPageSetupDialog dialog(&printer(), this);
    dialog.setWindowTitle(QStringLiteral("页面设置"));
    // Kept for later print jobs and page setups, where it replaces every page's own layout.
    if (dialog.exec() == QDialog::Accepted)
        m_layoutOverride = printer().pageLayout();
}

// Documents folder, or the home folder when that is missing; characters not allowed in file names
// become underscores, so the title "a/b:c" gives "a_b_c.pdf".
QString ReportPreviewDialog::suggestedFileName(const QString &suffix) const
{
    QString dir = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (dir.isEmpty() || !QFileInfo(dir).isDir())
        dir = QDir::homePath();
    QString base = m_title;
    base.replace(QRegularExpression(QStringLiteral("[/\\\\:*?\"<>|]")), QStringLiteral("_"));
    return QDir(dir).filePath(base + u'.' + suffix);
}

bool ReportPreviewDialog::exportPdf(const QString &path)
{
    QString error;
    if (!ExportPdf(m_document, path, PdfExportOptions(), &error)) {
        ShowError(error, this);
        return false;
    }
    m_status->setText(QStringLiteral("已导出：%1").arg(QDir::toNativeSeparators(path)));
    return true;
}

bool ReportPreviewDialog::exportImages(const QString &path, const QString &format)
{
    ImageExportOptions options;
    options.format = format;
    QString error;
    // An empty list signals failure; error then holds the message.
    const QStringList files = ExportImages(m_document, path, -1, options, &error);
    if (files.isEmpty()) {
        ShowError(error, this);
        return false;
    }
    // One file is named in full; several are shown as a count and the first name.
    m_status->setText(
        files.size() == 1
            ? QStringLiteral("已导出：%1").arg(QDir::toNativeSeparators(files.first()))
            : QStringLiteral("已导出 %1 个文件：%2 等").arg(files.size()).arg(QDir::toNativeSeparators(files.first())));
    return true;
}

void ReportPreviewDialog::exportWithDialog(const QString &format)
{
    const ExportKind *kind = exportKind(format);
    if (!kind || m_document.isEmpty())
        return;
    const QString suffix = QLatin1String(kind->format);
    QString path = GetSaveFileName(this, QStringLiteral("导出为%1").arg(QString::fromUtf8(kind->caption)),
                                   suggestedFileName(suffix), QString::fromUtf8(kind->filter));
    if (path.isEmpty())
        return;
    // A suffix is added only when none was typed: "report" becomes "report.png", while
    // "report.txt" is kept as entered.
    if (QFileInfo(path).suffix().isEmpty())
        path += u'.' + suffix;
    if (suffix == u"pdf")
        exportPdf(path);
    else
        exportImages(path, suffix);
}

// Blocks until the dialog closes and returns whether a print job succeeded from it.
bool ShowPreparedReport(const ReportDocument &document, QWidget *parent, const QString &title)
{
    ReportPreviewDialog dialog(document, parent, title);
    dialog.exec();
    return dialog.printed();
}

} // namespace qelvo::report
