/*
 * Shows a report template for editing in a dialog: a DesignerModel holds the template (padded with
 * a starting page when empty), a DesignerCanvas in a scroll area draws it, and a
 * DesignerPropertyPanel beside it edits the selection. The tool bars cover saving, preview, page
 * setup, undo/redo, delete, inserting objects and bands, zoom, grid, snapping and page choice.
 * Every change goes through m_model->edit with a caption, so it becomes one step on the model's
 * undo stack, whose clean state drives the title's modified marker and is reset by save. Field
 * lists come from the report's datasets plus dataset."field" references found in Text and Barcode
 * objects, and the same lists build placeholder data for the preview. Closing asks to save when
 * the model is modified.
 */
#include "printing/report/ui/ReportDesigner.h"
#include "printing/report/ui/ZoomSteps.h"

#include "printing/report/ui/DesignerCanvas.h"
#include "printing/report/ui/DesignerModel.h"
#include "printing/report/ui/DesignerPageDialog.h"
#include "printing/report/ui/DesignerPropertyPanel.h"
#include "printing/report/ui/ReportPreview.h"
#include "widgets/Messages.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QRegularExpression>
#include <QScreen>
#include <QScrollArea>
#include <QSplitter>
#include <QStatusBar>
#include <QToolBar>
#include <QToolButton>
#include <QUndoStack>
#include <QVBoxLayout>
#include <QWheelEvent>

