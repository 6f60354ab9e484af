/*
 * Provides the date-time text field used for check-in and check-out, and the small picker dialog
 * it opens. StayTimeField works on the line edit inherited from DropDownField and re-emits its
 * textChanged. The arrow, F4 or Alt+Down open StayTimeDialog on the current time, or on 12:00 of
 * today for a check-out field when curtimeto12 is set, and an accepted dialog writes its text
 * back. Enter and loss of focus first clear any text ParseStayTime rejects, then emit enterPressed
 * or focusLeft.
 */
#include "receipts/ui/StayTimeField.h"

#include "receipts/EntryRules.h"
#include "store/Settings.h"

#include <QDateEdit>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTimeEdit>
#include <QVBoxLayout>

namespace qelvo {

StayTimeDialog::StayTimeDialog(const QDateTime &proposal, QWidget *parent)
    : QDialog(parent)
{
    setWindowTitle(QStringLiteral("选择时间"));
    m_date = new QDateEdit(proposal.date(), this);
    m_date->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    m_date->setCalendarPopup(true);
    m_time = new QTimeEdit(proposal.time(), this);
    m_time->setDisplayFormat(QStringLiteral("HH:mm:ss"));
    auto *ok = new QPushButton(QStringLiteral("确定(&O)"), this);
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);

    auto *row = new QHBoxLayout;
    row->addWidget(m_date);
    row->addWidget(m_time);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(row);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(ok);
    layout->addLayout(buttons);
}

QString StayTimeDialog::value() const
{
    // The time edit shows seconds, but the returned text stops at minutes, so any seconds chosen
    // are dropped.
    return m_date->date().toString(QStringLiteral("yyyy-MM-dd")) + QLatin1Char(' ')
        + m_time->time().toString(QStringLiteral("HH:mm"));
}

StayTimeField::StayTimeField(QWidget *parent)
    : DropDownField(parent)
    , m_edit(lineEdit())
{
    connect(m_edit, &QLineEdit::textChanged, this, &StayTimeField::textChanged);
    // After the dialog closes, accepted or not, focus returns to the text so typing can go on.
    connect(this, &DropDownField::arrowClicked, this, [this] {
        chooseTime();
        m_edit->setFocus();
    });
    m_edit->installEventFilter(this);
}

QString StayTimeField::text() const
{
    return m_edit->text();
}

void StayTimeField::setText(const QString &text)
{
    m_edit->setText(text);
}

bool StayTimeField::chooseTime()
{
    // A read-only field opens no dialog, which is how locked receipts keep their times.
    if (isReadOnly())
        return false;
    QDateTime proposal = QDateTime::currentDateTime();
    // Only the time moves to 12:00; the date stays today.
    if (m_checkOut && Settings().curtimeto12)
        proposal.setTime(QTime(12, 0, 0));
    StayTimeDialog dialog(proposal, this);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    m_edit->setText(dialog.value());
    return true;
}

void StayTimeField::dropInvalidText()
{
    // An empty text is kept; only a non-empty text that ParseStayTime cannot read is cleared.
    if (!m_edit->text().isEmpty() && !ParseStayTime(m_edit->text()).isValid())
        m_edit->clear();
}

bool StayTimeField::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_edit) {
        if (event->type() == QEvent::KeyPress) {
            auto *key = static_cast<QKeyEvent *>(event);
            if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
                dropInvalidText();
                Q_EMIT enterPressed();
                return true;
            }
            // Both shortcuts are consumed so the line edit does not act on them as well.
            if ((key->key() == Qt::Key_Down && (key->modifiers() & Qt::AltModifier)) || key->key() == Qt::Key_F4) {
                chooseTime();
                return true;
            }
        } else if (event->type() == QEvent::FocusOut) {
            // Focus loss is not consumed; the field only clears a bad text and reports that it was
            // left.
            dropInvalidText();
            Q_EMIT focusLeft();
        }
    }
    return false;
}

} // namespace qelvo
