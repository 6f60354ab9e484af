/*
 * A modal editor for one print style in three modes: a new style from the sample template, a new
 * style from an imported file, or an existing style's name, title and default flag. The
 * constructor fills the fields for the mode and keeps the template source. save() gathers the
 * fields into StyleInput and calls SaveEditedStyle or SaveNewStyle. On failure the dialog stays
 * open with a message; on success it accepts and keeps the saved row id.
 */
#include "printing/ui/PrintStyleDialog.h"

#include "widgets/Messages.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace qelvo {

PrintStyleDialog::PrintStyleDialog(TShareDM1 &dm, Mode mode, const PrintStyle &style, const QString &source,
                                   QWidget *parent)
    : QDialog(parent)
    , m_dm(dm)
    , m_mode(mode)
    , m_style(style)
    , m_source(mode == Mode::New ? SampleTemplatePath() : source)
{
    setWindowTitle(QStringLiteral("编辑样式"));
    setModal(true);

    m_type = new QComboBox(this);
    // The type list holds a single fixed entry and is disabled, so it only shows the type.
    m_type->addItem(QString::fromUtf8(kStyleType));
    m_type->setEnabled(false);
    m_name = new QLineEdit(this);
    m_name->setMaxLength(50);
    m_title = new QLineEdit(this);
    m_title->setMaxLength(50);
    m_file = new QLineEdit(this);
    // The file is shown, not typed. In Import it names the chosen file, in Edit the style's stored
    // file, and in New it stays empty.
    m_file->setReadOnly(true);
    m_default = new QCheckBox(QStringLiteral("默认样式"), this);
    for (QLineEdit *e : {m_name, m_title, m_file})
        e->installEventFilter(this);

    auto *form = new QFormLayout;
    form->addRow(QStringLiteral("样式类型："), m_type);
    form->addRow(QStringLiteral("样式名称："), m_name);
    form->addRow(QStringLiteral("自定义抬头："), m_title);
    form->addRow(QStringLiteral("打印文件："), m_file);
    form->addRow(QString(), m_default);

    m_save = new QPushButton(QStringLiteral("保存(&S)"), this);
    m_cancel = new QPushButton(QStringLiteral("取消(&C)"), this);
    // Enter on the focused save button presses it; in the fields Enter only moves on.
    m_save->setAutoDefault(true);
    m_cancel->setAutoDefault(false);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(m_save);
    buttons->addWidget(m_cancel);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addLayout(buttons);
    setMinimumWidth(380);

    // Tab follows the form from the name field to cancel; the disabled type box takes no focus.
    setTabOrder(m_name, m_title);
    setTabOrder(m_title, m_file);
    setTabOrder(m_file, m_default);
    setTabOrder(m_default, m_save);
    setTabOrder(m_save, m_cancel);

    switch (mode) {
    // New and Import set the custom title to the style type text, and Import also proposes a name
    // from the file.
    case Mode::New: m_title->setText(QString::fromUtf8(kStyleType)); break;
    case Mode::Import:
        m_name->setText(ImportStyleName(source));
        m_title->setText(QString::fromUtf8(kStyleType));
        m_file->setText(source);
        break;
    case Mode::Edit:
        m_name->setText(style.stylename);
        m_title->setText(style.mydefineName);
        m_file->setText(style.printFile);
        m_default->setChecked(style.defaultstyle);
        break;
    }

    connect(m_save, &QPushButton::clicked, this, &PrintStyleDialog::save);
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    m_name->setFocus();
}

bool PrintStyleDialog::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            // Enter walks from name to title to file and then to the save button. The key is
            // consumed, so save fires only when its button has focus.
            if (watched == m_name)
                m_title->setFocus();
            else if (watched == m_title)
                m_file->setFocus();
            else if (watched == m_file)
                m_save->setFocus();
            else
                return QDialog::eventFilter(watched, event);
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void PrintStyleDialog::save()
{
    StyleInput input;
    input.name = m_name->text();
    input.title = m_title->text();
    input.defaultstyle = m_default->isChecked();
    // Edit changes the row held in m_style, while both new modes copy from m_source.
    const StyleResult r
        = m_mode == Mode::Edit ? SaveEditedStyle(m_dm, m_style, input) : SaveNewStyle(m_dm, input, m_source);
    if (!r.ok) {
        // An error is shown as an error and takes priority over a plain message, which is shown as
        // information. When both are empty, nothing is shown.
        if (!r.error.isEmpty())
            ShowError(r.error, this);
        else if (!r.message.isEmpty())
            ShowInfo(r.message, this);
        // focusName sends the user back to the name field.
        if (r.focusName)
            m_name->setFocus();
        return;
    }
    // The id is stored before accept() so the caller can read it after exec() returns.
    m_savedRecId = r.recId;
    accept();
}

} // namespace qelvo
