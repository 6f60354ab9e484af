#pragma once

#include "sms/SmsList.h"

#include <QDialog>

class QLabel;
class QPushButton;
class QTableWidget;

namespace qelvo {

class TShareDM1;

// "批量发送短信": the notification of each chosen receipt with a usable mobile number,
// queued together.
class SmsBatchDialog : public QDialog
{
    Q_OBJECT
public:
    SmsBatchDialog(TShareDM1 &dm, const QList<qint64> &saleids, QWidget *parent = nullptr);

    QTableWidget *grid() const { return m_grid; }
    QPushButton *sendButton() const { return m_send; }
    const QList<SmsBatchRow> &rows() const { return m_rows; }
    // One line per chosen receipt that has no row (no usable mobile number, no content).
    const QStringList &leftOut() const { return m_leftOut; }

    void send();
    void removeRow(int row);

private:
    void fill();
    void updateStatus();

    TShareDM1 &m_dm;
    QList<SmsBatchRow> m_rows;
    QStringList m_leftOut;
    QTableWidget *m_grid = nullptr;
    QPushButton *m_send = nullptr;
    QLabel *m_total = nullptr;
    QLabel *m_current = nullptr;
    QLabel *m_leftOutCount = nullptr;
};

} // namespace qelvo
