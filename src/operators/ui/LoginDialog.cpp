/*
 * Runs the login window for startup, for switching operator and for leaving the lock. Names come
 * from LoginService. When a remembered login is valid, the password box shows a mask and
 * m_usingRemembered makes onOk check the stored token instead of the typed text. Editing the
 * password or choosing another name drops that state. A successful onOk stores the operator in
 * CurrentOperator and updates the remembered login. The window closes only through onOk or
 * onCancel, which set m_closing. In LeaveLock mode the name is fixed, remembering is hidden, and
 * cancelling quits the application.
 */
#include "operators/ui/LoginDialog.h"

#include "schema/ConnectConfigured.h"
#include "schema/Schema.h"
#include "store/ProgramFolder.h"
#include "store/ShareDM.h"
#include "store/ui/ConnectionSettingsDialog.h"
#include "store/ui/ShowDbError.h"
#include "widgets/Messages.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDesktopServices>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

namespace qelvo {

namespace {
// Stands in the password box for a remembered login; the password itself is never kept.
const QString kRememberedMask = QStringLiteral("\u2022\u2022\u2022\u2022\u2022\u2022\u2022\u2022");
} // namespace

LoginDialog::LoginDialog(TShareDM1 &dm, LoginMode mode, QWidget *parent)
    : QDialog(parent)
    , m_dm(dm)
    , m_mode(mode)
    , m_service(dm)
{
    setWindowTitle(mode == LoginMode::LeaveLock ? QStringLiteral("离开锁定") : QStringLiteral("系统登陆"));
    // The title bar shows no close, minimise or maximise buttons.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setModal(true);

    auto *banner = new QLabel(QString::fromUtf8(kAppTitle), this);
    banner->setAlignment(Qt::AlignCenter);
    banner->setStyleSheet(
        QStringLiteral("QLabel{background:#2f6fb3;color:white;font-size:16pt;font-weight:bold;padding:18px;}"));

    m_name = new QComboBox(this);
    m_name->setEditable(true);
    // Typed names are not added to the list.
    m_name->setInsertPolicy(QComboBox::NoInsert);
    m_name->setMaxVisibleItems(20);
    m_name->setObjectName(QStringLiteral("BoxOp"));
    m_password = new QLineEdit(this);
    m_password->setEchoMode(QLineEdit::Password);
    m_password->setObjectName(QStringLiteral("password"));

    m_remember = new QCheckBox(this);
    m_remember->setToolTip(QStringLiteral("记住登陆密码"));
    m_rememberLabel = new QLabel(QStringLiteral("<<记住"), this);
    m_rememberLabel->setToolTip(QStringLiteral("记住登陆密码"));
    // The filter makes a click on the label toggle the check box.
    m_rememberLabel->installEventFilter(this);

    auto *passwordRow = new QHBoxLayout;
    passwordRow->addWidget(m_password, 1);
    passwordRow->addWidget(m_remember);
    passwordRow->addWidget(m_rememberLabel);

    auto *form = new QFormLayout;
    form->addRow(QStringLiteral("姓   名："), m_name);
    form->addRow(QStringLiteral("密   码："), passwordRow);

    m_ok = new QPushButton(QStringLiteral("确定(&O)"), this);
    m_cancel = new QPushButton(QStringLiteral("取消(&C)"), this);
    m_ok->setAutoDefault(false);
    m_cancel->setAutoDefault(false);
    m_settings = new QPushButton(QStringLiteral("连接设置…"), this);
    m_settings->setObjectName(QStringLiteral("connectionSettings"));
    m_settings->setAutoDefault(false);
    // Only before the program runs: a desk must be able to fix a wrong server address to log in,
    // but open windows must not lose their data under them.
    m_settings->setVisible(mode == LoginMode::Startup);

    auto *version = new QLabel(QStringLiteral("版本：") + QString::fromUtf8(kVersionText), this);
    auto *link = new QLabel(QStringLiteral("<a href=\"%1\">官方网站</a>").arg(kWebSite), this);
    link->setToolTip(QStringLiteral("点击打开官方网站"));
    link->setTextInteractionFlags(Qt::LinksAccessibleByMouse);
    connect(link, &QLabel::linkActivated, this, [](const QString &url) { QDesktopServices::openUrl(QUrl(url)); });

    auto *buttons = new QHBoxLayout;
    buttons->addWidget(version);
    buttons->addWidget(link);
    buttons->addStretch(1);
    buttons->addWidget(m_settings);
    buttons->addWidget(m_ok);
    buttons->addWidget(m_cancel);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 10);
    layout->addWidget(banner);
    auto *body = new QVBoxLayout;
    body->setContentsMargins(24, 12, 24, 0);
    body->addLayout(form);
    body->addLayout(buttons);
    layout->addLayout(body);
    setMinimumWidth(380);

    connect(m_ok, &QPushButton::clicked, this, &LoginDialog::onOk);
    connect(m_cancel, &QPushButton::clicked, this, &LoginDialog::onCancel);
    connect(m_settings, &QPushButton::clicked, this, &LoginDialog::onConnectionSettings);
    // textEdited fires only for user typing, not for setText, so placing the mask in loadNames
    // keeps the flag set.
    connect(m_password, &QLineEdit::textEdited, this, [this] { m_usingRemembered = false; });
    connect(m_name, &QComboBox::currentTextChanged, this, [this](const QString &text) {
        // For example, with "A" remembered, choosing "B" clears the mask and returns to a normal
        // password check.
        if (m_usingRemembered && text != m_rememberedName) {
            m_usingRemembered = false;
            m_password->clear();
        }
    });
    // The filter is installed on both the editable combo and its line edit, since either may
    // receive the key event.
    m_name->lineEdit()->installEventFilter(this);
    m_name->installEventFilter(this);
    m_password->installEventFilter(this);

