/*
 * Declares the password dialog, which keeps the data module by reference and exposes its edits and
 * buttons through accessors.
 */
#pragma once

#include <QDialog>

class QLineEdit;
class QPushButton;

namespace qelvo {

class TShareDM1;

// "更改登陆密码" for the logged-in operator.
class ChangePasswordDialog : public QDialog
{
    Q_OBJECT
public:
    // dm is kept as a reference and must outlive the dialog.
    explicit ChangePasswordDialog(TShareDM1 &dm, QWidget *parent = nullptr);

    // The accessors return child widgets that the dialog owns.
    QLineEdit *oldEdit() const { return m_old; }
    QLineEdit *newEdit() const { return m_new; }
    QLineEdit *repeatEdit() const { return m_repeat; }
    QPushButton *saveButton() const { return m_save; }
    QPushButton *resetButton() const { return m_reset; }

protected:
    // Installed on the three password edits to move focus on Enter.
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void onSave();
    void onReset();

    TShareDM1 &m_dm;
    QLineEdit *m_old = nullptr;
    QLineEdit *m_new = nullptr;
    QLineEdit *m_repeat = nullptr;
    QPushButton *m_save = nullptr;
    QPushButton *m_reset = nullptr;
};

} // namespace qelvo
