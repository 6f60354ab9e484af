#pragma once

#include <QDialog>

class QComboBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace qelvo {

class TShareDM1;

// "发送短信": one content to the numbers of the recipient box, queued in one transaction.
// Free mode without a receipt (saleid 0), or receipt mode for one receipt.
class SmsSendDialog : public QDialog
{
    Q_OBJECT
public:
    SmsSendDialog(TShareDM1 &dm, qint64 saleid, const QString &billcode, QWidget *parent = nullptr);

    QComboBox *templetBox() const { return m_templet; }
    QPlainTextEdit *recipientEdit() const { return m_recipients; }
    QPlainTextEdit *contentEdit() const { return m_content; }
    QLabel *countLabel() const { return m_count; }
    QPushButton *importTextButton() const { return m_importText; }
    QPushButton *sendButton() const { return m_send; }

    void send();

private:
    void chooseTemplet(int index);
    void importCustomers();
    void importText();
    QString filled(const QString &templet);

    TShareDM1 &m_dm;
    qint64 m_saleid = 0;
    QString m_billcode;
    QComboBox *m_templet = nullptr;
    QComboBox *m_phrase = nullptr;
    QPlainTextEdit *m_recipients = nullptr;
    QPlainTextEdit *m_content = nullptr;
    QLabel *m_count = nullptr;
    QPushButton *m_importCustomers = nullptr;
    QPushButton *m_importText = nullptr;
    QPushButton *m_send = nullptr;
};

} // namespace qelvo
