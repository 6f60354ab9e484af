/*
 * Shows and edits the properties of whatever the DesignerModel has in focus. A stacked widget
 * switches between a page summary, a one-object form, a band form and a count of selected objects.
 * refresh() runs on every model signal and copies model values into the widgets while the
 * m_updating flag is set. Each widget's own signal calls applyObject or applyBand, which turn a
 * single property into one model edit and therefore one undo step. Renames are checked for names
 * that are unique across the whole template. The text field gets field and function menus, rebuilt
 * each time they open, that insert expressions at the cursor.
 */
#include "printing/report/ui/DesignerPropertyPanel.h"

#include "printing/report/ReportExpression.h"
#include "printing/report/ReportPainter.h"
#include "printing/report/ui/DesignerModel.h"
#include "widgets/Messages.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFileInfo>
#include <QFontComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace qelvo::report {

namespace {

// The swatch colour shown when an object has no fill, and so the colour applied when fill is
// switched on.
const QColor DefaultFill(0xe8, 0xe8, 0xe8);

// Returns an empty string for a type not listed.
QString objectCaption(ObjectType type)
{
    switch (type) {
    case ObjectType::Text: return QStringLiteral("文本");
    case ObjectType::Line: return QStringLiteral("线条");
    case ObjectType::Rectangle: return QStringLiteral("矩形");
    case ObjectType::Picture: return QStringLiteral("图片");
    case ObjectType::Barcode: return QStringLiteral("条码");
    }
    return QString();
}

QDoubleSpinBox *mmBox(const QString &objectName, double min, double max)
{
    auto *box = new QDoubleSpinBox;
    box->setObjectName(objectName);
    box->setRange(min, max);
    box->setDecimals(2);
    box->setSingleStep(1.0);
    box->setSuffix(QStringLiteral(" mm"));
    // One change when the value is entered, not one per digit typed.
    box->setKeyboardTracking(false);
    return box;
}

QCheckBox *checkBox(const QString &text, const QString &objectName)
{
    auto *box = new QCheckBox(text);
    box->setObjectName(objectName);
    return box;
}

// Places the widgets side by side without margins; the trailing stretch keeps them packed to the
// left.
QWidget *row(std::initializer_list<QWidget *> widgets, bool stretch = true)
{
    auto *w = new QWidget;
    auto *l = new QHBoxLayout(w);
    l->setContentsMargins(0, 0, 0, 0);
    for (QWidget *x : widgets)
        l->addWidget(x);
    if (stretch)
        l->addStretch(1);
    return w;
}

// Paints a 16 px square with a grey border and stores the colour in the button's color property,
// which the click handlers read back. An invalid colour is shown as transparent.
void setSwatch(QToolButton *button, const QColor &color)
{
    QPixmap pm(16, 16);
    pm.fill(color.isValid() ? color : QColor(Qt::transparent));
    QPainter p(&pm);
    p.setPen(Qt::gray);
    p.drawRect(0, 0, 15, 15);
    p.end();
    button->setIcon(QIcon(pm));
    button->setProperty("color", color);
}

QToolButton *colorButton(const QString &objectName, const QString &tip)
{
    auto *b = new QToolButton;
    b->setObjectName(objectName);
    b->setToolTip(tip);
    // Black until refreshObject sets the object's own colour.
    setSwatch(b, Qt::black);
    return b;
}

template <typename T> void setIfDifferent(QDoubleSpinBox *box, T value)
{
    if (!qFuzzyCompare(box->value() + 1.0, double(value) + 1.0))
        box->setValue(value);
}

} // namespace

DesignerPropertyPanel::DesignerPropertyPanel(DesignerModel *model, QWidget *parent)
    : QWidget(parent)
    , m_model(model)
{
    setObjectName(QStringLiteral("designerProperties"));
    // The order of the stack's pages matters: refresh switches by index, and focusText and
    // insertIntoText check for index 1.
    m_stack = new QStackedWidget(this);
    m_stack->addWidget(buildPageForm()); // 0: nothing selected
    m_stack->addWidget(buildObjectForm()); // 1: one object
    m_stack->addWidget(buildBandForm()); // 2: a band
    m_multiLabel = new QLabel;
    m_multiLabel->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    m_multiLabel->setWordWrap(true);
    m_stack->addWidget(m_multiLabel); // 3: several objects

    auto *title = new QLabel(QStringLiteral("属性"));
    QFont f = title->font();
    f.setBold(true);
    title->setFont(f);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 6, 6, 6);
    layout->addWidget(title);
    layout->addWidget(m_stack);
    layout->addStretch(1);

    // Every model signal refreshes the shown form, including the ones caused by this panel's own
    // edits.
    connect(m_model, &DesignerModel::templateChanged, this, &DesignerPropertyPanel::refresh);
    connect(m_model, &DesignerModel::selectionChanged, this, &DesignerPropertyPanel::refresh);
    connect(m_model, &DesignerModel::pageChanged, this, &DesignerPropertyPanel::refresh);
    refresh();
}

