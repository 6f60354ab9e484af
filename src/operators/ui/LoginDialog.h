/*
 * Declares the login dialog for start-up login, switching operator and unlocking the leave-lock,
 * with its LoginMode fixed by the constructor. It owns a LoginService by value and holds the
 * shared data module by reference. The read-only accessors hand out its child widgets, and
 * quitRequested tells the caller, once the dialog is done, whether the program should end.
 */
#pragma once

#include "operators/LoginService.h"

#include <QDialog>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace qelvo {

class TShareDM1;

// "系统登陆": start-up login, switching operator, and unlocking the leave-lock.
// On success CurrentOperator() holds the operator who logged in.
class LoginDialog : public QDialog
{
    Q_OBJECT
public:
    LoginDialog(TShareDM1 &dm, LoginMode mode, QWidget *parent = nullptr);

    QComboBox *nameBox() const { return m_name; }
    QLineEdit *passwordEdit() const { return m_password; }
    QCheckBox *rememberBox() const { return m_remember; }
    QPushButton *okButton() const { return m_ok; }
    QPushButton *cancelButton() const { return m_cancel; }
    QPushButton *connectionSettingsButton() const { return m_settings; }

    // The leave-lock was cancelled with "Yes": the program is ending.
    bool quitRequested() const { return m_quitRequested; }

    static inline const QString kWebSite = QStringLiteral("https://www.qelvo.com");

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void loadNames();
    void onOk();
    void onCancel();
    void onConnectionSettings();

    // Held by reference, so the data module given to the constructor must outlive the dialog.
    TShareDM1 &m_dm;
    LoginMode m_mode;
    LoginService m_service;
    // The child widget pointers start null, and the accessors above return them unchanged, so
    // callers see null until they are set.
    QComboBox *m_name = nullptr;
    QLineEdit *m_password = nullptr;
    QCheckBox *m_remember = nullptr;
    QLabel *m_rememberLabel = nullptr;
    QPushButton *m_ok = nullptr;
    QPushButton *m_cancel = nullptr;
    QPushButton *m_settings = nullptr;
    QString m_rememberedName;
    // Plain flags that start false; they hold dialog state between the event handlers and the
    // button slots.
    bool m_usingRemembered = false;
    bool m_closing = false;
    bool m_quitRequested = false;
};

} // namespace qelvo
