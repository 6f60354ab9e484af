#pragma once

#include "sms/SmsConfig.h"

#include <QDialog>

class QComboBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QTabWidget;

namespace qelvo {

class TShareDM1;

// "短信参数设置": account, gateway, automatic send type, templates, short name, signature.
class SmsConfigDialog : public QDialog
{
    Q_OBJECT
public:
    explicit SmsConfigDialog(TShareDM1 &dm, QWidget *parent = nullptr);

    // Set when the row was saved; the caller then reloads the settings.
    bool changed() const { return m_changed; }

    QComboBox *sendTypeBox() const { return m_sendType; }
    QComboBox *templetBox() const { return m_defaultTemplet; }
    QLineEdit *accountEdit() const { return m_account; }
    QLineEdit *passwordEdit() const { return m_password; }
    QPlainTextEdit *templetEdit(int index) const { return m_templets[index]; }
    QLineEdit *companyEdit() const { return m_company; }
    QLineEdit *signatureEdit() const { return m_signature; }
    QRadioButton *gatewayButton(int index) const { return index == 0 ? m_gateway1 : m_gateway2; }
    QPushButton *saveButton() const { return m_save; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void load();
    void save();

    TShareDM1 &m_dm;
    SmsConfigRow m_row;
    bool m_changed = false;
    QComboBox *m_sendType = nullptr;
    QComboBox *m_defaultTemplet = nullptr;
    QLineEdit *m_account = nullptr;
    QLineEdit *m_password = nullptr;
    QPlainTextEdit *m_templets[6] = {};
    QLineEdit *m_company = nullptr;
    QLineEdit *m_signature = nullptr;
    QRadioButton *m_gateway1 = nullptr;
    QRadioButton *m_gateway2 = nullptr;
    QPushButton *m_save = nullptr;
};

// Opens the dialog; true when the configuration was saved.
bool OpenSmsConfig(TShareDM1 &dm, QWidget *parent);

} // namespace qelvo