// Builds the one-object form and wires every field to a change of one property. The widgets are
// kept as members so that refreshObject can fill them and hide the rows that do not apply to an
// object type.
QWidget *DesignerPropertyPanel::buildObjectForm()
{
    auto *w = new QWidget;
    m_objectForm = new QFormLayout(w);
    m_objectForm->setContentsMargins(0, 0, 0, 0);
    m_objectForm->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);

    m_name = new QLineEdit;
    m_name->setObjectName(QStringLiteral("propName"));
    m_name->setMaxLength(100);
    m_objectForm->addRow(QStringLiteral("名称："), m_name);
    m_type = new QLabel;
    m_type->setObjectName(QStringLiteral("propType"));
    m_objectForm->addRow(QStringLiteral("类型："), m_type);

    // Text with the pickers of dataset fields and registered functions.
    m_text = new QPlainTextEdit;
    m_text->setObjectName(QStringLiteral("propText"));
    m_text->setTabChangesFocus(true);
    m_text->setMinimumHeight(70);
    m_text->setMaximumHeight(120);
    auto *fieldButton = new QToolButton;
    fieldButton->setObjectName(QStringLiteral("propInsertField"));
    fieldButton->setText(QStringLiteral("插入字段"));
    fieldButton->setPopupMode(QToolButton::InstantPopup);
    // The menus are filled each time they are about to show, by fillFieldMenu and
    // fillFunctionMenu, so they reflect the model's current state.
    m_fieldMenu = new QMenu(fieldButton);
    m_fieldMenu->setObjectName(QStringLiteral("fieldMenu"));
    fieldButton->setMenu(m_fieldMenu);
    auto *functionButton = new QToolButton;
    functionButton->setObjectName(QStringLiteral("propInsertFunction"));
    functionButton->setText(QStringLiteral("插入函数"));
    functionButton->setPopupMode(QToolButton::InstantPopup);
    m_functionMenu = new QMenu(functionButton);
    m_functionMenu->setObjectName(QStringLiteral("functionMenu"));
    functionButton->setMenu(m_functionMenu);
    m_textRow = new QWidget;
    auto *textLayout = new QVBoxLayout(m_textRow);
    textLayout->setContentsMargins(0, 0, 0, 0);
    textLayout->addWidget(m_text);
    textLayout->addWidget(row({fieldButton, functionButton}));
    m_objectForm->addRow(QStringLiteral("文本："), m_textRow);
    connect(m_fieldMenu, &QMenu::aboutToShow, this, &DesignerPropertyPanel::fillFieldMenu);
    connect(m_functionMenu, &QMenu::aboutToShow, this, &DesignerPropertyPanel::fillFunctionMenu);

    m_picture = new QLineEdit;
    m_picture->setObjectName(QStringLiteral("propPicture"));
    auto *browse = new QPushButton(QStringLiteral("浏览..."));
    browse->setObjectName(QStringLiteral("propPictureBrowse"));
    m_keepAspect = checkBox(QStringLiteral("保持比例"), QStringLiteral("propKeepAspect"));
    m_pictureRow = new QWidget;
    auto *pictureLayout = new QVBoxLayout(m_pictureRow);
    pictureLayout->setContentsMargins(0, 0, 0, 0);
    pictureLayout->addWidget(row({m_picture, browse}, false));
    pictureLayout->addWidget(m_keepAspect);
    m_objectForm->addRow(QStringLiteral("图片文件："), m_pictureRow);

    m_barcodeType = new QComboBox;
    m_barcodeType->setObjectName(QStringLiteral("propBarcodeType"));
    m_barcodeType->addItems(BarcodeTypes());
    m_objectForm->addRow(QStringLiteral("条码类型："), m_barcodeType);
    m_barcodeText = checkBox(QStringLiteral("显示文字"), QStringLiteral("propBarcodeText"));
    m_objectForm->addRow(QString(), m_barcodeText);

    m_fontFamily = new QFontComboBox;
    m_fontFamily->setObjectName(QStringLiteral("propFontFamily"));
    m_fontFamily->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    m_fontFamily->setMinimumContentsLength(8);
    // Font size in points, from 4 to 200, committed only when entry finishes.
    m_fontSize = new QDoubleSpinBox;
    m_fontSize->setObjectName(QStringLiteral("propFontSize"));
    m_fontSize->setRange(4, 200);
    m_fontSize->setDecimals(1);
    m_fontSize->setSuffix(QStringLiteral(" 磅"));
    m_fontSize->setKeyboardTracking(false);
    m_fontRow = row({m_fontFamily, m_fontSize}, false);
    m_objectForm->addRow(QStringLiteral("字体："), m_fontRow);
    m_bold = checkBox(QStringLiteral("粗体"), QStringLiteral("propBold"));
    m_italic = checkBox(QStringLiteral("斜体"), QStringLiteral("propItalic"));
    m_underline = checkBox(QStringLiteral("下划线"), QStringLiteral("propUnderline"));
    m_fontColor = colorButton(QStringLiteral("propFontColor"), QStringLiteral("文字颜色"));
    m_fontStyleRow = row({m_bold, m_italic, m_underline, m_fontColor});
    m_objectForm->addRow(QString(), m_fontStyleRow);

    m_hAlign = new QComboBox;
    m_hAlign->setObjectName(QStringLiteral("propHAlign"));
    m_hAlign->addItem(QStringLiteral("左对齐"), int(HAlign::Left));
    m_hAlign->addItem(QStringLiteral("居中"), int(HAlign::Center));
    m_hAlign->addItem(QStringLiteral("右对齐"), int(HAlign::Right));
    m_hAlign->addItem(QStringLiteral("两端对齐"), int(HAlign::Justify));
    m_objectForm->addRow(QStringLiteral("水平对齐："), m_hAlign);
    m_vAlign = new QComboBox;
    m_vAlign->setObjectName(QStringLiteral("propVAlign"));
    m_vAlign->addItem(QStringLiteral("顶端"), int(VAlign::Top));
    m_vAlign->addItem(QStringLiteral("居中"), int(VAlign::Center));
    m_vAlign->addItem(QStringLiteral("底端"), int(VAlign::Bottom));
    m_objectForm->addRow(QStringLiteral("垂直对齐："), m_vAlign);
    m_wordWrap = checkBox(QStringLiteral("自动换行"), QStringLiteral("propWordWrap"));
    m_shrinkToFit = checkBox(QStringLiteral("缩小字体填充"), QStringLiteral("propShrinkToFit"));
    m_shrinkToFit->setToolTip(QStringLiteral("放不下的文字缩小字体（必要时换行），不被截断"));
    m_textFitRow = row({m_wordWrap, m_shrinkToFit});
    m_objectForm->addRow(QString(), m_textFitRow);

    m_frameLeft = checkBox(QStringLiteral("左"), QStringLiteral("propFrameLeft"));
    m_frameTop = checkBox(QStringLiteral("上"), QStringLiteral("propFrameTop"));
    m_frameRight = checkBox(QStringLiteral("右"), QStringLiteral("propFrameRight"));
    m_frameBottom = checkBox(QStringLiteral("下"), QStringLiteral("propFrameBottom"));
    m_frameRow = row({m_frameLeft, m_frameTop, m_frameRight, m_frameBottom});
    m_objectForm->addRow(QStringLiteral("边框："), m_frameRow);
    m_frameWidth = new QDoubleSpinBox;
    m_frameWidth->setObjectName(QStringLiteral("propFrameWidth"));
    m_frameWidth->setRange(0.1, 20);
    m_frameWidth->setDecimals(2);
    m_frameWidth->setSingleStep(0.25);
    m_frameWidth->setSuffix(QStringLiteral(" 磅"));
    m_frameWidth->setKeyboardTracking(false);
    m_frameColor = colorButton(QStringLiteral("propFrameColor"), QStringLiteral("线条颜色"));
    m_lineRow = row({m_frameWidth, m_frameColor});
    m_objectForm->addRow(QStringLiteral("线宽："), m_lineRow);
    m_fillOn = checkBox(QStringLiteral("填充"), QStringLiteral("propFill"));
    m_fillColor = colorButton(QStringLiteral("propFillColor"), QStringLiteral("填充颜色"));
    m_fillRow = row({m_fillOn, m_fillColor});
    m_objectForm->addRow(QStringLiteral("背景："), m_fillRow);

    // Positions may be negative, so an object can start left of or above its origin; width and
    // height cannot be negative.
    m_x = mmBox(QStringLiteral("propX"), -1000, 2000);
    m_y = mmBox(QStringLiteral("propY"), -1000, 2000);
    m_width = mmBox(QStringLiteral("propWidth"), 0, 2000);
    m_height = mmBox(QStringLiteral("propHeight"), 0, 2000);
    m_objectForm->addRow(QStringLiteral("左："), m_x);
    m_objectForm->addRow(QStringLiteral("上："), m_y);
    m_objectForm->addRow(QStringLiteral("宽度："), m_width);
    m_objectForm->addRow(QStringLiteral("高度："), m_height);
    m_visible = checkBox(QStringLiteral("可见"), QStringLiteral("propVisible"));
    m_objectForm->addRow(QString(), m_visible);

    // Each field writes only its own property.
    connect(m_name, &QLineEdit::editingFinished, this, &DesignerPropertyPanel::renameObject);
    // textChanged fires on every keystroke. The merge key folds the keystrokes made in one object
    // into a single undo step. The signal also fires when refreshObject sets the text, and
    // applyObject ignores it then because m_updating is set.
    connect(m_text, &QPlainTextEdit::textChanged, this, [this] {
        const QString text = m_text->toPlainText();
        applyObject(
            QStringLiteral("修改文本"), [text](ReportObject &o) { o.text = text; }, QStringLiteral("text"));
    });
    // The picture path is committed, trimmed, when editing finishes.
    connect(m_picture, &QLineEdit::editingFinished, this, [this] {
        const QString path = m_picture->text().trimmed();
        applyObject(QStringLiteral("修改图片"), [path](ReportObject &o) { o.picturePath = path; });
    });
    connect(browse, &QPushButton::clicked, this, [this] {
        const QString dir = QFileInfo(m_model->templ().fileName()).absolutePath();
        const QString path = GetOpenFileName(this, QStringLiteral("选择图片"), dir,
                                             QStringLiteral("图片 (*.png *.jpg *.jpeg *.bmp *.gif *.tif *.tiff)"));
        if (path.isEmpty())
            return;
        // Pictures beside the template travel with it.
        QString stored = path;
        // A picture under the template's folder is stored relative to it; any other picture keeps
        // its absolute path.
        if (!dir.isEmpty() && QFileInfo(path).absolutePath().startsWith(dir))
            stored = QDir(dir).relativeFilePath(path);
        applyObject(QStringLiteral("修改图片"), [stored](ReportObject &o) { o.picturePath = stored; });
    });
    connect(m_keepAspect, &QCheckBox::toggled, this, [this](bool on) {
        applyObject(QStringLiteral("保持比例"), [on](ReportObject &o) { o.keepAspectRatio = on; });
    });
    // Fires on any change of the combo's text, including a type added and chosen by refreshObject,
    // which m_updating stops from becoming an edit.
    connect(m_barcodeType, &QComboBox::currentTextChanged, this, [this](const QString &type) {
        applyObject(QStringLiteral("条码类型"), [type](ReportObject &o) { o.barcodeType = type; });
    });
    connect(m_barcodeText, &QCheckBox::toggled, this, [this](bool on) {
        applyObject(QStringLiteral("显示文字"), [on](ReportObject &o) { o.showBarcodeText = on; });
    });
    // Only the family is written; size and style stay as they were.
    connect(m_fontFamily, &QFontComboBox::currentFontChanged, this, [this](const QFont &font) {
        const QString family = font.family();
        applyObject(QStringLiteral("字体"), [family](ReportObject &o) { o.font.family = family; });
    });
    connect(m_fontSize, &QDoubleSpinBox::valueChanged, this,
            [this](double v) { applyObject(QStringLiteral("字号"), [v](ReportObject &o) { o.font.sizePt = v; }); });
    connect(m_bold, &QCheckBox::toggled, this,
            [this](bool on) { applyObject(QStringLiteral("粗体"), [on](ReportObject &o) { o.font.bold = on; }); });
    connect(m_italic, &QCheckBox::toggled, this,
            [this](bool on) { applyObject(QStringLiteral("斜体"), [on](ReportObject &o) { o.font.italic = on; }); });
    connect(m_underline, &QCheckBox::toggled, this, [this](bool on) {
        applyObject(QStringLiteral("下划线"), [on](ReportObject &o) { o.font.underline = on; });
    });
    connect(m_fontColor, &QToolButton::clicked, this, [this] {
        const QColor c = pickColor(m_fontColor->property("color").value<QColor>(), QStringLiteral("文字颜色"));
        if (c.isValid())
            applyObject(QStringLiteral("文字颜色"), [c](ReportObject &o) { o.font.color = c; });
    });
    connect(m_hAlign, &QComboBox::currentIndexChanged, this, [this] {
        const auto a = HAlign(m_hAlign->currentData().toInt());
        applyObject(QStringLiteral("水平对齐"), [a](ReportObject &o) { o.hAlign = a; });
    });
    connect(m_vAlign, &QComboBox::currentIndexChanged, this, [this] {
        const auto a = VAlign(m_vAlign->currentData().toInt());
        applyObject(QStringLiteral("垂直对齐"), [a](ReportObject &o) { o.vAlign = a; });
    });
    connect(m_wordWrap, &QCheckBox::toggled, this,
            [this](bool on) { applyObject(QStringLiteral("自动换行"), [on](ReportObject &o) { o.wordWrap = on; }); });
    connect(m_shrinkToFit, &QCheckBox::toggled, this, [this](bool on) {
        applyObject(QStringLiteral("缩小字体填充"), [on](ReportObject &o) { o.shrinkToFit = on; });
    });
    // Each checkbox sets or clears only its own bit. For example, lines = Left|Top with Top
    // unchecked becomes Left alone.
    const std::pair<QCheckBox *, int> frames[]
        = {{m_frameLeft, FrameLeft}, {m_frameTop, FrameTop}, {m_frameRight, FrameRight}, {m_frameBottom, FrameBottom}};
    for (const auto &[box, flag] : frames) {
        // Copied out of the structured binding so the lambda captures a plain int.
        const int f = flag;
        connect(box, &QCheckBox::toggled, this, [this, f](bool on) {
            applyObject(QStringLiteral("边框"),
                        [f, on](ReportObject &o) { o.frame.lines = on ? (o.frame.lines | f) : (o.frame.lines & ~f); });
        });
    }
    connect(m_frameWidth, &QDoubleSpinBox::valueChanged, this,
            [this](double v) { applyObject(QStringLiteral("线宽"), [v](ReportObject &o) { o.frame.widthPt = v; }); });
    connect(m_frameColor, &QToolButton::clicked, this, [this] {
        const QColor c = pickColor(m_frameColor->property("color").value<QColor>(), QStringLiteral("线条颜色"));
        if (c.isValid())
            applyObject(QStringLiteral("线条颜色"), [c](ReportObject &o) { o.frame.color = c; });
    });
    // Switching fill on applies the swatch colour, which is DefaultFill when the object had none.
    // Switching it off stores an invalid colour, which refreshObject reads as no fill.
    connect(m_fillOn, &QCheckBox::toggled, this, [this](bool on) {
        const QColor c = m_fillColor->property("color").value<QColor>();
        applyObject(QStringLiteral("填充"), [on, c](ReportObject &o) { o.fill = on ? c : QColor(); });
    });
    // Picking a colour also switches fill on, since any valid fill colour means a filled
    // background. The dialog opens on white when the swatch holds no valid colour.
    connect(m_fillColor, &QToolButton::clicked, this, [this] {
        QColor initial = m_fillColor->property("color").value<QColor>();
        const QColor c = pickColor(initial.isValid() ? initial : QColor(Qt::white), QStringLiteral("填充颜色"));
        if (c.isValid())
            applyObject(QStringLiteral("填充"), [c](ReportObject &o) { o.fill = c; });
    });
    // moveLeft and moveTop keep the size, while setWidth and setHeight keep the top-left corner.
    connect(m_x, &QDoubleSpinBox::valueChanged, this, [this](double v) {
        applyObject(QStringLiteral("移动"), [v](ReportObject &o) { o.geometry.moveLeft(v); });
    });
    connect(m_y, &QDoubleSpinBox::valueChanged, this,
            [this](double v) { applyObject(QStringLiteral("移动"), [v](ReportObject &o) { o.geometry.moveTop(v); }); });
    connect(m_width, &QDoubleSpinBox::valueChanged, this, [this](double v) {
        applyObject(QStringLiteral("调整大小"), [v](ReportObject &o) { o.geometry.setWidth(v); });
    });
    connect(m_height, &QDoubleSpinBox::valueChanged, this, [this](double v) {
        applyObject(QStringLiteral("调整大小"), [v](ReportObject &o) { o.geometry.setHeight(v); });
    });
    connect(m_visible, &QCheckBox::toggled, this,
            [this](bool on) { applyObject(QStringLiteral("可见"), [on](ReportObject &o) { o.visible = on; }); });
    return w;
}

