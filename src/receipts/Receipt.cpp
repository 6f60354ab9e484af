/*
 * Checks, saves, reads and copies receipts: a header row in ss_sale with its lines in
 * ss_saledetail. SaveReceipt works inside one Transaction. prepare first turns every amount text
 * into a number, so a bad text throws before any statement runs. A new receipt then gets its bill
 * code, key, log entry, header and lines. A modified one is first confirmed to still exist, then
 * has its changed header fields updated and all its lines deleted and written again.
 * SaveStatements ties the connection to the catalogue writers that record the customers, rooms,
 * units, payment methods and remarks a receipt names. readHeader and readLines turn stored values
 * back into the texts the screens edit.
 */
#include "receipts/Receipt.h"

#include "catalogues/CatalogueWriter.h"
#include "codes/BillNumbers.h"
#include "codes/PinyinInitials.h"
#include "operators/CurrentOperator.h"
#include "receipts/Amounts.h"
#include "receipts/EntryRules.h"
#include "sms/SmsQueue.h"
#include "store/DbError.h"
#include "store/OpLog.h"
#include "store/Settings.h"
#include "store/ShareDM.h"

#include <QDateTime>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStringList>
#include <map>
#include <stdexcept>

namespace qelvo {

namespace {

// These are fourteen columns, filled by appendBoxes in this order, each with AmountDigit of its
// index.
const char *const kBoxColumns = "f1,j1,y1,s1,b1,q1,w1,sw1,bw1,qw1,yy1,sy1,by1,qy1";

// An amount text that is not a number stops the save, as invalid SQL would.
class AmountTextError : public AppError
{
public:
    explicit AmountTextError(const QString &text)
        : AppError(QStringLiteral("“") + text + QStringLiteral("”不是有效的数值"))
    { }
};

// A text that ParseAmount rejects throws AmountTextError. SaveReceipt catches it as an AppError
// and reports its message as the save error.
double amountOf(const QString &text)
{
    const std::optional<double> v = ParseAmount(text);
    if (!v)
        throw AmountTextError(text);
    return *v;
}

// Value of a text this program formatted itself (general format may use an exponent).
double formattedValue(const QString &text)
{
    bool ok = false;
    const double v = text.toDouble(&ok);
    if (!ok)
        throw AmountTextError(text);
    return v;
}

// Empty texts are stored as the empty text, never as null.
QString nonNull(const QString &text)
{
    // A null QString binds as SQL NULL, while the empty literal binds as an empty text.
    return text.isNull() ? QStringLiteral("") : text;
}

bool isBlank(const QString &text)
{
    return text.trimmed().isEmpty();
}

void appendBoxes(QStringList &columns, QVariantList &values, double amount)
{
    const QStringList boxes = QString::fromLatin1(kBoxColumns).split(QLatin1Char(','));
    for (int i = 0; i < boxes.size(); ++i) {
        columns << boxes.at(i);
        values << nonNull(AmountDigit(i, amount));
    }
}

QString placeholders(int count)
{
    // For example, a count of 3 gives "?,?,?". Columns and values are always appended side by
    // side, so the counts agree.
    QStringList marks;
    for (int i = 0; i < count; ++i)
        marks << QStringLiteral("?");
    return marks.join(QLatin1Char(','));
}

// A receipt runs the same few statements for each of its lines and every save the same
// again: each is prepared once per connection and run with the next values. The catalogue
// rows a receipt names are created through the catalogues' writers. Throws DbError.
class SaveStatements
{
public:
    // Every writer works on the same connection as the save, so its rows belong to the save's
    // transaction. Customers and rooms use the options the receipt screens use.
    explicit SaveStatements(TShareDM1 &dm)
        : m_dm(dm)
        , m_customers(dm, RecordCatalogueKind::Customers,
                      RecordRowWriter::receiptOptions(RecordCatalogueKind::Customers))
        , m_rooms(dm, RecordCatalogueKind::Rooms, RecordRowWriter::receiptOptions(RecordCatalogueKind::Rooms))
        , m_units(dm, CatalogueKind::Units)
        , m_paymentMethods(dm, CatalogueKind::PaymentMethods)
        , m_remarks(dm, CatalogueKind::Remarks)
    { }