namespace qelvo::report {

namespace {

// One insertable object kind: its toolbar caption, the prefix handed to uniqueName for its name,
// and the size the new object's geometry gets, in the same millimetre units the status bar shows.
struct NewObject
{
    ObjectType type;
    const char *caption;
    const char *prefix;
    QSizeF size;
};

// The order here is also the order of the insert toolbar buttons and the index into actionNames in
// the constructor, so the two arrays must stay aligned; a Line starts with zero height.
const NewObject NewObjects[] = {
    {ObjectType::Text, "文本", "Text", QSizeF(40, 6)},
    {ObjectType::Line, "线条", "Line", QSizeF(40, 0)},
    {ObjectType::Rectangle, "矩形", "Rectangle", QSizeF(40, 20)},
    {ObjectType::Picture, "图片", "Picture", QSizeF(30, 30)},
    {ObjectType::Barcode, "条码", "Barcode", QSizeF(40, 15)},
};

// Linear search; a type with no entry falls back to the Text entry instead of failing.
const NewObject &newObject(ObjectType type)
{
    for (const NewObject &n : NewObjects)
        if (n.type == type)
            return n;
    return NewObjects[0];
}

// Prefix for uniqueName when a band is added; a value outside the listed types gets "Band".
QString bandPrefix(BandType type)
{
    switch (type) {
    case BandType::ReportTitle: return QStringLiteral("ReportTitle");
    case BandType::PageHeader: return QStringLiteral("PageHeader");
    case BandType::MasterData: return QStringLiteral("MasterData");
    case BandType::Summary: return QStringLiteral("Summary");
    case BandType::PageFooter: return QStringLiteral("PageFooter");
    }
    return QStringLiteral("Band");
}

// A template with nothing in it still opens on a page to draw on.
ReportTemplate startingTemplate(const ReportTemplate &t)
{
    // A non-empty template is returned as is; otherwise the copy keeps t's other settings and
    // gains one page holding one 20 mm MasterData band, so the canvas has somewhere to draw.
    if (!t.isEmpty())
        return t;
    ReportTemplate copy = t;
    ReportPage page;
    page.name = QStringLiteral("Page1");
    ReportBand band;
    band.type = BandType::MasterData;
    band.name = QStringLiteral("MasterData1");
    band.heightMm = 20;
    page.bands.append(band);
    copy.pages.append(page);
    return copy;
}

} // namespace

// Maps dataset names to field names, starting from the report's bound datasets and then adding
// references from every page and band. Example: bound "Lines" with ["Price"] and text `lines .
// "Qty"` maps the dataset to "Lines" and appends "Qty", giving ["Price","Qty"]; a later
// `LINES."qty"` adds nothing. A reference to an unknown dataset creates a new entry spelled as
// written.
QMap<QString, QStringList> ReportDesignerDialog::collectFields(const Report &report, const ReportTemplate &templ)
{
    QMap<QString, QStringList> fields;
    for (const QString &name : report.datasetNames())
        fields.insert(name, report.dataset(name).fieldNames());
    // Fields the template already uses, e.g. when the designer opens without data.
    static const QRegularExpression reference(QStringLiteral("([A-Za-z_][A-Za-z0-9_]*)\\s*\\.\\s*\"([^\"]+)\""));
    auto scan = [&](const QList<ReportObject> &objects) {
        for (const ReportObject &o : objects) {
            // Only Text and Barcode objects carry expressions that are scanned.
            if (o.type != ObjectType::Text && o.type != ObjectType::Barcode)
                continue;
            auto it = reference.globalMatch(o.text);
            while (it.hasNext()) {
                const auto m = it.next();
                QString dataset = m.captured(1);
                // Matching against the keys known so far, including ones added by earlier
                // references, lets a differently cased name join the existing entry; if several
                // keys match, the last in key order wins.
                for (const QString &bound : fields.keys())
                    if (bound.compare(dataset, Qt::CaseInsensitive) == 0)
                        dataset = bound;
                // operator[] creates an empty list the first time a dataset is seen.
                QStringList &list = fields[dataset];
                bool known = false;
                // Fields also compare case-insensitively, so the first spelling seen is the one
                // kept.
                for (const QString &f : std::as_const(list))
                    known = known || f.compare(m.captured(2), Qt::CaseInsensitive) == 0;
                if (!known)
                    list.append(m.captured(2));
            }
        }
    };
    for (const ReportPage &p : templ.pages) {
        for (const ReportBand &b : p.bands)
            scan(b.objects);
        scan(p.objects);
    }
    return fields;
}

ReportDesignerDialog::ReportDesignerDialog(Report &report, QWidget *parent)
    : QDialog(parent)
    , m_report(report)
{
    setObjectName(QStringLiteral("ReportDesignerDialog"));
    setWindowFlags(windowFlags() | Qt::WindowMinMaxButtonsHint);
    const QString file = report.fileName();
    setWindowTitle(
        QStringLiteral("报表设计 - %1[*]").arg(file.isEmpty() ? QStringLiteral("未命名") : QFileInfo(file).fileName()));

    // The model edits the starting template, which may be a padded copy; the report itself only
    // changes in save.
    m_model = new DesignerModel(startingTemplate(report.reportTemplate()), this);
    // Fields are collected from the model's template, so the padded page is scanned too.
    m_model->setFields(collectFields(report, m_model->templ()));
    QUndoStack *undo = m_model->undoStack();

    // --- tool bars
    auto *fileBar = new QToolBar(this);
    fileBar->setToolButtonStyle(Qt::ToolButtonTextOnly);
    QAction *save = fileBar->addAction(QStringLiteral("保存(&S)"), this, &ReportDesignerDialog::save);
    save->setObjectName(QStringLiteral("actionSave"));
    save->setShortcut(QKeySequence::Save);
    QAction *preview = fileBar->addAction(QStringLiteral("预览"), this, &ReportDesignerDialog::previewWithSampleData);
    preview->setObjectName(QStringLiteral("actionPreview"));
    preview->setToolTip(QStringLiteral("用示例数据预览"));
    QAction *pageSetup = fileBar->addAction(QStringLiteral("页面设置"), this, &ReportDesignerDialog::editPageSettings);
    pageSetup->setObjectName(QStringLiteral("actionPageSetup"));
    fileBar->addSeparator();
    QAction *undoAction = fileBar->addAction(QStringLiteral("撤销"), undo, &QUndoStack::undo);
    undoAction->setObjectName(QStringLiteral("actionUndo"));
    undoAction->setShortcut(QKeySequence::Undo);
    // Disabled until the undo stack reports it can undo; the connection keeps it in step from then
    // on.
    undoAction->setEnabled(false);
    connect(undo, &QUndoStack::canUndoChanged, undoAction, &QAction::setEnabled);
    QAction *redoAction = fileBar->addAction(QStringLiteral("重做"), undo, &QUndoStack::redo);
    redoAction->setObjectName(QStringLiteral("actionRedo"));
    // Ctrl+Y as well where the desktop's redo key is Ctrl+Shift+Z; listed once, since a key
    // bound twice to one action is ambiguous and triggers nothing.
    QList<QKeySequence> redoKeys = QKeySequence::keyBindings(QKeySequence::Redo);
    if (!redoKeys.contains(QKeySequence(Qt::CTRL | Qt::Key_Y)))
        redoKeys << QKeySequence(Qt::CTRL | Qt::Key_Y);
    redoAction->setShortcuts(redoKeys);
    redoAction->setEnabled(false);
    connect(undo, &QUndoStack::canRedoChanged, redoAction, &QAction::setEnabled);
    fileBar->addSeparator();
    QAction *remove = fileBar->addAction(QStringLiteral("删除"), this, &ReportDesignerDialog::deleteSelection);
    remove->setObjectName(QStringLiteral("actionDelete"));
    remove->setShortcut(QKeySequence::Delete);
    fileBar->addSeparator();
    QAction *close = fileBar->addAction(QStringLiteral("关闭"), this, &ReportDesignerDialog::reject);
    close->setObjectName(QStringLiteral("actionClose"));

    auto *insertBar = new QToolBar(this);
    insertBar->setToolButtonStyle(Qt::ToolButtonTextOnly);
    // Object names for the insert actions, indexed in step with NewObjects.
    static const char *const actionNames[]
        = {"actionAddText", "actionAddLine", "actionAddRectangle", "actionAddPicture", "actionAddBarcode"};
    for (int i = 0; i < int(std::size(NewObjects)); ++i) {
        const ObjectType type = NewObjects[i].type;
        QAction *a
            = insertBar->addAction(QString::fromUtf8(NewObjects[i].caption), this, [this, type] { addObject(type); });
        a->setObjectName(QLatin1String(actionNames[i]));
    }
    auto *bandMenu = new QMenu(this);
    for (BandType type :
         {BandType::ReportTitle, BandType::PageHeader, BandType::MasterData, BandType::Summary, BandType::PageFooter}) {
        QAction *a = bandMenu->addAction(bandCaption(type), this, [this, type] { addBand(type); });
        a->setObjectName(QStringLiteral("addBand_") + bandTypeName(type));
    }
    QAction *bandAction = insertBar->addAction(QStringLiteral("数据带"));
    bandAction->setObjectName(QStringLiteral("actionAddBand"));
    bandAction->setMenu(bandMenu);
    // InstantPopup makes a click on the band button open the menu at once, since the action itself
    // has no slot.
    if (auto *b = qobject_cast<QToolButton *>(insertBar->widgetForAction(bandAction)))
        b->setPopupMode(QToolButton::InstantPopup);
    insertBar->addSeparator();

    insertBar->addWidget(new QLabel(QStringLiteral(" 缩放："), insertBar));
    m_zoomBox = new QComboBox(insertBar);
    m_zoomBox->setObjectName(QStringLiteral("designerZoom"));
    // Each step's factor is kept as item data and labelled with its rounded percentage, e.g. 1.0
    // becomes "100%".
    for (double z : ZoomSteps)
        m_zoomBox->addItem(QStringLiteral("%1%").arg(qRound(z * 100)), z);
    insertBar->addWidget(m_zoomBox);
    insertBar->addWidget(new QLabel(QStringLiteral(" 网格："), insertBar));
    m_gridBox = new QComboBox(insertBar);
    m_gridBox->setObjectName(QStringLiteral("designerGrid"));
    // Grid steps in mm are kept as item data and handed to the canvas as they are.
    m_gridBox->addItem(QStringLiteral("1 mm"), 1.0);
    m_gridBox->addItem(QStringLiteral("5 mm"), 5.0);
    insertBar->addWidget(m_gridBox);
    m_snapBox = new QCheckBox(QStringLiteral("对齐网格"), insertBar);
    m_snapBox->setObjectName(QStringLiteral("designerSnap"));
    m_snapBox->setChecked(true);
    insertBar->addWidget(m_snapBox);
    m_pageBox = new QComboBox(insertBar);
    m_pageBox->setObjectName(QStringLiteral("designerPage"));
    for (const ReportPage &p : m_model->templ().pages)
        m_pageBox->addItem(p.name);
    QAction *pageBoxAction = insertBar->addWidget(m_pageBox);
    // The page picker is shown only for templates with more than one page; its items are filled
    // once, from the pages present at construction.
    pageBoxAction->setVisible(m_model->templ().pages.size() > 1);

    // --- canvas and properties
    m_canvas = new DesignerCanvas(m_model);
    m_scroll = new QScrollArea;
    m_scroll->setObjectName(QStringLiteral("designerScroll"));
    m_scroll->setWidget(m_canvas);
    m_scroll->setAlignment(Qt::AlignCenter);
    m_scroll->setBackgroundRole(QPalette::Dark);
    // Filtering the viewport lets eventFilter take Ctrl+wheel before the scroll area scrolls.
    m_scroll->viewport()->installEventFilter(this);

    m_properties = new DesignerPropertyPanel(m_model);
    auto *propertyScroll = new QScrollArea;
    // The property panel resizes with its scroll area and never scrolls sideways, so its forms
    // wrap to at least 300 px.
    propertyScroll->setWidgetResizable(true);
    propertyScroll->setWidget(m_properties);
    propertyScroll->setMinimumWidth(300);
    propertyScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);