// Builds the band form; every field edits the model's current band through applyBand.
QWidget *DesignerPropertyPanel::buildBandForm()
{
    auto *w = new QWidget;
    m_bandForm = new QFormLayout(w);
    m_bandForm->setContentsMargins(0, 0, 0, 0);
    m_bandName = new QLineEdit;
    m_bandName->setObjectName(QStringLiteral("propBandName"));
    m_bandForm->addRow(QStringLiteral("名称："), m_bandName);
    m_bandType = new QLabel;
    m_bandForm->addRow(QStringLiteral("类型："), m_bandType);
    m_bandHeight = mmBox(QStringLiteral("propBandHeight"), 0, 2000);
    m_bandForm->addRow(QStringLiteral("高度："), m_bandHeight);
    m_bandDataset = new QComboBox;
    m_bandDataset->setObjectName(QStringLiteral("propBandDataset"));
    m_bandDataset->setEditable(true);
    // Names typed into the editable combo are used as they are but are not added to its list.
    m_bandDataset->setInsertPolicy(QComboBox::NoInsert);
    // setRowVisible finds a row by its field widget, so the combo itself identifies the dataset
    // row.
    m_bandDatasetRow = m_bandDataset;
    m_bandForm->addRow(QStringLiteral("数据集："), m_bandDataset);
    m_bandBlankRows = new QSpinBox;
    m_bandBlankRows->setObjectName(QStringLiteral("propBandBlankRows"));
    m_bandBlankRows->setRange(0, 999);
    m_bandBlankRows->setKeyboardTracking(false);
    m_bandBlankRows->setToolTip(QStringLiteral("数据集没有记录时（空白单据）打印的空行数"));
    m_bandForm->addRow(QStringLiteral("空白行数："), m_bandBlankRows);
    m_bandVisible = checkBox(QStringLiteral("可见"), QStringLiteral("propBandVisible"));
    m_bandForm->addRow(QString(), m_bandVisible);

    connect(m_bandName, &QLineEdit::editingFinished, this, &DesignerPropertyPanel::renameBand);
    connect(m_bandHeight, &QDoubleSpinBox::valueChanged, this,
            [this](double v) { applyBand(QStringLiteral("数据带高度"), [v](ReportBand &b) { b.heightMm = v; }); });
    // The name is trimmed before it is stored, so spaces around it are not kept.
    connect(m_bandDataset, &QComboBox::currentTextChanged, this, [this](const QString &name) {
        const QString n = name.trimmed();
        applyBand(QStringLiteral("数据集"), [n](ReportBand &b) { b.datasetName = n; });
    });
    connect(m_bandBlankRows, &QSpinBox::valueChanged, this,
            [this](int n) { applyBand(QStringLiteral("空白行数"), [n](ReportBand &b) { b.blankRows = n; }); });
    connect(m_bandVisible, &QCheckBox::toggled, this,
            [this](bool on) { applyBand(QStringLiteral("可见"), [on](ReportBand &b) { b.visible = on; }); });
    return w;
}

