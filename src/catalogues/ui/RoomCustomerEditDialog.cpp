/*
 * Edit dialog for one room or customer record. Its fields are laid out from the catalogue
 * descriptor: a category picker, an editable unit combo filled from aa_unit, and line edits for
 * the rest. Leaving the code, name, name-code or linkman box fills empty neighbouring fields from
 * what was typed. Enter moves through m_chain in form order and then on to the save buttons.
 * m_original holds the record as loaded, cleared or last saved: isDirty compares current() with it
 * field by field, and saveRecord hands both to the catalogue.
 */
#include "catalogues/ui/RoomCustomerEditDialog.h"

#include "catalogues/ui/CategoryPicker.h"
#include "codes/PinyinInitials.h"
#include "store/ShareDM.h"
#include "store/ui/ShowDbError.h"
#include "widgets/EnterKeys.h"
#include "widgets/Messages.h"

#include <QComboBox>
#include <QFormLayout>
#include <QKeyEvent>
#include <QLineEdit>

namespace qelvo {

namespace {
const QString kCode = QStringLiteral("tablecode");
const QString kName = QStringLiteral("name");
const QString kNamecode = QStringLiteral("namecode");
const QString kUnit = QStringLiteral("unit_name");
const QString kLinkman = QStringLiteral("linkman");

QString priceText(double price)
{
    // The 'g' format with 15 significant digits drops trailing zeros, so a price of 12.5 shows as
    // "12.5" and 3.0 as "3".
    return QString::number(price, 'g', 15);
}
} // namespace

// A category key of zero or less is stored as 0, which means a new record starts without a
// category.
RecordCatalogueEditDialog::RecordCatalogueEditDialog(TShareDM1 &dm, RecordCatalogueKind kind, Mode mode,
                                                     ListAccess list, std::function<qint64(int)> keyOfRow,
                                                     qint64 newCategoryKey, const QString &newCategoryName,
                                                     QWidget *parent)
    : RecordEditDialog(mode, std::move(list), parent)
    , m_dm(dm)
    , m_desc(DescriptorOf(kind))
    , m_keyOfRow(std::move(keyOfRow))
    , m_newCategoryKey(newCategoryKey > 0 ? newCategoryKey : 0)
    , m_newCategoryName(newCategoryName)
{
    setWindowTitle(m_desc.dialogCaption);
    auto *form = new QFormLayout;
    for (const RecordCatalogueField &f : m_desc.fields) {
        const QString label = f.caption + QStringLiteral("：");
        if (f.kind == RecordCatalogueField::Category) {
            m_category = new CategoryPicker(this);
            m_category->setSource(&m_dm, m_desc.categoryTable, m_desc.categoryKeyColumn);
            form->addRow(label, m_category);
            // m_chain keeps the inputs in descriptor order; it drives the Enter navigation and is
            // disconnected in the destructor.
            m_chain << m_category;
        } else if (f.column == kUnit) {
            m_unit = new QComboBox(this);
            m_unit->setEditable(true);
            // A unit typed in that is not in the list stays as text and is not added to the
            // combo's items.
            m_unit->setInsertPolicy(QComboBox::NoInsert);
            m_unit->lineEdit()->setMaxLength(f.maxLength);
            // Unit names are read once, at construction, sorted by name.
            RunOrShowDbError(this, [&] {
                QSqlQuery &q = m_dm.readOrThrow(QStringLiteral("select name from aa_unit order by name asc"));
                while (q.next())
                    m_unit->addItem(q.value(0).toString());
                q.finish();
            });
            form->addRow(label, m_unit);
            m_chain << m_unit;
        } else {
            auto *e = new QLineEdit(this);
            if (f.maxLength > 0)
                e->setMaxLength(f.maxLength);
            // The Number field becomes m_price, which fixPrice and current() use for the price.
            if (f.kind == RecordCatalogueField::Number)
                m_price = e;
            // Text fields are keyed by column name so textBox can find them.
            m_edits.insert(f.column, e);
            form->addRow(label, e);
            m_chain << e;
        }
    }
    codeEdit()->setPlaceholderText(m_desc.codeHint);
    codeEdit()->setToolTip(m_desc.codeHint);
    setUpFields(form);
    setMinimumWidth(520);

    for (QWidget *w : std::as_const(m_chain))
        WatchEnterKeys(w, this);
    connect(codeEdit(), &QLineEdit::editingFinished, this, &RecordCatalogueEditDialog::leaveCode);
    connect(nameEdit(), &QLineEdit::editingFinished, this, &RecordCatalogueEditDialog::leaveName);
    connect(namecodeEdit(), &QLineEdit::editingFinished, this, &RecordCatalogueEditDialog::leaveNamecode);
    if (QLineEdit *linkman = edit(kLinkman))
        connect(linkman, &QLineEdit::editingFinished, this, &RecordCatalogueEditDialog::leaveLinkman);
    if (m_price)
        connect(m_price, &QLineEdit::editingFinished, this, &RecordCatalogueEditDialog::fixPrice);
    start();
}

RecordCatalogueEditDialog::~RecordCatalogueEditDialog()
{
    // Hiding the dialog on the way out moves the focus, which must not reach the
    // leave-field handlers of a half-destroyed dialog.
    for (QWidget *w : std::as_const(m_chain))
        w->disconnect(this);
}

QLineEdit *RecordCatalogueEditDialog::textBox(const QString &column) const
{
    // The unit column lives in the combo's line edit, not in m_edits; any other column missing
    // from m_edits gives nullptr, which callers test for.
    if (column == kUnit && m_unit)
        return m_unit->lineEdit();
    return m_edits.value(column);
}

void RecordCatalogueEditDialog::leaveCode()
{
    // Rooms only: an empty name takes the code, so leaving code "A101" with a blank name sets the
    // name to "A101".
    if (m_desc.kind == RecordCatalogueKind::Rooms && nameEdit()->text().isEmpty() && !codeEdit()->text().isEmpty())
        nameEdit()->setText(codeEdit()->text());
}

void RecordCatalogueEditDialog::leaveName()
{
    // Leaving the name first reruns the code rule. It then fills the name code from
    // PinyinInitials(name) and the linkman from the name, each only when that field is still
    // empty.
    leaveCode();
    const QString name = nameEdit()->text();
    if (namecodeEdit()->text().isEmpty() && !name.isEmpty())
        namecodeEdit()->setText(PinyinInitials(name));
    leaveLinkman();
}

void RecordCatalogueEditDialog::leaveNamecode()
{
    const QString name = nameEdit()->text();
    if (namecodeEdit()->text().isEmpty() && !name.isEmpty())
        namecodeEdit()->setText(PinyinInitials(name));
}

void RecordCatalogueEditDialog::leaveLinkman()
{
    QLineEdit *linkman = edit(kLinkman);
    if (linkman && linkman->text().isEmpty() && !nameEdit()->text().isEmpty())
        linkman->setText(nameEdit()->text());
}

void RecordCatalogueEditDialog::fixPrice()
{
    if (!m_price)
        return;
    const QString fixed = NormalizePrice(m_price->text());
    if (fixed != m_price->text())
        m_price->setText(fixed);
}

bool RecordCatalogueEditDialog::eventFilter(QObject *watched, QEvent *event)
{
    if (IsEnterKeyPress(event)) {
        // The open category tree takes Enter as its choice.
        if (watched == m_category && m_category->isPanelVisible())
            return RecordEditDialog::eventFilter(watched, event);
        // Enter in a chained field moves focus to the next field, or to the save buttons after the
        // last one, and the key press is consumed.
        const int at = int(m_chain.indexOf(EnterKeyField(watched)));
        if (at >= 0) {
            if (at + 1 < m_chain.size())
                m_chain.at(at + 1)->setFocus(Qt::TabFocusReason);
            else
                focusSaveButtons();
            return true;
        }
    }
    return RecordEditDialog::eventFilter(watched, event);
}

QWidget *RecordCatalogueEditDialog::firstField() const
{
    return codeEdit();
}

void RecordCatalogueEditDialog::showRecord(const CatalogueRecord &record)
{
    for (const RecordCatalogueField &f : m_desc.fields) {
        if (f.kind == RecordCatalogueField::Category)
            m_category->setChosen(record.categoryKey, record.categoryName);
        else if (f.kind == RecordCatalogueField::Number)
            m_price->setText(priceText(record.price));
        else if (QLineEdit *e = textBox(f.column))
            e->setText(record.text(f.column));
    }
}

void RecordCatalogueEditDialog::clearFields()
{
    // A blank record whose text columns are all empty, carrying the default category passed in
    // from the list pane.
    m_original = CatalogueRecord{};
    for (const RecordCatalogueField &f : m_desc.fields) {
        if (f.kind == RecordCatalogueField::Text)
            m_original.setText(f.column, QString());
    }
    m_original.categoryKey = m_newCategoryKey;
    m_original.categoryName = m_newCategoryName;
    showRecord(m_original);
}

void RecordCatalogueEditDialog::loadRow(int row)
{
    std::optional<CatalogueRecord> record;
    RunOrShowDbError(this, [&] { record = RecordCatalogue(m_dm, m_desc.kind).load(m_keyOfRow(row)); });
    // If the row cannot be loaded (the read failed or nothing came back), the dialog switches to
    // New mode with blank fields instead of showing stale values.
    if (!record) {
        setMode(Mode::New);
        clearFields();
        return;
    }
    m_original = *record;
    showRecord(m_original);
}

CatalogueRecord RecordCatalogueEditDialog::current() const
{
    CatalogueRecord r;
    r.key = m_original.key;
    for (const RecordCatalogueField &f : m_desc.fields) {
        if (f.kind == RecordCatalogueField::Category) {
            r.categoryKey = m_category->chosenKey();
            r.categoryName = m_category->text();
        } else if (f.kind == RecordCatalogueField::Number) {
            // The price is parsed from the normalised text; text that does not parse as a number
            // gives 0.
            r.price = NormalizePrice(m_price->text()).toDouble();
        } else if (QLineEdit *e = textBox(f.column)) {
            r.setText(f.column, e->text());
        }
    }
    return r;
}

bool RecordCatalogueEditDialog::isDirty() const
{
    const CatalogueRecord r = current();
    // The category is compared by key only, so a changed category name with the same key does not
    // count as a change.
    if (r.categoryKey != m_original.categoryKey || r.price != m_original.price)
        return true;
    for (const RecordCatalogueField &f : m_desc.fields) {
        if (f.kind == RecordCatalogueField::Text && r.text(f.column) != m_original.text(f.column))
            return true;
    }
    return false;
}

qint64 RecordCatalogueEditDialog::saveRecord(Mode mode)
{
    // fixPrice runs first so the price box shows the normalised value that gets saved.
    fixPrice();
    CatalogueRecord r = current();
    // New mode saves with key 0, whatever record m_original last held.
    if (mode == Mode::New)
        r.key = 0;
    const CatalogueSaveResult result = RecordCatalogue(m_dm, m_desc.kind).save(r, m_original);
    switch (result) {
    // A code problem returns focus to the code box and a missing name to the name box; every
    // refusal returns 0, so nothing counts as saved.
    case CatalogueSaveResult::EmptyCode:
    case CatalogueSaveResult::Duplicate:
        ShowInfo(RecordCatalogue::messageFor(result), this);
        codeEdit()->setFocus();
        return 0;
    case CatalogueSaveResult::EmptyName:
        ShowInfo(RecordCatalogue::messageFor(result), this);
        nameEdit()->setFocus();
        return 0;
    case CatalogueSaveResult::LastAdministrator: // staff only
    case CatalogueSaveResult::Failed: ShowInfo(RecordCatalogue::messageFor(result), this); return 0;
    // Nothing changed: the existing key is returned and m_original is left as it is.
    case CatalogueSaveResult::Unchanged: return m_original.key;
    case CatalogueSaveResult::Saved: break;
    }
    // After a save, m_original becomes the saved record, so the fields compare as clean again, and
    // the code box shows the record's code.
    m_original = r;
    codeEdit()->setText(r.text(kCode));
    return r.key;
}

} // namespace qelvo
