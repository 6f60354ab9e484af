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

    void send();
    void removeRow(int row);

private:
    void fill();
    void updateStatus();

    TShareDM1 &m_dm;
    QList<SmsBatchRow> m_rows;
    QTableWidget *m_grid = nullptr;
    QPushButton *m_send = nullptr;
    QLabel *m_total = nullptr;
    QLabel *m_current = nullptr;
};

} // namespace qelvo
