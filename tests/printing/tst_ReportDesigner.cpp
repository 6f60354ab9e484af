/*
 * Drives the report designer dialog through real mouse, key and wheel events against a small
 * two-band receipt template, then checks the template, undo stack, property panel and saved file
 * after each step. Before every test, init writes a fresh form image and template file into a new
 * temporary directory, loads them into m_report and binds its datasets. Most tests then open a
 * ReportDesignerDialog on that report. The helpers in the anonymous namespace build the template
 * and find tool-bar buttons. The private members translate between object names, millimetre
 * geometry and canvas pixels, so test bodies can name objects instead of coordinates.
 */
#include "printing/report/Report.h"
#include "printing/report/ReportExport.h"
#include "printing/report/ReportExpression.h"
#include "printing/report/ui/DesignerCanvas.h"
#include "printing/report/ui/DesignerModel.h"
#include "printing/report/ui/DesignerPageDialog.h"
#include "printing/report/ui/DesignerPropertyPanel.h"
#include "printing/report/ui/ReportDesigner.h"
#include "printing/report/ui/ReportPreview.h"

#include "PdfTools.h"
#include "TestSupport.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QScrollArea>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QToolBar>
#include <QUndoStack>
#include <QtTest>

using namespace qelvo::report;
using qelvo::test::MessageBoxAnswerer;

namespace {

// Colour of the background form image that init writes; canvasShowsTheForm samples the canvas for
// exactly this colour, so the two must stay the same constant.
const QColor FormColor(255, 250, 200);

// Builds a text object with the given name, band-relative geometry in millimetres and text;
// everything else comes from makeObject.
ReportObject text(const QString &name, const QRectF &g, const QString &t)
{
    ReportObject o = makeObject(ObjectType::Text, name, g);
    o.text = t;
    return o;
}

// A5 landscape receipt, margins 10 mm, on a light yellow form: a 30 mm header with the
// customer at (10,10) and the bill code at (60,10), both 40 x 6 mm, then a 10 mm lines
// band with the room at (0,2), 30 x 6 mm.
ReportTemplate receiptTemplate()
{
    ReportTemplate t;
    ReportPage page;
    page.name = QStringLiteral("Page1");
    // With landscape orientation this 148 x 210 mm paper is laid out 210 mm wide and 148 mm high.
    // The click positions in the tests depend on that and on the 10 mm margins; for example the
    // customer's page x is 10 + 10 = 20 mm.
    page.paperSizeMm = QSizeF(148, 210);
    page.orientation = Orientation::Landscape;
    page.marginsMm = QMarginsF(10, 10, 10, 10);
    // A relative file name: init saves form.png next to the template file, and the save test
    // expects the name to come back unchanged.
    page.backgroundPicture = QStringLiteral("form.png");
    ReportBand header;
    header.type = BandType::PageHeader;
    header.name = QStringLiteral("PageHeader1");
    header.heightMm = 30;
    header.objects << text(QStringLiteral("Customer"), QRectF(10, 10, 40, 6),
                           QStringLiteral("客户：[frxDBDataset1.\"客户名称\"]"));
    header.objects << text(QStringLiteral("BillCode"), QRectF(60, 10, 40, 6),
                           QStringLiteral("[frxDBDataset1.\"单据编号\"]"));
    ReportBand lines;
    lines.type = BandType::MasterData;
    lines.name = QStringLiteral("MasterData1");
    lines.heightMm = 10;
    // The lines band reads frxDBDataset2, which bindDatasets gives a column but no rows.
    lines.datasetName = QStringLiteral("frxDBDataset2");
    lines.objects << text(QStringLiteral("Room"), QRectF(0, 2, 30, 6), QStringLiteral("[frxDBDataset2.\"房号\"]"));
    page.bands << header << lines;
    t.pages << page;
    return t;
}

void bindDatasets(Report &r)
{
    // The single header row is what the bound preview prints; with no datasets bound, the
    // preview's sample row prints the field names instead.
    r.setDataset(QStringLiteral("frxDBDataset1"),
                 ReportDataset({QStringLiteral("客户名称"), QStringLiteral("单据编号")},
                               {{QStringLiteral("张三"), QStringLiteral("No.0001")}}));
    // Designing a style binds the lines without rows.
    r.setDataset(QStringLiteral("frxDBDataset2"), ReportDataset({QStringLiteral("房号")}, {}));
}

// Returns the widget a tool bar created for the named action, so tests click the real button
// rather than triggering the action directly. Returns null when no action has that object name or
// no tool bar shows it.
QWidget *toolButton(QWidget *window, const char *actionName)
{
    auto *action = window->findChild<QAction *>(QLatin1String(actionName));
    if (!action)
        return nullptr;
    for (QToolBar *bar : window->findChildren<QToolBar *>())
        if (QWidget *w = bar->widgetForAction(action))
            return w;
    return nullptr;
}

void enterValue(QAbstractSpinBox *box, const QString &value)
{
    // Typing as a user would: focus, then select all so the typed text replaces the old value
    // instead of joining it, then Return to commit the value.
    box->setFocus();
    box->selectAll();
    QTest::keyClicks(box, value);
    QTest::keyClick(box, Qt::Key_Return);
}

bool sameRect(const QRectF &a, const QRectF &b, double tolerance = 1e-6)
{
    // Component-wise comparison with a tolerance, since a sum such as 10 + 0.1 need not equal the
    // literal 10.1 exactly in floating point.
    return qAbs(a.x() - b.x()) <= tolerance && qAbs(a.y() - b.y()) <= tolerance
        && qAbs(a.width() - b.width()) <= tolerance && qAbs(a.height() - b.height()) <= tolerance;
}

QString describe(const QRectF &r)
{
    // Used only in failure messages, for example "(10.1, 10, 40 x 6)".
    return QStringLiteral("(%1, %2, %3 x %4)").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

} // namespace

// Qt Test calls init before each private slot. For a slot with a matching _data slot, it runs the
// slot once per data row.
class tst_ReportDesigner : public QObject
{
    Q_OBJECT

private:
    // Replaced in every init, so each test gets an empty directory; releasing the previous pointer
    // deletes the previous directory.
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_file;
    // The file's bytes right after init saved it, before any dialog touched it; tests compare
    // against them to tell whether the designer wrote the file.
    QByteArray m_original;
    // The report each dialog is opened on; init resets and reloads it, so a template saved by one
    // test does not carry into the next.
    Report m_report;