QWidget *DesignerPropertyPanel::buildPageForm()
{
    auto *w = new QWidget;
    auto *l = new QVBoxLayout(w);
    l->setContentsMargins(0, 0, 0, 0);
    m_pageSummary = new QLabel;
    m_pageSummary->setObjectName(QStringLiteral("propPageSummary"));
    m_pageSummary->setWordWrap(true);
    m_pageSummary->setTextFormat(Qt::PlainText);
    auto *setup = new QPushButton(QStringLiteral("页面设置..."));
    setup->setObjectName(QStringLiteral("propPageSetup"));
    connect(setup, &QPushButton::clicked, this, &DesignerPropertyPanel::pageSetupRequested);
    l->addWidget(m_pageSummary);
    l->addWidget(row({setup}));
    l->addStretch(1);
    return w;
}

// ---------------------------------------------------------------------------------------------

void DesignerPropertyPanel::refresh()
{
    // m_updating guards both ways. refresh does not run inside itself, and widget signals fired
    // while values are copied in are ignored by applyObject, applyBand and the rename slots.
    if (m_updating)
        return;
    m_updating = true;
    const QList<ObjectRef> selection = m_model->selection();
    const ReportPage *page = m_model->page();
    // Several objects come first, then one object, then the current band, and the page only when
    // none of these applies.
    if (selection.size() > 1) {
        m_multiLabel->setText(QStringLiteral("已选择 %1 个对象").arg(selection.size()));
        m_stack->setCurrentIndex(3);
    } else if (selection.size() == 1) {
        // The dereference relies on the model limiting the selection to existing objects on the
        // current page, as setSelection and dropInvalidSelection do.
        refreshObject(*m_model->templ().object(selection.first()));
        m_stack->setCurrentIndex(1);
    } else if (page && m_model->currentBand() >= 0) {
        // The model keeps currentBand within the page's bands, so the index is in range.
        refreshBand(page->bands[m_model->currentBand()]);
        m_stack->setCurrentIndex(2);
    } else {
        refreshPage();
        m_stack->setCurrentIndex(0);
    }
    m_updating = false;
}

