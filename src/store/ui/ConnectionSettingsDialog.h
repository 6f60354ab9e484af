#pragma once

#include "store/DatabaseConfig.h"

#include <QDialog>

class QComboBox;
class QFormLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;

namespace qelvo {

// "连接设置": where this desk keeps its data, the local data file or a PostgreSQL server, with a
// trial connection to the server before the settings are kept.
class ConnectionSettingsDialog : public QDialog
{
    Q_OBJECT
public:
    explicit ConnectionSettingsDialog(const DatabaseConfig &initial, QWidget *parent = nullptr);

    // What the fields hold now.
    DatabaseConfig config() const;
    // Hides the back-end choice and forces the server.
    void setServerOnly(bool on);
    // On (the default) OK writes config.ini; off, OK only returns.
    void setSaveOnAccept(bool on);

    void accept() override;

private:
    void updateEnabled();
    void testConnection();
    // The server fields are usable; else says what is missing and answers false.
    bool serverFieldsComplete();

    QFormLayout *m_form = nullptr;
    QComboBox *m_backend = nullptr;
    QLineEdit *m_host = nullptr;
    QSpinBox *m_port = nullptr;
    QLineEdit *m_database = nullptr;
    QLineEdit *m_user = nullptr;
    QLineEdit *m_password = nullptr;
    QLabel *m_passwordHint = nullptr;
    QComboBox *m_tls = nullptr;
    QLabel *m_status = nullptr;
    QPushButton *m_test = nullptr;
    QPushButton *m_ok = nullptr;
    bool m_passwordLost = false;
    bool m_saveOnAccept = true;
    bool m_testing = false;
};

} // namespace qelvo
