/*
 * Declares the "我的设置" dialog, which edits the operator's idle minutes and printing preferences and
 * saves them through the data module it is given.
 */
#pragma once

#include <QDialog>

class QCheckBox;
class QLineEdit;
class QPushButton;

namespace qelvo {

class TShareDM1;

// "我的设置": the logged-in operator's idle minutes and printing preferences.
class MyConfigDialog : public QDialog
{
    Q_OBJECT
public:
    explicit MyConfigDialog(TShareDM1 &dm, QWidget *parent = nullptr);

    QLineEdit *minutesEdit() const { return m_minutes; }
    QCheckBox *previewBox() const { return m_preview; }
    QPushButton *saveButton() const { return m_save; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void onSave();

    // Held by reference, so the data module must outlive the dialog.
    TShareDM1 &m_dm;
    QLineEdit *m_minutes = nullptr;
    QCheckBox *m_preview = nullptr;
    QCheckBox *m_defaultPrint = nullptr;
    QPushButton *m_save = nullptr;
};

} // namespace qelvo