void DesignerPropertyPanel::refreshObject(const ReportObject &o)
{
    const bool text = o.type == ObjectType::Text;
    const bool barcode = o.type == ObjectType::Barcode;
    const bool picture = o.type == ObjectType::Picture;
    const bool line = o.type == ObjectType::Line;
    // Text and barcode objects share the text and font rows. Only text objects get the style,
    // alignment and fit rows, and lines get no frame or fill rows.
    m_objectForm->setRowVisible(m_textRow, text || barcode);
    m_objectForm->setRowVisible(m_pictureRow, picture);
    m_objectForm->setRowVisible(m_barcodeType, barcode);
    m_objectForm->setRowVisible(m_barcodeText, barcode);
    m_objectForm->setRowVisible(m_fontRow, text || barcode);
    m_objectForm->setRowVisible(m_fontStyleRow, text);
    m_objectForm->setRowVisible(m_hAlign, text);
    m_objectForm->setRowVisible(m_vAlign, text);
    m_objectForm->setRowVisible(m_textFitRow, text);
    m_objectForm->setRowVisible(m_frameRow, !line);
    m_objectForm->setRowVisible(m_fillRow, !line);

    // The name is only rewritten when it differs, which leaves a field being typed into untouched.
    if (m_name->text() != o.name)
        m_name->setText(o.name);
    m_type->setText(objectCaption(o.type));
    // Rewriting the text while it is typed would throw the cursor to the end.
    if (m_text->toPlainText() != o.text)
        m_text->setPlainText(o.text);
    m_picture->setText(o.picturePath);
    m_keepAspect->setChecked(o.keepAspectRatio);
    // A barcode type missing from the list is added so the combo can show it instead of another
    // type.
    if (m_barcodeType->findText(o.barcodeType) < 0)
        m_barcodeType->addItem(o.barcodeType);
    m_barcodeType->setCurrentText(o.barcodeType);
    m_barcodeText->setChecked(o.showBarcodeText);
    // setEditText keeps the stored family name visible even when no installed font matches it.
    m_fontFamily->setCurrentFont(QFont(o.font.family));
    m_fontFamily->setEditText(o.font.family);
    setIfDifferent(m_fontSize, o.font.sizePt);
    m_bold->setChecked(o.font.bold);
    m_italic->setChecked(o.font.italic);
    m_underline->setChecked(o.font.underline);
    setSwatch(m_fontColor, o.font.color);
    m_hAlign->setCurrentIndex(m_hAlign->findData(int(o.hAlign)));
    m_vAlign->setCurrentIndex(m_vAlign->findData(int(o.vAlign)));
    m_wordWrap->setChecked(o.wordWrap);
    m_shrinkToFit->setChecked(o.shrinkToFit);
    m_frameLeft->setChecked(o.frame.lines & FrameLeft);
    m_frameTop->setChecked(o.frame.lines & FrameTop);
    m_frameRight->setChecked(o.frame.lines & FrameRight);
    m_frameBottom->setChecked(o.frame.lines & FrameBottom);
    setIfDifferent(m_frameWidth, o.frame.widthPt);
    setSwatch(m_frameColor, o.frame.color);
    m_fillOn->setChecked(o.fill.isValid());
    // With no fill the swatch shows DefaultFill, the colour that ticking the fill box would apply.
    setSwatch(m_fillColor, o.fill.isValid() ? o.fill : DefaultFill);
    setIfDifferent(m_x, o.geometry.x());
    setIfDifferent(m_y, o.geometry.y());
    setIfDifferent(m_width, o.geometry.width());
    setIfDifferent(m_height, o.geometry.height());
    m_visible->setChecked(o.visible);
}

