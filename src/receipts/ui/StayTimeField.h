#pragma once

#include "widgets/DropDownField.h"

#include <QDateTime>
#include <QDialog>

class QDateEdit;
class QLineEdit;
class QTimeEdit;

namespace qelvo {

// "选择时间": a date and a time; 确定(&O) gives "yyyy-mm-dd hh:mm", Esc gives nothing.
class StayTimeDialog : public QDialog
{
    Q_OBJECT

public:
    StayTimeDialog(const QDateTime &proposal, QWidget *parent = nullptr);
    QString value() const;
    QDateEdit *dateEdit() const { return m_date; }

private:
    QDateEdit *m_date = nullptr;
    QTimeEdit *m_time = nullptr;
};

// A check-in or check-out field: typed text, or the dialog through the drop-down arrow.
// Leaving it with a text that is not a date-time empties it.
class StayTimeField : public DropDownField
{
    Q_OBJECT

public:
    explicit StayTimeField(QWidget *parent = nullptr);

    // Check-out proposes 12:00 in the dialog when curtimeto12 is on.
    void setCheckOut(bool checkOut) { m_checkOut = checkOut; }
    QString text() const;
    void setText(const QString &text);
    // Opens "选择时间"; true when a time was chosen.
    bool chooseTime();

Q_SIGNALS:
    void textChanged(const QString &text); // every change, typed or chosen
    void enterPressed();
    void focusLeft();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void dropInvalidText();

    QLineEdit *m_edit = nullptr;
    bool m_checkOut = false;
};

} // namespace qelvo
