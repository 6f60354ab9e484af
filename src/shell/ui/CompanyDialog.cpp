/*
 * Edits the single company record in a form. The constructor builds length-limited fields, loads
 * the record through LoadCompanyRecord and fills the fields in. onSave copies the fields over the
 * loaded record and passes it to SaveCompanyRecord. A refusal keeps the dialog open with a
 * message; a successful save accepts it. In FirstRun mode the window asks for a title bar only,
 * and a successful save closes it without a message.
 */
#include "shell/ui/CompanyDialog.h"

#include "store/ShareDM.h"
#include "store/ui/ShowDbError.h"
#include "widgets/Messages.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace qelvo {

namespace {
constexpr int kRemarkLimit = 500;
}

CompanyDialog::CompanyDialog(TShareDM1 &dm, Mode mode, QWidget *parent)
    : QDialog(parent)
    , m_dm(dm)
    , m_mode(mode)
{
    // Each line edit gets its maximum length and this dialog as event filter, which turns Enter
    // into a move to the next field.
    auto line = [this](int limit) {
        auto *e = new QLineEdit(this);
        e->setMaxLength(limit);
        e->installEventFilter(this);
        return e;
    };
    m_name = line(200);
    m_linkman = line(50);
    m_phone = line(100);
    m_fax = line(50);
    m_zip = line(10);
    m_adr = line(100);
    m_remark = new QPlainTextEdit(this);
    m_remark->setTabChangesFocus(true);
    // QPlainTextEdit has no maximum length, so typed or pasted text beyond 500 characters is cut
    // back and the cursor is put at the end. setPlainText emits textChanged again, but the text is
    // then within the limit, so the handler stops there.
    connect(m_remark, &QPlainTextEdit::textChanged, this, [this] {
        const QString text = m_remark->toPlainText();
        if (text.size() > kRemarkLimit) {
            m_remark->setPlainText(text.left(kRemarkLimit));
            m_remark->moveCursor(QTextCursor::End);
        }
    });

    auto *form = new QFormLayout;
    form->addRow(QStringLiteral("公司名称："), m_name);
    form->addRow(QStringLiteral("联系人："), m_linkman);
    form->addRow(QStringLiteral("联系电话："), m_phone);
    form->addRow(QStringLiteral("传真："), m_fax);
    form->addRow(QStringLiteral("邮编："), m_zip);
    form->addRow(QStringLiteral("地址："), m_adr);
    form->addRow(QStringLiteral("公司简介："), m_remark);

    m_save = new QPushButton(QStringLiteral("保存(&S)"), this);
    m_close
        = new QPushButton(mode == Mode::FirstRun ? QStringLiteral("下次再说(&C)") : QStringLiteral("退出(&C)"), this);
    // Neither button is auto-default, so Enter in a field never presses Save; the event filter
    // handles Enter instead.
    m_save->setAutoDefault(false);
    m_close->setAutoDefault(false);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(m_save);
    buttons->addWidget(m_close);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addLayout(buttons);
    setMinimumWidth(460);

    if (mode == Mode::FirstRun) {
        setWindowTitle(QStringLiteral("请填写您的公司或个人信息"));
        // CustomizeWindowHint with only a title hint asks for a title bar without the usual window
        // buttons, so the prompt is left through its own buttons.
        setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    } else {
        setWindowTitle(QStringLiteral("公司信息"));
    }

    connect(m_save, &QPushButton::clicked, this, &CompanyDialog::onSave);
    connect(m_close, &QPushButton::clicked, this, &QDialog::reject);

    // The record is loaded once, here; the fields show whatever the load leaves in m_record.
    RunOrShowDbError(this, [&] { m_record = LoadCompanyRecord(dm); });
    m_name->setText(m_record.username);
    m_linkman->setText(m_record.linkman);
    m_phone->setText(m_record.phone);
    m_fax->setText(m_record.fax);
    m_zip->setText(m_record.zip);
    m_adr->setText(m_record.adr);
    m_remark->setPlainText(m_record.remark);
    m_name->setFocus();
}

bool CompanyDialog::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        // Only line edits are affected: the remark box keeps Enter for new lines and uses Tab to
        // change focus.
        if ((key == Qt::Key_Return || key == Qt::Key_Enter) && qobject_cast<QLineEdit *>(watched)) {
            focusNextChild();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void CompanyDialog::onSave()
{
    // Starts from the loaded record, so any fields the form does not show keep their values.
    CompanyRecord r = m_record;
    r.username = m_name->text();
    r.linkman = m_linkman->text();
    r.phone = m_phone->text();
    r.fax = m_fax->text();
    r.zip = m_zip->text();
    r.adr = m_adr->text();
    r.remark = m_remark->toPlainText();
    switch (SaveCompanyRecord(m_dm, r)) {
    // For a refused name the dialog stays open with the focus back on the name field.
    case CompanySaveResult::EmptyName:
        ShowInfo(QStringLiteral("公司名称不能为空，请重新输入！"), this);
        m_name->setFocus();
        return;
    case CompanySaveResult::FactoryName:
        ShowInfo(QStringLiteral("请正确填写您的公司或个人信息！"), this);
        m_name->setFocus();
        return;
    case CompanySaveResult::Failed: ShowInfo(QStringLiteral("保存失败！"), this); return;
    case CompanySaveResult::Saved: break;
    }
    // m_record and m_saved change only after a successful save; Menu mode confirms it before the
    // dialog closes.
    m_record = r;
    m_saved = true;
    if (m_mode == Mode::Menu)
        ShowInfo(QStringLiteral("保存成功！"), this);
    accept();
}

} // namespace qelvo
