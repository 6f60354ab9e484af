#pragma once

#include "store/Settings.h"

#include <QDialog>

class QCheckBox;
class QGroupBox;
class QLineEdit;
class QPushButton;
class QTimeEdit;

namespace qelvo {

struct DeliveryRequest;

// "备份配置": where, when and how backups are made and delivered.
class BackupConfigDialog : public QDialog
{
    Q_OBJECT
public:
    explicit BackupConfigDialog(QWidget *parent = nullptr);
    bool saved() const { return m_saved; }

    // "保存(&S)", "验证发件邮箱", "验证ftp服务器".
    void save();
    void verifyMail();
    void verifyFtp();

private:
    // The values on screen with the number rules of saving applied.
    BackupSettings values();
    bool checkMail();
    bool checkFtp();
    bool refuse(QLineEdit *field, const QString &text);
    // Refuses the first empty field with its text.
    bool requireFilled(const QList<QPair<QLineEdit *, QString>> &fields);
    // The on/off box and the five rows of mail or FTP delivery, created into the members given.
    struct DeliverySwitch
    {
        const char *key; // config.ini key, also the object name
        const char *text;
        bool checked;
        QCheckBox **box;
    };
    struct DeliveryRow
    {
        const char *key;
        const char *caption;
        QString value;
        QLineEdit **edit;
    };
    QGroupBox *deliveryGroup(const DeliverySwitch &on, const QList<DeliveryRow> &rows, const QString &verifyText,
                             void (BackupConfigDialog::*verify)());
    // Checks the fields, asks the question and runs the test delivery behind the wait window.
    void verifyDelivery(bool (BackupConfigDialog::*check)(), const QString &question,
                        QString (*deliver)(const BackupSettings &, const DeliveryRequest &, QString *));

    BackupSettings m_loaded;
    bool m_saved = false;
    QLineEdit *m_path = nullptr;
    QCheckBox *m_exit = nullptr;
    QCheckBox *m_soft = nullptr;
    QCheckBox *m_db = nullptr;
    QCheckBox *m_print = nullptr;
    QLineEdit *m_interval = nullptr;
    QTimeEdit *m_time = nullptr;
    QLineEdit *m_retention = nullptr;
    QCheckBox *m_mail = nullptr;
    QLineEdit *m_mailHost = nullptr;
    QLineEdit *m_mailPort = nullptr;
    QLineEdit *m_mailUser = nullptr;
    QLineEdit *m_mailPassword = nullptr;
    QLineEdit *m_mailTo = nullptr;
    QCheckBox *m_ftp = nullptr;
    QLineEdit *m_ftpHost = nullptr;
    QLineEdit *m_ftpPort = nullptr;
    QLineEdit *m_ftpUser = nullptr;
    QLineEdit *m_ftpPassword = nullptr;
    QLineEdit *m_ftpFolder = nullptr;
};

using TFrm_Clt_BakCfg = BackupConfigDialog;

} // namespace qelvo