void DesignerPropertyPanel::refreshBand(const ReportBand &b)
{
    if (m_bandName->text() != b.name)
        m_bandName->setText(b.name);
    m_bandType->setText(bandCaption(b.type));
    setIfDifferent(m_bandHeight, b.heightMm);
    // The dataset list is rebuilt each time from the model's field map, with an empty first entry
    // for no dataset. setCurrentText shows the stored name even when it is not in the list.
    m_bandDataset->clear();
    m_bandDataset->addItem(QString());
    m_bandDataset->addItems(m_model->fields().keys());
    m_bandDataset->setCurrentText(b.datasetName);
    // The dataset and blank-row settings are only shown for master data bands.
    m_bandForm->setRowVisible(m_bandDatasetRow, b.type == BandType::MasterData);
    if (m_bandBlankRows->value() != b.blankRows)
        m_bandBlankRows->setValue(b.blankRows);
    m_bandForm->setRowVisible(m_bandBlankRows, b.type == BandType::MasterData);
    m_bandVisible->setChecked(b.visible);
}

void DesignerPropertyPanel::refreshPage()
{
    const ReportPage *p = m_model->page();
    if (!p) {
        m_pageSummary->setText(QString());
        return;
    }
    const QSizeF paper = p->paperSizeMm;
    // Plain text with one line per setting; the last line has no trailing newline.
    QString text = QStringLiteral("页面：%1\n").arg(p->name);
    text += QStringLiteral("纸张：%1 × %2 mm，%3\n")
                .arg(paper.width())
                .arg(paper.height())
                .arg(p->orientation == Orientation::Landscape ? QStringLiteral("横向") : QStringLiteral("纵向"));
    text += QStringLiteral("页边距：左 %1，上 %2，右 %3，下 %4 mm\n")
                .arg(p->marginsMm.left())
                .arg(p->marginsMm.top())
                .arg(p->marginsMm.right())
                .arg(p->marginsMm.bottom());
    text
        += QStringLiteral("打印机：%1\n").arg(p->printerName.isEmpty() ? QStringLiteral("默认打印机") : p->printerName);
    text += QStringLiteral("打印偏移：X %1，Y %2 mm\n").arg(p->printOffsetMm.x()).arg(p->printOffsetMm.y());
    text += QStringLiteral("份数：%1\n").arg(p->copies);
    text += QStringLiteral("背景图片：%1")
                .arg(p->backgroundPicture.isEmpty() ? QStringLiteral("无") : p->backgroundPicture);
    m_pageSummary->setText(text);
}