    auto *splitter = new QSplitter(Qt::Horizontal, this);
    splitter->addWidget(m_scroll);
    splitter->addWidget(propertyScroll);
    // Only the canvas side grows when the dialog is resized.
    splitter->setStretchFactor(0, 1);
    splitter->setStretchFactor(1, 0);

    auto *status = new QStatusBar(this);
    status->setSizeGripEnabled(false);
    m_cursorLabel = new QLabel;
    m_selectionLabel = new QLabel;
    status->addWidget(m_selectionLabel, 1);
    status->addPermanentWidget(m_cursorLabel);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(fileBar);
    layout->addWidget(insertBar);
    layout->addWidget(splitter, 1);
    layout->addWidget(status);

    connect(m_zoomBox, &QComboBox::currentIndexChanged, this,
            [this] { m_canvas->setZoom(m_zoomBox->currentData().toDouble()); });
    connect(m_gridBox, &QComboBox::currentIndexChanged, this,
            [this] { m_canvas->setGridStep(m_gridBox->currentData().toDouble()); });
    connect(m_snapBox, &QCheckBox::toggled, m_canvas, &DesignerCanvas::setSnapToGrid);
    connect(m_pageBox, &QComboBox::currentIndexChanged, m_model, &DesignerModel::setPageIndex);
    connect(m_model, &DesignerModel::pageChanged, this, [this] {
        // Blocking signals keeps the index update from echoing back into setPageIndex.
        const QSignalBlocker block(m_pageBox);
        m_pageBox->setCurrentIndex(m_model->pageIndex());
    });
    connect(m_properties, &DesignerPropertyPanel::pageSetupRequested, this, &ReportDesignerDialog::editPageSettings);
    connect(m_canvas, &DesignerCanvas::editTextRequested, m_properties, &DesignerPropertyPanel::focusText);
    connect(m_canvas, &DesignerCanvas::cursorPositionChanged, this, [this](const QPointF &mm) {
        m_cursorLabel->setText(QStringLiteral("X %1 mm，Y %2 mm").arg(mm.x(), 0, 'f', 1).arg(mm.y(), 0, 'f', 1));
    });
    connect(m_model, &DesignerModel::selectionChanged, this, &ReportDesignerDialog::updateStatus);
    connect(m_model, &DesignerModel::templateChanged, this, &ReportDesignerDialog::updateStatus);
    // The [*] in the window title follows the undo stack: shown when not clean.
    connect(undo, &QUndoStack::cleanChanged, this, [this](bool clean) { setWindowModified(!clean); });

