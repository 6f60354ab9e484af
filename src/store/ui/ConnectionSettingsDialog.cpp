/*
 * Builds a dialog that edits a DatabaseConfig: a choice between the local data file and a
 * PostgreSQL server, plus the server's fields. config() reads the widgets back into a fresh config
 * whenever it is called, and updateEnabled relies on it to enable the server fields only while the
 * server is chosen. The test button runs ProbeServer on a worker thread through RunInBackground
 * with a copy of the config. m_testing stops a second test from starting until the result handler
 * or the exception handler clears it. accept checks the database name for a server config and,
 * unless setSaveOnAccept(false) was called, writes the config before it closes.
 */
#include "store/ui/ConnectionSettingsDialog.h"

#include "store/BackgroundWork.h"
#include "store/DataSource.h"
#include "store/ErrorLog.h"
#include "store/IniFile.h"
#include "store/ServerProbe.h"
#include "widgets/Messages.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace qelvo {

ConnectionSettingsDialog::ConnectionSettingsDialog(const DatabaseConfig &initial, QWidget *parent)
    : QDialog(parent)
    , m_passwordLost(initial.passwordLost)
{
    setWindowTitle(QStringLiteral("连接设置"));

    m_backend = new QComboBox(this);
    m_backend->setObjectName(QStringLiteral("backend"));
    m_backend->addItem(QStringLiteral("本机数据文件"), int(Backend::Sqlite));
    m_backend->addItem(QStringLiteral("PostgreSQL 服务器"), int(Backend::Postgresql));
    // Index 1 is the PostgreSQL item added just above, so the item order and this index must
    // change together.
    m_backend->setCurrentIndex(initial.onServer() ? 1 : 0);

    m_host = new QLineEdit(initial.host, this);
    m_host->setObjectName(QStringLiteral("host"));
    m_host->setPlaceholderText(QStringLiteral("服务器名称或地址"));
    m_port = new QSpinBox(this);
    m_port->setObjectName(QStringLiteral("port"));
    m_port->setRange(1, 65535);
    // A stored port outside 1..65535, such as 0, falls back to 5432 rather than being clamped by
    // the spin box.
    m_port->setValue(initial.port > 0 && initial.port <= 65535 ? initial.port : 5432);
    m_database = new QLineEdit(initial.database, this);
    m_database->setObjectName(QStringLiteral("database"));
    m_user = new QLineEdit(initial.user, this);
    m_user->setObjectName(QStringLiteral("user"));
    m_password = new QLineEdit(initial.password, this);
    m_password->setObjectName(QStringLiteral("password"));
    m_password->setEchoMode(QLineEdit::Password);
    m_passwordHint = new QLabel(QStringLiteral("保存的密码在本机无法读取，请重新输入。"), this);
    m_passwordHint->setObjectName(QStringLiteral("passwordHint"));
    m_passwordHint->setStyleSheet(QStringLiteral("color:#b00000;"));
    m_passwordHint->setWordWrap(true);
    m_passwordHint->setVisible(initial.passwordLost);
    m_tls = new QComboBox(this);
    m_tls->setObjectName(QStringLiteral("tls"));
    m_tls->addItems(TlsModes());
    const int tlsIndex = m_tls->findText(initial.tlsMode);
    // An unknown or empty stored TLS mode falls back to the "prefer" entry.
    m_tls->setCurrentIndex(tlsIndex >= 0 ? tlsIndex : m_tls->findText(QStringLiteral("prefer")));

    m_form = new QFormLayout;
    m_form->addRow(QStringLiteral("数据位置："), m_backend);
    m_form->addRow(QStringLiteral("服务器："), m_host);
    m_form->addRow(QStringLiteral("端口："), m_port);
    m_form->addRow(QStringLiteral("数据库："), m_database);
    m_form->addRow(QStringLiteral("用户："), m_user);
    m_form->addRow(QStringLiteral("密码："), m_password);
    m_form->addRow(QString(), m_passwordHint);
    m_form->addRow(QStringLiteral("TLS："), m_tls);

    m_status = new QLabel(this);
    m_status->setObjectName(QStringLiteral("status"));

    m_test = new QPushButton(QStringLiteral("测试连接"), this);
    m_test->setObjectName(QStringLiteral("test"));
    // Only OK is the default button, so Enter in a field accepts the dialog instead of running a
    // test.
    m_test->setAutoDefault(false);
    m_ok = new QPushButton(QStringLiteral("确定(&O)"), this);
    m_ok->setObjectName(QStringLiteral("ok"));
    m_ok->setDefault(true);
    auto *cancel = new QPushButton(QStringLiteral("取消(&C)"), this);
    cancel->setObjectName(QStringLiteral("cancel"));
    cancel->setAutoDefault(false);

    auto *buttons = new QHBoxLayout;
    buttons->addWidget(m_test);
    buttons->addStretch(1);
    buttons->addWidget(m_ok);
    buttons->addWidget(cancel);

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(m_form);
    layout->addWidget(m_status);
    layout->addLayout(buttons);
    setMinimumWidth(420);

    connect(m_backend, &QComboBox::currentIndexChanged, this, &ConnectionSettingsDialog::updateEnabled);
    // Any edit of the password clears the lost flag and hides the red hint for the rest of the
    // dialog's life.
    connect(m_password, &QLineEdit::textEdited, this, [this] {
        m_passwordLost = false;
        m_passwordHint->hide();
    });
    connect(m_test, &QPushButton::clicked, this, &ConnectionSettingsDialog::testConnection);
    connect(m_ok, &QPushButton::clicked, this, &ConnectionSettingsDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    // Called once here so the starting back end sets the enabled state before the dialog is shown.
    updateEnabled();
}

DatabaseConfig ConnectionSettingsDialog::config() const
{
    DatabaseConfig c;
    // The item data holds the Backend value as an int, so the cast works whatever order the items
    // are in.
    c.driver = Backend(m_backend->currentData().toInt());
    c.host = m_host->text().trimmed();
    c.port = m_port->value();
    c.database = m_database->text().trimmed();
    c.user = m_user->text().trimmed();
    // The password is not trimmed, unlike the other fields, because spaces may be part of it.
    c.password = m_password->text();
    c.tlsMode = m_tls->currentText();
    // The flag survives only while the field is still empty: a lost password that was never
    // retyped stays flagged, and any typed password clears it.
    c.passwordLost = m_passwordLost && c.password.isEmpty();
    return c;
}

void ConnectionSettingsDialog::setServerOnly(bool on)
{
    // Turning this on switches to the server and then hides the row; turning it off shows the row
    // again but keeps the current choice.
    if (on)
        m_backend->setCurrentIndex(m_backend->findData(int(Backend::Postgresql)));
    m_form->setRowVisible(m_backend, !on);
    updateEnabled();
}

void ConnectionSettingsDialog::setSaveOnAccept(bool on)
{
    m_saveOnAccept = on;
}

void ConnectionSettingsDialog::updateEnabled()
{
    // The choice is read through config(), so what counts as a server is decided by
    // DatabaseConfig::onServer.
    const bool server = config().onServer();
    for (QWidget *w :
         {static_cast<QWidget *>(m_host), static_cast<QWidget *>(m_port), static_cast<QWidget *>(m_database),
          static_cast<QWidget *>(m_user), static_cast<QWidget *>(m_password), static_cast<QWidget *>(m_tls)})
        w->setEnabled(server);
    // While a probe runs, the test button stays disabled even when the server is chosen.
    m_test->setEnabled(server && !m_testing);
}

bool ConnectionSettingsDialog::serverFieldsComplete()
{
    if (!m_database->text().trimmed().isEmpty())
        return true;
    ShowInfo(QStringLiteral("请填写服务器上的数据库名称。"), this);
    m_database->setFocus();
    return false;
}

void ConnectionSettingsDialog::testConnection()
{
    // Without the m_testing check, a second click could start another probe before the first one
    // reports.
    if (m_testing || !config().onServer() || !serverFieldsComplete())
        return;
    m_testing = true;
    m_status->setText(QStringLiteral("正在测试连接……"));
    updateEnabled();
    // The config is captured by value, so edits made during the probe change neither what is
    // tested nor what is logged.
    const DatabaseConfig tried = config();
    // The probe opens, uses and closes its own connection on the worker thread.
    RunInBackground(
        this, [tried] { return ProbeServer(tried); },
        [this, tried](const ServerProbe &probe) {
            // Both handlers clear m_testing before calling updateEnabled, so the test button comes
            // back whichever way the probe ends.
            m_testing = false;
            m_status->clear();
            updateEnabled();
            if (!probe.reachable)
                LogError(QStringLiteral("DB"),
                         QStringLiteral("测试连接 ") + DataSource::Server(tried).describe() + QStringLiteral("：")
                             + probe.error);
            // A reachable server whose state is Foreign is still reported in an error box, not an
            // information box.
            if (probe.reachable && probe.state != ServerProbe::State::Foreign)
                ShowInfo(ProbeReport(probe), this);
            else
                ShowError(ProbeReport(probe), this);
        },
        [this](const std::exception_ptr &error) {
            m_testing = false;
            m_status->clear();
            updateEnabled();
            ShowError(QStringLiteral("连接失败：") + LogException(error), this);
        });
}

void ConnectionSettingsDialog::accept()
{
    const DatabaseConfig c = config();
    if (c.onServer() && !serverFieldsComplete())
        return;
    // When saving is on, a failed write keeps the dialog open so the entered settings are not
    // lost.
    if (m_saveOnAccept && !WriteDatabaseConfig(c)) {
        LogError(QStringLiteral("INI"), QStringLiteral("连接设置无法写入 ") + ConfigIniPath());
        ShowError(QStringLiteral("连接设置无法保存：") + ConfigIniPath()
                      + QStringLiteral(" 或本机的密钥文件不能写入，请检查文件夹的权限。"),
                  this);
        return;
    }
    // Reached only after validation passes and, when saving is on, after the config was written.
    QDialog::accept();
}

} // namespace qelvo