// ---------------------------------------------------------------------------------------------

void DesignerPropertyPanel::applyObject(const QString &text, const std::function<void(ReportObject &)> &change,
                                        const QString &mergeKey)
{
    // Acts only when exactly one object is selected, the only case in which the object form is
    // shown.
    if (m_updating || m_model->selection().size() != 1)
        return;
    const ObjectRef ref = m_model->primary();
    // The key is made per object: text on page 0, band 2, object 3 gives text:0/2/3, so typing in
    // another object starts a new undo step.
    const QString key = mergeKey.isEmpty()
        ? QString()
        : QStringLiteral("%1:%2/%3/%4").arg(mergeKey).arg(ref.page).arg(ref.band).arg(ref.index);
    // The lambda captures by reference; this is fine because edit runs it at once, before this
    // call returns.
    m_model->edit(
        text,
        [&](ReportTemplate &t) {
            // The ref is looked up again in the template being changed. A missing object leaves
            // the template equal, so edit records nothing.
            if (ReportObject *o = t.object(ref))
                change(*o);
        },
        key);
}

void DesignerPropertyPanel::applyBand(const QString &text, const std::function<void(ReportBand &)> &change)
{
    // Band edits apply only when no object is selected, the same state in which refresh shows the
    // band form.
    if (m_updating || !m_model->selection().isEmpty())
        return;
    const int band = m_model->currentBand();
    const int page = m_model->pageIndex();
    if (band < 0)
        return;
    m_model->edit(text, [&](ReportTemplate &t) {
        // The page and band indices are checked against the template being changed before it is
        // written.
        if (page < t.pages.size() && band < t.pages[page].bands.size())
            change(t.pages[page].bands[band]);
    });
}

// Searches every page, band and object of the template, so a name must be unique across pages and
// across kinds, not only among objects.
bool DesignerPropertyPanel::nameInUse(const QString &name) const
{
    for (const ReportPage &p : m_model->templ().pages) {
        if (p.name == name)
            return true;
        for (const ReportBand &b : p.bands) {
            if (b.name == name)
                return true;
            for (const ReportObject &o : b.objects)
                if (o.name == name)
                    return true;
        }
        for (const ReportObject &o : p.objects)
            if (o.name == name)
                return true;
    }
    return false;
}