    // The combo sits at index 0 after filling, so this change emits currentIndexChanged and
    // applies the zoom to the canvas through the connection above.
    m_zoomBox->setCurrentIndex(2); // 100 %
    // Capped per dimension to 92% of the available screen area, e.g. 1280x720 available gives
    // 1178x662.
    QSize size(1180, 800);
    if (QScreen *s = screen())
        size = size.boundedTo(s->availableGeometry().size() * 0.92);
    resize(size);
    // The property side starts at 340 px and the canvas takes the rest.
    splitter->setSizes({size.width() - 340, 340});
    updateStatus();
    m_canvas->setFocus();
}

ReportDesignerDialog::~ReportDesignerDialog() = default;

// One selected object shows its name and geometry to one decimal, several show their count, and
// none clears the label.
void ReportDesignerDialog::updateStatus()
{
    const QList<ObjectRef> selection = m_model->selection();
    if (selection.size() == 1) {
        // The single selected reference must resolve to an object here, since o is dereferenced
        // directly.
        const ReportObject *o = m_model->templ().object(selection.first());
        const QRectF g = o->geometry;
        m_selectionLabel->setText(QStringLiteral("%1：左 %2，上 %3，宽 %4，高 %5 mm")
                                      .arg(o->name)
                                      .arg(g.x(), 0, 'f', 1)
                                      .arg(g.y(), 0, 'f', 1)
                                      .arg(g.width(), 0, 'f', 1)
                                      .arg(g.height(), 0, 'f', 1));
    } else if (selection.size() > 1) {
        m_selectionLabel->setText(QStringLiteral("已选择 %1 个对象").arg(selection.size()));
    } else {
        m_selectionLabel->setText(QString());
    }
}

