/*
 * Edits a copy of one report page's print settings in a dialog whose layout comes from a Designer
 * form. The constructor fills the paper, orientation, margin, printer, offset, copies and
 * background fields from the page. paperChosen keeps width and height in step with a named paper
 * size, and browseBackground picks a picture file. page() reads the fields back into the copy. The
 * copy's bands and objects are left as they were, so the caller can replace the page with the
 * result.
 */
#include "printing/report/ui/DesignerPageDialog.h"

#include "ui_DesignerPageDialog.h"
#include "widgets/Messages.h"

#include <QDir>
#include <QFileInfo>
#include <QPrinterInfo>

namespace qelvo::report {

namespace {

// One entry of the paper combo: the caption shown and the Qt page size id stored as the item's
// data.
struct Paper
{
    const char *caption;
    QPageSize::PageSizeId id;
};

const Paper Papers[] = {
    {"A4 (210 × 297 mm)", QPageSize::A4},
    {"A5 (148 × 210 mm)", QPageSize::A5},
};

// Two sizes match when each side is within half a millimetre, so 210.3 × 296.8 still counts as A4.
bool sameSize(const QSizeF &a, const QSizeF &b)
{
    return qAbs(a.width() - b.width()) < 0.5 && qAbs(a.height() - b.height()) < 0.5;
}

} // namespace

DesignerPageDialog::DesignerPageDialog(const ReportPage &page, const QString &templateFile, QWidget *parent)
    : QDialog(parent)
    , m_ui(std::make_unique<Ui::DesignerPageDialog>())
    , m_page(page)
    , m_templateDir(templateFile.isEmpty() ? QString() : QFileInfo(templateFile).absolutePath())
{
    // The fields and their ranges are laid out in DesignerPageDialog.ui; here the choices and values.
    m_ui->setupUi(this);
    m_ui->buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("确定"));
    m_ui->buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("取消"));

    // The custom item is added after the named sizes, so its index equals the number of Papers. A
    // named size that fits, found in the loop, replaces that index.
    int paperIndex = int(std::size(Papers)); // custom, unless a named size fits
    for (int i = 0; i < int(std::size(Papers)); ++i) {
        m_ui->pagePaper->addItem(QString::fromUtf8(Papers[i].caption), int(Papers[i].id));
        if (sameSize(page.paperSizeMm, ReportPage::standardSizeMm(Papers[i].id)))
            paperIndex = i;
    }
    // The custom item carries -1 as its data; paperChosen and page() treat any negative id as
    // custom.
    m_ui->pagePaper->addItem(QStringLiteral("自定义"), -1);
    m_ui->pageWidth->setValue(page.paperSizeMm.width());
    m_ui->pageHeight->setValue(page.paperSizeMm.height());
    m_ui->pageOrientation->addItem(QStringLiteral("纵向"), int(Orientation::Portrait));
    m_ui->pageOrientation->addItem(QStringLiteral("横向"), int(Orientation::Landscape));
    m_ui->pageOrientation->setCurrentIndex(page.orientation == Orientation::Landscape ? 1 : 0);

    m_ui->pageMarginLeft->setValue(page.marginsMm.left());
    m_ui->pageMarginTop->setValue(page.marginsMm.top());
    m_ui->pageMarginRight->setValue(page.marginsMm.right());
    m_ui->pageMarginBottom->setValue(page.marginsMm.bottom());

    QComboBox *printer = m_ui->pagePrinter;
    // The default entry's empty data becomes an empty printer name in page().
    printer->addItem(QStringLiteral("默认打印机"), QString());
    for (const QString &name : QPrinterInfo::availablePrinterNames())
        printer->addItem(name, name);
    // A printer of another machine stays named, so the template still prints there.
    if (!page.printerName.isEmpty() && printer->findData(page.printerName) < 0)
        printer->addItem(page.printerName, page.printerName);
    // qMax falls back to the default entry when no item carries the stored name.
    printer->setCurrentIndex(qMax(0, printer->findData(page.printerName)));
    m_ui->pageOffsetX->setValue(page.printOffsetMm.x());
    m_ui->pageOffsetY->setValue(page.printOffsetMm.y());
    // A stored copy count below one is shown as one.
    m_ui->pageCopies->setValue(qMax(1, page.copies));
    m_ui->pageBackground->setText(page.backgroundPicture);

    // Set only after the width and height boxes are filled. paperChosen is called by hand because
    // its signal is connected afterwards, which keeps the setup itself from firing it.
    m_ui->pagePaper->setCurrentIndex(paperIndex);
    paperChosen();

    connect(m_ui->pagePaper, &QComboBox::currentIndexChanged, this, &DesignerPageDialog::paperChosen);
    connect(m_ui->browse, &QPushButton::clicked, this, &DesignerPageDialog::browseBackground);
}

DesignerPageDialog::~DesignerPageDialog() = default;

void DesignerPageDialog::paperChosen()
{
    const int id = m_ui->pagePaper->currentData().toInt();
    const bool custom = id < 0;
    // Width and height can be edited only for the custom size. A named size overwrites them with
    // its standard dimensions.
    m_ui->pageWidth->setEnabled(custom);
    m_ui->pageHeight->setEnabled(custom);
    if (!custom) {
        const QSizeF s = ReportPage::standardSizeMm(QPageSize::PageSizeId(id));
        m_ui->pageWidth->setValue(s.width());
        m_ui->pageHeight->setValue(s.height());
    }
}

void DesignerPageDialog::browseBackground()
{
    const QString path = GetOpenFileName(this, QStringLiteral("选择背景图片"), m_templateDir,
                                         QStringLiteral("图片 (*.png *.jpg *.jpeg *.bmp *.gif *.tif *.tiff)"));
    if (path.isEmpty())
        return;
    // A picture beside the template is stored relative to it, so the two can move together.
    if (!m_templateDir.isEmpty() && QFileInfo(path).absolutePath().startsWith(m_templateDir))
        m_ui->pageBackground->setText(QDir(m_templateDir).relativeFilePath(path));
    else
        m_ui->pageBackground->setText(path);
}

ReportPage DesignerPageDialog::page() const
{
    ReportPage p = m_page;
    const int id = m_ui->pagePaper->currentData().toInt();
    // Named sizes keep their exact dimensions rather than the one-decimal display.
    p.paperSizeMm = id >= 0 ? ReportPage::standardSizeMm(QPageSize::PageSizeId(id))
                            : QSizeF(m_ui->pageWidth->value(), m_ui->pageHeight->value());
    // The orientation comes from the item data set in the constructor.
    p.orientation = Orientation(m_ui->pageOrientation->currentData().toInt());
    p.marginsMm = QMarginsF(m_ui->pageMarginLeft->value(), m_ui->pageMarginTop->value(), m_ui->pageMarginRight->value(),
                            m_ui->pageMarginBottom->value());
    const QComboBox *printer = m_ui->pagePrinter;
    // The printer comes from the item whose text matches the combo's text, so the default entry
    // maps to an empty name. Text that matches no item is trimmed and used as the printer name
    // itself.
    const int chosen = printer->findText(printer->currentText());
    p.printerName = chosen >= 0 ? printer->itemData(chosen).toString() : printer->currentText().trimmed();
    p.printOffsetMm = QPointF(m_ui->pageOffsetX->value(), m_ui->pageOffsetY->value());
    p.copies = m_ui->pageCopies->value();
    // An empty field means no background picture, as the page summary shows it.
    p.backgroundPicture = m_ui->pageBackground->text().trimmed();
    return p;
}

} // namespace qelvo::report
