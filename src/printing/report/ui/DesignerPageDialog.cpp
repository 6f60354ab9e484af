#include "printing/report/ui/DesignerPageDialog.h"

#include "widgets/Messages.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPrinterInfo>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace qelvo::report {

namespace {

struct Paper
{
    const char *caption;
    QPageSize::PageSizeId id;
};

const Paper Papers[] = {
    {"A4 (210 × 297 mm)", QPageSize::A4},
    {"A5 (148 × 210 mm)", QPageSize::A5},
};

QDoubleSpinBox *mmBox(const QString &objectName, double min, double max, double value)
{
    auto *box = new QDoubleSpinBox;
    box->setObjectName(objectName);
    box->setRange(min, max);
    box->setDecimals(1);
    box->setSuffix(QStringLiteral(" mm"));
    box->setValue(value);
    return box;
}

bool sameSize(const QSizeF &a, const QSizeF &b)
{
    return qAbs(a.width() - b.width()) < 0.5 && qAbs(a.height() - b.height()) < 0.5;
}

} // namespace

DesignerPageDialog::DesignerPageDialog(const ReportPage &page, const QString &templateFile, QWidget *parent)
    : QDialog(parent)
    , m_page(page)
    , m_templateDir(templateFile.isEmpty() ? QString() : QFileInfo(templateFile).absolutePath())
{
    setWindowTitle(QStringLiteral("页面设置"));
    setObjectName(QStringLiteral("DesignerPageDialog"));

    auto *paperBox = new QGroupBox(QStringLiteral("纸张"));
    auto *paperForm = new QFormLayout(paperBox);
    m_paper = new QComboBox;
    m_paper->setObjectName(QStringLiteral("pagePaper"));
    for (const Paper &p : Papers)
        m_paper->addItem(QString::fromUtf8(p.caption), int(p.id));
    m_paper->addItem(QStringLiteral("自定义"), -1);
    paperForm->addRow(QStringLiteral("纸张大小："), m_paper);
    m_paperWidth = mmBox(QStringLiteral("pageWidth"), 10, 2000, page.paperSizeMm.width());
    m_paperHeight = mmBox(QStringLiteral("pageHeight"), 10, 2000, page.paperSizeMm.height());
    auto *sizeRow = new QHBoxLayout;
    sizeRow->addWidget(new QLabel(QStringLiteral("宽")));
    sizeRow->addWidget(m_paperWidth);
    sizeRow->addWidget(new QLabel(QStringLiteral("高")));
    sizeRow->addWidget(m_paperHeight);
    paperForm->addRow(QString(), sizeRow);
    m_orientation = new QComboBox;
    m_orientation->setObjectName(QStringLiteral("pageOrientation"));
    m_orientation->addItem(QStringLiteral("纵向"), int(Orientation::Portrait));
    m_orientation->addItem(QStringLiteral("横向"), int(Orientation::Landscape));
    m_orientation->setCurrentIndex(page.orientation == Orientation::Landscape ? 1 : 0);
    paperForm->addRow(QStringLiteral("方向："), m_orientation);

    auto *marginBox = new QGroupBox(QStringLiteral("页边距"));
    auto *marginForm = new QFormLayout(marginBox);
    m_left = mmBox(QStringLiteral("pageMarginLeft"), 0, 500, page.marginsMm.left());
    m_top = mmBox(QStringLiteral("pageMarginTop"), 0, 500, page.marginsMm.top());
    m_right = mmBox(QStringLiteral("pageMarginRight"), 0, 500, page.marginsMm.right());
    m_bottom = mmBox(QStringLiteral("pageMarginBottom"), 0, 500, page.marginsMm.bottom());
    marginForm->addRow(QStringLiteral("左："), m_left);
    marginForm->addRow(QStringLiteral("上："), m_top);
    marginForm->addRow(QStringLiteral("右："), m_right);
    marginForm->addRow(QStringLiteral("下："), m_bottom);

    auto *printBox = new QGroupBox(QStringLiteral("打印"));
    auto *printForm = new QFormLayout(printBox);
    m_printer = new QComboBox;
    m_printer->setObjectName(QStringLiteral("pagePrinter"));
    m_printer->setEditable(true);
    m_printer->setInsertPolicy(QComboBox::NoInsert);
    m_printer->addItem(QStringLiteral("默认打印机"), QString());
    for (const QString &name : QPrinterInfo::availablePrinterNames())
        m_printer->addItem(name, name);
    // A printer of another machine stays named, so the template still prints there.
    if (!page.printerName.isEmpty() && m_printer->findData(page.printerName) < 0)
        m_printer->addItem(page.printerName, page.printerName);
    m_printer->setCurrentIndex(qMax(0, m_printer->findData(page.printerName)));
    printForm->addRow(QStringLiteral("打印机："), m_printer);
    m_offsetX = mmBox(QStringLiteral("pageOffsetX"), -200, 200, page.printOffsetMm.x());
    m_offsetY = mmBox(QStringLiteral("pageOffsetY"), -200, 200, page.printOffsetMm.y());
    auto *offsetRow = new QHBoxLayout;
    offsetRow->addWidget(new QLabel(QStringLiteral("X")));
    offsetRow->addWidget(m_offsetX);
    offsetRow->addWidget(new QLabel(QStringLiteral("Y")));
    offsetRow->addWidget(m_offsetY);
    printForm->addRow(QStringLiteral("打印偏移："), offsetRow);
    m_copies = new QSpinBox;
    m_copies->setObjectName(QStringLiteral("pageCopies"));
    m_copies->setRange(1, 999);
    m_copies->setValue(qMax(1, page.copies));
    printForm->addRow(QStringLiteral("份数："), m_copies);
    m_background = new QLineEdit(page.backgroundPicture);
    m_background->setObjectName(QStringLiteral("pageBackground"));
    auto *browse = new QPushButton(QStringLiteral("浏览..."));
    auto *clear = new QPushButton(QStringLiteral("清除"));
    auto *backgroundRow = new QHBoxLayout;
    backgroundRow->addWidget(m_background, 1);
    backgroundRow->addWidget(browse);
    backgroundRow->addWidget(clear);
    printForm->addRow(QStringLiteral("背景图片："), backgroundRow);
    auto *hint = new QLabel(QStringLiteral("背景图片只在设计和预览时显示，不打印。"));
    hint->setWordWrap(true);
    printForm->addRow(QString(), hint);

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("确定"));
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("取消"));

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(paperBox);
    layout->addWidget(marginBox);
    layout->addWidget(printBox);
    layout->addWidget(buttons);

    int paperIndex = m_paper->count() - 1;
    for (int i = 0; i < int(std::size(Papers)); ++i)
        if (sameSize(page.paperSizeMm, ReportPage::standardSizeMm(Papers[i].id)))
            paperIndex = i;
    m_paper->setCurrentIndex(paperIndex);
    paperChosen();

    connect(m_paper, &QComboBox::currentIndexChanged, this, &DesignerPageDialog::paperChosen);
    connect(browse, &QPushButton::clicked, this, &DesignerPageDialog::browseBackground);
    connect(clear, &QPushButton::clicked, m_background, &QLineEdit::clear);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

