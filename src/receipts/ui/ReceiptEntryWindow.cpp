/*
 * ReceiptEntryWindow holds two New-mode frames, one with lines and one without. Both are built,
 * loaded and reset at startup; only one is visible at a time, and each keeps what was typed into
 * it while hidden. The chosen frame is kept in Settings and, when the operator switches, also
 * stored in the database. ReceiptModifyWindow is a dialog with one Modify-mode frame picked by
 * bill type; it accepts when the frame saves and rejects on cancel. ModifyReceipt runs that dialog
 * modally.
 */
#include "receipts/ui/ReceiptEntryWindow.h"

#include "codes/BillNumbers.h"
#include "receipts/EntryRules.h"
#include "receipts/Receipt.h"
#include "receipts/ui/ReceiptDetailFrame.h"
#include "receipts/ui/ReceiptOneRoomFrame.h"
#include "store/ErrorLog.h"
#include "store/Settings.h"
#include "store/ShareDM.h"
#include "widgets/Messages.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QPushButton>
#include <QVBoxLayout>

namespace qelvo {

namespace {

constexpr int kMinWidth = 835;
constexpr int kMinHeight = 500;
// The button text names the mode the button switches to.
const QString kToLines = QStringLiteral("切换到有明细模式");
const QString kToOneRoom = QStringLiteral("切换到无明细模式");

} // namespace

ReceiptEntryWindow::ReceiptEntryWindow(TShareDM1 &dm, QWidget *parent)
    : QWidget(parent)
    , m_dm(dm)
{
    setWindowTitle(QStringLiteral("单据录入"));
    setMinimumSize(kMinWidth, kMinHeight);
    m_switch = new QPushButton(this);
    m_detail = new ReceiptDetailFrame(m_dm, ReceiptEntryFrame::Mode::New, this);
    m_oneRoom = new ReceiptOneRoomFrame(m_dm, ReceiptEntryFrame::Mode::New, this);
    for (ReceiptEntryFrame *frame :
         {static_cast<ReceiptEntryFrame *>(m_detail), static_cast<ReceiptEntryFrame *>(m_oneRoom)}) {
        frame->hide();
        frame->loadLists();
        frame->resetNew();
    }
    connect(m_switch, &QPushButton::clicked, this, &ReceiptEntryWindow::switchMode);

    m_popup = new QMenu(this);
    m_popup->setObjectName(QStringLiteral("PopupMenu1"));
    m_popup->addAction(QStringLiteral("复制单据"));

    // The first screen comes from the setting, with no bill-code check and nothing stored.
    showScreen(Settings().receiptsample, false, false);
}

ReceiptEntryFrame *ReceiptEntryWindow::currentFrame() const
{
    return m_oneRoomShown ? static_cast<ReceiptEntryFrame *>(m_oneRoom) : static_cast<ReceiptEntryFrame *>(m_detail);
}

void ReceiptEntryWindow::showScreen(bool oneRoom, bool checkBillCode, bool storeMode)
{
    ReceiptEntryFrame *target
        = oneRoom ? static_cast<ReceiptEntryFrame *>(m_oneRoom) : static_cast<ReceiptEntryFrame *>(m_detail);
    // The code is checked only while the target is still unsaved. A new code goes in through
    // setBillCode, so it still counts as proposed. A failure is logged and the switch goes on.
    if (checkBillCode && target->saveEnabled()) {
        try {
            const QString code = BillCodeForSwitch(m_dm, target->billCode());
            if (code != target->billCode())
                target->setBillCode(code);
        } catch (const std::exception &e) {
            AppendErrorLog(ErrorLogLine(QStringLiteral("ReceiptEntry"), QString::fromStdString(e.what())));
        }
    }
    m_oneRoomShown = oneRoom;
    target->show();
    (oneRoom ? static_cast<QWidget *>(m_detail) : static_cast<QWidget *>(m_oneRoom))->hide();
    m_switch->setText(oneRoom ? kToLines : kToOneRoom);
    Settings().receiptsample = oneRoom;
    placeFrames();
    target->focusFirstField();
    // The setting always follows the switch. The database is updated only when storeMode is set.
    if (storeMode && !StoreReceiptSample(m_dm, oneRoom))
        AppendErrorLog(ErrorLogLine(QStringLiteral("receiptsample"), m_dm.lastError()));
}

void ReceiptEntryWindow::switchMode()
{
    showScreen(!m_oneRoomShown, true, true);
}

bool ReceiptEntryWindow::copyReceipt(qint64 sourceSaleid, bool sourceWithoutLines)
{
    ReceiptEntryFrame *target
        = sourceWithoutLines ? static_cast<ReceiptEntryFrame *>(m_oneRoom) : static_cast<ReceiptEntryFrame *>(m_detail);
    // The question goes to the frame that will receive the copy, not to the one in view. After
    // that the method returns true even when copyFrom fails, since copyFrom shows its own error.
    if (!target->confirmDiscard())
        return false;
    if (sourceWithoutLines != m_oneRoomShown)
        showScreen(sourceWithoutLines, false, true);
    ReceiptEntryFrame *frame = currentFrame();
    frame->copyFrom(sourceSaleid);
    frame->focusFirstField();
    return true;
}

bool ReceiptEntryWindow::confirmDiscard()
{
    // The screen in view is asked first; a hidden one still holds what was typed there.
    ReceiptEntryFrame *shown = currentFrame();
    ReceiptEntryFrame *other
        = m_oneRoomShown ? static_cast<ReceiptEntryFrame *>(m_detail) : static_cast<ReceiptEntryFrame *>(m_oneRoom);
    if (shown->hasUnsavedChanges())
        return shown->confirmDiscard();
    // The hidden frame is brought into view before asking, so the operator sees what would be
    // lost. This goes through switchMode, which also checks the bill code and stores the mode.
    if (other->hasUnsavedChanges()) {
        switchMode();
        return other->confirmDiscard();
    }
    return true;
}

void ReceiptEntryWindow::closeEvent(QCloseEvent *event)
{
    if (!confirmDiscard()) {
        event->ignore();
        return;
    }
    QWidget::closeEvent(event);
}

void ReceiptEntryWindow::placeFrames()
{
    const int top = m_switch->sizeHint().height() + 4;
    m_switch->setGeometry(4, 2, m_switch->sizeHint().width() + 16, m_switch->sizeHint().height());
    // The frame with lines fills the area below the switch button. The frame without lines keeps
    // its own size and is centred across, with a third of the spare height above it. For example,
    // width 835 and frame width 600 give x = 117; height 500, top 30 and frame height 320 give y =
    // 30 + 150/3 = 80.
    m_detail->setGeometry(0, top, width(), std::max(0, height() - top));
    const QSize size = m_oneRoom->size();
    const int x = std::max(0, (width() - size.width()) / 2);
    const int y = top + std::max(0, (height() - top - size.height()) / 3);
    m_oneRoom->move(x, y);
}

void ReceiptEntryWindow::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placeFrames();
}