// Picks the step nearest to zoom; the strict comparison keeps the earlier index on a tie, e.g.
// 0.875 between steps 0.75 and 1.0 selects 0.75.
void ReportDesignerDialog::setZoom(double zoom)
{
    int best = 0;
    for (int i = 0; i < m_zoomBox->count(); ++i)
        if (qAbs(m_zoomBox->itemData(i).toDouble() - zoom) < qAbs(m_zoomBox->itemData(best).toDouble() - zoom))
            best = i;
    m_zoomBox->setCurrentIndex(best);
}

void ReportDesignerDialog::stepZoom(int direction)
{
    // Clamped, so stepping past either end stays on the first or last step.
    m_zoomBox->setCurrentIndex(qBound(0, m_zoomBox->currentIndex() + direction, m_zoomBox->count() - 1));
}

bool ReportDesignerDialog::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_scroll->viewport() && event->type() == QEvent::Wheel) {
        auto *wheel = static_cast<QWheelEvent *>(event);
        // Ctrl+wheel is always consumed, even with no vertical delta, so the viewport never
        // scrolls while Ctrl is held; each event moves one step whatever its delta size.
        if (wheel->modifiers() & Qt::ControlModifier) {
            const int dy = wheel->angleDelta().y();
            if (dy != 0)
                stepZoom(dy > 0 ? 1 : -1);
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void ReportDesignerDialog::addObject(ObjectType type)
{
    const ReportPage *page = m_model->page();
    if (!page)
        return;
    const NewObject &kind = newObject(type);
    // Into the band being worked on; otherwise the first band laid out, or the page itself.
    int band = m_model->currentBand();
    // With no current band, the band of the primary selected object is used.
    if (band < 0 && m_model->primary().isValid())
        band = m_model->primary().band;
    if (band < 0 && !page->bands.isEmpty())
        band = page->bandsInLayoutOrder().first();
    // Read only to choose a free position before the edit; the edit itself reaches the list again
    // through t.
    const QList<ReportObject> &siblings = band >= 0 ? page->bands[band].objects : page->objects;
    QPointF at(0, 0);
    // Not exactly over another object, so the new one can be seen and grabbed.
    for (int tries = 0; tries < 40; ++tries) {
        // Up to 40 tries, moving 5 mm right inside a band or diagonally on the page; objects at
        // (0,0) and (5,0) in a band put the new one at (10,0). After 40 occupied spots the final
        // offset is used unchecked.
        bool taken = false;
        for (const ReportObject &o : siblings)
            taken = taken || (qAbs(o.geometry.x() - at.x()) < 0.01 && qAbs(o.geometry.y() - at.y()) < 0.01);
        if (!taken)
            break;
        at += QPointF(5, band >= 0 ? 0 : 5);
    }
    const int pageIndex = m_model->pageIndex();
    // The new object is appended last, so its index is size - 1, and selecting it inside the edit
    // makes the selection part of the same step.
    m_model->edit(QStringLiteral("添加%1").arg(QString::fromUtf8(kind.caption)), [&](ReportTemplate &t) {
        ReportObject o = makeObject(type, t.uniqueName(QLatin1String(kind.prefix)), QRectF(at, kind.size));
        if (type == ObjectType::Barcode)
            o.text = QStringLiteral("12345678");
        QList<ReportObject> &list = band >= 0 ? t.pages[pageIndex].bands[band].objects : t.pages[pageIndex].objects;
        list.append(o);
        m_model->setSelection({{pageIndex, band, int(list.size()) - 1}});
    });
    // Text and barcodes go straight to typing in the text field; other kinds return focus to the
    // canvas.
    if (type == ObjectType::Text || type == ObjectType::Barcode)
        m_properties->focusText();
    else
        m_canvas->setFocus();
}

void ReportDesignerDialog::addBand(BandType type)
{
    if (!m_model->page())
        return;
    const int pageIndex = m_model->pageIndex();
    QString dataset;
    if (type == BandType::MasterData) {
        // Without the preferred dataset, the first name in key order is used, or none when no
        // datasets are known.
        const QStringList names = m_model->fields().keys();
        // The lines dataset is what a receipt repeats.
        dataset = names.contains(QStringLiteral("frxDBDataset2")) ? QStringLiteral("frxDBDataset2")
                                                                  : (names.isEmpty() ? QString() : names.first());
    }
    m_model->edit(QStringLiteral("添加数据带"), [&](ReportTemplate &t) {
        ReportBand band;
        band.type = type;
        band.name = t.uniqueName(bandPrefix(type));
        // Header and footer bands start at 10 mm, the others at 20 mm.
        band.heightMm = type == BandType::PageHeader || type == BandType::PageFooter ? 10 : 20;
        band.datasetName = dataset;
        t.pages[pageIndex].bands.append(band);
        m_model->clearSelection();
    });
    // The new band was appended, so it is the last index of the current page.
    m_model->setCurrentBand(int(m_model->page()->bands.size()) - 1);
}

void ReportDesignerDialog::deleteSelection()
{
    QList<ObjectRef> selection = m_model->selection();
    if (!selection.isEmpty()) {
        // Later indexes first, so the earlier ones stay valid.
        std::sort(selection.begin(), selection.end(), [](const ObjectRef &a, const ObjectRef &b) {
            // Band ascending, then index descending within a band; (0,1), (0,3), (-1,0) become
            // (-1,0), (0,3), (0,1), so removing index 3 leaves index 1 pointing at the same
            // object.
            return a.band != b.band ? a.band < b.band : a.index > b.index;
        });
        m_model->edit(QStringLiteral("删除"), [&](ReportTemplate &t) {
            for (const ObjectRef &r : selection)
                t.removeObject(r);
            m_model->clearSelection();
        });
        return;
    }
    // With no object selected, Delete removes the current band with all its objects as one undo
    // step.
    const int band = m_model->currentBand();
    if (band < 0)
        return;
    const int pageIndex = m_model->pageIndex();
    m_model->edit(QStringLiteral("删除数据带"), [&](ReportTemplate &t) {
        t.pages[pageIndex].bands.removeAt(band);
        m_model->setCurrentBand(-1);
    });
}

void ReportDesignerDialog::editPageSettings()
{
    const ReportPage *page = m_model->page();
    if (!page)
        return;
    // The dialog works on a copy; the page is replaced as a whole, in one undo step, only when
    // accepted.
    DesignerPageDialog dialog(*page, m_model->templ().fileName(), this);
    if (dialog.exec() != QDialog::Accepted)
        return;
    const ReportPage changed = dialog.page();
    const int pageIndex = m_model->pageIndex();
    m_model->edit(QStringLiteral("页面设置"), [&](ReportTemplate &t) { t.pages[pageIndex] = changed; });
}

// Real data is used for each dataset the report holds with rows; any other gets one row whose
// values are its field names, e.g. ["Name","Qty"] gives the row "Name","Qty", showing where each
// field lands.
Report ReportDesignerDialog::sampleReport() const
{
    Report r;
    r.setTemplate(m_model->templ());
    const QMap<QString, QStringList> fields = collectFields(m_report, m_model->templ());
    for (auto it = fields.cbegin(); it != fields.cend(); ++it) {
        if (m_report.hasDataset(it.key()) && !m_report.dataset(it.key()).isEmpty()) {
            r.setDataset(it.key(), m_report.dataset(it.key()));
            continue;
        }
        QVariantList row;
        for (const QString &f : it.value())
            row.append(f);
        r.setDataset(it.key(), ReportDataset(it.value(), {row}));
    }
    return r;
}

void ReportDesignerDialog::previewWithSampleData()
{
    Report r = sampleReport();
    // When preparing fails or produces no pages, an info message replaces an empty preview.
    if (!r.prepare(true) || r.pageCount() == 0) {
        ShowInfo(QStringLiteral("没有可预览的页面！"), this);
        return;
    }
    ShowPreparedReport(r.document(), this, QStringLiteral("预览"));
}

bool ReportDesignerDialog::save()
{
    QString path = m_report.fileName();
    // With no file yet the user picks one; an empty answer cancels with false, and a name with no
    // suffix gets ".qrt".
    if (path.isEmpty()) {
        path = GetSaveFileName(this, QStringLiteral("保存报表模板"), QString(), QStringLiteral("报表模板 (*.qrt)"));
        if (path.isEmpty())
            return false;
        if (QFileInfo(path).suffix().isEmpty())
            path += QStringLiteral(".qrt");
    }
    ReportTemplate t = m_model->templ();
    QString error;
    // On failure the error is shown and the report, file name and undo state stay unchanged.
    if (!t.saveFile(path, &error)) {
        ShowError(QStringLiteral("保存失败！\n%1").arg(error), this);
        return false;
    }
    // On success the report takes the template, the model records the path, and a clean undo stack
    // clears the modified marker.
    m_report.setTemplate(t);
    m_model->setFileName(path);
    m_model->undoStack()->setClean();
    m_saved = true;
    return true;
}

// True means closing may go on: nothing modified, a successful save, or No; Cancel, dismissing the
// question or a failed save return false.
bool ReportDesignerDialog::maybeSave()
{
    if (!m_model->isModified())
        return true;
    switch (Ask(QStringLiteral("报表模板已修改，是否保存？"), QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel,
                QMessageBox::Yes, this)) {
    case QMessageBox::Yes: return save();
    case QMessageBox::No: return true;
    default: return false;
    }
}

void ReportDesignerDialog::reject()
{
    // Closing and Escape both come through reject, so unsaved changes are always offered for
    // saving first.
    if (maybeSave())
        QDialog::reject();
}

// Runs the designer modally; changes reach report only through save, and the result is the
// dialog's saved() state.
bool DesignReport(Report &report, QWidget *parent)
{
    ReportDesignerDialog dialog(report, parent);
    dialog.exec();
    return dialog.saved();
}

} // namespace qelvo::report
