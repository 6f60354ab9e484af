/*
 * A small modal dialog that prints blank forms. The user picks a print style and a copy count, and
 * print() hands both to PrintReceipt with no receipt. The style list is reloaded each time the
 * program shows the dialog. An event filter makes Enter step from the style to the copies to the
 * print button, and the copies text is normalised whenever it loses focus and before printing.
 */
#include "printing/ui/BlankReceiptDialog.h"

#include "printing/PrintStyles.h"
#include "printing/ReceiptPrintData.h"
#include "printing/ui/PrintReceipt.h"
#include "store/DbError.h"
#include "store/ShareDM.h"
#include "store/ui/ShowDbError.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace qelvo {

BlankReceiptDialog::BlankReceiptDialog(TShareDM1 &dm, QWidget *parent)
    : QDialog(parent)
    , m_dm(dm)
{
    setWindowTitle(QStringLiteral("打印空白单据"));
    setModal(true);

    m_style = new QComboBox(this);
    m_style->setToolTip(QStringLiteral("打印样式"));
    // The filter on both fields turns Enter into a focus move; see eventFilter.
    m_style->installEventFilter(this);
    m_copies = new QLineEdit(QStringLiteral("1"), this);
    m_copies->setMaxLength(50);
    m_copies->installEventFilter(this);

    auto *form = new QFormLayout;
    form->addRow(QStringLiteral("打印样式："), m_style);
    form->addRow(QStringLiteral("打印份数："), m_copies);

    m_print = new QPushButton(QStringLiteral("打印(&P)"), this);
    m_exit = new QPushButton(QStringLiteral("退出(&C)"), this);
    // Enter on the focused print button presses it; in the fields Enter only moves on.
    m_print->setAutoDefault(true);
    m_exit->setAutoDefault(false);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(m_print);
    buttons->addWidget(m_exit);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addLayout(buttons);
    setMinimumWidth(320);

    connect(m_print, &QPushButton::clicked, this, &BlankReceiptDialog::print);
    connect(m_exit, &QPushButton::clicked, this, &QDialog::reject);
}

void BlankReceiptDialog::loadStyles()
{
    m_style->clear();
    RunOrShowDbError(this, [this] {
        const auto choices = LoadStyleChoices(m_dm);
        for (const auto &c : choices)
            m_style->addItem(c.second, c.first);
    });
    if (m_style->count() > 0)
        m_style->setCurrentIndex(0);
}

void BlankReceiptDialog::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Only non-spontaneous shows, the ones made by show() or exec(), reload the list. A window the
    // system restores keeps the current choice.
    if (!event->spontaneous()) {
        loadStyles();
        m_copies->setFocus();
    }
}

void BlankReceiptDialog::normalizeCopies()
{
    const QString text = NormalizeCopies(m_copies->text());
    if (text != m_copies->text())
        m_copies->setText(text);
}

bool BlankReceiptDialog::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            if (watched == m_style) {
                m_copies->setFocus();
                // Returning true consumes the key, so the auto-default print button is not pressed
                // from a field.
                return true;
            }
            if (watched == m_copies) {
                m_print->setFocus();
                return true;
            }
        }
    } else if (event->type() == QEvent::FocusOut && watched == m_copies) {
        normalizeCopies();
    }
    return QDialog::eventFilter(watched, event);
}

void BlankReceiptDialog::print()
{
    // With no style loaded there is nothing to print.
    if (m_style->currentIndex() < 0)
        return;
    // The text is normalised first so the count printed is the one the field shows. A text that
    // toInt cannot read gives 0.
    normalizeCopies();
    const qint64 styleId = m_style->currentData().toLongLong();
    // A saleid of -1 with an empty billcode asks PrintReceipt for blank forms. design false means
    // preview or print.
    PrintReceipt(m_dm, false, -1, QString(), styleId, m_copies->text().toInt(), this);
}

void OpenBlankReceiptDialog(TShareDM1 &dm, QWidget *parent)
{
    BlankReceiptDialog dialog(dm, parent);
    dialog.exec();
}

} // namespace qelvo