    // Returns a copy of the named object from the designer's current template, not the report's.
    // Returns a default ReportObject when no object has that name, so callers can read fields
    // without a null check.
    ReportObject object(ReportDesignerDialog &d, const QString &name)
    {
        const ReportObject *o = d.model()->templ().findObject(name);
        return o ? *o : ReportObject();
    }
    QRectF geometry(ReportDesignerDialog &d, const QString &name) { return object(d, name).geometry; }
    // Canvas pixel at the centre of the named object, used as the click point to select or grab
    // it.
    QPoint centre(ReportDesignerDialog &d, const QString &name)
    {
        return d.canvas()->objectRectPx(d.model()->templ().findObjectRef(name)).center().toPoint();
    }
    // Widget point of a page position in millimetres.
    QPoint at(ReportDesignerDialog &d, double xMm, double yMm)
    {
        return d.canvas()->mmToWidget(QPointF(xMm, yMm)).toPoint();
    }
    // Name of the primary selected object, or an empty string when there is none.
    QString primaryName(ReportDesignerDialog &d)
    {
        const ReportObject *o = d.model()->templ().object(d.model()->primary());
        return o ? o->name : QString();
    }
    // Sorted so that comparisons do not depend on the order in which objects joined the selection.
    QStringList selectedNames(ReportDesignerDialog &d)
    {
        QStringList names;
        for (const ObjectRef &r : d.model()->selection())
            names << d.model()->templ().object(r)->name;
        names.sort();
        return names;
    }
    // The intermediate move a quarter of the way gives the canvas movement between press and
    // release before the pointer reaches its end point.
    void drag(QWidget *w, const QPoint &from, const QPoint &to)
    {
        QTest::mousePress(w, Qt::LeftButton, {}, from);
        QTest::mouseMove(w, from + (to - from) / 4);
        QTest::mouseMove(w, to);
        QTest::mouseRelease(w, Qt::LeftButton, {}, to);
    }
    // Empty when the file cannot be opened.
    QByteArray fileBytes()
    {
        QFile f(m_file);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    void setGrid(ReportDesignerDialog &d, double mm)
    {
        auto *grid = d.findChild<QComboBox *>(QStringLiteral("designerGrid"));
        // findData returns -1 when no entry holds that step; the comparison below then checks
        // whether the canvas actually took the step.
        grid->setCurrentIndex(grid->findData(mm));
        QCOMPARE(d.canvas()->gridStep(), mm);
    }

private Q_SLOTS:
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
        // 210 x 148 pixels has the same width-to-height ratio as the landscape A5 page.
        QImage form(210, 148, QImage::Format_RGB32);
        form.fill(FormColor);
        QVERIFY(form.save(m_dir->filePath(QStringLiteral("form.png"))));
        m_file = m_dir->filePath(QStringLiteral("ss_sale1.qrt"));
        ReportTemplate t = receiptTemplate();
        QVERIFY(t.saveFile(m_file));
        m_original = fileBytes();
        // Reset before loading so nothing from the previous test's report, such as datasets,
        // survives.
        m_report = Report();
        QVERIFY(m_report.loadFromFile(m_file));
        bindDatasets(m_report);
    }

    // Plain arrows move by the grid step and Shift changes the size by it; Ctrl moves by 0.1 mm
    // whatever the grid. For example, Left on the 5 mm grid gives x = 10 − 5 = 5, Shift+Left there
    // narrows 40 to 35, and Ctrl+Right gives 10 + 0.1 = 10.1.
    void arrowKeysMoveAndResize_data()
    {
        QTest::addColumn<double>("grid");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<QRectF>("expected");
        // The customer starts at (10, 10), 40 x 6 mm.
        QTest::newRow("right by the 1 mm grid") << 1.0 << int(Qt::Key_Right) << 0 << QRectF(11, 10, 40, 6);
        QTest::newRow("left by the 5 mm grid") << 5.0 << int(Qt::Key_Left) << 0 << QRectF(5, 10, 40, 6);
        QTest::newRow("down by 1 mm") << 1.0 << int(Qt::Key_Down) << 0 << QRectF(10, 11, 40, 6);
        QTest::newRow("up by 5 mm") << 5.0 << int(Qt::Key_Up) << 0 << QRectF(10, 5, 40, 6);
        QTest::newRow("shift+right widens")
            << 1.0 << int(Qt::Key_Right) << int(Qt::ShiftModifier) << QRectF(10, 10, 41, 6);
        QTest::newRow("shift+down heightens")
            << 5.0 << int(Qt::Key_Down) << int(Qt::ShiftModifier) << QRectF(10, 10, 40, 11);
        QTest::newRow("shift+left narrows")
            << 5.0 << int(Qt::Key_Left) << int(Qt::ShiftModifier) << QRectF(10, 10, 35, 6);
        QTest::newRow("ctrl+right nudges 0.1 mm")
            << 5.0 << int(Qt::Key_Right) << int(Qt::ControlModifier) << QRectF(10.1, 10, 40, 6);
    }