void DesignerPropertyPanel::renameObject()
{
    if (m_updating || m_model->selection().size() != 1)
        return;
    const ReportObject *o = m_model->templ().object(m_model->primary());
    const QString name = m_name->text().trimmed();
    // A name that is unchanged after trimming, such as one where only spaces were added, does
    // nothing.
    if (!o || name == o->name)
        return;
    // The print pipeline finds objects by name (Title), so names stay unique.
    if (name.isEmpty() || nameInUse(name)) {
        const QString old = o->name;
        ShowInfo(name.isEmpty() ? QStringLiteral("名称不能为空！") : QStringLiteral("名称“%1”已被使用！").arg(name),
                 this);
        // The old name is written back into the field because the model stays unchanged and no
        // refresh follows.
        m_name->setText(old);
        return;
    }
    applyObject(QStringLiteral("改名"), [name](ReportObject &obj) { obj.name = name; });
}

void DesignerPropertyPanel::renameBand()
{
    const ReportPage *page = m_model->page();
    const int band = m_model->currentBand();
    if (m_updating || !page || band < 0 || !m_model->selection().isEmpty())
        return;
    const QString name = m_bandName->text().trimmed();
    // Indexing is in range because the model keeps currentBand within the page's bands.
    const QString old = page->bands[band].name;
    if (name == old)
        return;
    if (name.isEmpty() || nameInUse(name)) {
        ShowInfo(name.isEmpty() ? QStringLiteral("名称不能为空！") : QStringLiteral("名称“%1”已被使用！").arg(name),
                 this);
        m_bandName->setText(old);
        return;
    }
    // Goes through applyBand, so the rename is one undo step like any other band edit.
    applyBand(QStringLiteral("改名"), [name](ReportBand &b) { b.name = name; });
}

void DesignerPropertyPanel::focusText()
{
    // Only works on the one-object form with a visible text row, which means text or barcode
    // objects.
    if (m_stack->currentIndex() != 1 || !m_textRow->isVisible())
        return;
    m_text->setFocus(Qt::OtherFocusReason);
    m_text->selectAll();
}

void DesignerPropertyPanel::insertIntoText(const QString &text, int back)
{
    if (m_stack->currentIndex() != 1)
        return;
    QTextCursor c = m_text->textCursor();
    // Inserting through the cursor fires textChanged, so the insertion becomes a text edit through
    // applyObject and merges with typing in the same object.
    c.insertText(text);
    // back moves the cursor left from the end of the inserted text; [sum()] with back 2 leaves the
    // cursor between the parentheses.
    c.movePosition(QTextCursor::Left, QTextCursor::MoveAnchor, back);
    m_text->setTextCursor(c);
    m_text->setFocus(Qt::OtherFocusReason);
}

void DesignerPropertyPanel::fillFieldMenu()
{
    // Rebuilt on each opening so it shows the field map the model holds at that moment.
    m_fieldMenu->clear();
    const QMap<QString, QStringList> fields = m_model->fields();
    if (fields.isEmpty()) {
        m_fieldMenu->addAction(QStringLiteral("（没有数据集）"))->setEnabled(false);
        return;
    }
    for (auto it = fields.cbegin(); it != fields.cend(); ++it) {
        QMenu *sub = m_fieldMenu->addMenu(it.key());
        sub->setObjectName(it.key());
        for (const QString &field : it.value()) {
            // Dataset orders and field qty give [orders."qty"]. QMap iterates in key order, so
            // datasets appear sorted.
            const QString expression = QStringLiteral("[%1.\"%2\"]").arg(it.key(), field);
            QAction *a = sub->addAction(field, this, [this, expression] { insertIntoText(expression); });
            // The action's data keeps the inserted expression next to the visible field name.
            a->setData(expression);
        }
    }
}

void DesignerPropertyPanel::fillFunctionMenu()
{
    m_functionMenu->clear();
    QMenu *sub = nullptr;
    QString category;
    for (const ReportFunctionInfo &f : RegisteredFunctions()) {
        // A new submenu starts whenever the category differs from the previous function's, so
        // grouping follows the order RegisteredFunctions returns. An empty category is shown as
        // 其它.
        if (!sub || f.category != category) {
            category = f.category;
            sub = m_functionMenu->addMenu(category.isEmpty() ? QStringLiteral("其它") : category);
            sub->setToolTipsVisible(true);
        }
        const QString expression = QStringLiteral("[%1()]").arg(f.name);
        // back is 2, so the cursor lands inside the parentheses, ready for arguments.
        QAction *a = sub->addAction(f.name, this, [this, expression] { insertIntoText(expression, 2); });
        a->setToolTip(f.description);
        a->setData(expression);
    }
}

QColor DesignerPropertyPanel::pickColor(const QColor &initial, const QString &title)
{
    // Starts at black when the initial colour is invalid. The result is an invalid colour when the
    // dialog is cancelled, and each caller checks for that before editing.
    return QColorDialog::getColor(initial.isValid() ? initial : QColor(Qt::black), this, title);
}

} // namespace qelvo::report