    loadNames();
}

void LoginDialog::loadNames()
{
    if (m_mode == LoginMode::LeaveLock) {
        // Only the current operator may unlock.
        m_name->addItem(CurrentOperator().name);
        m_name->setCurrentIndex(0);
        m_name->setEnabled(false);
        m_remember->hide();
        m_rememberLabel->hide();
        return;
    }
    // On a database error the message is shown; the remembered name stays empty, so no mask is
    // set.
    RunOrShowDbError(this, [this] {
        m_name->addItems(m_service.loginNames());
        m_rememberedName = m_service.rememberedName();
    });
    if (!m_rememberedName.isEmpty()) {
        m_name->setCurrentText(m_rememberedName);
        m_password->setText(kRememberedMask);
        m_remember->setChecked(true);
        m_usingRemembered = true;
    } else {
        m_name->setCurrentIndex(0);
    }
}

void LoginDialog::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // The zero-delay timer sets focus after showing has finished, so Qt's initial focus does not
    // replace it.
    QTimer::singleShot(0, this, [this] {
        if (m_mode == LoginMode::LeaveLock)
            m_password->setFocus();
        else if (m_usingRemembered)
            m_ok->setFocus();
        else
            m_name->setFocus();
    });
}

bool LoginDialog::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_rememberLabel && event->type() == QEvent::MouseButtonRelease) {
        m_remember->toggle();
        return true;
    }
    if (event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            // Enter in the name moves to the password and selects its text.
            if (watched == m_name || watched == m_name->lineEdit()) {
                m_password->setFocus();
                m_password->selectAll();
                return true;
            }
            if (watched == m_password) {
                // Enter in the password presses OK.
                m_ok->click();
                return true;
            }
        }
    }
    return QDialog::eventFilter(watched, event);
}

void LoginDialog::keyPressEvent(QKeyEvent *event)
{
    // The dialog is left only through its buttons; Esc does nothing.
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        return;
    }
    // Every button has auto-default off, so Enter on a focused button is turned into a click here.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)) {
        if (auto *button = qobject_cast<QPushButton *>(focusWidget())) {
            button->click();
            return;
        }
    }
    QDialog::keyPressEvent(event);
}

void LoginDialog::closeEvent(QCloseEvent *event)
{
    // Closing the window from outside is refused until onOk or onCancel sets m_closing.
    if (m_closing)
        event->accept();
    else
        event->ignore();
}

void LoginDialog::onOk()
{
    // Upgrade steps run before every attempt, even with an empty name; a failure stops the login.
    if (!RunOrShowDbError(this, [this] { Schema::RunUpgradeSteps(m_dm); }))
        return;
    const QString name = m_name->currentText();
    if (name.isEmpty()) {
        ShowInfo(QStringLiteral("姓名不能为空，请重新选择！"), this);
        m_name->setFocus();
        return;
    }
    std::optional<OperatorInfo> op;
    if (!RunOrShowDbError(this, [&] {
            // The token path is used only while the mask is untouched and the name unchanged, and
            // never in LeaveLock, which always needs the typed password.
            if (m_usingRemembered && name == m_rememberedName && m_mode != LoginMode::LeaveLock)
                op = m_service.checkRemembered(name);
            else
                op = m_service.checkLogin(name, m_password->text());
        }))
        return;
    if (!op) {
        ShowInfo(QStringLiteral("姓名或密码有误，请重新输入！"), this);
        if (m_name->isEnabled())
            m_name->setFocus();
        else
            m_password->setFocus();
        return;
    }
    // The current operator is overwritten in every mode, LeaveLock included.
    CurrentOperator() = *op;
    if (m_mode != LoginMode::LeaveLock) {
        // Remembering is a convenience; the login itself succeeded.
        RunOrLogDbError(QStringLiteral("SQL"), [&] {
            if (!m_remember->isChecked())
                m_service.forget();
            else if (!(m_usingRemembered && name == m_rememberedName))
                m_service.remember(name);
        });
    }
    m_closing = true;
    accept();
}

void LoginDialog::onConnectionSettings()
{
    const DatabaseConfig before = ReadDatabaseConfig();
    ConnectionSettingsDialog dialog(before, this);
    if (dialog.exec() != QDialog::Accepted)
        return;
    // Unchanged settings on a working connection need no reconnect; a failed one is tried again.
    if (m_dm.isOpen() && ReadDatabaseConfig() == before)
        return;
    // Reconnects with the configured settings, using the data file named kDataFileName in the
    // program folder.
    const DataSource source = DataSource::Configured(ProgramPath(QString::fromUtf8(kDataFileName)));
    const bool connected = RunOrShowDbError(this, DbErrorReport().withLogCode(QStringLiteral("DB")),
                                            [&] { Schema::ConnectConfigured(m_dm, source); });
    // The login fields are reset whatever the outcome; names are reloaded only when the connection
    // worked.
    m_usingRemembered = false;
    m_rememberedName.clear();
    m_password->clear();
    m_remember->setChecked(false);
    m_name->clear();
    if (connected)
        loadNames();
    m_name->setFocus();
}

void LoginDialog::onCancel()
{
    if (m_mode == LoginMode::LeaveLock) {
        if (!AskYesNo(QStringLiteral("是否确定退出？"), this))
            return;
        // Ends the whole program at once: no exit backup, no further question.
        m_quitRequested = true;
        m_closing = true;
        reject();
        // The dialog is rejected first, then the event loop is ended; m_quitRequested records the
        // quit.
        QApplication::exit(0);
        return;
    }
    m_closing = true;
    reject();
}

} // namespace qelvo
