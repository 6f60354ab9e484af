#pragma once

#include <QDate>
#include <QString>
#include <QVector>

namespace qelvo {

class TShareDM1;

// billtype of ss_sale: the entry screen that wrote the receipt.
enum ReceiptBillType { BillWithLines = 0, BillWithoutLines = 1 };

// The header fields as an entry screen holds them (texts as typed or shown).
struct ReceiptHeader
{
    qint64 saleid = 0; // 0 while the receipt is not saved
    int billtype = BillWithLines;
    QDate billdate;
    QString billcode;
    // The number is the screen's proposal, not typed: a new receipt takes the next one when
    // the proposal has been issued to another receipt since.
    bool billcodeProposed = false;
    QString opname;
    QString companyname;
    QString linkman;
    QString phone;
    QString adr;
    QString idcard;
    QString zgname;
    QString kjname;
    QString skrname;
    QString skfsname;
    QString remark;
    QString otheramt = QStringLiteral("0");
    QString yjamt = QStringLiteral("0");
    QString discamt = QStringLiteral("0");
    QString totalamt = QStringLiteral("0");
    QString factamt = QStringLiteral("0");
    QString cnamt;
    double amt = 0; // room-charge total of the line grid
};

// One grid row (with line details) or the room fields of the screen without them.
struct ReceiptLine
{
    QString room;
    QString indate; // "yyyy-mm-dd hh:mm" or empty; stored "yyyy-mm-dd hh:mm:ss"
    QString outdate;
    QString qty;
    QString unit;
    QString price;
    QString amt; // not used without line details: quantity × price is written
    QString remark;
};

struct Receipt
{
    ReceiptHeader header;
    // With line details every grid row in order, empty ones included; without them one line.
    QVector<ReceiptLine> lines;
};

// What the checks depend on besides the receipt.
struct ReceiptCheckOptions
{
    bool modify = false;
    bool selectphone = false;
    bool editminus = false;
    // Current headings of the grid's quantity, price and amount columns.
    QString qtyCaption = QStringLiteral("数量");
    QString priceCaption = QStringLiteral("单价");
    QString amtCaption = QStringLiteral("房费");

    // selectphone and editminus from Settings().
    static ReceiptCheckOptions fromSettings(bool modify);
};

enum class ReceiptField { None, BillCode, Room, CompanyName, Phone, GridCell };
enum class ReceiptColumn { None, Room, Qty, Price, Amt };

// The first failing check: its message, the field to focus and, for the grid, the cell.
struct ReceiptCheck
{
    QString message; // empty when every check passed
    ReceiptField field = ReceiptField::None;
    int row = 0; // grid row, 1-based
    ReceiptColumn column = ReceiptColumn::None;
    int filledRows = 0; // rows with a room number (n)

    bool ok() const { return message.isEmpty(); }
};

ReceiptCheck ValidateReceipt(const Receipt &receipt, const ReceiptCheckOptions &options);

struct SaveResult
{
    bool ok = false;
    qint64 saleid = 0; // the receipt key; 0 after a failed new receipt
    QString billcode; // the saved bill number
    QString message; // "保存新增失败！" / "保存失败！" when it failed
    QString error; // the technical cause, for the error log
    ReceiptCheck check; // set by CheckAndSaveReceipt
};

// Saves a new receipt (receipt.header.saleid 0) or a modified one (saleid set; stored is
// the row as read when the screen was opened) in one transaction. The checks are not run
// here. Nothing is left behind when it fails. A modified receipt that is no longer stored
// under its key and number is refused with its own message.
SaveResult SaveReceipt(TShareDM1 &dm, const Receipt &receipt, const ReceiptHeader *stored = nullptr);

// What the save button does: the checks, and the save only when they all pass. A failed
// check leaves message = the check's message and writes nothing.
SaveResult CheckAndSaveReceipt(TShareDM1 &dm, const Receipt &receipt, const ReceiptCheckOptions &options,
                               const ReceiptHeader *stored = nullptr);

// The stored receipt with its lines (empty header.saleid 0 when there is no such row).
// Throws DbError.
Receipt LoadReceiptForModify(TShareDM1 &dm, qint64 saleid);

// A new unsaved receipt made from a stored one: fresh bill number, today's date and the
// operator; contacts, signatories, amounts and lines copied. withoutLines takes only the
// first line and leaves the room-charge total at 0. Throws DbError or BillNumberError.
Receipt CopyReceipt(TShareDM1 &dm, qint64 sourceSaleid, bool withoutLines, const QDate &today = QDate::currentDate());

// Rewrites stay times that older versions stored as typed ("2026-12-13 9:05", no seconds)
// into the form a save writes now, so that ranges compare them as times. Throws DbError.
void NormalizeStoredStayTimes(TShareDM1 &dm);

// Today's fresh receipt as an entry screen starts it.
Receipt NewReceipt(TShareDM1 &dm, int billtype, const QDate &today = QDate::currentDate());

} // namespace qelvo
