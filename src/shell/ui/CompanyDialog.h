/*
 * Declares the company-information dialog, opened both from the menu and as a first-run prompt.
 * Mode sets the close button's text, the window flags and whether a save is confirmed. saved()
 * tells the caller after exec() whether a record was stored.
 */
#pragma once

#include "store/CompanyInfo.h"

#include <QDialog>

class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace qelvo {

class TShareDM1;

// "公司信息", also the first-run prompt of a data file never filled in.
class CompanyDialog : public QDialog
{
    Q_OBJECT
public:
    enum class Mode { Menu, FirstRun };
    CompanyDialog(TShareDM1 &dm, Mode mode, QWidget *parent = nullptr);

    bool saved() const { return m_saved; }
    QLineEdit *nameEdit() const { return m_name; }
    QPushButton *saveButton() const { return m_save; }
    QPushButton *closeButton() const { return m_close; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void onSave();

    TShareDM1 &m_dm;
    Mode m_mode;
    // The record as loaded or last saved; onSave starts from it.
    CompanyRecord m_record;
    QLineEdit *m_name = nullptr;
    QLineEdit *m_linkman = nullptr;
    QLineEdit *m_phone = nullptr;
    QLineEdit *m_fax = nullptr;
    QLineEdit *m_zip = nullptr;
    QLineEdit *m_adr = nullptr;
    QPlainTextEdit *m_remark = nullptr;
    QPushButton *m_save = nullptr;
    QPushButton *m_close = nullptr;
    bool m_saved = false;
};

} // namespace qelvo
