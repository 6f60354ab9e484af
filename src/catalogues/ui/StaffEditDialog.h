/*
 * Declares the staff edit dialog, which gets a list row's staffid through keyOfRow, loads that
 * record, keeps it as the baseline for change checks, and exposes its five field widgets to
 * callers.
 */
#pragma once

#include "catalogues/Staff.h"
#include "widgets/RecordEditDialog.h"

class QCheckBox;
class QComboBox;
class QLineEdit;

namespace qelvo {

class TShareDM1;

// "员工资料": one staff member.
class StaffEditDialog : public RecordEditDialog
{
    Q_OBJECT
public:
    // keyOfRow gives the staffid of a list row.
    StaffEditDialog(TShareDM1 &dm, Mode mode, ListAccess list, std::function<qint64(int)> keyOfRow,
                    QWidget *parent = nullptr);

    QLineEdit *codeEdit() const { return m_code; }
    QLineEdit *nameEdit() const { return m_name; }
    QLineEdit *namecodeEdit() const { return m_namecode; }
    QComboBox *typeBox() const { return m_type; }
    QCheckBox *loginBox() const { return m_login; }

protected:
    void clearFields() override;
    void loadRow(int row) override;
    bool isDirty() const override;
    qint64 saveRecord(Mode mode) override;
    QWidget *firstField() const override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // Builds a record from the widgets, keeping the loaded staffid.
    StaffRecord current() const;
    void fillMnemonic();

    TShareDM1 &m_dm;
    std::function<qint64(int)> m_keyOfRow;
    // Last loaded or saved record; isDirty and save compare against it.
    StaffRecord m_original;
    QLineEdit *m_code = nullptr;
    QLineEdit *m_name = nullptr;
    QLineEdit *m_namecode = nullptr;
    QComboBox *m_type = nullptr;
    QCheckBox *m_login = nullptr;
};

} // namespace qelvo
