#pragma once

#include "printing/PrintStyles.h"

#include <QDialog>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;

namespace qelvo {

class TShareDM1;

// "编辑样式": a new style from the sample, a new style from an imported file, or the
// name, title and default flag of an existing style.
class PrintStyleDialog : public QDialog
{
    Q_OBJECT

public:
    enum class Mode { New, Import, Edit };

    // New: source is ignored (the sample is used). Import: source is the chosen file.
    // Edit: style is the row being changed.
    PrintStyleDialog(TShareDM1 &dm, Mode mode, const PrintStyle &style = {}, const QString &source = {},
                     QWidget *parent = nullptr);

    Mode mode() const { return m_mode; }
    // The row written by a successful save.
    qint64 savedRecId() const { return m_savedRecId; }

    QComboBox *typeBox() const { return m_type; }
    QLineEdit *nameEdit() const { return m_name; }
    QLineEdit *titleEdit() const { return m_title; }
    QLineEdit *fileEdit() const { return m_file; }
    QCheckBox *defaultBox() const { return m_default; }
    QPushButton *saveButton() const { return m_save; }
    QPushButton *cancelButton() const { return m_cancel; }

public Q_SLOTS:
    void save();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    TShareDM1 &m_dm;
    Mode m_mode;
    PrintStyle m_style;
    QString m_source;
    qint64 m_savedRecId = 0;

    QComboBox *m_type = nullptr;
    QLineEdit *m_name = nullptr;
    QLineEdit *m_title = nullptr;
    QLineEdit *m_file = nullptr;
    QCheckBox *m_default = nullptr;
    QPushButton *m_save = nullptr;
    QPushButton *m_cancel = nullptr;
};

} // namespace qelvo