    void arrowKeysMoveAndResize()
    {
        QFETCH(double, grid);
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(QRectF, expected);
        ReportDesignerDialog d(m_report);
        d.show();
        QVERIFY(QTest::qWaitForWindowActive(&d));
        setGrid(d, grid);
        // Kept so the undo below can be checked against the starting rectangle.
        const QRectF before = geometry(d, QStringLiteral("Customer"));

        QTest::mouseClick(d.canvas(), Qt::LeftButton, {}, centre(d, QStringLiteral("Customer")));
        QCOMPARE(primaryName(d), QStringLiteral("Customer"));
        QCOMPARE(d.findChild<QLineEdit *>(QStringLiteral("propName"))->text(), QStringLiteral("Customer"));
        // Selecting alone is not a change.
        QVERIFY(!d.isWindowModified());

        QTest::keyClick(d.canvas(), Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        QVERIFY2(sameRect(geometry(d, QStringLiteral("Customer")), expected, 1e-9),
                 qPrintable(describe(geometry(d, QStringLiteral("Customer")))));
        QVERIFY(d.isWindowModified());
        // The panel follows.
        QCOMPARE(d.findChild<QDoubleSpinBox *>(QStringLiteral("propX"))->value(), expected.x());
        QCOMPARE(d.findChild<QDoubleSpinBox *>(QStringLiteral("propWidth"))->value(), expected.width());

        // Undoing the only change must return the window to unmodified and keep the same object
        // selected.
        QTest::keyClick(d.canvas(), Qt::Key_Z, Qt::ControlModifier);
        QVERIFY(sameRect(geometry(d, QStringLiteral("Customer")), before));
        QVERIFY(!d.isWindowModified());
        QCOMPARE(primaryName(d), QStringLiteral("Customer"));
        QTest::keyClick(d.canvas(), Qt::Key_Y, Qt::ControlModifier);
        QVERIFY(sameRect(geometry(d, QStringLiteral("Customer")), expected, 1e-9));
        // The other objects never moved.
        QCOMPARE(geometry(d, QStringLiteral("BillCode")), QRectF(60, 10, 40, 6));
    }

    void mouseDragSnapsToGrid_data()
    {
        QTest::addColumn<double>("zoom");
        QTest::addColumn<double>("grid");
        QTest::addColumn<bool>("snap");
        QTest::addColumn<QPointF>("expected");
        // Dragged 7.4 mm right and 2.6 mm down from (10, 10).
        QTest::newRow("1 mm grid") << 1.0 << 1.0 << true << QPointF(17, 13);
        // With snapping, 17.4 and 12.6 both round to the nearest multiple of 5, which is 15.
        QTest::newRow("5 mm grid") << 1.0 << 5.0 << true << QPointF(15, 15);
        QTest::newRow("no snapping") << 1.0 << 1.0 << false << QPointF(17.4, 12.6);
        // The zoom rows expect the same millimetre result at any zoom, since the pixel offsets are
        // scaled by pixelsPerMm.
        QTest::newRow("1 mm grid at 200 %") << 2.0 << 1.0 << true << QPointF(17, 13);
        QTest::newRow("no snapping at 50 %") << 0.5 << 1.0 << false << QPointF(17.4, 12.6);
    }

    void mouseDragSnapsToGrid()
    {
        QFETCH(double, zoom);
        QFETCH(double, grid);
        QFETCH(bool, snap);
        QFETCH(QPointF, expected);
        ReportDesignerDialog d(m_report);
        d.show();
        QVERIFY(QTest::qWaitForWindowActive(&d));
        setGrid(d, grid);
        d.setZoom(zoom);
        QCOMPARE(d.canvas()->zoom(), zoom);
        d.findChild<QCheckBox *>(QStringLiteral("designerSnap"))->setChecked(snap);
        // Read after setZoom, so at 200 % the 7.4 mm offset is twice as many pixels as at 100 %.
        const double k = d.canvas()->pixelsPerMm();
        const QPoint from = centre(d, QStringLiteral("Customer"));
        // Both end points are whole pixels, so the offset can be off by half a pixel, that is 0.5
        // / k mm; the 1 / k tolerance below covers this.
        drag(d.canvas(), from, from + QPoint(qRound(7.4 * k), qRound(2.6 * k)));

        const QRectF g = geometry(d, QStringLiteral("Customer"));
        // Without snapping the drop lands within a pixel of the pointer.
        const double tolerance = snap ? 1e-9 : 1.0 / k;
        QVERIFY2(qAbs(g.x() - expected.x()) <= tolerance && qAbs(g.y() - expected.y()) <= tolerance,
                 qPrintable(describe(g)));
        QCOMPARE(g.size(), QSizeF(40, 6));
        // The whole drag, intermediate moves included, must leave exactly one undo entry.
        QCOMPARE(d.model()->undoStack()->count(), 1);
        d.model()->undoStack()->undo();
        QCOMPARE(geometry(d, QStringLiteral("Customer")), QRectF(10, 10, 40, 6));
    }

    void dragIntoAnotherBand()
    {
        ReportDesignerDialog d(m_report);
        d.show();
        QVERIFY(QTest::qWaitForWindowActive(&d));
        const double k = d.canvas()->pixelsPerMm();
        // The room sits 42 mm down the page (margin 10 + header 30 + 2); 20 mm up is the header.
        const QPoint from = centre(d, QStringLiteral("Room"));
        // The room's centre is at 45 mm; moved 20 mm up, its top lands at 22 mm, inside the header
        // (10..40 mm). So it changes band, with band-relative y = 22 − 10 = 12, and keeps x 0,
        // which is page x 10.
        drag(d.canvas(), from, from - QPoint(0, qRound(20 * k)));

        const ObjectRef ref = d.model()->templ().findObjectRef(QStringLiteral("Room"));
        QCOMPARE(d.model()->templ().pages[0].bands[ref.band].name, QStringLiteral("PageHeader1"));
        QCOMPARE(geometry(d, QStringLiteral("Room")), QRectF(0, 12, 30, 6));
        QCOMPARE(d.model()->objectRectMm(ref).topLeft(), QPointF(10, 22));
        QCOMPARE(primaryName(d), QStringLiteral("Room"));

        // One undo restores both the band and the position.
        QTest::keyClick(d.canvas(), Qt::Key_Z, Qt::ControlModifier);
        const ObjectRef back = d.model()->templ().findObjectRef(QStringLiteral("Room"));
        QCOMPARE(d.model()->templ().pages[0].bands[back.band].name, QStringLiteral("MasterData1"));
        QCOMPARE(geometry(d, QStringLiteral("Room")), QRectF(0, 2, 30, 6));
    }

    void resizeWithHandles_data()
    {
        // Handle numbers as the rows use them: 0 top-left, 3 right edge, 4 bottom-right.
        QTest::addColumn<int>("handle");
        QTest::addColumn<QPointF>("moveMm");
        QTest::addColumn<QRectF>("expected");
        // 40 + 10.3 = 50.3 snaps to 50 wide and 6 + 4.2 = 10.2 snaps to 10 high, with the top-left
        // corner fixed.
        QTest::newRow("bottom-right") << 4 << QPointF(10.3, 4.2) << QRectF(10, 10, 50, 10);
        // 10 − 3.4 = 6.6 snaps to 7 and 10 − 2.2 = 7.8 snaps to 8. The right and bottom edges stay
        // at 50 and 16, giving 43 x 8.
        QTest::newRow("top-left") << 0 << QPointF(-3.4, -2.2) << QRectF(7, 8, 43, 8);
        // Dragging an edge past the other one leaves one grid step.
        QTest::newRow("right edge past the left") << 3 << QPointF(-45.6, 5) << QRectF(10, 10, 1, 6);
    }

    void resizeWithHandles()
    {
        QFETCH(int, handle);
        QFETCH(QPointF, moveMm);
        QFETCH(QRectF, expected);
        ReportDesignerDialog d(m_report);
        d.show();
        QVERIFY(QTest::qWaitForWindowActive(&d));
        QTest::mouseClick(d.canvas(), Qt::LeftButton, {}, centre(d, QStringLiteral("Customer")));
        const ObjectRef ref = d.model()->primary();
        const double k = d.canvas()->pixelsPerMm();
        // Needs the click above to have made the customer primary, since handles are looked up for
        // that reference.
        const QPoint from = d.canvas()->handlePos(ref, handle).toPoint();
        drag(d.canvas(), from, from + QPoint(qRound(moveMm.x() * k), qRound(moveMm.y() * k)));
        QVERIFY2(sameRect(geometry(d, QStringLiteral("Customer")), expected),
                 qPrintable(describe(geometry(d, QStringLiteral("Customer")))));
        QCOMPARE(d.model()->undoStack()->count(), 1);
    }

    void rubberBandAndShiftClick()
    {
        ReportDesignerDialog d(m_report);
        d.show();
        QVERIFY(QTest::qWaitForWindowActive(&d));
        // Customer and bill code lie at 20..60 and 70..110 mm across, 20..26 mm down.
        drag(d.canvas(), at(d, 15, 15), at(d, 115, 30));
        // The room (page y 42..48 mm) lies outside the rubber band and is not picked up.
        QCOMPARE(selectedNames(d), QStringList({QStringLiteral("BillCode"), QStringLiteral("Customer")}));

        // One key moves every selected object by one grid step, 1 mm here, and leaves the room
        // where it was.
        QTest::keyClick(d.canvas(), Qt::Key_Right);
        QCOMPARE(geometry(d, QStringLiteral("Customer")).x(), 11.0);
        QCOMPARE(geometry(d, QStringLiteral("BillCode")).x(), 61.0);
        QCOMPARE(geometry(d, QStringLiteral("Room")).x(), 0.0);

        // Shift+click on a selected object removes it from the selection; on an unselected one it
        // adds it, as the next click shows.
        QTest::mouseClick(d.canvas(), Qt::LeftButton, Qt::ShiftModifier, centre(d, QStringLiteral("BillCode")));
        QCOMPARE(selectedNames(d), QStringList({QStringLiteral("Customer")}));
        QTest::mouseClick(d.canvas(), Qt::LeftButton, Qt::ShiftModifier, centre(d, QStringLiteral("Room")));
        QCOMPARE(selectedNames(d), QStringList({QStringLiteral("Customer"), QStringLiteral("Room")}));

        // A click on the empty header leaves nothing selected and shows the band.
        QTest::mouseClick(d.canvas(), Qt::LeftButton, {}, at(d, 150, 35));
        QVERIFY(d.model()->selection().isEmpty());
        // With no object selected, the panel switches to the band's fields.
        QCOMPARE(d.findChild<QLineEdit *>(QStringLiteral("propBandName"))->text(), QStringLiteral("PageHeader1"));
        QVERIFY(d.findChild<QLineEdit *>(QStringLiteral("propBandName"))->isVisible());
    }

    void panelEditsAreSavedToTheFile()
    {
        ReportDesignerDialog d(m_report);
        d.show();
        QVERIFY(QTest::qWaitForWindowActive(&d));
        QTest::mouseClick(d.canvas(), Qt::LeftButton, {}, centre(d, QStringLiteral("Customer")));

        // Only x changes; width, height and y keep their values.
        enterValue(d.findChild<QDoubleSpinBox *>(QStringLiteral("propX")), QStringLiteral("25"));
        QCOMPARE(geometry(d, QStringLiteral("Customer")), QRectF(25, 10, 40, 6));

        auto *text = d.findChild<QPlainTextEdit *>(QStringLiteral("propText"));
        text->setFocus();
        text->selectAll();
        qelvo::test::TypeText(text, QStringLiteral("交款人："));
        QMenu *fields = d.properties()->fieldMenu();
        // Emits the menu's aboutToShow signal, as opening it would, so the dataset submenus exist
        // without showing a popup.
        QMetaObject::invokeMethod(fields, "aboutToShow");
        auto *dataset = fields->findChild<QMenu *>(QStringLiteral("frxDBDataset1"));
        QVERIFY(dataset);
        QAction *customer = nullptr;
        for (QAction *a : dataset->actions())
            if (a->text() == u"客户名称")
                customer = a;
        QVERIFY(customer);
        // Inserts the field expression at the cursor, after the typed prefix, producing
        // expectedText.
        customer->trigger();
        const QString expectedText = QStringLiteral("交款人：[frxDBDataset1.\"客户名称\"]");
        QCOMPARE(object(d, QStringLiteral("Customer")).text, expectedText);

        QTest::mouseClick(d.findChild<QCheckBox *>(QStringLiteral("propBold")), Qt::LeftButton);
        QTest::mouseClick(d.findChild<QCheckBox *>(QStringLiteral("propFrameBottom")), Qt::LeftButton);
        auto *align = d.findChild<QComboBox *>(QStringLiteral("propHAlign"));
        align->setCurrentIndex(align->findText(QStringLiteral("居中")));
        auto *shrink = d.findChild<QCheckBox *>(QStringLiteral("propShrinkToFit"));
        // The shrink option shows for a text object and starts off.
        QVERIFY(shrink && shrink->isVisible() && !shrink->isChecked());
        QTest::mouseClick(shrink, Qt::LeftButton);
        QVERIFY(d.isWindowModified());

        // The lines band: empty rows for blank forms.
        QTest::mouseClick(d.canvas(), Qt::LeftButton, {}, at(d, 100, 46));
        // Page point (100, 46) lies in the lines band (40..50 mm down), right of the room, which
        // ends at x 40, so the click selects the band.
        QCOMPARE(d.findChild<QLineEdit *>(QStringLiteral("propBandName"))->text(), QStringLiteral("MasterData1"));
        auto *blankRows = d.findChild<QSpinBox *>(QStringLiteral("propBandBlankRows"));
        QVERIFY(blankRows && blankRows->isVisible());
        QCOMPARE(blankRows->value(), 0);
        enterValue(blankRows, QStringLiteral("5"));
        QCOMPARE(d.model()->templ().pages[0].bands[1].blankRows, 5);

        // Ctrl+S writes the file and clears the modified flag.
        QTest::keyClick(d.canvas(), Qt::Key_S, Qt::ControlModifier);
        QVERIFY(!d.isWindowModified());
        QVERIFY(d.saved());

        // Read back from disk without the designer, so these checks see only what was saved.
        ReportTemplate reloaded;
        QString error;
        QVERIFY2(reloaded.loadFile(m_file, &error), qPrintable(error));
        const ReportObject *o = reloaded.findObject(QStringLiteral("Customer"));
        QVERIFY(o);
        QCOMPARE(o->geometry, QRectF(25, 10, 40, 6));
        QCOMPARE(o->text, expectedText);
        QVERIFY(o->font.bold);
        QCOMPARE(o->hAlign, HAlign::Center);
        // The frame's lines field is compared as an int, so the flag value is converted.
        QCOMPARE(o->frame.lines, int(FrameBottom));
        QVERIFY(o->shrinkToFit);
        QCOMPARE(reloaded.pages[0].bands[1].blankRows, 5);
        // Untouched parts come back as they were.
        QCOMPARE(*reloaded.findObject(QStringLiteral("Room")), *receiptTemplate().findObject(QStringLiteral("Room")));
        QCOMPARE(reloaded.pages[0].backgroundPicture, QStringLiteral("form.png"));
        // The report the designer was opened on carries the saved template.
        QCOMPARE(m_report.findObject(QStringLiteral("Customer"))->text, expectedText);
    }

    void namesStayUnique()
    {
        ReportDesignerDialog d(m_report);
        d.show();
        QVERIFY(QTest::qWaitForWindowActive(&d));
        QTest::mouseClick(d.canvas(), Qt::LeftButton, {}, centre(d, QStringLiteral("Customer")));
        auto *name = d.findChild<QLineEdit *>(QStringLiteral("propName"));
        // Created before the rename so the duplicate-name warning gets answered with Ok instead of
        // blocking the test.
        MessageBoxAnswerer answerer(QMessageBox::Ok);
        name->setFocus();
        name->selectAll();
        QTest::keyClicks(name, QStringLiteral("BillCode"));
        QTest::keyClick(name, Qt::Key_Return);
        // Polls until the answerer has recorded the warning.
        QTRY_COMPARE(answerer.texts, QStringList({QStringLiteral("名称“BillCode”已被使用！")}));
        // The rejected name reverts in the field and records no change.
        QCOMPARE(name->text(), QStringLiteral("Customer"));
        QVERIFY(!d.isWindowModified());

        name->selectAll();
        QTest::keyClicks(name, QStringLiteral("Title"));
        QTest::keyClick(name, Qt::Key_Return);
        QCOMPARE(primaryName(d), QStringLiteral("Title"));
        QVERIFY(d.model()->templ().findObject(QStringLiteral("Title")));
    }

    void addObjectsFromToolBar_data()
    {
        QTest::addColumn<QByteArray>("action");
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("name");
        // Row names are display labels; the action column holds the object names that toolButton
        // looks up, and each new object is expected to get its type name followed by 1.
        QTest::newRow("文本") << QByteArray("actionAddText") << int(ObjectType::Text) << QStringLiteral("Text1");
        QTest::newRow("线条") << QByteArray("actionAddLine") << int(ObjectType::Line) << QStringLiteral("Line1");
        QTest::newRow("矩形") << QByteArray("actionAddRectangle") << int(ObjectType::Rectangle)
                              << QStringLiteral("Rectangle1");
        QTest::newRow("图片") << QByteArray("actionAddPicture") << int(ObjectType::Picture)
                              << QStringLiteral("Picture1");
        QTest::newRow("条码") << QByteArray("actionAddBarcode") << int(ObjectType::Barcode)
                              << QStringLiteral("Barcode1");
    }

    void addObjectsFromToolBar()
    {
        QFETCH(QByteArray, action);
        QFETCH(int, type);
        QFETCH(QString, name);
        ReportDesignerDialog d(m_report);
        d.show();
        QVERIFY(QTest::qWaitForWindowActive(&d));
        // Working in the lines band: the new object goes there.
        QTest::mouseClick(d.canvas(), Qt::LeftButton, {}, centre(d, QStringLiteral("Room")));
        QWidget *button = toolButton(&d, action.constData());
        QVERIFY(button);
        QTest::mouseClick(button, Qt::LeftButton);

        const ObjectRef ref = d.model()->templ().findObjectRef(name);
        QVERIFY(ref.isValid());
        QCOMPARE(int(d.model()->templ().object(ref)->type), type);
        QCOMPARE(d.model()->templ().pages[0].bands[ref.band].name, QStringLiteral("MasterData1"));
        // The new object becomes the only selected one.
        QCOMPARE(d.model()->selection(), QList<ObjectRef>({ref}));
        QCOMPARE(d.findChild<QLineEdit *>(QStringLiteral("propName"))->text(), name);
        // Not dropped exactly onto the room, which already sits at the band's left edge.
        QVERIFY(d.model()->objectRectMm(ref).topLeft()
                != d.model()->objectRectMm(d.model()->templ().findObjectRef(QStringLiteral("Room"))).topLeft());

        // The add is one undo entry; for a text object, the typing and the Delete key bring the
        // total to two.
        int steps = 1;
        if (ObjectType(type) == ObjectType::Text) {
            // The text field is ready for typing.
            QWidget *focus = QApplication::focusWidget();
            QCOMPARE(focus, d.findChild<QPlainTextEdit *>(QStringLiteral("propText")));
            qelvo::test::TypeText(focus, QStringLiteral("备注"));
            QCOMPARE(object(d, name).text, QStringLiteral("备注"));
            // Delete edits the text there; it does not delete the object.
            QTest::keyClick(focus, Qt::Key_Home);
            QTest::keyClick(focus, Qt::Key_Delete);
            QCOMPARE(object(d, name).text, QStringLiteral("注"));
            steps = 2;
        }
        QCOMPARE(d.model()->undoStack()->count(), steps);
        // Undo and redo go through the action objects. Undoing every entry must remove the object
        // entirely, and redoing them must bring it back.
        for (int i = 0; i < steps; ++i)
            d.findChild<QAction *>(QStringLiteral("actionUndo"))->trigger();
        QVERIFY(!d.model()->templ().findObjectRef(name).isValid());
        for (int i = 0; i < steps; ++i)
            d.findChild<QAction *>(QStringLiteral("actionRedo"))->trigger();
        QVERIFY(d.model()->templ().findObjectRef(name).isValid());
    }

    void deleteObjectsAndBands()
    {
        ReportDesignerDialog d(m_report);
        d.show();
        QVERIFY(QTest::qWaitForWindowActive(&d));
        QTest::mouseClick(d.canvas(), Qt::LeftButton, {}, centre(d, QStringLiteral("BillCode")));
        // Only the selected object goes; its neighbour in the header stays.
        QTest::keyClick(d.canvas(), Qt::Key_Delete);
        QVERIFY(!d.model()->templ().findObjectRef(QStringLiteral("BillCode")).isValid());
        QVERIFY(d.model()->templ().findObjectRef(QStringLiteral("Customer")).isValid());
        // Undo brings the object back at its old place and selects it again.
        QTest::keyClick(d.canvas(), Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(geometry(d, QStringLiteral("BillCode")), QRectF(60, 10, 40, 6));
        QCOMPARE(primaryName(d), QStringLiteral("BillCode"));

        // A new summary band, sized in the panel, then deleted with the tool bar.
        d.findChild<QAction *>(QStringLiteral("addBand_summary"))->trigger();
        const ReportPage &page = d.model()->templ().pages[0];
        QCOMPARE(page.bands.size(), 3);
        QCOMPARE(page.bands[2].type, BandType::Summary);
        QCOMPARE(d.findChild<QLineEdit *>(QStringLiteral("propBandName"))->text(), QStringLiteral("Summary1"));
        enterValue(d.findChild<QDoubleSpinBox *>(QStringLiteral("propBandHeight")), QStringLiteral("15"));
        QCOMPARE(d.model()->templ().pages[0].bands[2].heightMm, 15.0);
        // It lies below the lines band: 10 + 30 + 10 mm down.
        QCOMPARE(d.model()->bandArea(2).topMm, 50.0);
        // After adding the band, the band is current and no object is selected, so the tool bar's
        // delete removes the band.
        QTest::mouseClick(toolButton(&d, "actionDelete"), Qt::LeftButton);
        QCOMPARE(d.model()->templ().pages[0].bands.size(), 2);
        // The restored band keeps the 15 mm height set through the panel.
        d.model()->undoStack()->undo();
        QCOMPARE(d.model()->templ().pages[0].bands[2].heightMm, 15.0);
    }

    void closingWithChangesAsks_data()
    {
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("closed");
        QTest::addColumn<bool>("fileChanged");
        // No closes without writing; Yes saves and then closes; Cancel keeps the dialog open and
        // the file untouched.
        QTest::newRow("否") << int(QMessageBox::No) << true << false;
        QTest::newRow("是") << int(QMessageBox::Yes) << true << true;
        QTest::newRow("取消") << int(QMessageBox::Cancel) << false << false;
    }

    void closingWithChangesAsks()
    {
        QFETCH(int, answer);
        QFETCH(bool, closed);
        QFETCH(bool, fileChanged);
        ReportDesignerDialog d(m_report);
        d.show();
        QVERIFY(QTest::qWaitForWindowActive(&d));
        QTest::mouseClick(d.canvas(), Qt::LeftButton, {}, centre(d, QStringLiteral("Customer")));
        // Moves the customer from y 10 to 11, leaving an unsaved change.
        QTest::keyClick(d.canvas(), Qt::Key_Down);

        MessageBoxAnswerer answerer{QMessageBox::StandardButton(answer)};
        // Escape asks to close the dialog, which raises the save question.
        QTest::keyClick(d.canvas(), Qt::Key_Escape);
        QCOMPARE(answerer.titles, QStringList({QStringLiteral("询问")}));
        QCOMPARE(answerer.texts, QStringList({QStringLiteral("报表模板已修改，是否保存？")}));
        QCOMPARE(!d.isVisible(), closed);
        QCOMPARE(fileBytes() != m_original, fileChanged);
        // m_report sees the moved customer only when the answer saved the template.
        QCOMPARE(m_report.findObject(QStringLiteral("Customer"))->geometry.y(), fileChanged ? 11.0 : 10.0);
        if (fileChanged) {
            ReportTemplate reloaded;
            QVERIFY(reloaded.loadFile(m_file));
            QCOMPARE(reloaded.findObject(QStringLiteral("Customer"))->geometry, QRectF(10, 11, 40, 6));
        }
    }

    void closingWithoutChangesDoesNotAsk()
    {
        ReportDesignerDialog d(m_report);
        d.show();
        QVERIFY(QTest::qWaitForWindowActive(&d));
        QTest::mouseClick(d.canvas(), Qt::LeftButton, {}, centre(d, QStringLiteral("Customer")));
        // A change undone is no change.
        QTest::keyClick(d.canvas(), Qt::Key_Down);
        QTest::keyClick(d.canvas(), Qt::Key_Z, Qt::ControlModifier);
        // Cancel is chosen so that an unexpected question would keep the dialog visible and fail
        // the next check.
        MessageBoxAnswerer answerer(QMessageBox::Cancel);
        QTest::keyClick(d.canvas(), Qt::Key_Escape);
        QVERIFY(!d.isVisible());
        QVERIFY(answerer.texts.isEmpty());
        QCOMPARE(fileBytes(), m_original);
        // Nothing was written.
        QVERIFY(!d.saved());
    }

    void pageSettings()
    {
        ReportDesignerDialog d(m_report);
        d.show();
        QVERIFY(QTest::qWaitForWindowActive(&d));
        QString shownPaper, shownOrientation;
        // The callback ignores modal widgets other than the page dialog by returning false.
        qelvo::test::WhenModalShown([&](QWidget *w) {
            auto *dialog = qobject_cast<DesignerPageDialog *>(w);
            if (!dialog)
                return false;
            auto *paper = dialog->findChild<QComboBox *>(QStringLiteral("pagePaper"));
            // Recorded before editing, to check that the dialog opens on the current page: A5,
            // landscape.
            shownPaper = paper->currentText();
            shownOrientation = dialog->findChild<QComboBox *>(QStringLiteral("pageOrientation"))->currentText();
            paper->setCurrentIndex(paper->findText(QStringLiteral("自定义")));
            dialog->findChild<QDoubleSpinBox *>(QStringLiteral("pageWidth"))->setValue(241);
            dialog->findChild<QDoubleSpinBox *>(QStringLiteral("pageHeight"))->setValue(93);
            auto *orientation = dialog->findChild<QComboBox *>(QStringLiteral("pageOrientation"));
            orientation->setCurrentIndex(orientation->findText(QStringLiteral("纵向")));
            dialog->findChild<QDoubleSpinBox *>(QStringLiteral("pageOffsetX"))->setValue(2.5);
            dialog->findChild<QDoubleSpinBox *>(QStringLiteral("pageOffsetY"))->setValue(-1.5);
            dialog->findChild<QSpinBox *>(QStringLiteral("pageCopies"))->setValue(2);
            dialog->findChild<QComboBox *>(QStringLiteral("pagePrinter"))
                ->setEditText(QStringLiteral("前台票据打印机"));
            // Queued so accept runs after the callback returns, from the dialog's own event loop.
            QMetaObject::invokeMethod(dialog, "accept", Qt::QueuedConnection);
            return true;
        });
        QTest::mouseClick(toolButton(&d, "actionPageSetup"), Qt::LeftButton);
        QVERIFY(shownPaper.startsWith(QStringLiteral("A5")));
        QCOMPARE(shownOrientation, QStringLiteral("横向"));

        // A copy, since the undo below replaces the template's page.
        const ReportPage page = d.model()->templ().pages[0];
        QCOMPARE(page.paperSizeMm, QSizeF(241, 93));
        QCOMPARE(page.orientation, Orientation::Portrait);
        QCOMPARE(page.printOffsetMm, QPointF(2.5, -1.5));
        QCOMPARE(page.copies, 2);
        QCOMPARE(page.printerName, QStringLiteral("前台票据打印机"));
        QCOMPARE(page.bands.size(), 2);
        // The canvas takes the new paper.
        QCOMPARE(d.canvas()->width(), qCeil(241 * d.canvas()->pixelsPerMm()) + 2 * DesignerCanvas::Margin);

        // One undo must restore the whole page to what receiptTemplate builds, so the dialog's
        // edits form a single undo entry.
        d.model()->undoStack()->undo();
        QCOMPARE(d.model()->templ().pages[0], receiptTemplate().pages[0]);
    }

    // The fields the page dialog does not share with the designer's own test above: margins,
    // the background picture and its clear button, the buttons' texts.
    void pageDialogMarginsAndBackground()
    {
        // The dialog is tested on its own here, without a designer.
        ReportPage page = receiptTemplate().pages[0];
        page.marginsMm = QMarginsF(5, 6, 7, 8);
        page.backgroundPicture = QStringLiteral("form.png");
        DesignerPageDialog dialog(page, QString());
        QCOMPARE(dialog.windowTitle(), QStringLiteral("页面设置"));
        auto box
            = [&dialog](const char *name) { return dialog.findChild<QDoubleSpinBox *>(QString::fromLatin1(name)); };
        QCOMPARE(box("pageMarginLeft")->value(), 5.0);
        QCOMPARE(box("pageMarginTop")->value(), 6.0);
        QCOMPARE(box("pageMarginRight")->value(), 7.0);
        QCOMPARE(box("pageMarginBottom")->value(), 8.0);
        QCOMPARE(box("pageMarginBottom")->suffix(), QStringLiteral(" mm"));
        auto *background = dialog.findChild<QLineEdit *>(QStringLiteral("pageBackground"));
        QCOMPARE(background->text(), QStringLiteral("form.png"));
        auto *buttons = dialog.findChild<QDialogButtonBox *>();
        QCOMPARE(buttons->button(QDialogButtonBox::Ok)->text(), QStringLiteral("确定"));
        QCOMPARE(buttons->button(QDialogButtonBox::Cancel)->text(), QStringLiteral("取消"));

        box("pageMarginBottom")->setValue(12.5);
        // The expected result below shows the box caps the value at 500.
        box("pageMarginLeft")->setValue(600); // beyond the largest margin
        const QList<QPushButton *> pushButtons = dialog.findChildren<QPushButton *>();
        // The clear button is found by its text among all push buttons.
        const auto clear = std::find_if(pushButtons.begin(), pushButtons.end(),
                                        [](QPushButton *b) { return b->text() == QStringLiteral("清除"); });
        QVERIFY(clear != pushButtons.end());
        (*clear)->click();
        const ReportPage edited = dialog.page();
        QCOMPARE(edited.marginsMm, QMarginsF(500, 6, 7, 12.5));
        QCOMPARE(edited.backgroundPicture, QString());
        // Bands pass through the dialog unchanged.
        QCOMPARE(edited.bands, page.bands);
    }

    void ctrlWheelZooms()
    {
        ReportDesignerDialog d(m_report);
        d.show();
        // Exposed is enough here, because the wheel events are sent directly rather than through
        // the window system.
        QVERIFY(QTest::qWaitForWindowExposed(&d));
        QCOMPARE(d.canvas()->zoom(), 1.0);
        const int width = d.canvas()->width();
        QWidget *viewport = d.findChild<QScrollArea *>(QStringLiteral("designerScroll"))->viewport();
        // Each wheel event is a vertical angle delta at viewport point (40, 40), sent straight to
        // the scroll area's viewport.
        auto wheel = [viewport](int delta, Qt::KeyboardModifiers mods) {
            QWheelEvent e(QPointF(40, 40), viewport->mapToGlobal(QPointF(40, 40)), QPoint(), QPoint(0, delta),
                          Qt::NoButton, mods, Qt::NoScrollPhase, false);
            QApplication::sendEvent(viewport, &e);
        };
        // One notch of 120 with Ctrl is one zoom step: 1.0 to 1.25.
        wheel(120, Qt::ControlModifier);
        QCOMPARE(d.canvas()->zoom(), 1.25);
        QVERIFY(d.canvas()->width() > width);
        QCOMPARE(d.findChild<QComboBox *>(QStringLiteral("designerZoom"))->currentText(), QStringLiteral("125%"));
        wheel(-120, Qt::ControlModifier);
        // Two notches down: 1.25 to 1.0 to 0.75.
        wheel(-120, Qt::ControlModifier);
        QCOMPARE(d.canvas()->zoom(), 0.75);
        // Without Ctrl the wheel does not zoom.
        wheel(-120, Qt::NoModifier);
        QCOMPARE(d.canvas()->zoom(), 0.75);
    }

    void canvasShowsTheForm()
    {
        ReportDesignerDialog d(m_report);
        d.show();
        QVERIFY(QTest::qWaitForWindowExposed(&d));
        const QImage shot = d.canvas()->grab().toImage();
        // Below the bands, between grid lines: only the form shows there.
        const QPoint p = at(d, 151.3, 121.3) * shot.devicePixelRatio();
        QCOMPARE(QColor(shot.pixel(p)), FormColor);
        // Off the page the ground is not the form.
        QVERIFY(QColor(shot.pixel(2, 2)) != FormColor);
    }

    void fieldAndFunctionPickers()
    {
        // The second argument is the submenu title the function is listed under, and the third
        // becomes the action's tool tip.
        RegisterFunction(QStringLiteral("AmtToCN"), QStringLiteral("小写金额转大写"),
                         QStringLiteral("小写金额转大写的函数"),
                         [](const QVariantList &) { return QVariant(QStringLiteral("壹元整")); });
        ReportDesignerDialog d(m_report);
        d.show();
        QVERIFY(QTest::qWaitForWindowActive(&d));
        QTest::mouseClick(d.canvas(), Qt::LeftButton, {}, centre(d, QStringLiteral("BillCode")));

        QMenu *fields = d.properties()->fieldMenu();
        QMetaObject::invokeMethod(fields, "aboutToShow");
        QStringList datasets;
        for (QAction *a : fields->actions())
            datasets << a->text();
        // Datasets are listed in the order bindDatasets set them.
        QCOMPARE(datasets, QStringList({QStringLiteral("frxDBDataset1"), QStringLiteral("frxDBDataset2")}));
        QStringList headerFields;
        for (QAction *a : fields->findChild<QMenu *>(QStringLiteral("frxDBDataset1"))->actions())
            headerFields << a->text();
        QCOMPARE(headerFields, QStringList({QStringLiteral("客户名称"), QStringLiteral("单据编号")}));

        QMenu *functions = d.properties()->functionMenu();
        QMetaObject::invokeMethod(functions, "aboutToShow");
        QAction *amount = nullptr;
        for (QMenu *sub : functions->findChildren<QMenu *>())
            if (sub->title() == u"小写金额转大写")
                for (QAction *a : sub->actions())
                    if (a->text() == u"AmtToCN")
                        amount = a;
        QVERIFY(amount);
        QCOMPARE(amount->toolTip(), QStringLiteral("小写金额转大写的函数"));

        auto *text = d.findChild<QPlainTextEdit *>(QStringLiteral("propText"));
        text->setFocus();
        // The cursor goes to the end so the inserted call follows the existing field expression.
        text->moveCursor(QTextCursor::End);
        amount->trigger();
        // The cursor waits inside the brackets for the argument.
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("12"));
        QCOMPARE(object(d, QStringLiteral("BillCode")).text,
                 QStringLiteral("[frxDBDataset1.\"单据编号\"][AmtToCN(12)]"));
        // Removes the globally registered function so later tests do not see it.
        UnregisterFunction(QStringLiteral("AmtToCN"));
    }

    void previewWithSampleData_data()
    {
        QTest::addColumn<bool>("bound");
        QTest::addColumn<QStringList>("shown");
        QTest::addColumn<QStringList>("notShown");
        // Bound rows are shown as they are; a dataset without rows, or one only named by the
        // template, gets a sample row holding the field names.
        QTest::newRow("datasets bound") << true << QStringList({QStringLiteral("客户：张三"), QStringLiteral("房号")})
                                        << QStringList({QStringLiteral("客户名称"), QStringLiteral("No.0001")});
        // Unbound, the sample row prints field names: the customer line reads its prefix followed
        // by the field name, and neither the bound name nor the raw bill-code field appears.
        QTest::newRow("nothing bound") << false
                                       << QStringList({QStringLiteral("客户：客户名称"), QStringLiteral("房号")})
                                       << QStringList({QStringLiteral("张三"), QStringLiteral("单据编号")});
    }

    void previewWithSampleData()
    {
        QFETCH(bool, bound);
        QFETCH(QStringList, shown);
        QFETCH(QStringList, notShown);
        // init binds the datasets again for the next test.
        if (!bound)
            m_report.clearDatasets();
        ReportDesignerDialog d(m_report);
        d.show();
        QVERIFY(QTest::qWaitForWindowActive(&d));
        // What is previewed is the template as designed, not as saved: without the bill code.
        QTest::mouseClick(d.canvas(), Qt::LeftButton, {}, centre(d, QStringLiteral("BillCode")));
        QTest::keyClick(d.canvas(), Qt::Key_Delete);

        // Built from the designer's current template, so the deleted bill code is absent from it.
        Report sample = d.sampleReport();
        QVERIFY(sample.prepare(true));
        const QString pdf = m_dir->filePath(QStringLiteral("sample.pdf"));
        QVERIFY(ExportPdf(sample.document(), pdf));
        // The text extracted from the exported PDF is what the shown and notShown strings are
        // checked against.
        const QString text = qelvo::test::PdfText(pdf);
        for (const QString &s : shown)
            QVERIFY2(text.contains(s), qPrintable(s + u'\n' + text));
        for (const QString &s : notShown)
            QVERIFY2(!text.contains(s), qPrintable(s + u'\n' + text));

        // The tool bar's preview shows those pages in the preview window.
        int pages = -1;
        QString title;
        qelvo::test::WhenModalShown([&](QWidget *w) {
            auto *preview = qobject_cast<ReportPreviewDialog *>(w);
            if (!preview)
                return false;
            pages = preview->pageCount();
            title = preview->windowTitle();
            // Closing the preview with Escape lets the toolbar click below return.
            QTest::keyClick(preview, Qt::Key_Escape);
            return true;
        });
        QTest::mouseClick(toolButton(&d, "actionPreview"), Qt::LeftButton);
        // The preview window must show as many pages as the sample report prepared.
        QCOMPARE(pages, sample.pageCount());
        QCOMPARE(title, QStringLiteral("预览"));
    }

    void designReportSavesThroughTheReport()
    {
        // DesignReport is modal: drive it from inside, change, save with Ctrl+S, close.
        qelvo::test::WhenModalShown([](QWidget *w) {
            auto *d = qobject_cast<ReportDesignerDialog *>(w);
            if (!d)
                return false;
            // Ctrl+S is a window shortcut: on a busy machine the window may not be active yet.
            if (!QTest::qWaitForWindowActive(d))
                return false;
            // Selects through the model and focuses the canvas instead of clicking, so no canvas
            // coordinates are needed.
            const ObjectRef ref = d->model()->templ().findObjectRef(QStringLiteral("Room"));
            d->model()->select(ref);
            d->canvas()->setFocus();
            // Shift+Right widens the room from 30 to 31 mm.
            QTest::keyClick(d->canvas(), Qt::Key_Right, Qt::ShiftModifier);
            QTest::keyClick(d->canvas(), Qt::Key_S, Qt::ControlModifier);
            QTest::keyClick(d->canvas(), Qt::Key_Escape);
            return true;
        });
        // The test expects true after a save, and the template written to the report's own file.
        QVERIFY(DesignReport(m_report));
        ReportTemplate reloaded;
        QVERIFY(reloaded.loadFile(m_file));
        QCOMPARE(reloaded.findObject(QStringLiteral("Room"))->geometry, QRectF(0, 2, 31, 6));
        // Saving keeps the report on the file it was loaded from.
        QCOMPARE(m_report.fileName(), m_file);
    }
};

// Creates the application object Qt Test needs for widgets and runs every test slot.
QTEST_MAIN(tst_ReportDesigner)
#include "tst_ReportDesigner.moc"
