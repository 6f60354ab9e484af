#pragma once

#include <QDialog>
#include <QWidget>

class QMenu;
class QPushButton;

namespace qelvo {

class ReceiptDetailFrame;
class ReceiptEntryFrame;
class ReceiptOneRoomFrame;
class TShareDM1;

// "单据录入" (TForm_SS_Sale): hosts both entry screens and switches between them.
class ReceiptEntryWindow : public QWidget
{
    Q_OBJECT

public:
    explicit ReceiptEntryWindow(TShareDM1 &dm, QWidget *parent = nullptr);

    bool showsOneRoom() const { return m_oneRoomShown; }
    ReceiptDetailFrame *detailFrame() const { return m_detail; }
    ReceiptOneRoomFrame *oneRoomFrame() const { return m_oneRoom; }
    ReceiptEntryFrame *currentFrame() const;
    QPushButton *switchButton() const { return m_switch; }

    // The switch button: the other screen, with a fresh bill number when its own is used.
    void switchMode();
    // "复制单据": the screen matching the source's billtype, filled from the source; false
    // when the operator kept the unsaved receipt it would replace.
    bool copyReceipt(qint64 sourceSaleid, bool sourceWithoutLines);
    // Asks about unsaved entries on either screen; true when the window may go.
    bool confirmDiscard();

protected:
    void closeEvent(QCloseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void showScreen(bool oneRoom, bool checkBillCode, bool storeMode);
    void placeFrames();

    ReceiptDetailFrame *m_detail = nullptr;
    ReceiptOneRoomFrame *m_oneRoom = nullptr;
    QPushButton *m_switch = nullptr;
    QMenu *m_popup = nullptr;
    TShareDM1 &m_dm;
    bool m_oneRoomShown = false;
};

// "修改单据" (TForm_SS_Edit1): one stored receipt in the matching screen; accepted when saved.
class ReceiptModifyWindow : public QDialog
{
    Q_OBJECT

public:
    ReceiptModifyWindow(TShareDM1 &dm, qint64 saleid, int billtype, QWidget *parent = nullptr);
    ReceiptEntryFrame *frame() const { return m_frame; }
    bool loaded() const { return m_loaded; }
    // Esc, "取消(&C)" and the close button ask before unsaved changes go.
    void reject() override;

private:
    ReceiptEntryFrame *m_frame = nullptr;
    bool m_loaded = false;
};

// Opens "修改单据" modally; true when the receipt was saved.
bool ModifyReceipt(TShareDM1 &dm, qint64 saleid, int billtype, QWidget *parent = nullptr);

} // namespace qelvo