void DesignerPageDialog::paperChosen()
{
    const int id = m_paper->currentData().toInt();
    const bool custom = id < 0;
    m_paperWidth->setEnabled(custom);
    m_paperHeight->setEnabled(custom);
    if (!custom) {
        const QSizeF s = ReportPage::standardSizeMm(QPageSize::PageSizeId(id));
        m_paperWidth->setValue(s.width());
        m_paperHeight->setValue(s.height());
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
        m_background->setText(QDir(m_templateDir).relativeFilePath(path));
    else
        m_background->setText(path);
}

ReportPage DesignerPageDialog::page() const
{
    ReportPage p = m_page;
    const int id = m_paper->currentData().toInt();
    // Named sizes keep their exact dimensions rather than the one-decimal display.
    p.paperSizeMm = id >= 0 ? ReportPage::standardSizeMm(QPageSize::PageSizeId(id))
                            : QSizeF(m_paperWidth->value(), m_paperHeight->value());
    p.orientation = Orientation(m_orientation->currentData().toInt());
    p.marginsMm = QMarginsF(m_left->value(), m_top->value(), m_right->value(), m_bottom->value());
    const int printer = m_printer->findText(m_printer->currentText());
    p.printerName = printer >= 0 ? m_printer->itemData(printer).toString() : m_printer->currentText().trimmed();
    p.printOffsetMm = QPointF(m_offsetX->value(), m_offsetY->value());
    p.copies = m_copies->value();
    p.backgroundPicture = m_background->text().trimmed();
    return p;
}

} // namespace qelvo::report