    // Both calls throw DbError on failure. write finishes the query after running it.
    void write(const QString &sql, const QVariantList &binds) { m_dm.preparedOrThrow(sql, binds).finish(); }
    QVariant scalar(const QString &sql, const QVariantList &binds) { return m_dm.preparedScalarOrThrow(sql, binds); }

    TShareDM1 &dm() { return m_dm; }
    RecordRowWriter &customers() { return m_customers; }
    RecordRowWriter &rooms() { return m_rooms; }
    NamedRowWriter &units() { return m_units; }
    NamedRowWriter &paymentMethods() { return m_paymentMethods; }
    NamedRowWriter &remarks() { return m_remarks; }

private:
    TShareDM1 &m_dm;
    RecordRowWriter m_customers;
    RecordRowWriter m_rooms;
    NamedRowWriter m_units;
    NamedRowWriter m_paymentMethods;
    NamedRowWriter m_remarks;
};

// A customer not yet in the catalogue (by name) is created with the receipt's contact data.
void ensureCustomer(SaveStatements &st, const ReceiptHeader &h)
{
    CatalogueRecord c;
    c.setText(QStringLiteral("name"), h.companyname);
    c.setText(QStringLiteral("linkman"), nonNull(h.linkman));
    c.setText(QStringLiteral("phone"), nonNull(h.phone));
    c.setText(QStringLiteral("adr"), nonNull(h.adr));
    c.setText(QStringLiteral("idcard"), nonNull(h.idcard));
    st.customers().ensure(c);
}

void ensurePaymentMethod(SaveStatements &st, const QString &name)
{
    st.paymentMethods().ensure(name);
}

void ensureRemark(SaveStatements &st, const QString &text)
{
    st.remarks().ensure(text);
}

void ensureUnit(SaveStatements &st, const QString &unit)
{
    st.units().ensure(unit);
}

// A room typed on the grid; its unit is recorded in aa_unit separately.
void ensureGridRoom(SaveStatements &st, const QString &room, double price)
{
    CatalogueRecord r;
    r.setText(QStringLiteral("tablecode"), room);
    r.setText(QStringLiteral("name"), room);
    r.price = price;
    st.rooms().ensure(r);
}

void ensureSingleRoom(SaveStatements &st, const QString &room, const QString &unit, double price)
{
    // Unlike a grid room, a single room is recorded together with the unit typed with it.
    CatalogueRecord r;
    r.setText(QStringLiteral("tablecode"), room);
    r.setText(QStringLiteral("name"), room);
    r.setText(QStringLiteral("unit_name"), nonNull(unit));
    r.price = price;
    st.rooms().ensure(r);
}

// Null for an empty text, or one that is no date-time (as leaving the field would empty it).
QVariant stayTimeOrNull(const QString &typed)
{
    // The result is a null QVariant typed as QString, so the column gets NULL while the bind keeps
    // a text type.
    const QString stored = StayTimeToStore(typed);
    if (stored.isEmpty())
        return QVariant(QMetaType::fromType<QString>());
    return stored;
}

// Everything numeric the save writes, worked out before the first statement.
struct Amounts
{
    double amt = 0; // header room charge
    double otheramt = 0;
    double yjamt = 0;
    double discamt = 0;
    double totalamt = 0;
    double factamt = 0;
};

// This is one line as it will be written. line points into the Receipt given to prepare, which
// must outlive the vector.
struct LineValues
{
    const ReceiptLine *line = nullptr;
    double qty = 0;
    double price = 0;
    double amt = 0;
    double otheramt = 0;
    double yjamt = 0;
    double discamt = 0;
    double totalamt = 0;
    double factamt = 0;
};

void prepare(const Receipt &r, Amounts &a, QVector<LineValues> &lines)
{
    const ReceiptHeader &h = r.header;
    // Every amount is parsed before any statement runs, so a bad text throws and nothing is
    // written.
    a.otheramt = amountOf(h.otheramt);
    a.yjamt = amountOf(h.yjamt);
    a.discamt = amountOf(h.discamt);
    a.totalamt = amountOf(h.totalamt);
    a.factamt = amountOf(h.factamt);

    if (h.billtype == BillWithLines) {
        // The header room charge is a double; reading back its FormatGeneral text stores exactly
        // the value shown.
        a.amt = formattedValue(FormatGeneral(h.amt));
        for (const ReceiptLine &line : r.lines) {
            // Grid rows without a room are skipped, just as ValidateReceipt skips them, and are
            // never written.
            if (isBlank(line.room))
                continue;
            LineValues v;
            v.line = &line;
            v.qty = amountOf(line.qty);
            v.price = amountOf(line.price);
            v.amt = amountOf(line.amt);
            lines << v;
        }
        if (lines.isEmpty())
            throw AppError(QStringLiteral("没有入住房间"));
        // Fees, deposit, discount, total and paid amount are split evenly over the filled lines,
        // each share rounded through FormatAmount. For example, an otheramt of 30 over 2 lines
        // stores 15 on each line.
        const double n = lines.size();
        for (LineValues &v : lines) {
            v.otheramt = formattedValue(FormatAmount(a.otheramt / n));
            v.yjamt = formattedValue(FormatAmount(a.yjamt / n));
            v.discamt = formattedValue(FormatAmount(a.discamt / n));
            v.totalamt = formattedValue(FormatAmount(a.totalamt / n));
            v.factamt = formattedValue(FormatAmount(a.factamt / n));
        }
    } else {
        // Without line details only the first line counts. Its amount is quantity × price (2 × 150
        // = 300) and also becomes the header amt, and the header amounts go to that line whole.
        if (r.lines.isEmpty())
            throw AppError(QStringLiteral("没有房间"));
        LineValues v;
        v.line = &r.lines.first();
        v.qty = amountOf(v.line->qty);
        v.price = amountOf(v.line->price);
        v.amt = formattedValue(FormatAmount(v.qty * v.price));
        v.otheramt = a.otheramt;
        v.yjamt = a.yjamt;
        v.discamt = a.discamt;
        v.totalamt = a.totalamt;
        v.factamt = a.factamt;
        a.amt = v.amt;
        lines << v;
    }
}

void insertLine(SaveStatements &st, qint64 saleid, const LineValues &v, bool withLines)
{
    // A key is drawn from NextTableKey for each insert.
    const qint64 key = st.dm().NextTableKey(QStringLiteral("ss_saledetail"));
    QStringList columns{QStringLiteral("saleid"),    QStringLiteral("saledetailid"), QStringLiteral("tablecode"),
                        QStringLiteral("indate"),    QStringLiteral("outdate"),      QStringLiteral("qty"),
                        QStringLiteral("unit_name"), QStringLiteral("price"),        QStringLiteral("amt"),
                        QStringLiteral("otheramt"),  QStringLiteral("yjamt"),        QStringLiteral("discamt"),
                        QStringLiteral("totalamt"),  QStringLiteral("factamt"),      QStringLiteral("remark")};
    QVariantList values{saleid,
                        key,
                        v.line->room,
                        stayTimeOrNull(v.line->indate),
                        stayTimeOrNull(v.line->outdate),
                        v.qty,
                        nonNull(v.line->unit),
                        v.price,
                        v.amt,
                        v.otheramt,
                        v.yjamt,
                        v.discamt,
                        v.totalamt,
                        v.factamt,
                        withLines ? nonNull(v.line->remark) : QStringLiteral("")};
    // A line's fourteen box columns come from its own amount, while the header's come from
    // factamt.
    appendBoxes(columns, values, v.amt);
    st.write(QStringLiteral("insert into ss_saledetail(") + columns.join(QLatin1Char(',')) + QStringLiteral(")values(")
                 + placeholders(values.size()) + QLatin1Char(')'),
             values);
}

void writeLines(SaveStatements &st, qint64 saleid, const QVector<LineValues> &lines, bool withLines)
{
    // Without line details one line is written, and its room is recorded with unit and price. With
    // them, all lines are inserted first, then a room, unit and remark are ensured for each line.
    if (!withLines) {
        const LineValues &v = lines.first();
        ensureSingleRoom(st, v.line->room, v.line->unit, v.price);
        ensureUnit(st, v.line->unit);
        insertLine(st, saleid, v, false);
        return;
    }
    for (const LineValues &v : lines)
        insertLine(st, saleid, v, true);
    for (const LineValues &v : lines) {
        ensureGridRoom(st, v.line->room, v.price);
        ensureUnit(st, v.line->unit);
        ensureRemark(st, v.line->remark);
    }
}

// The column order differs between the two modes, but each value is appended beside its column.
// cnamt holds AmtToCN of the paid amount.
void appendAmounts(QStringList &columns, QVariantList &values, const Amounts &a, bool withLines)
{
    if (withLines) {
        columns << QStringLiteral("otheramt") << QStringLiteral("yjamt") << QStringLiteral("discamt")
                << QStringLiteral("amt");
        values << a.otheramt << a.yjamt << a.discamt << a.amt;
    } else {
        columns << QStringLiteral("amt") << QStringLiteral("otheramt") << QStringLiteral("yjamt")
                << QStringLiteral("discamt");
        values << a.amt << a.otheramt << a.yjamt << a.discamt;
    }
    columns << QStringLiteral("totalamt") << QStringLiteral("factamt") << QStringLiteral("cnamt");
    values << a.totalamt << a.factamt << nonNull(AmtToCN(a.factamt));
    appendBoxes(columns, values, a.factamt);
}

QString dateText(const QDate &d)
{
    return d.toString(QStringLiteral("yyyy-MM-dd"));
}

void insertHeader(SaveStatements &st, const ReceiptHeader &h, qint64 saleid, const QString &billcode, const Amounts &a)
{
    QStringList columns{QStringLiteral("saleid"), QStringLiteral("billtype"), QStringLiteral("billdate"),
                        QStringLiteral("billcode"), QStringLiteral("opname")};
    // opname is always the current operator, never the one held in the header.
    QVariantList values{saleid, h.billtype, dateText(h.billdate), billcode, CurrentOperator().name};
    // An empty text adds no column at all, so the new row keeps that column's default.
    const auto optional = [&](const char *column, const QString &text) {
        if (text.isEmpty())
            return;
        columns << QLatin1String(column);
        values << text;
    };
    // The customer, payment method and remark are ensured on every insert, even when their text is
    // empty.
    ensureCustomer(st, h);
    optional("companyname", h.companyname);
    optional("linkman", h.linkman);
    optional("phone", h.phone);
    optional("adr", h.adr);
    optional("idcard", h.idcard);
    optional("zgname", h.zgname);
    optional("kjname", h.kjname);
    optional("skrname", h.skrname);
    ensurePaymentMethod(st, h.skfsname);
    optional("skfsname", h.skfsname);
    ensureRemark(st, h.remark);
    optional("remark", h.remark);
    appendAmounts(columns, values, a, h.billtype == BillWithLines);
    st.write(QStringLiteral("insert into ss_sale(") + columns.join(QLatin1Char(',')) + QStringLiteral(")values(")
                 + placeholders(values.size()) + QLatin1Char(')'),
             values);
}

void updateHeader(SaveStatements &st, const ReceiptHeader &h, const ReceiptHeader &stored, const Amounts &a)
{
    QStringList sets;
    QVariantList values;
    // Only columns whose text changed are set, and they are stored as empty texts rather than
    // null. billdate is compared as its stored text.
    const auto changed = [&](const char *column, const QString &now, const QString &before) {
        if (now == before)
            return;
        sets << QLatin1String(column) + QStringLiteral("=?");
        values << nonNull(now);
    };
    if (dateText(h.billdate) != dateText(stored.billdate)) {
        sets << QStringLiteral("billdate=?");
        values << dateText(h.billdate);
    }
    changed("billcode", h.billcode, stored.billcode);
    // Catalogue rows are ensured only for a changed customer name, payment method or remark.
    if (h.companyname != stored.companyname)
        ensureCustomer(st, h);
    changed("companyname", h.companyname, stored.companyname);
    changed("linkman", h.linkman, stored.linkman);
    changed("phone", h.phone, stored.phone);
    changed("adr", h.adr, stored.adr);
    changed("idcard", h.idcard, stored.idcard);
    changed("zgname", h.zgname, stored.zgname);
    changed("kjname", h.kjname, stored.kjname);
    changed("skrname", h.skrname, stored.skrname);
    if (h.skfsname != stored.skfsname)
        ensurePaymentMethod(st, h.skfsname);
    changed("skfsname", h.skfsname, stored.skfsname);
    if (h.remark != stored.remark)
        ensureRemark(st, h.remark);
    changed("remark", h.remark, stored.remark);

    // The amount columns are always set, so the set list is never empty. saleid is bound last, for
    // the where clause.
    QStringList columns;
    appendAmounts(columns, values, a, h.billtype == BillWithLines);
    for (const QString &c : std::as_const(columns))
        sets << c + QStringLiteral("=?");
    values << h.saleid;
    st.write(QStringLiteral("update ss_sale set ") + sets.join(QLatin1Char(',')) + QStringLiteral(" where saleid=?"),
             values);
}

QString storedText(const QSqlRecord &rec, const char *column)
{
    return rec.value(QLatin1String(column)).toString();
}

QString storedNumber(const QSqlRecord &rec, const char *column)
{
    const QVariant v = rec.value(QLatin1String(column));
    // A null number shows as "0"; anything else shows in general format.
    return v.isNull() ? QStringLiteral("0") : FormatGeneral(v.toDouble());
}

QString storedDateTime(const QVariant &v)
{
    if (v.isNull())
        return QString();
    // A stored time is normalised and cut to 16 characters, which drops the seconds. A text that
    // is no date-time comes back trimmed, as stored.
    const QString text = v.toString().trimmed();
    const QString stored = StayTimeToStore(text);
    return stored.isEmpty() ? text : stored.left(16);
}

// The stored header as the screen shows it; false when there is no such receipt.
bool readHeader(TShareDM1 &dm, qint64 saleid, ReceiptHeader &h)
{
    QSqlQuery &q = dm.readOrThrow(QStringLiteral("select * from ss_sale where saleid=?"), {saleid});
    // When no row matches, h is left untouched.
    if (!q.next()) {
        q.finish();
        return false;
    }
    // The record is copied out before finish ends the result set.
    const QSqlRecord rec = q.record();
    q.finish();
    h.saleid = rec.value(QStringLiteral("saleid")).toLongLong();
    h.billtype = rec.value(QStringLiteral("billtype")).toInt();
    // Only the first 10 characters are read as the date, so any stored time part is ignored.
    h.billdate = QDate::fromString(storedText(rec, "billdate").left(10), QStringLiteral("yyyy-MM-dd"));
    h.billcode = storedText(rec, "billcode");
    h.opname = storedText(rec, "opname");
    h.companyname = storedText(rec, "companyname");
    h.linkman = storedText(rec, "linkman");
    h.phone = storedText(rec, "phone");
    h.adr = storedText(rec, "adr");
    h.idcard = storedText(rec, "idcard");
    h.zgname = storedText(rec, "zgname");
    h.kjname = storedText(rec, "kjname");
    h.skrname = storedText(rec, "skrname");
    h.skfsname = storedText(rec, "skfsname");
    h.remark = storedText(rec, "remark");
    h.otheramt = storedNumber(rec, "otheramt");
    h.yjamt = storedNumber(rec, "yjamt");
    h.discamt = storedNumber(rec, "discamt");
    h.totalamt = storedNumber(rec, "totalamt");
    h.factamt = storedNumber(rec, "factamt");
    h.cnamt = storedText(rec, "cnamt");
    h.amt = rec.value(QStringLiteral("amt")).toDouble();
    return true;
}

QVector<ReceiptLine> readLines(TShareDM1 &dm, qint64 saleid)
{
    QVector<ReceiptLine> lines;
    // Lines come back in key order.
    QSqlQuery &q = dm.readOrThrow(
        QStringLiteral("select * from ss_saledetail where saleid=? order by saledetailid asc"), {saleid});
    while (q.next()) {
        const QSqlRecord rec = q.record();
        ReceiptLine line;
        line.room = storedText(rec, "tablecode");
        line.indate = storedDateTime(rec.value(QStringLiteral("indate")));
        line.outdate = storedDateTime(rec.value(QStringLiteral("outdate")));
        line.qty = storedNumber(rec, "qty");
        line.unit = storedText(rec, "unit_name");
        line.price = storedNumber(rec, "price");
        line.amt = storedNumber(rec, "amt");
        line.remark = storedText(rec, "remark");
        lines << line;
    }
    q.finish();
    return lines;
}

} // namespace

ReceiptCheckOptions ReceiptCheckOptions::fromSettings(bool modify)
{
    ReceiptCheckOptions o;
    o.modify = modify;
    o.selectphone = Settings().selectphone;
    o.editminus = Settings().editminus;
    return o;
}

ReceiptCheck ValidateReceipt(const Receipt &receipt, const ReceiptCheckOptions &options)
{
    const ReceiptHeader &h = receipt.header;
    const bool withLines = h.billtype == BillWithLines;
    ReceiptCheck check;
    // Each failure fills field and message and returns a copy of check. The first failing check
    // wins, in the order below.
    const auto fail = [&](ReceiptField field, const QString &message) {
        check.field = field;
        check.message = message;
        return check;
    };

    // The bill code is required only when modifying; a new receipt without one is numbered by
    // SaveReceipt.
    if (options.modify && isBlank(h.billcode))
        return fail(ReceiptField::BillCode, QStringLiteral("单据编号不能为空！"));
    if (!withLines && (receipt.lines.isEmpty() || isBlank(receipt.lines.first().room)))
        return fail(ReceiptField::Room, QStringLiteral("房号不能为空！"));
    if (isBlank(h.companyname))
        return fail(ReceiptField::CompanyName, QStringLiteral("客户名称不能为空！"));
    if (options.selectphone && isBlank(h.phone))
        return fail(ReceiptField::Phone, QStringLiteral("联系电话不能为空！"));
    // Without line details no grid checks follow; the line's quantity and price are parsed only by
    // prepare at save time.
    if (!withLines)
        return check;

    struct Cell
    {
        ReceiptColumn column;
        const QString ReceiptLine::*text;
        const QString *caption;
    };
    // Pointers to members let one loop check quantity, price and amount, each under its configured
    // caption.
    const Cell cells[] = {{ReceiptColumn::Qty, &ReceiptLine::qty, &options.qtyCaption},
                          {ReceiptColumn::Price, &ReceiptLine::price, &options.priceCaption},
                          {ReceiptColumn::Amt, &ReceiptLine::amt, &options.amtCaption}};
    for (int i = 0; i < receipt.lines.size(); ++i) {
        const ReceiptLine &line = receipt.lines.at(i);
        // A row without a room is neither checked nor counted.
        if (isBlank(line.room))
            continue;
        // Rows are numbered from 1, both in the message and in check.row.
        const QString rowText = QStringLiteral("第") + QString::number(i + 1) + QStringLiteral("行，");
        const auto cellFail = [&](const Cell &cell, const QString &what) {
            check.row = i + 1;
            check.column = cell.column;
            return fail(ReceiptField::GridCell, rowText + *cell.caption + what);
        };
        // All three cells are checked for blanks before any is read as a number. A blank later
        // cell is therefore reported before a malformed earlier one.
        for (const Cell &cell : cells) {
            if (isBlank(line.*cell.text))
                return cellFail(cell, QStringLiteral("不能为空！"));
        }
        for (const Cell &cell : cells) {
            const std::optional<double> v = ParseAmount(line.*cell.text);
            if (!v)
                return cellFail(cell, QStringLiteral("应为数字！"));
            // Negative values pass only with editminus.
            if (*v < 0 && !options.editminus)
                return cellFail(cell, QStringLiteral("不能为负！"));
        }
        ++check.filledRows;
    }
    // When no row is filled at all, the operator is pointed to the room cell of row 1.
    if (check.filledRows == 0) {
        check.row = 1;
        check.column = ReceiptColumn::Room;
        return fail(ReceiptField::GridCell, QStringLiteral("入住房间不能为空！"));
    }
    return check;
}

SaveResult SaveReceipt(TShareDM1 &dm, const Receipt &receipt, const ReceiptHeader *stored)
{
    const ReceiptHeader &h = receipt.header;
    // A saleid of 0 marks a new receipt; any other value marks a change to that row.
    const bool modify = h.saleid != 0;
    const bool withLines = h.billtype == BillWithLines;
    SaveResult result;
    try {
        // Every statement of the save runs in this transaction, including the log entry and the
        // catalogue rows. It is committed only at the end, and any throw skips the commit.
        Transaction tx(dm);
        SaveStatements st(dm);
        Amounts amounts;
        QVector<LineValues> lines;
        prepare(receipt, amounts, lines);

        if (!modify) {
            // A proposed code that is no longer fresh is replaced, for example when another save
            // took it after the screen proposed it. A code that was not proposed is kept as given.
            const bool renumber
                = h.billcode.isEmpty() || (h.billcodeProposed && !CodeIsFresh(dm, RuleReceipts, h.billcode));
            const QString billcode = renumber ? NextCode(dm, RuleReceipts) : h.billcode;
            const qint64 saleid = dm.NextTableKey(QStringLiteral("ss_sale"));
            WriteOpLog(dm, CurrentOperator().name, QStringLiteral("【新增】单据"), billcode, saleid, 1);
            insertHeader(st, h, saleid, billcode, amounts);
            // The code is noted as issued only once the header insert has succeeded.
            NoteCodeIssued(dm, RuleReceipts, billcode);
            writeLines(st, saleid, lines, withLines);
            // Send type 1: the notification joins the save's transaction (in a savepoint of its
            // own, so a failed queueing never fails the save) and costs no commit of its own.
            if (Settings().sms.sendtype == SmsAfterSave)
                QueueReceiptSms(dm, saleid, billcode);
            tx.commit();
            result.saleid = saleid;
            result.billcode = billcode;
        } else {
            ReceiptHeader before;
            if (stored)
                before = *stored;
            // Deleted, or the data cleared (and the key given again), since the screen read it.
            if ((!stored && !readHeader(dm, h.saleid, before))
                || !st.scalar(QStringLiteral("select 1 from ss_sale where saleid=? and billcode=?"),
                              {h.saleid, before.billcode})
                        .isValid()) {
                // The check wants the same saleid with the bill code that was read, so a row that
                // now carries another code counts as gone. In that case nothing is written, the
                // transaction is not committed and ok stays false.
                result.message = QStringLiteral("单据已不存在（已被删除或清空），不能保存修改！");
                result.saleid = h.saleid;
                result.billcode = h.billcode;
                return result;
            }
            WriteOpLog(dm, CurrentOperator().name, QStringLiteral("【修改】单据"), h.billcode, h.saleid, 1);
            updateHeader(st, h, before, amounts);
            if (h.billcode != before.billcode)
                NoteCodeIssued(dm, RuleReceipts, h.billcode);
            // All stored lines are deleted and inserted anew with fresh keys, so line keys change
            // on every modification.
            dm.writeOrThrow(QStringLiteral("delete from ss_saledetail where saleid=?"), {h.saleid});
            writeLines(st, h.saleid, lines, withLines);
            tx.commit();
            result.saleid = h.saleid;
            result.billcode = h.billcode;
        }
        result.ok = true;
        return result;
    } catch (const AppError &e) {
        result.error = e.message();
    } catch (const std::exception &e) {
        result.error = QString::fromStdString(e.what());
    }
    // A failed new receipt reports saleid 0, since the key it drew was never committed.
    result.saleid = modify ? h.saleid : 0;
    result.billcode = h.billcode;
    result.message = modify ? QStringLiteral("保存失败！") : QStringLiteral("保存新增失败！");
    return result;
}

SaveResult CheckAndSaveReceipt(TShareDM1 &dm, const Receipt &receipt, const ReceiptCheckOptions &options,
                               const ReceiptHeader *stored)
{
    SaveResult result;
    result.check = ValidateReceipt(receipt, options);
    // A failed check returns before the database is touched, carrying the check's message.
    if (!result.check.ok()) {
        result.saleid = receipt.header.saleid;
        result.billcode = receipt.header.billcode;
        result.message = result.check.message;
        return result;
    }
    const ReceiptCheck check = result.check;
    // SaveReceipt builds a fresh result, so the check is copied back onto it.
    result = SaveReceipt(dm, receipt, stored);
    result.check = check;
    return result;
}

Receipt LoadReceiptForModify(TShareDM1 &dm, qint64 saleid)
{
    Receipt r;
    // A missing receipt gives a default header and no lines.
    if (!readHeader(dm, saleid, r.header)) {
        r.header = ReceiptHeader();
        return r;
    }
    r.lines = readLines(dm, saleid);
    // Without line details exactly one line is returned: an empty one when none is stored, and any
    // further ones dropped.
    if (r.header.billtype != BillWithLines) {
        if (r.lines.isEmpty())
            r.lines << ReceiptLine();
        r.lines.resize(1);
    }
    return r;
}

void NormalizeStoredStayTimes(TShareDM1 &dm)
{
    // Anything but "yyyy-mm-dd hh:mm:ss": one pass over every line (the upgrade steps run it
    // once per file).
    const QString notStored = dm.backend() == Backend::Postgresql
        ? QStringLiteral("!~ '^[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}$'")
        : QStringLiteral("not glob '[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9] [0-9][0-9]:[0-9][0-9]:[0-9][0-9]'");
    // Each row holds its key with both rewritten values. All rows are gathered before any update,
    // so the read query is finished first.
    struct Row
    {
        qint64 key;
        QVariant in, out;
    };
    QVector<Row> rows;
    // The backend-specific pattern selects only rows with a time not already in stored form; a
    // null column never matches.
    QSqlQuery &q = dm.readOrThrow(QStringLiteral("select saledetailid,indate,outdate from ss_saledetail where "
                                                 "(indate is not null and indate %1) or "
                                                 "(outdate is not null and outdate %1)")
                                      .arg(notStored));
    const auto rewritten = [](const QVariant &v) -> QVariant {
        if (v.isNull())
            return v;
        const QString text = v.toString();
        // A blank text becomes a null text, which counts as a change because same compares
        // null-ness.
        if (text.trimmed().isEmpty())
            return QVariant(QMetaType::fromType<QString>());
        const QString stored = StayTimeToStore(text);
        // A text that is no date-time stays as it is: there is nothing to put instead.
        return stored.isEmpty() ? v : QVariant(stored);
    };
    // Null and "" compare equal as QString, not as stored values.
    const auto same = [](const QVariant &a, const QVariant &b) { return a.isNull() == b.isNull() && a == b; };
    while (q.next()) {
        const Row row{q.value(0).toLongLong(), rewritten(q.value(1)), rewritten(q.value(2))};
        // Only rows whose values actually change are kept. A text that is no date-time is selected
        // on every run but never rewritten.
        if (!same(row.in, q.value(1)) || !same(row.out, q.value(2)))
            rows << row;
    }
    q.finish();
    if (rows.isEmpty())
        return;
    // All rewrites are committed together, so either every listed row is updated or, on a throw,
    // the commit is skipped.
    Transaction tx(dm);
    for (const Row &row : std::as_const(rows))
        dm.preparedOrThrow(QStringLiteral("update ss_saledetail set indate=?,outdate=? where saledetailid=?"),
                           {row.in, row.out, row.key})
            .finish();
    tx.commit();
}

Receipt NewReceipt(TShareDM1 &dm, int billtype, const QDate &today)
{
    Receipt r;
    r.header.billtype = billtype;
    // The code is worked out for today; SaveReceipt notes a code as issued only when it saves.
    r.header.billcode = NextCode(dm, RuleReceipts, today);
    r.header.billdate = today;
    r.header.opname = CurrentOperator().name;
    r.header.cnamt = AmtToCN(0);
    // Without line details the screen edits exactly one line, so one empty line is added.
    if (billtype != BillWithLines)
        r.lines << ReceiptLine();
    return r;
}

Receipt CopyReceipt(TShareDM1 &dm, qint64 sourceSaleid, bool withoutLines, const QDate &today)
{
    // The copy starts as a new receipt, with its own code, today's date and the current operator.
    // From the source it takes only customer, payment, remark and amount fields.
    Receipt r = NewReceipt(dm, withoutLines ? BillWithoutLines : BillWithLines, today);
    ReceiptHeader source;
    // A source that no longer exists leaves the new receipt unchanged.
    if (!readHeader(dm, sourceSaleid, source))
        return r;
    ReceiptHeader &h = r.header;
    h.companyname = source.companyname;
    h.linkman = source.linkman;
    h.phone = source.phone;
    h.adr = source.adr;
    h.idcard = source.idcard;
    h.zgname = source.zgname;
    h.kjname = source.kjname;
    h.skrname = source.skrname;
    h.skfsname = source.skfsname;
    h.remark = source.remark;
    h.otheramt = source.otheramt;
    h.yjamt = source.yjamt;
    h.discamt = source.discamt;
    h.totalamt = source.totalamt;
    h.factamt = source.factamt;
    h.cnamt = source.cnamt;
    // The header room charge is copied only for a copy with line details; without them, prepare
    // derives it from the line at save time.
    if (!withoutLines)
        h.amt = source.amt;

    const QVector<ReceiptLine> lines = readLines(dm, sourceSaleid);
    // A copy without line details takes only the first source line. A source with no lines leaves
    // the empty line that NewReceipt added.
    if (withoutLines) {
        if (!lines.isEmpty())
            r.lines = {lines.first()};
    } else {
        r.lines = lines;
    }
    return r;
}

} // namespace qelvo