void ReceiptEntryWindow::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    placeFrames();
    currentFrame()->focusFirstField();
}

ReceiptModifyWindow::ReceiptModifyWindow(TShareDM1 &dm, qint64 saleid, int billtype, QWidget *parent)
    : QDialog(parent)
{
    setWindowTitle(QStringLiteral("修改单据"));
    setMinimumSize(kMinWidth, kMinHeight);
    setWindowState(windowState() | Qt::WindowMaximized);
    if (billtype == BillWithLines)
        m_frame = new ReceiptDetailFrame(dm, ReceiptEntryFrame::Mode::Modify, this);
    else
        m_frame = new ReceiptOneRoomFrame(dm, ReceiptEntryFrame::Mode::Modify, this);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    if (billtype == BillWithLines) {
        layout->addWidget(m_frame);
    } else {
        auto *row = new QHBoxLayout;
        row->addStretch();
        row->addWidget(m_frame);
        row->addStretch();
        // Stretches of 1 above and 2 below put a third of the spare height above the frame, the
        // same as placeFrames.
        layout->addStretch(1);
        layout->addLayout(row);
        layout->addStretch(2);
    }
    // Lists are loaded before the receipt, so its names appear against filled lists.
    m_frame->loadLists();
    m_loaded = m_frame->loadForModify(saleid);
    connect(m_frame, &ReceiptEntryFrame::saved, this, &QDialog::accept);
    connect(m_frame, &ReceiptEntryFrame::cancelRequested, this, &QDialog::reject);
    m_frame->focusFirstField();
}

void ReceiptModifyWindow::reject()
{
    // The cancel button and Esc both come here, so discarding changes always asks first.
    if (m_frame && !m_frame->confirmDiscard())
        return;
    QDialog::reject();
}

bool ModifyReceipt(TShareDM1 &dm, qint64 saleid, int billtype, QWidget *parent)
{
    ReceiptModifyWindow window(dm, saleid, billtype, parent);
    // A receipt that could not be loaded returns false without the dialog being shown; true means
    // the modification was saved.
    if (!window.loaded())
        return false;
    return window.exec() == QDialog::Accepted;
}

} // namespace qelvo
