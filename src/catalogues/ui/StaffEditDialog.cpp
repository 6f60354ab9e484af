/*
 * Edits one staff member: code, name, mnemonic, an editable type and a login flag. Records are
 * loaded by staffid through StaffService, and saved through StaffService::save, which returns a
 * CatalogueSaveResult that picks the message and the field to focus. Enter moves from field to
 * field and from the login box to the save buttons. The mnemonic is filled from the name whenever
 * the name or mnemonic box loses focus, on Enter, and before saving.
 */
#include "catalogues/ui/StaffEditDialog.h"

#include "codes/PinyinInitials.h"
#include "store/ShareDM.h"
#include "store/ui/ShowDbError.h"
#include "widgets/EnterKeys.h"
#include "widgets/Messages.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QKeyEvent>
#include <QLineEdit>

namespace qelvo {

StaffEditDialog::StaffEditDialog(TShareDM1 &dm, Mode mode, ListAccess list, std::function<qint64(int)> keyOfRow,
                                 QWidget *parent)
    : RecordEditDialog(mode, std::move(list), parent)
    , m_dm(dm)
    , m_keyOfRow(std::move(keyOfRow))
{
    setWindowTitle(QStringLiteral("员工资料"));
    m_code = new QLineEdit(this);
    m_code->setMaxLength(50);
    // An empty code is allowed here, as the placeholder says.
    m_code->setPlaceholderText(QStringLiteral("编号为空，系统默认编号"));
    m_code->setToolTip(QStringLiteral("编号为空，系统默认编号"));
    m_name = new QLineEdit(this);
    m_name->setMaxLength(100);
    m_namecode = new QLineEdit(this);
    m_namecode->setMaxLength(100);
    m_type = new QComboBox(this);
    // The type is free text, so one staff member may hold several types in one string; the list
    // only gives common values.
    m_type->setEditable(true);
    m_type->addItems(
        {QStringLiteral("管理员"), QStringLiteral("主管"), QStringLiteral("会计"), QStringLiteral("收款人")});
    m_type->lineEdit()->setMaxLength(50);
    m_login = new QCheckBox(QStringLiteral("登陆标志"), this);

    auto *form = new QFormLayout;
    form->addRow(QStringLiteral("编号："), m_code);
    form->addRow(QStringLiteral("姓名："), m_name);
    form->addRow(QStringLiteral("助记码："), m_namecode);
    form->addRow(QStringLiteral("类型："), m_type);
    form->addRow(QString(), m_login);
    setUpFields(form);
    setMinimumWidth(520);

    for (QWidget *w :
         {static_cast<QWidget *>(m_code), static_cast<QWidget *>(m_name), static_cast<QWidget *>(m_namecode),
          static_cast<QWidget *>(m_type), static_cast<QWidget *>(m_login)}) {
        // Every field is watched for Enter, which eventFilter turns into moving to the next field.
        WatchEnterKeys(w, this);
    }
    start();
}

void StaffEditDialog::fillMnemonic()
{
    // Fills the mnemonic only while it is empty and the name is not.
    if (m_namecode->text().isEmpty() && !m_name->text().isEmpty())
        m_namecode->setText(PinyinInitials(m_name->text()));
}

bool StaffEditDialog::eventFilter(QObject *watched, QEvent *event)
{
    // Focus-out covers leaving the name or mnemonic by mouse or Tab.
    const bool mnemonicField = watched == m_name || watched == m_namecode;
    if (mnemonicField && event->type() == QEvent::FocusOut)
        fillMnemonic();
    if (IsEnterKeyPress(event)) {
        // Leaving by Enter fills the mnemonic even when the window is not active.
        if (mnemonicField)
            fillMnemonic();
        // The login check box is the last field, so Enter there goes to the save buttons rather
        // than to the next child.
        if (watched == m_login)
            focusSaveButtons();
        else
            focusNextChild();
        return true;
    }
    return RecordEditDialog::eventFilter(watched, event);
}

QWidget *StaffEditDialog::firstField() const
{
    return m_code;
}

void StaffEditDialog::clearFields()
{
    // A new staff member starts as an administrator who may log in; m_original gets the same
    // values, so an untouched new form is not dirty.
    m_original = StaffRecord{};
    m_original.type = QStringLiteral("管理员");
    m_original.loginflag = true;
    m_code->clear();
    m_name->clear();
    m_namecode->clear();
    m_type->setCurrentText(m_original.type);
    m_login->setChecked(true);
}

void StaffEditDialog::loadRow(int row)
{
    std::optional<StaffRecord> record;
    // If the load yields no record or reports a database error, record stays empty.
    RunOrShowDbError(this, [&] { record = StaffService(m_dm).load(m_keyOfRow(row)); });
    if (!record) {
        // A row that could not be loaded turns the dialog into a blank new record.
        setMode(Mode::New);
        clearFields();
        return;
    }
    m_original = *record;
    m_code->setText(record->tablecode);
    m_name->setText(record->name);
    m_namecode->setText(record->namecode);
    m_type->setCurrentText(record->type);
    m_login->setChecked(record->loginflag);
}

StaffRecord StaffEditDialog::current() const
{
    StaffRecord r;
    // The staffid comes from the loaded record, not from the widgets; saveRecord zeroes it for new
    // records.
    r.staffid = m_original.staffid;
    r.tablecode = m_code->text();
    r.name = m_name->text();
    r.namecode = m_namecode->text();
    r.type = m_type->currentText();
    r.loginflag = m_login->isChecked();
    return r;
}

bool StaffEditDialog::isDirty() const
{
    const StaffRecord r = current();
    return r.tablecode != m_original.tablecode || r.name != m_original.name || r.namecode != m_original.namecode
        || r.type != m_original.type || r.loginflag != m_original.loginflag;
}

qint64 StaffEditDialog::saveRecord(Mode mode)
{
    fillMnemonic();
    StaffRecord r = current();
    if (mode == Mode::New)
        r.staffid = 0;
    // m_original is passed so the service can compare against the loaded record and return
    // Unchanged.
    const CatalogueSaveResult result = StaffService(m_dm).save(r, m_original);
    switch (result) {
    case CatalogueSaveResult::EmptyCode:
        ShowInfo(QStringLiteral("编号不能为空！"), this);
        m_code->setFocus();
        return 0;
    case CatalogueSaveResult::EmptyName:
        ShowInfo(QStringLiteral("姓名不能为空！"), this);
        m_name->setFocus();
        return 0;
    case CatalogueSaveResult::LastAdministrator:
        ShowInfo(QStringLiteral(
                     "操作被阻止！\r\n原因：员工目录中至少要有一个类型为“管理员”的员工！\r\n建议：类型中选择“管理员”！"
                     "\r\n如果该员工有多个类型可以填写为“管理员/主管/会计/收款人”等！"),
                 this);
        // Focus goes to the type, where "管理员" can be put back.
        m_type->setFocus();
        return 0;
    case CatalogueSaveResult::Duplicate:
        ShowInfo(QStringLiteral("编号重复！"), this);
        m_code->setFocus();
        return 0;
    case CatalogueSaveResult::Failed: ShowInfo(QStringLiteral("保存失败！"), this); return 0;
    // Nothing to save; the loaded staffid is returned as the result.
    case CatalogueSaveResult::Unchanged: return m_original.staffid;
    case CatalogueSaveResult::Saved: break;
    }
    // The saved record becomes the baseline, so isDirty is false right after a save.
    m_original = r;
    m_code->setText(r.tablecode);
    return r.staffid;
}

} // namespace qelvo
